#include "editor/FNPelorinViewFactory.h"

#include "editor/FNPelorinView.h"
#include "editor/FN_Pelorin_Editor_Registry.h"

#include "platform/AppKit/NSLog.h"

namespace {

NSBundle own_bundle() {
    static const int marker = 0;
    std::optional<NSBundle> bundle = NSBundle::bundleForAddress(&marker);
    // A bundle's library lies beside its Resources folder; a program that
    // links the editor finds the layouts in the source tree.
    if (bundle && bundle->resourcePath() != bundle->bundlePath())
        return *bundle;
    return NSBundle(PELORIN_EDITOR_RESOURCES);
}

} // namespace

FNPelorinViewFactory::FNPelorinViewFactory() : bundle_(own_bundle()) {}

FNPelorinViewFactory::FNPelorinViewFactory(NSBundle resources) : bundle_(std::move(resources)) {}

std::string FNPelorinViewFactory::description() {
    return "Fennimar: Pelorin";
}

std::unique_ptr<NSView> FNPelorinViewFactory::uiViewForAudioUnit(AudioUnit inAudioUnit, CGSize) {
    NSNibClassRegistry registry;
    FN_Pelorin_Register_Editor_Classes(registry);
    NSNibTopLevelObjects objects;
    std::string error;
    uiFreshlyLoadedView = nullptr;
    if (!bundle_.loadNibNamed("FNPelorinView", this, registry, &objects, &error) ||
        uiFreshlyLoadedView == nullptr) {
        uiFreshlyLoadedView = nullptr;
        NSLog("Pelorin: Unable to load nib for view.");
        return nullptr;
    }
    // The main view takes itself out of the top-level objects and keeps the
    // others (the shared text entry).
    std::unique_ptr<NSView> view;
    for (auto& o : objects)
        if (o.get() == uiFreshlyLoadedView)
            view.reset(static_cast<NSView*>(o.release()));
    FNPelorinView* main = uiFreshlyLoadedView;
    uiFreshlyLoadedView = nullptr;
    if (!view) {
        NSLog("Pelorin: Unable to load nib for view.");
        return nullptr;
    }
    main->adopt_layout_objects(std::move(objects));
    main->set_resource_bundle(bundle_);
    main->setAU(inAudioUnit);
    return view;
}
