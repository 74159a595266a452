// The editor's view factory: the class the engine names in its Cocoa view
// property. It loads the main view from the layout "FNPelorinView" of the
// editor bundle (or of the folder it is given) and binds it to the unit.
// Main thread.
#pragma once

#include "platform/AppKit/AUCocoaUIBase.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSObject.h"

#include <memory>
#include <optional>
#include <string>

class FNPelorinView;

class FNPelorinViewFactory : public NSObject, public AUCocoaUIBase {
  public:
    // Resources from the bundle whose library holds this code (the editor
    // bundle's Resources folder); linked into a program instead, from the
    // source tree's editor/resources.
    FNPelorinViewFactory();
    // Resources from the given bundle.
    explicit FNPelorinViewFactory(NSBundle resources);

    unsigned interfaceVersion() override { return 0; }
    // "Fennimar: Pelorin".
    std::string description() override;
    // A fully set-up main view bound to the unit; null (after logging
    // "Pelorin: Unable to load nib for view.") when the layout cannot be
    // loaded. The preferred size is not used.
    std::unique_ptr<NSView> uiViewForAudioUnit(AudioUnit inAudioUnit,
                                               CGSize inPreferredSize) override;

    const NSBundle& resource_bundle() const { return bundle_; }

    // Outlet the layout connects (the factory is the layout's owner).
    FNPelorinView* uiFreshlyLoadedView = nullptr;

  private:
    NSBundle bundle_;
};
