// Bundles of resources: a folder holding the editor's layout files
// (<name>.nib.json) in place of nibs. Main thread.
#pragma once

#include "platform/AppKit/NSNibClassRegistry.h"
#include "platform/AppKit/NSObject.h"

#include <memory>
#include <string>
#include <vector>

// The top-level objects a layout made; the caller owns them (subviews are
// owned by their superviews).
using NSNibTopLevelObjects = std::vector<std::unique_ptr<NSObject>>;

class NSBundle {
  public:
    explicit NSBundle(std::string resourcePath) : resource_path_(std::move(resourcePath)) {}

    const std::string& resourcePath() const { return resource_path_; }
    // resourcePath/name.type
    std::string pathForResource(const std::string& name, const std::string& type) const;

    // loadNibNamed:owner: builds the objects of resourcePath/name.nib.json
    // through the registry (initWithFrame: with each frame), adds subviews,
    // applies properties, connects outlets (of the objects and of the owner,
    // named "$owner" in the file) and sends awakeFromNib to every object it
    // built, in the file's order, then to the owner. On any fault (missing
    // file, malformed JSON, unknown class, outlet or property, bad frame,
    // a target of the wrong class ...) nothing is kept, the owner is left
    // untouched, the message (naming the file and the fault) is logged and
    // returned in *error, and the result is false.
    bool loadNibNamed(const std::string& name, NSObject* owner, const NSNibClassRegistry& registry,
                      NSNibTopLevelObjects* topLevelObjects, std::string* error) const;

  private:
    std::string resource_path_;
};

// The same from a layout's text; file names the layout in messages.
bool NSNibLoadFromString(const std::string& text, const std::string& file, NSObject* owner,
                         const NSNibClassRegistry& registry, NSNibTopLevelObjects* topLevelObjects,
                         std::string* error);
