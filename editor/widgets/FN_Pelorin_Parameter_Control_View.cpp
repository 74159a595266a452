#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSWindowServer.h"
#include "platform/CoreGraphics/CGWindowLevel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The drag's and the wheel's factors: a unit of vertical motion moves a
// drag by 0.005 and the wheel by 0.002 of the range along the scale;
// sideways motion counts a tenth as much.
constexpr double kDragFactor = 0.005;
constexpr double kScrollFactor = 0.002;
constexpr double kSidewaysFactor = 0.1;

// The transform of a scale type over a range. A logarithmic scale needs a
// positive range and a square-root scale a non-negative one; over any other
// range the scale acts as linear, so a gesture never leaves a value that is
// not a number.
struct Scale {
    int type = 0;

    static Scale of(std::int32_t scale_type, double minimum, double maximum) {
        if (scale_type == 1 && minimum > 0 && maximum > 0)
            return Scale{1};
        if (scale_type == 2 && minimum >= 0 && maximum >= 0)
            return Scale{2};
        return Scale{0};
    }
    double to_u(double v) const { return type == 1 ? std::log10(v) : type == 2 ? std::sqrt(v) : v; }
    double to_v(double u) const { return type == 1 ? std::pow(10.0, u) : type == 2 ? u * u : u; }
};

} // namespace

CGColorSpaceRef FN_Pelorin_Parameter_Control_View::get_RGB_color_space() {
    static fn_kit::Color_Space_Holder holder;
    return holder.get();
}

FN_Pelorin_Parameter_Control_View::FN_Pelorin_Parameter_Control_View(CGRect frame)
    : NSView(frame), _readout_color(NSColor::yellowColor()), _info_color(NSColor::blueColor()),
      _description("---") {
    const fn_kit::Strip_Layout strip =
        fn_kit::Strip_Layout::from_bounds(bounds(), fn_kit::kStripCapWidth);
    _body_rect = strip.body;
    _left_rect = strip.left;
    _right_rect = strip.right;
    _control_rect = strip.inner;
    const CGRect c = _control_rect;
    _readout_rect = CGRectMake(c.origin.x, c.origin.y, c.size.width, c.size.height / 2);
    _info_rect =
        CGRectMake(c.origin.x, c.origin.y + c.size.height / 2, c.size.width, c.size.height / 2);
    _readout_string_attributes = fn_kit::make_text_attributes(
        NSFont::systemFontOfSize(fn_kit::kSmallTextSize), _readout_color);
    _info_string_attributes =
        fn_kit::make_text_attributes(NSFont::systemFontOfSize(fn_kit::kSmallTextSize), _info_color);
    setNeedsDisplay(true);
}

FN_Pelorin_Parameter_Control_View::~FN_Pelorin_Parameter_Control_View() {
    if (_pop_up_window) {
        _pop_up_window->setDelegate(nullptr);
        _pop_up_window->setContentView(static_cast<NSView*>(nullptr));
        if (NSWindow* parent = _pop_up_window->parentWindow())
            parent->removeChildWindow(_pop_up_window.get());
    }
}

void FN_Pelorin_Parameter_Control_View::set_values_minimum(double minimum, double maximum,
                                                           double default_value,
                                                           std::int32_t scale_type) {
    if (std::isnan(minimum) || std::isnan(maximum))
        return;
    _default_value = std::isnan(default_value) ? minimum : default_value;
    _minimum_value = minimum;
    if (maximum < _minimum_value)
        _minimum_value = maximum;
    _maximum_value = maximum;
    _default_value = std::clamp(_default_value, _minimum_value, _maximum_value);
    _value = std::clamp(_value, _minimum_value, _maximum_value);
    _scale_type = scale_type;
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::set_current_value(double value) {
    if (std::isnan(value))
        return;
    _value = std::clamp(value, _minimum_value, _maximum_value);
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::set_description(const std::string& description) {
    _description = description;
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::set_selected(bool selected) {
    _is_selected = selected;
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::set_colors_for_readout(const NSColor* readout,
                                                               const NSColor* info) {
    if (readout) {
        _readout_color = *readout;
        _readout_string_attributes.setObject(_readout_color, NSForegroundColorAttributeName);
    }
    if (info) {
        _info_color = *info;
        _info_string_attributes.setObject(_info_color, NSForegroundColorAttributeName);
    }
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::set_callback(NSSelector selector, NSObject* target) {
    if (!selector || !target)
        return;
    _callback_selector = selector;
    _callback_host = target;
}

void FN_Pelorin_Parameter_Control_View::set_selection_callback(NSSelector selector,
                                                               NSObject* target) {
    if (!selector || !target)
        return;
    _selection_callback_selector = selector;
    _selection_callback_host = target;
}

void FN_Pelorin_Parameter_Control_View::set_gesture_callbacks(NSSelector began, NSSelector ended,
                                                              NSObject* target) {
    _gestures.set_hooks(began, ended, target);
}

void FN_Pelorin_Parameter_Control_View::set_pop_up_view(FN_Pelorin_Pop_Up_View* view) {
    if (view)
        _pop_up_view = view;
}

std::string FN_Pelorin_Parameter_Control_View::format_value(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%1.4f", value);
    return text;
}

void FN_Pelorin_Parameter_Control_View::move_along_scale(double du) {
    const Scale scale = Scale::of(_scale_type, _minimum_value, _maximum_value);
    const double lo = scale.to_u(_minimum_value), hi = scale.to_u(_maximum_value);
    const double span = hi - lo;
    // u stays within the scale's range before it goes back to a value, so
    // that motion past zero on the square-root scale cannot fold back up.
    double u = scale.to_u(_value) + span * du;
    u = std::clamp(u, lo, hi);
    set_current_value(scale.to_v(u));
    NSPerformSelector(_callback_host, _callback_selector, this);
}

void FN_Pelorin_Parameter_Control_View::mouseDown(const NSEvent& event) {
    // A press ends a wheel burst still waiting for its quiet interval.
    _gestures.stop(FN_Pelorin_Gesture_Tracker::wheel);
    if (event.clickCount() != 2) {
        if (!_is_selected) {
            _is_selected = true;
            NSPerformSelector(_selection_callback_host, _selection_callback_selector, this);
            setNeedsDisplay(true);
        }
        return;
    }
    if (_pop_up_view)
        open_entry();
}

void FN_Pelorin_Parameter_Control_View::mouseDragged(const NSEvent& event) {
    _gestures.start(FN_Pelorin_Gesture_Tracker::press);
    move_along_scale(kDragFactor * (kSidewaysFactor * event.deltaX() - event.deltaY()));
}

void FN_Pelorin_Parameter_Control_View::mouseUp(const NSEvent&) {
    _gestures.stop(FN_Pelorin_Gesture_Tracker::press);
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::scrollWheel(const NSEvent& event) {
    _gestures.wheel_motion(event.timestamp());
    move_along_scale(kScrollFactor * (event.deltaY() - kSidewaysFactor * event.deltaX()));
}

void FN_Pelorin_Parameter_Control_View::awakeFromNib() {
    setNeedsDisplay(true);
}

void FN_Pelorin_Parameter_Control_View::open_entry() {
    NSWindow* parent = window();
    if (!parent)
        return;
    if (_pop_up_window)
        close_entry(false); // one entry at a time
    // The shared view may still be the content of an earlier entry's window.
    if (NSWindow* old = _pop_up_view->window())
        old->setContentView(static_cast<NSView*>(nullptr));
    // Loaded first: a message of the last entry goes, and the panel with it
    // back to its layout's size.
    _pop_up_view->set_current_value(_value);
    _pop_up_view->set_format_minimum(static_cast<float>(_minimum_value),
                                     static_cast<float>(_maximum_value));
    _pop_up_view->set_callback(NSSel(&FN_Pelorin_Parameter_Control_View::pop_up_done_editing),
                               this);
    // The readout's lower-left corner on the screen.
    const CGPoint corner = convertPointToView(bounds().origin, nullptr);
    const CGRect frame = parent->frame();
    const CGRect content{{frame.origin.x + corner.x, frame.origin.y + corner.y},
                         _pop_up_view->bounds().size};

    _pop_up_window = std::make_unique<FN_Pelorin_Pop_Up_Window>(
        content, NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false, parent->server());
    _pop_up_window->setBackgroundColor(NSColor::clearColor());
    _pop_up_window->setOpaque(false);
    _pop_up_window->setHasShadow(true);
    _pop_up_window->setLevel(CGWindowLevelForKey(kCGFloatingWindowLevelKey));
    _pop_up_window->setContentView(static_cast<NSView*>(_pop_up_view));
    if (_pop_up_window->contentView() != _pop_up_view) {
        _pop_up_window.reset(); // the view lies in another tree (logged)
        return;
    }
    _pop_up_window->setIgnoresMouseEvents(false);
    _pop_up_window->setAcceptsMouseMovedEvents(true);
    _pop_up_window->setDelegate(this);
    parent->addChildWindow(_pop_up_window.get(), NSWindowAbove);
    _gestures.start(FN_Pelorin_Gesture_Tracker::entry);
    _pop_up_window->makeKeyAndOrderFront(this);
    if (NSTextField* field = _pop_up_view->entry_field())
        field->selectText(this);
}

void FN_Pelorin_Parameter_Control_View::close_entry(bool completed) {
    if (!_pop_up_window)
        return;
    std::unique_ptr<FN_Pelorin_Pop_Up_Window> w = std::move(_pop_up_window);
    w->setDelegate(nullptr);
    NSWindow* parent = w->parentWindow();
    NSWindowServer* server = w->server();
    const bool was_key = w->isKeyWindow();
    w->orderOut(this);
    w->setContentView(static_cast<NSView*>(nullptr));
    if (parent)
        parent->removeChildWindow(w.get());
    // The window may be the one whose event is being handled (Return in its
    // field): it goes at the end of the idle pass, never during this call.
    if (!server)
        return _gestures.stop(FN_Pelorin_Gesture_Tracker::entry);
    server->autorelease(std::move(w));
    if (completed && was_key && parent && !server->keyWindow())
        parent->makeKeyWindow();
    _gestures.stop(FN_Pelorin_Gesture_Tracker::entry);
}

void FN_Pelorin_Parameter_Control_View::pop_up_done_editing(NSObject*) {
    if (_pop_up_view)
        set_current_value(_pop_up_view->current_value());
    NSPerformSelector(_callback_host, _callback_selector, this);
    close_entry(true);
}

void FN_Pelorin_Parameter_Control_View::windowDidResignKey(const NSNotification&) {
    close_entry(false);
}

void FN_Pelorin_Parameter_Control_View::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef port = g->graphicsPort();
    CGColorSpaceRef space = get_RGB_color_space();
    const fn_kit::Cap_Colors caps =
        _is_selected ? fn_kit::kParameterCapsSelected : fn_kit::kParameterCapsUnselected;
    fn_kit::do_body_panel(port, space, _control_rect);
    fn_kit::do_right_end_cap(port, space, _right_rect, caps);
    fn_kit::do_left_end_cap(port, space, _left_rect, caps);
    NSStringDrawInRect(format_value(_value), _readout_rect, _readout_string_attributes);
    NSStringDrawInRect(_description, _info_rect, _info_string_attributes);
    fn_kit::do_shine(port, space, _body_rect, fn_kit::kShineBand);
}
