// The LV2 entry point of pelorin_ui.so: one X11 UI (urn:pelorin:ui) shared
// by both plugins of the bundle. It loads the editor bundle that sits beside
// it in pelorin.lv2, asks its factory for the main view of the UI's mirrored
// unit and hands everything else to PelorinLv2Ui. lv2ui_descriptor is the
// only symbol the module exports (see exports.map).
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/lv2/ui/PelorinLv2Ui.h"
#include "hosts/lv2/ui/PelorinLv2UiUri.h"

#include "editor/FN_Pelorin_Preference_Keys.h"
#include "platform/AppKit/AUCocoaUIBase.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"

#include <lv2/ui/ui.h>

#include <cstring>
#include <string>

namespace pelorin::lv2 {
namespace {

PelorinLv2Ui* ui(LV2UI_Handle handle) {
    return static_cast<PelorinLv2Ui*>(handle);
}

const Lv2PluginLayout* layout_for(const char* plugin_uri) {
    if (plugin_uri == nullptr)
        return nullptr;
    for (const Lv2PluginLayout* layout : kPlugins)
        if (std::strcmp(layout->uri, plugin_uri) == 0)
            return layout;
    return nullptr;
}

// The editor's main view for a unit, made as an in-process host makes it:
// the editor bundle, its factory class by name, then the factory's view.
std::unique_ptr<NSView> make_editor_view(const std::string& bundle_path, AudioUnit unit,
                                         std::string* error) {
    const NSBundle bundle = NSBundle::bundleWithPath(bundle_path + "/" + kEditorBundleName);
    std::unique_ptr<NSObject> object = bundle.newObjectOfClassNamed(kEditorFactoryClass, error);
    if (object == nullptr)
        return nullptr;
    auto* factory = dynamic_cast<AUCocoaUIBase*>(object.get());
    if (factory == nullptr) {
        *error = std::string(kEditorFactoryClass) + " is not an editor factory";
        return nullptr;
    }
    std::unique_ptr<NSView> view = factory->uiViewForAudioUnit(unit, CGSize{0, 0});
    if (view == nullptr)
        *error = "the editor's factory made no view";
    return view;
}

// UI thread.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* plugin_uri, const char* bundle_path,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    const Lv2PluginLayout* layout = layout_for(plugin_uri);
    if (layout == nullptr || bundle_path == nullptr) {
        Lv2UiFeatures::from(features).log_error("Pelorin: no editor for plugin %s",
                                                plugin_uri ? plugin_uri : "(none)");
        return nullptr;
    }
    try {
        const std::string bundle = bundle_path;
        auto make_view = [&bundle](AudioUnit unit, std::string* error) {
            return make_editor_view(bundle, unit, error);
        };
        // Without the host's ui:scaleFactor, the scale chosen in the editor's preferences.
        return PelorinLv2Ui::create(*layout, write, controller, features, make_view,
                                    &FN_Pelorin_Stored_UI_Scale, widget)
            .release();
    } catch (const std::exception& e) {
        Lv2UiFeatures::from(features).log_error("Pelorin: no editor: %s", e.what());
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// UI thread.
void cleanup(LV2UI_Handle handle) {
    delete ui(handle);
}

// UI thread.
void port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
                const void* buffer) {
    ui(handle)->port_event(port, size, format, buffer);
}

// UI thread.
int idle(LV2UI_Handle handle) {
    return ui(handle)->idle();
}
int show(LV2UI_Handle handle) {
    return ui(handle)->show();
}
int hide(LV2UI_Handle handle) {
    return ui(handle)->hide();
}

const LV2UI_Idle_Interface kIdle = {&idle};
const LV2UI_Show_Interface kShow = {&show, &hide};

// Any thread.
const void* extension_data(const char* uri) {
    if (uri == nullptr)
        return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0)
        return &kShow;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, &instantiate, &cleanup, &port_event, &extension_data};

} // namespace
} // namespace pelorin::lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor*
lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &pelorin::lv2::kDescriptor : nullptr;
}
