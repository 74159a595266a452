// The editor's main view: the big knob, fifteen parameter readouts, the tap
// point and effect type menus, two LFO response graphs, six group captions
// and the title button, configured for the engine's seventeen parameters and
// kept in step with the unit in both directions. User gestures become
// AUParameterSet calls with the view's own listener as sender (so they never
// echo back here); parameter events from anywhere else move the controls.
// Gesture begin and end are sent to the unit's other listeners as gesture
// events (kAudioUnitEvent_Begin/EndParameterChangeGesture), which hosts turn
// into automation touch. Main thread; events arrive on the run loop of the
// thread that called setAU (the main thread's).
#pragma once

#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSNibClassRegistry.h"
#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSView.h"
#include "platform/AudioToolbox/AudioToolbox.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class FN_FM_Oscillator_Response_View;
class FN_Pelorin_Big_Knob_View;
class FN_Pelorin_Box;
class FN_Pelorin_Button_View;
class FN_Pelorin_Label_View;
class FN_Pelorin_Menu_View;
class FN_Pelorin_Parameter_Control_View;
class FN_Pelorin_Pop_Up_View;
class FN_Pelorin_Preference_Controller;

class FNPelorinView : public NSView {
  public:
    // initWithFrame: seeds the colour preferences when either is missing.
    explicit FNPelorinView(CGRect frame);
    // dealloc: removes the listener, then the preferences controller.
    ~FNPelorinView() override;

    // Configures every control (set-up steps 1 to 8).
    void awakeFromNib() override;

    // Binds the view to the unit (null unbinds): removes the old listener,
    // creates one on the current thread's run loop, registers it for the
    // value changes of parameters 0 to 16 and broadcasts all seventeen, so
    // the controls take the unit's values at its next pass. The view also
    // watches the unit's disposal: from then on it calls the unit no more.
    void setAU(AudioUnit unit);
    AudioUnit au() const { return mAU; }

    // Callbacks of the controls.
    void knob_callback(NSObject* sender);
    void menu_callback(NSObject* sender);
    void parameter_view_selected(NSObject* sender);
    void parameter_view_value_edited(NSObject* sender);
    void do_preferences_panel(NSObject* sender);
    void gesture_began(NSObject* sender);
    void gesture_ended(NSObject* sender);

    void drawRect(CGRect dirtyRect) override;

    // Applies a parameter event to the controls (EventListenerDispatcher).
    void _eventListener(void* object, const AudioUnitEvent* event, AudioUnitParameterValue value);

    // The other top-level objects of the view's layout (the shared text
    // entry); the view keeps them as long as it lives.
    void adopt_layout_objects(NSNibTopLevelObjects objects);
    // Where the preferences window's layout is found (the editor bundle's
    // resources); the factory sets it.
    void set_resource_bundle(const NSBundle& bundle);

    FN_Pelorin_Preference_Controller* preferences_controller() const {
        return _preferences_controller.get();
    }
    AUEventListenerRef event_listener() const { return mAUEventListener; }
    // The readout of a parameter id (null for 2, 3 and ids above 16).
    FN_Pelorin_Parameter_Control_View* readout_for(std::uint32_t id) const;

    // Adds FNPelorinView with its outlets to a registry.
    static void registerClass(NSNibClassRegistry& registry);

    // Outlets, connected by the layout.
    FN_Pelorin_Button_View* _main_title = nullptr;
    FN_Pelorin_Big_Knob_View* _knob = nullptr;
    FN_Pelorin_Menu_View* _tap_point_menu = nullptr;
    FN_Pelorin_Menu_View* _effect_type_menu = nullptr;
    NSPopUpButton* _hidden_tap_point_menu_button = nullptr;
    NSPopUpButton* _hidden_effect_type_menu_button = nullptr;
    FN_Pelorin_Label_View* _tap_point_label = nullptr;
    FN_Pelorin_Label_View* _effect_type_label = nullptr;
    FN_Pelorin_Label_View* _vibrato_parameter_label = nullptr;
    FN_Pelorin_Label_View* _effect_parameter_label = nullptr;
    FN_Pelorin_Label_View* _vibrato_forward_label = nullptr;
    FN_Pelorin_Label_View* _vibrato_feedback_label = nullptr;
    FN_Pelorin_Parameter_Control_View* _current_parameter_view = nullptr;
    FN_Pelorin_Parameter_Control_View* _output_dry_level_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _output_wet_level_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _effect_width_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _effect_rate_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _feedback_level_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_one_rate_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_one_delay_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_one_depth_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_two_rate_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_two_delay_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_two_depth_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_one_fm_mod_frequency_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_two_fm_mod_frequency_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_one_fm_mod_index_parameter = nullptr;
    FN_Pelorin_Parameter_Control_View* _vibrato_two_fm_mod_index_parameter = nullptr;
    FN_FM_Oscillator_Response_View* _vibrato_one_oscillator_response_view = nullptr;
    FN_FM_Oscillator_Response_View* _vibrato_two_oscillator_response_view = nullptr;
    FN_Pelorin_Box* _vibrato_box = nullptr;
    FN_Pelorin_Box* _effect_box = nullptr;
    FN_Pelorin_Box* _mix_box = nullptr;
    FN_Pelorin_Pop_Up_View* _text_entry_popup_view = nullptr;

  private:
    void _addListeners();
    void _removeListeners();
    void _synchronizeUIWithParameterValues();
    void sync_big_knob();
    void set_au_parameter(std::int32_t id, float value);
    void send_gesture(NSObject* sender, AudioUnitEventType type);
    // The response view an FM readout drives, and whether it takes the
    // modulation factor (else the index); null for other readouts.
    FN_FM_Oscillator_Response_View* response_for(const FN_Pelorin_Parameter_Control_View* r,
                                                 bool* factor) const;
    static void unit_disposed(void* refCon, AudioComponentInstance unit);

    AudioUnit mAU = nullptr;
    AUEventListenerRef mAUEventListener = nullptr;
    std::unique_ptr<FN_Pelorin_Preference_Controller> _preferences_controller;
    std::unique_ptr<NSNibClassRegistry> _preferences_registry;
    std::optional<NSBundle> _resource_bundle;
    NSNibTopLevelObjects _layout_objects;
};

// The listener callback of every main view: sends _eventListener with the
// object, event and value to the view given as user data; the host time is
// dropped. Called on the listener's run loop.
extern "C" void EventListenerDispatcher(void* inRefCon, void* inObject,
                                        const AudioUnitEvent* inEvent, UInt64 inEventHostTime,
                                        AudioUnitParameterValue inParameterValue);
