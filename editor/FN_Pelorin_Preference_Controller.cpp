#include "editor/FN_Pelorin_Preference_Controller.h"

#include "editor/FN_Pelorin_Color_Store.h"
#include "editor/FN_Pelorin_Preference_Keys.h"

#include "platform/CoreGraphics/CGWindowLevel.h"

#include <cstdio>
#include <iterator>

namespace {

// The titles of the scale menu, one per kFN_Pelorin_UI_Scales entry.
std::string scale_title(double scale) {
    char text[16];
    std::snprintf(text, sizeof text, "%g\u00d7", scale);
    return text;
}

} // namespace

FN_Pelorin_Preference_Controller::FN_Pelorin_Preference_Controller(
    const NSBundle& bundle, const NSNibClassRegistry& registry)
    : NSWindowController("FN_Pelorin_Preferences", bundle, registry) {}

void FN_Pelorin_Preference_Controller::windowDidLoad() {
    if (window_outlet != nullptr) {
        window_outlet->setLevel(CGWindowLevelForKey(kCGStatusWindowLevelKey));
        window_outlet->setTitle("Pelorin Preferences");
    }
    if (_info_color_well != nullptr)
        _info_color_well->setColor(FN_Pelorin_Color_Store::info_color());
    if (_readout_color_well != nullptr)
        _readout_color_well->setColor(FN_Pelorin_Color_Store::readout_color());
    if (_scale_button != nullptr) {
        _scale_button->removeAllItems();
        const double stored = FN_Pelorin_Stored_UI_Scale();
        int index = 0;
        for (std::size_t i = 0; i < std::size(kFN_Pelorin_UI_Scales); ++i) {
            _scale_button->addItemWithTitle(scale_title(kFN_Pelorin_UI_Scales[i]));
            if (kFN_Pelorin_UI_Scales[i] == stored)
                index = static_cast<int>(i);
        }
        _scale_button->selectItemAtIndex(index);
    }
}

void FN_Pelorin_Preference_Controller::changeColor(NSObject* sender) {
    CFStringRef key = nullptr;
    if (sender != nullptr && sender == _info_color_well)
        key = FN_Pelorin_Color_Store::info_key();
    else if (sender != nullptr && sender == _readout_color_well)
        key = FN_Pelorin_Color_Store::readout_key();
    if (key == nullptr)
        return;
    FN_Pelorin_Color_Store::write(key, static_cast<NSColorWell*>(sender)->color());
    FN_Pelorin_Color_Store::synchronize();
}

void FN_Pelorin_Preference_Controller::changeScale(NSObject* sender) {
    if (sender == nullptr || sender != _scale_button)
        return;
    const int index = _scale_button->indexOfSelectedItem();
    if (index < 0 || index >= static_cast<int>(std::size(kFN_Pelorin_UI_Scales)))
        return;
    FN_Pelorin_Store_UI_Scale(kFN_Pelorin_UI_Scales[index]);
}

void FN_Pelorin_Preference_Controller::registerClasses(NSNibClassRegistry& registry) {
    NSWindowController::registerClasses(registry);
    const std::string name = "FN_Pelorin_Preference_Controller";
    registry.registerClass(name, "NSWindowController", nullptr);
    registry.registerOutlet(name, "_info_color_well",
                            &FN_Pelorin_Preference_Controller::_info_color_well);
    registry.registerOutlet(name, "_readout_color_well",
                            &FN_Pelorin_Preference_Controller::_readout_color_well);
    registry.registerOutlet(name, "_scale_button",
                            &FN_Pelorin_Preference_Controller::_scale_button);
    registry.registerAction(name,
                            "changeColor:", NSSel(&FN_Pelorin_Preference_Controller::changeColor));
    registry.registerAction(name,
                            "changeScale:", NSSel(&FN_Pelorin_Preference_Controller::changeScale));
}
