/*
 * Ties the editor's controls to the parameters of one audio unit, in both directions.
 * awakeFromNib() configures the controls, and setAU() binds a unit, registers for its changes and
 * requests the current values. Edits leave through set_au_parameter(), while changes from the unit
 * arrive at EventListenerDispatcher() and go on to _eventListener(). The big knob has no parameter
 * of its own: it edits the readout held in _current_parameter_view. A null mAU means that no unit
 * is bound, and the methods that talk to the unit then return without effect.
 */
#include "editor/FNPelorinView.h"

#include "editor/FN_Pelorin_Color_Store.h"
#include "editor/FN_Pelorin_Preference_Controller.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_FM_Oscillator_Response_View.h"
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Pelorin_Menu_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Pelorin_Widget_Registry.h"
#include "editor/widgets/FN_Style_Constants.h"

#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <cmath>

namespace {

// Ids run from 0 to 16: 2 and 3 belong to the two menus, the other fifteen to the rows of
// kReadouts.
constexpr std::uint32_t kParameterCount = 17;

// One readout of the set-up, in the order it configures them.
struct Readout_Setup {
    std::uint32_t id;
    // A pointer to member rather than to a control, so one constant table serves every view;
    // this->*field reads the outlet at the moment of use.
    FN_Pelorin_Parameter_Control_View* FNPelorinView::*field;
    const char* description;
    double minimum, maximum, default_value;
    std::int32_t scale_type;
};

// The rows leave out 2 and 3 and are not sorted by id (15 comes before 14), so a row's position is
// not its id and lookups have to compare ids.
const Readout_Setup kReadouts[] = {
    {0, &FNPelorinView::_output_dry_level_parameter, "Dry Level", -80, 0, -80, 0},
    {1, &FNPelorinView::_output_wet_level_parameter, "Wet Level", -80, 0, 0, 0},
    {4, &FNPelorinView::_effect_width_parameter, "Effect Width", 0, 1, 0.5, 0},
    {5, &FNPelorinView::_effect_rate_parameter, "Oscillator Rate", 0, 20, 0, 2},
    {6, &FNPelorinView::_feedback_level_parameter, "Feedback Level", -1, 1, 0.5, 0},
    {7, &FNPelorinView::_vibrato_one_rate_parameter, "Forward Vibrato Rate", 0, 10, 0, 2},
    {8, &FNPelorinView::_vibrato_one_delay_parameter, "Forward Vibrato delay", 0, 4500, 0, 2},
    {9, &FNPelorinView::_vibrato_one_depth_parameter, "Forward Vibrato depth", 0, 500, 0, 2},
    {10, &FNPelorinView::_vibrato_two_rate_parameter, "Feedback Vibrato Rate", 0, 10, 0, 2},
    {11, &FNPelorinView::_vibrato_two_delay_parameter, "Feedback Vibrato delay", 0, 4500, 0, 2},
    {12, &FNPelorinView::_vibrato_two_depth_parameter, "Feedback Vibrato depth", 0, 500, 0, 2},
    {13, &FNPelorinView::_vibrato_one_fm_mod_frequency_parameter, "Forward Vibrato FM Factor", 0,
     20, 0, 2},
    {15, &FNPelorinView::_vibrato_two_fm_mod_frequency_parameter, "Feedback Vibrato FM Factor", 0,
     20, 0, 2},
    {14, &FNPelorinView::_vibrato_one_fm_mod_index_parameter, "Forward Vibrato FM Index", 0, 20, 0,
     2},
    {16, &FNPelorinView::_vibrato_two_fm_mod_index_parameter, "Feedback Vibrato FM Index", 0, 20, 0,
     2},
};

// An item's position is the parameter value sent to the unit, so reordering the strings changes
// what a stored value means. The counts 4 and 5 in _eventListener() have to match the lengths of
// these two arrays.
const char* const kTapPointItems[] = {"Before Forward Vibrato", "Before Modulation",
                                      "After Modulation", "After Feedback Vibrato"};
const char* const kEffectTypeItems[] = {"None", "Panner", "Tremolo", "Ping Pong", "Chopper"};

// Addresses a parameter in the global scope, element 0. Registration, refresh requests and
// gestures all build their events here, so they name a parameter in the same way.
AudioUnitEvent parameter_event(AudioUnit unit, std::uint32_t id, AudioUnitEventType type) {
    AudioUnitEvent event{};
    event.mEventType = type;
    event.mArgument.mParameter.mAudioUnit = unit;
    event.mArgument.mParameter.mParameterID = id;
    event.mArgument.mParameter.mScope = kAudioUnitScope_Global;
    event.mArgument.mParameter.mElement = 0;
    return event;
}

CGColorSpaceRef main_view_color_space() {
    // Created on the first call and then shared by all views of this class until the process ends.
    static fn_kit::Color_Space_Holder holder;
    return holder.get();
}

// The menu index of an event value: truncated toward zero; values that are
// not numbers or lie outside the menu select nothing.
std::optional<unsigned> menu_index(float value, std::uint32_t count) {
    // Has to come before the range test: NaN fails both comparisons there and would reach the
    // cast, which is undefined for it.
    if (!std::isfinite(value))
        return std::nullopt;
    const float t = std::trunc(value);
    // For a menu of four, 3.9 gives index 3 and 4.0 gives nothing. A value of −0.5 truncates to
    // negative zero, which is not below 0, and so gives index 0.
    if (t < 0 || t >= static_cast<float>(count))
        return std::nullopt;
    return static_cast<unsigned>(t);
}

} // namespace

// The body returns early when both entries exist, so set-up that every view needs must go before
// that test.
FNPelorinView::FNPelorinView(CGRect frame) : NSView(frame) {
    // Seed the colour preferences: both entries, when either is missing.
    if (FN_Pelorin_Color_Store::has_entry(FN_Pelorin_Color_Store::info_key()) &&
        FN_Pelorin_Color_Store::has_entry(FN_Pelorin_Color_Store::readout_key()))
        return;
    FN_Pelorin_Color_Store::write(FN_Pelorin_Color_Store::info_key(),
                                  FN_Pelorin_Color_Store::default_info_color());
    FN_Pelorin_Color_Store::write(FN_Pelorin_Color_Store::readout_key(),
                                  FN_Pelorin_Color_Store::default_readout_color());
    FN_Pelorin_Color_Store::synchronize();
}

FNPelorinView::~FNPelorinView() {
    // Comes first so that no event or disposal notice can reach a view that is being taken apart.
    _removeListeners();
    // The controller was built from the resource bundle and the registry held by this view, so it
    // goes while both still exist.
    _preferences_controller.reset();
    // The controls go before the shared text entry they refer to.
    while (!subviews().empty())
        subviews().back()->removeFromSuperview();
    _layout_objects.clear();
}

// Expects the outlets to be connected already and skips the controls that are missing. The knob is
// set up before the readouts because selecting "Wet Level" in step 7 replaces the knob's
// provisional range and value.
void FNPelorinView::awakeFromNib() {
    // 1. Colours.
    const NSColor info_color = FN_Pelorin_Color_Store::info_color();
    const NSColor readout_color = FN_Pelorin_Color_Store::readout_color();
    const NSColor title_color = NSColor::colorWithDeviceRed(0.95, 0.95, 0.95, 0.67);
    const NSColor curve_color = NSColor::colorWithDeviceRed(0.9, 0.9, 0.2, 0.666);

    // 2. Title.
    if (_main_title) {
        _main_title->set_callback(NSSel(&FNPelorinView::do_preferences_panel), this);
        _main_title->set_colors_for_info(&title_color);
        _main_title->set_description("Pelorin");
    }

    // 3. Menus.
    auto set_up_menu = [&](FN_Pelorin_Menu_View* menu, NSPopUpButton* button,
                           const char* const* items, std::size_t count, unsigned selected) {
        if (!menu)
            return;
        menu->set_callback(NSSel(&FNPelorinView::menu_callback), this);
        menu->set_gesture_callbacks(NSSel(&FNPelorinView::gesture_began),
                                    NSSel(&FNPelorinView::gesture_ended), this);
        menu->set_menu_button(button);
        // Clearing first makes item i the i-th string even if the menu already had entries, which
        // keeps the index equal to the parameter value.
        menu->remove_all_items();
        for (std::size_t i = 0; i < count; ++i)
            menu->append_item(items[i]);
        menu->set_colors_for_line(&readout_color);
        // Has to follow the appends, since the index refers to the items just added. The starting
        // choices are 2, "After Modulation", and 1, "Panner"; they stand until a unit reports its
        // own values.
        menu->select_index(selected);
    };
    set_up_menu(_tap_point_menu, _hidden_tap_point_menu_button, kTapPointItems,
                std::size(kTapPointItems), 2);
    set_up_menu(_effect_type_menu, _hidden_effect_type_menu_button, kEffectTypeItems,
                std::size(kEffectTypeItems), 1);

    // 4. Response graphs.
    for (FN_FM_Oscillator_Response_View* graph :
         {_vibrato_one_oscillator_response_view, _vibrato_two_oscillator_response_view}) {
        if (!graph)
            continue;
        graph->set_text_color(&readout_color);
        graph->set_curve_color(&curve_color, &curve_color);
        graph->set_y_minimum(-1.1f, 1.1f);
    }

    // 5. Knob.
    if (_knob) {
        _knob->set_callback(NSSel(&FNPelorinView::knob_callback), this);
        _knob->set_gesture_callbacks(NSSel(&FNPelorinView::gesture_began),
                                     NSSel(&FNPelorinView::gesture_ended), this);
        // Provisional values, used as they are only if the "Wet Level" readout is missing.
        _knob->set_values_minimum(-80, 0, -80, 0);
        _knob->set_current_value(-80);
    }

    // 6. Labels.
    const std::pair<FN_Pelorin_Label_View*, const char*> labels[] = {
        {_tap_point_label, "Output Tap Point"},    {_effect_type_label, "Modulation Effect Type"},
        {_vibrato_parameter_label, "Vibrato"},     {_effect_parameter_label, "Modulation"},
        {_vibrato_forward_label, "Forward Delay"}, {_vibrato_feedback_label, "Feedback Delay"},
    };
    for (const auto& [label, text] : labels) {
        if (!label)
            continue;
        label->set_colors_for_info(&info_color);
        label->set_description(text);
    }

    // 7. Readouts; the knob starts bound to "Wet Level".
    for (const Readout_Setup& s : kReadouts) {
        FN_Pelorin_Parameter_Control_View* r = this->*s.field;
        if (!r)
            continue;
        r->set_parameter_number(s.id);
        r->set_colors_for_readout(&readout_color, &info_color);
        r->set_values_minimum(s.minimum, s.maximum, s.default_value, s.scale_type);
        // Set before the callback is installed, so on first set-up the default cannot be taken for
        // a user's edit and sent to the unit.
        r->set_current_value(s.default_value);
        r->set_callback(NSSel(&FNPelorinView::parameter_view_value_edited), this);
        r->set_selection_callback(NSSel(&FNPelorinView::parameter_view_selected), this);
        r->set_gesture_callbacks(NSSel(&FNPelorinView::gesture_began),
                                 NSSel(&FNPelorinView::gesture_ended), this);
        r->set_description(s.description);
        r->set_pop_up_view(_text_entry_popup_view);
        if (r == _output_wet_level_parameter) {
            // Two separate steps: set_selected() marks the readout, and parameter_view_selected()
            // makes it the knob's target and copies its range and value to the knob.
            r->set_selected(true);
            parameter_view_selected(r);
        } else {
            r->set_selected(false);
        }
    }

    // 8. The groups, the title and the knob on top, in that order.
    for (NSView* v :
         std::initializer_list<NSView*>{_mix_box, _vibrato_box, _effect_box, _main_title, _knob})
        if (v)
            addSubview(v);
    setNeedsDisplay(true);
}

// Can be called again to change units. The old registrations are removed first because
// _removeListeners() needs the old mAU and sets it to null. Passing null just unbinds, as the two
// calls at the end then return at once.
void FNPelorinView::setAU(AudioUnit unit) {
    if (mAU)
        _removeListeners();
    mAU = unit;
    _addListeners();
    // Has to follow _addListeners(): the values arrive as notifications, which only a registered
    // listener receives.
    _synchronizeUIWithParameterValues();
}

void FNPelorinView::_addListeners() {
    if (!mAU)
        return;
    // Registered before the event listener, so the view learns of the unit's disposal even if
    // creating that listener fails.
    AudioComponentInstanceAddDisposeObserver(mAU, &FNPelorinView::unit_disposed, this);
    // Events are delivered on the run loop of the calling thread, so setAU() belongs on the thread
    // that runs the user interface. The two 0.05 values are seconds: the notification interval and
    // the granularity of value changes.
    AUEventListenerCreate(&EventListenerDispatcher, this, CFRunLoopGetCurrent(),
                          kCFRunLoopDefaultMode, 0.05f, 0.05f, &mAUEventListener);
    // Without a listener the controls no longer follow the unit, but mAU stays set and edits are
    // still sent.
    if (!mAUEventListener)
        return;
    for (std::uint32_t id = 0; id < kParameterCount; ++id) {
        const AudioUnitEvent event = parameter_event(mAU, id, kAudioUnitEvent_ParameterValueChange);
        AUEventListenerAddEventType(mAUEventListener, this, &event);
    }
}

// Leaves both handles null, so a repeated call does nothing. The destructor depends on this when
// the unit was disposed first: it then no longer touches the old instance.
void FNPelorinView::_removeListeners() {
    if (mAUEventListener)
        AUListenerDispose(mAUEventListener);
    if (mAU)
        AudioComponentInstanceRemoveDisposeObserver(mAU, &FNPelorinView::unit_disposed, this);
    mAUEventListener = nullptr;
    mAU = nullptr;
}

void FNPelorinView::unit_disposed(void* refCon, AudioComponentInstance unit) {
    auto* view = static_cast<FNPelorinView*>(refCon);
    // Ignores a notice about a unit other than the one now bound, so a late one cannot cut off its
    // successor.
    if (view->mAU == unit)
        view->_removeListeners();
}

void FNPelorinView::_synchronizeUIWithParameterValues() {
    if (!mAU)
        return;
    for (std::uint32_t id = 0; id < kParameterCount; ++id) {
        const AudioUnitEvent event = parameter_event(mAU, id, kAudioUnitEvent_ParameterValueChange);
        // The event carries no value; it only announces a change, and the listener is then given
        // the parameter's current value. With no sender named, nobody is left out, so this view's
        // own listener is notified and fills the controls through _eventListener().
        AUEventListenerNotify(nullptr, nullptr, &event);
    }
}

// Gives null for the menu ids 2 and 3, for ids outside the table and for a readout whose outlet is
// not connected.
FN_Pelorin_Parameter_Control_View* FNPelorinView::readout_for(std::uint32_t id) const {
    for (const Readout_Setup& s : kReadouts)
        if (s.id == id)
            return this->*s.field;
    return nullptr;
}

// Finds the graph that a readout feeds, or null if it feeds none. *factor is written only for the
// four FM readouts: true for a modulation frequency, false for a modulation index. A graph that is
// not connected also gives null, so callers test the result before using *factor.
FN_FM_Oscillator_Response_View*
FNPelorinView::response_for(const FN_Pelorin_Parameter_Control_View* r, bool* factor) const {
    if (!r)
        return nullptr;
    if (r == _vibrato_one_fm_mod_frequency_parameter ||
        r == _vibrato_two_fm_mod_frequency_parameter)
        *factor = true;
    else if (r == _vibrato_one_fm_mod_index_parameter || r == _vibrato_two_fm_mod_index_parameter)
        *factor = false;
    else
        return nullptr;
    // Only the four FM readouts get this far, so one that is not part of vibrato one belongs to
    // vibrato two.
    const bool forward =
        r == _vibrato_one_fm_mod_frequency_parameter || r == _vibrato_one_fm_mod_index_parameter;
    return forward ? _vibrato_one_oscillator_response_view : _vibrato_two_oscillator_response_view;
}

// Brings the controls in line with a value reported by the unit and sends nothing back itself.
// Menus take a truncated index and keep their selection if the value does not fit; readouts take
// the value as it is and pass it on to their graph, if they have one.
void FNPelorinView::_eventListener(void*, const AudioUnitEvent* event,
                                   AudioUnitParameterValue value) {
    if (!event || event->mEventType != kAudioUnitEvent_ParameterValueChange)
        return;
    const std::uint32_t id = event->mArgument.mParameter.mParameterID;
    if (id >= kParameterCount)
        return;
    if (id == 2 || id == 3) {
        FN_Pelorin_Menu_View* menu = id == 2 ? _tap_point_menu : _effect_type_menu;
        const std::uint32_t count = id == 2 ? 4 : 5;
        if (menu)
            if (std::optional<unsigned> index = menu_index(value, count))
                menu->select_index(*index);
    } else if (FN_Pelorin_Parameter_Control_View* r = readout_for(id)) {
        r->set_current_value(value);
        bool factor = false;
        if (FN_FM_Oscillator_Response_View* graph = response_for(r, &factor)) {
            if (factor)
                graph->set_modulation_factor(value);
            else
                graph->set_modulation_index(value);
        }
    }
    // Runs whichever parameter changed. If it was not the selected one, the knob just receives the
    // same settings again.
    sync_big_knob();
}

void FNPelorinView::sync_big_knob() {
    if (!_current_parameter_view || !_knob)
        return;
    FN_Pelorin_Parameter_Control_View* r = _current_parameter_view;
    // Range and scale go in before the value, so the knob never pairs the new readout's value with
    // the previous readout's range.
    _knob->set_values_minimum(r->minimum_value(), r->maximum_value(), r->default_value(),
                              r->scale_type());
    _knob->set_current_value(r->current_value());
}

void FNPelorinView::parameter_view_selected(NSObject* sender) {
    auto* r = dynamic_cast<FN_Pelorin_Parameter_Control_View*>(sender);
    if (!r)
        return;
    // Only the earlier readout loses its mark, and selecting the current one again leaves it
    // alone. The new readout's mark is not set here; awakeFromNib() does that itself.
    if (_current_parameter_view && _current_parameter_view != r)
        _current_parameter_view->set_selected(false);
    _current_parameter_view = r;
    sync_big_knob();
}

// Handles a value entered in a readout. set_au_parameter() names this view as the sender, so the
// change is not reported back to it; the knob and the graph therefore have to be updated here.
void FNPelorinView::parameter_view_value_edited(NSObject* sender) {
    auto* r = dynamic_cast<FN_Pelorin_Parameter_Control_View*>(sender);
    if (!r)
        return;
    // The knob follows only if it is showing this readout; editing another one leaves it where it
    // is.
    if (r == _current_parameter_view && _knob)
        _knob->set_current_value(r->current_value());
    bool factor = false;
    if (FN_FM_Oscillator_Response_View* graph = response_for(r, &factor)) {
        const float v = static_cast<float>(r->current_value());
        if (factor)
            graph->set_modulation_factor(v);
        else
            graph->set_modulation_index(v);
    }
    set_au_parameter(static_cast<std::int32_t>(r->parameter_number()),
                     static_cast<float>(r->current_value()));
}

// The counterpart of parameter_view_value_edited(): the knob's value goes to the selected readout,
// its graph and the unit. The readout receives the double, while the graph and the unit receive it
// narrowed to float.
void FNPelorinView::knob_callback(NSObject* sender) {
    if (sender == nullptr || sender != _knob || !_current_parameter_view)
        return;
    const double k = _knob->current_value();
    _current_parameter_view->set_current_value(k);
    bool factor = false;
    if (FN_FM_Oscillator_Response_View* graph = response_for(_current_parameter_view, &factor)) {
        if (factor)
            graph->set_modulation_factor(static_cast<float>(k));
        else
            graph->set_modulation_index(static_cast<float>(k));
    }
    set_au_parameter(static_cast<std::int32_t>(_current_parameter_view->parameter_number()),
                     static_cast<float>(k));
}

void FNPelorinView::menu_callback(NSObject* sender) {
    // A null sender would compare equal to a menu outlet that is not connected, and that null
    // pointer would then be used below.
    if (sender == nullptr)
        return;
    if (sender == _tap_point_menu)
        set_au_parameter(2, static_cast<float>(_tap_point_menu->indexOfSelectedItem()));
    else if (sender == _effect_type_menu)
        set_au_parameter(3, static_cast<float>(_effect_type_menu->indexOfSelectedItem()));
}

void FNPelorinView::set_au_parameter(std::int32_t id, float value) {
    if (!mAU)
        return; // unbound, or the unit has gone
    AudioUnitParameter parameter{mAU, static_cast<AudioUnitParameterID>(id), kAudioUnitScope_Global,
                                 0};
    // Naming the listener and this view as the sender keeps the change from coming back as an
    // event, while other listeners, such as the host's, still hear of it. The final 0 is the
    // offset in frames within the buffer.
    AUParameterSet(mAUEventListener, this, &parameter, value, 0);
}

// Works out which parameter a control stands for and announces the start or end of a gesture on
// it. The knob stands for the selected readout, so with "Feedback Level" selected, turning it
// reports id 6. With no readout selected, or an unknown sender, no id is found and nothing is
// sent.
void FNPelorinView::send_gesture(NSObject* sender, AudioUnitEventType type) {
    if (!mAU || sender == nullptr)
        return;
    std::optional<std::uint32_t> id;
    if (sender == _knob) {
        if (_current_parameter_view)
            id = _current_parameter_view->parameter_number();
    } else if (sender == _tap_point_menu) {
        id = 2;
    } else if (sender == _effect_type_menu) {
        id = 3;
    } else if (auto* r = dynamic_cast<FN_Pelorin_Parameter_Control_View*>(sender)) {
        id = r->parameter_number();
    }
    if (!id || *id >= kParameterCount)
        return;
    const AudioUnitEvent event = parameter_event(mAU, *id, type);
    AUEventListenerNotify(mAUEventListener, this, &event);
}

// Begin and end events bracket a drag, so a host can treat the edits in between as one touch, for
// instance while recording automation. Each begin therefore needs its matching end.
void FNPelorinView::gesture_began(NSObject* sender) {
    send_gesture(sender, kAudioUnitEvent_BeginParameterChangeGesture);
}

void FNPelorinView::gesture_ended(NSObject* sender) {
    send_gesture(sender, kAudioUnitEvent_EndParameterChangeGesture);
}

void FNPelorinView::do_preferences_panel(NSObject*) {
    // The controller is built on the first request and kept, so later requests only show the
    // window again.
    if (!_preferences_controller) {
        // The built-in resource path is a fallback, used only if set_resource_bundle() has not
        // supplied a bundle.
        if (!_resource_bundle)
            _resource_bundle = NSBundle(PELORIN_EDITOR_RESOURCES);
        _preferences_registry = std::make_unique<NSNibClassRegistry>();
        // The classes have to be in the registry before the controller is constructed with it.
        FN_Pelorin_Preference_Controller::registerClasses(*_preferences_registry);
        _preferences_controller = std::make_unique<FN_Pelorin_Preference_Controller>(
            *_resource_bundle, *_preferences_registry);
    }
    _preferences_controller->showWindow(this);
}

void FNPelorinView::drawRect(CGRect) {
    NSGraphicsContext* context = NSGraphicsContext::currentContext();
    // There is a current context only while drawing is under way; without one there is nothing to
    // paint on.
    if (!context)
        return;
    // Covers the full view whatever rectangle was requested, so the background does not depend on
    // which part needs redrawing.
    const CGRect area = CGRectMake(0, 0, bounds().size.width, bounds().size.height);
    fn_kit::do_2d_bg(context->graphicsPort(), main_view_color_space(), area, fn_kit::kMainViewTint);
}

// Takes over ownership of the loaded top-level objects and skips empty entries. They live until
// the destructor clears the list, after the subviews have been detached; a second call adds to the
// list.
void FNPelorinView::adopt_layout_objects(NSNibTopLevelObjects objects) {
    for (auto& o : objects)
        if (o)
            _layout_objects.push_back(std::move(o));
}

void FNPelorinView::set_resource_bundle(const NSBundle& bundle) {
    _resource_bundle = bundle;
}

// Makes the class and its outlets known by name, so that a nib can create the view and connect its
// controls. The strings have to match the names in the nib: a field can be renamed freely, its
// string cannot.
void FNPelorinView::registerClass(NSNibClassRegistry& registry) {
    const std::string name = "FNPelorinView";
    registry.registerClass<FNPelorinView>(name, "NSView");
    using V = FNPelorinView;
    registry.registerOutlet(name, "_main_title", &V::_main_title);
    registry.registerOutlet(name, "_knob", &V::_knob);
    registry.registerOutlet(name, "_tap_point_menu", &V::_tap_point_menu);
    registry.registerOutlet(name, "_effect_type_menu", &V::_effect_type_menu);
    registry.registerOutlet(name, "_hidden_tap_point_menu_button",
                            &V::_hidden_tap_point_menu_button);
    registry.registerOutlet(name, "_hidden_effect_type_menu_button",
                            &V::_hidden_effect_type_menu_button);
    registry.registerOutlet(name, "_tap_point_label", &V::_tap_point_label);
    registry.registerOutlet(name, "_effect_type_label", &V::_effect_type_label);
    registry.registerOutlet(name, "_vibrato_parameter_label", &V::_vibrato_parameter_label);
    registry.registerOutlet(name, "_effect_parameter_label", &V::_effect_parameter_label);
    registry.registerOutlet(name, "_vibrato_forward_label", &V::_vibrato_forward_label);
    registry.registerOutlet(name, "_vibrato_feedback_label", &V::_vibrato_feedback_label);
    // A readout needs both an outlet here and a row in kReadouts; without the row it gets no
    // parameter id, range or callbacks.
    registry.registerOutlet(name, "_output_dry_level_parameter", &V::_output_dry_level_parameter);
    registry.registerOutlet(name, "_output_wet_level_parameter", &V::_output_wet_level_parameter);
    registry.registerOutlet(name, "_effect_width_parameter", &V::_effect_width_parameter);
    registry.registerOutlet(name, "_effect_rate_parameter", &V::_effect_rate_parameter);
    registry.registerOutlet(name, "_feedback_level_parameter", &V::_feedback_level_parameter);
    registry.registerOutlet(name, "_vibrato_one_rate_parameter", &V::_vibrato_one_rate_parameter);
    registry.registerOutlet(name, "_vibrato_one_delay_parameter", &V::_vibrato_one_delay_parameter);
    registry.registerOutlet(name, "_vibrato_one_depth_parameter", &V::_vibrato_one_depth_parameter);
    registry.registerOutlet(name, "_vibrato_two_rate_parameter", &V::_vibrato_two_rate_parameter);
    registry.registerOutlet(name, "_vibrato_two_delay_parameter", &V::_vibrato_two_delay_parameter);
    registry.registerOutlet(name, "_vibrato_two_depth_parameter", &V::_vibrato_two_depth_parameter);
    registry.registerOutlet(name, "_vibrato_one_fm_mod_frequency_parameter",
                            &V::_vibrato_one_fm_mod_frequency_parameter);
    registry.registerOutlet(name, "_vibrato_two_fm_mod_frequency_parameter",
                            &V::_vibrato_two_fm_mod_frequency_parameter);
    registry.registerOutlet(name, "_vibrato_one_fm_mod_index_parameter",
                            &V::_vibrato_one_fm_mod_index_parameter);
    registry.registerOutlet(name, "_vibrato_two_fm_mod_index_parameter",
                            &V::_vibrato_two_fm_mod_index_parameter);
    registry.registerOutlet(name, "_vibrato_one_oscillator_response_view",
                            &V::_vibrato_one_oscillator_response_view);
    registry.registerOutlet(name, "_vibrato_two_oscillator_response_view",
                            &V::_vibrato_two_oscillator_response_view);
    registry.registerOutlet(name, "_vibrato_box", &V::_vibrato_box);
    registry.registerOutlet(name, "_effect_box", &V::_effect_box);
    registry.registerOutlet(name, "_mix_box", &V::_mix_box);
    // A single text entry, handed to every readout in awakeFromNib().
    registry.registerOutlet(name, "_text_entry_popup_view", &V::_text_entry_popup_view);
}

// The plain function that the event listener calls. inRefCon is the view passed to
// AUEventListenerCreate(), so the listener must be disposed of before the view goes, as the
// destructor does. The time stamp is not used.
extern "C" __attribute__((visibility("default"))) void
EventListenerDispatcher(void* inRefCon, void* inObject, const AudioUnitEvent* inEvent, UInt64,
                        AudioUnitParameterValue inParameterValue) {
    if (inRefCon)
        static_cast<FNPelorinView*>(inRefCon)->_eventListener(inObject, inEvent, inParameterValue);
}
