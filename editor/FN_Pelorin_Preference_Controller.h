// The preferences window of the editor: two colour wells, for the info colour
// (group captions, parameter names) and the readout colour (values, menu
// titles, graph texts), and the UI scale. Each choice is stored at once in
// the user's preferences (FN_Pelorin_Color_Store, FN_Pelorin_Preference_Keys.h)
// and shows in editors opened afterwards. Main thread.
#pragma once

#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSWindowController.h"

class FN_Pelorin_Preference_Controller : public NSWindowController {
  public:
    // The window comes from the layout "FN_Pelorin_Preferences" of bundle,
    // built through registry; both must outlive the controller.
    FN_Pelorin_Preference_Controller(const NSBundle& bundle, const NSNibClassRegistry& registry);

    // Raises the window to the status level, shows the stored colours in the
    // wells and the stored scale in the scale menu.
    void windowDidLoad() override;

    // The wells' action: stores the sending well's colour under its key and
    // writes the store to disk. Any other sender stores nothing.
    void changeColor(NSObject* sender);

    // The scale menu's action: stores the chosen scale (1, 1.5 or 2).
    void changeScale(NSObject* sender);

    // Adds this class (outlets "_info_color_well", "_readout_color_well",
    // "_scale_button"; actions "changeColor:", "changeScale:") and the
    // window controller's classes to a registry.
    static void registerClasses(NSNibClassRegistry& registry);

    // Outlets of the layout.
    NSColorWell* _info_color_well = nullptr;
    NSColorWell* _readout_color_well = nullptr;
    NSPopUpButton* _scale_button = nullptr;
};
