// The readout and small control of one parameter: an end-capped strip with
// the parameter's name in its upper half and its value with four decimals in
// its lower half. A click selects it, a vertical drag or the wheel changes
// its value along its scale, a double click opens the shared pop-up entry
// over it. Its caps glow green while it is selected. Values are in the
// parameter's own units; after every operation minimum <= default <= maximum
// and minimum <= value <= maximum. Programmatic setters never call back.
// Main thread.
#pragma once

#include "editor/widgets/FN_Pelorin_Gesture_Tracker.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_Window.h"
#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSStringAttributes.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/CoreGraphics/CGColorSpace.h"

#include <cstdint>
#include <memory>
#include <string>

class FN_Pelorin_Pop_Up_View;

class FN_Pelorin_Parameter_Control_View : public NSView, public NSWindowDelegate {
  public:
    // initWithFrame: value 0, range 0 to 1, default 0, linear, parameter 0,
    // not selected, description "---", name blue, value yellow.
    explicit FN_Pelorin_Parameter_Control_View(CGRect frame);
    ~FN_Pelorin_Parameter_Control_View() override;

    // Loads a range: a maximum below the minimum lowers the minimum to it;
    // the default and then the value are clamped into the range. A minimum or
    // maximum that is not a number leaves everything as it was; a default
    // that is not a number becomes the minimum.
    void set_values_minimum(double minimum, double maximum, double default_value,
                            std::int32_t scale_type);
    // Stores the value clamped into the range (a value that is not a number
    // is ignored) and redraws.
    void set_current_value(double value);
    double current_value() const { return _value; }
    double default_value() const { return _default_value; }
    double minimum_value() const { return _minimum_value; }
    double maximum_value() const { return _maximum_value; }
    std::int32_t scale_type() const { return _scale_type; }

    void set_parameter_number(std::uint32_t number) { _parameter_number = number; }
    std::uint32_t parameter_number() const { return _parameter_number; }

    void set_description(const std::string& description);
    const std::string& description() const { return _description; }

    void set_selected(bool selected);
    bool is_selected() const { return _is_selected; }

    // Either colour may be null, which leaves its text as it is.
    void set_colors_for_readout(const NSColor* readout, const NSColor* info);

    // Value and selection callbacks: sent with the readout as argument; each
    // is set only when both selector and target are given. Targets are not
    // owned (the target owns the readout).
    void set_callback(NSSelector selector, NSObject* target);
    void set_selection_callback(NSSelector selector, NSObject* target);
    // Start and end of the user's gestures (a press with its drags, a wheel
    // burst, an open entry), around their value callbacks.
    void set_gesture_callbacks(NSSelector began, NSSelector ended, NSObject* target);

    // The shared entry panel (not owned; a top-level object of the layout,
    // without a superview, as it becomes the content of the entry's window);
    // null is ignored.
    void set_pop_up_view(FN_Pelorin_Pop_Up_View* view);
    FN_Pelorin_Pop_Up_View* pop_up_view() const { return _pop_up_view; }
    // The entry's window while an entry is open, else null.
    FN_Pelorin_Pop_Up_Window* pop_up_window() const { return _pop_up_window.get(); }

    // The entry's completion action.
    void pop_up_done_editing(NSObject* sender);
    // The entry's window gave up key status: the entry is cancelled.
    void windowDidResignKey(const NSNotification& notification) override;

    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void scrollWheel(const NSEvent& event) override;
    bool mouseDownCanMoveWindow() const override { return false; }
    void awakeFromNib() override;
    void drawRect(CGRect dirtyRect) override;

    // The strip's rects, fixed at creation.
    CGRect body_rect() const { return _body_rect; }
    CGRect control_rect() const { return _control_rect; }
    CGRect left_rect() const { return _left_rect; }
    CGRect right_rect() const { return _right_rect; }
    CGRect readout_rect() const { return _readout_rect; }
    CGRect info_rect() const { return _info_rect; }
    const NSStringAttributes& readout_string_attributes() const {
        return _readout_string_attributes;
    }
    const NSStringAttributes& info_string_attributes() const { return _info_string_attributes; }

    // The value's text: "%1.4f".
    static std::string format_value(double value);
    static CGColorSpaceRef get_RGB_color_space();

  private:
    // Moves the value by du along the scale, then sends the value callback.
    void move_along_scale(double du);
    void open_entry();
    // Takes the entry's window away; after a completion the readout's window
    // becomes key again.
    void close_entry(bool completed);

    bool _is_selected = false;
    CGRect _body_rect{}, _control_rect{}, _left_rect{}, _right_rect{};
    CGRect _readout_rect{};
    CGRect _info_rect{};
    NSColor _readout_color;
    NSColor _info_color;
    NSSelector _callback_selector = nullptr;
    NSObject* _callback_host = nullptr;
    NSSelector _selection_callback_selector = nullptr;
    NSObject* _selection_callback_host = nullptr;
    NSStringAttributes _readout_string_attributes;
    NSStringAttributes _info_string_attributes;
    double _value = 0, _default_value = 0, _minimum_value = 0, _maximum_value = 1;
    std::int32_t _scale_type = 0;
    std::string _description;
    std::uint32_t _parameter_number = 0;
    FN_Pelorin_Pop_Up_View* _pop_up_view = nullptr;
    std::unique_ptr<FN_Pelorin_Pop_Up_Window> _pop_up_window;
    FN_Pelorin_Gesture_Tracker _gestures{this};
};
