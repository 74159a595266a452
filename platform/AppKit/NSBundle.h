// Bundles: a folder holding the editor's layout files (<name>.nib.json) in
// place of nibs, and, for a loadable bundle, a shared library whose classes a
// host instantiates by name (see NSBundleNewObjectOfClassNamed below).
// Main thread.
#pragma once

#include "platform/AppKit/NSNibClassRegistry.h"
#include "platform/AppKit/NSObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The top-level objects a layout made; the caller owns them (subviews are
// owned by their superviews).
using NSNibTopLevelObjects = std::vector<std::unique_ptr<NSObject>>;

// A loadable bundle's library exports one C function under this name
// (kNSBundleObjectMakerName): a new object of the class named className,
// owned by the caller, or null for a class the bundle does not have.
extern "C" {
using NSBundleObjectMaker = NSObject* (*)(const char* className);
}
inline constexpr const char* kNSBundleObjectMakerName = "NSBundleNewObjectOfClassNamed";

class NSBundle {
  public:
    // A bundle of resources only: resourcePath holds the layout files.
    explicit NSBundle(std::string resourcePath)
        : bundle_path_(resourcePath), resource_path_(std::move(resourcePath)) {}

    // The bundle in folder bundlePath: its resources are in
    // bundlePath/Resources when that folder exists, else in bundlePath; its
    // library is the one CFBundleCopyExecutableURL names.
    static NSBundle bundleWithPath(const std::string& bundlePath);

    // The bundle whose library holds address (a function or object of a
    // loaded bundle, e.g. a class's own code asking for its resources), by
    // the folder of that library; empty when the address is in no library.
    static std::optional<NSBundle> bundleForAddress(const void* address);

    const std::string& bundlePath() const { return bundle_path_; }
    const std::string& resourcePath() const { return resource_path_; }

    // Loads the bundle's library (CFBundleLoadExecutable). It stays loaded
    // until the program ends. False with the loader's message in *error
    // (when error is not null).
    bool load(std::string* error) const;

    // classNamed: + alloc + init: loads the library if needed and asks its
    // NSBundleNewObjectOfClassNamed for a new object of the class. Null when
    // the library does not load, does not export the function or has no such
    // class, with the reason in *error.
    std::unique_ptr<NSObject> newObjectOfClassNamed(const std::string& className,
                                                    std::string* error) const;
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
    std::string bundle_path_;
    std::string resource_path_;
};

// The same from a layout's text; file names the layout in messages.
bool NSNibLoadFromString(const std::string& text, const std::string& file, NSObject* owner,
                         const NSNibClassRegistry& registry, NSNibTopLevelObjects* topLevelObjects,
                         std::string* error);
