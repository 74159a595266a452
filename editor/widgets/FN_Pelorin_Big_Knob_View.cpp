/*
 * Turns mouse and wheel input into a clamped internal value, and that value into the position of a
 * dot. The handlers that change the value store it, send the callback, place the dot and mark the
 * view, in that order: the host can read the new value during the callback, and a value it sets
 * there is the one the dot shows. The range and _value are held in the units of _scale_type.
 * compute_scales must follow a change of range, since the dot, the mouse and the wheel rely on its
 * factors.
 */
#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/CoreGraphics/CGColor.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace fn_kit;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Colours of the knob's elements (A, B of each law).
constexpr RGBA kRimA{0.25, 0.25, 0.25, 1}, kRimB{0.99, 0.99, 0.99, 1};
constexpr RGBA kCapA{0.25, 0.25, 0.25, 1}, kCapB{0.95, 0.95, 0.95, 1};
constexpr RGBA kShineA{0.99, 0.99, 0.99, 0}, kShineB{0.99, 0.99, 0.99, 0.3333};

// Replaces the current path and narrows the clip, which only restoring the state can widen again;
// draw_shaded_element saves and restores around it.
void clip_to_ellipse(CGContextRef c, CGRect r) {
    CGContextBeginPath(c);
    CGContextAddEllipseInRect(c, r);
    CGContextClip(c);
}

} // namespace

FN_Pelorin_Big_Knob_View::FN_Pelorin_Big_Knob_View(CGRect frame) : NSView(frame) {
    const CGRect b = bounds();
    _control_rect = b;
    _knob_rect = CGRectMake(b.origin.x + 5, b.origin.y + 5, b.size.width - 10, b.size.height - 10);
    _origin = CGPoint{_knob_rect.origin.x + _knob_rect.size.width / 2,
                      _knob_rect.origin.y + _knob_rect.size.height / 2};
    // In a frame of 100 by 100 the knob is 90 wide and the dot's circle has radius 33. With its
    // outline the dot reaches 5.75 further, to 38.75, and so stays within the cap's 41.
    _radius = _knob_rect.size.width / 2 - 12;
    compute_scales();
    update_knob_location();
    _knob_hit_path = CGPathCreateMutable();
    // The ellipse that takes presses fills the bounds, 5 beyond the drawn knob on each side.
    CGPathAddEllipseInRect(_knob_hit_path, nullptr, _control_rect);
    setNeedsDisplay(true);
}

FN_Pelorin_Big_Knob_View::~FN_Pelorin_Big_Knob_View() {
    CGPathRelease(_knob_hit_path);
}

CGColorSpaceRef FN_Pelorin_Big_Knob_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}

// An empty range (or one that is not finite) has no angle per unit: the
// scales are 0, the dot rests at the minimum's angle and the wheel does
// nothing, instead of the infinite scale the formula would give.
void FN_Pelorin_Big_Knob_View::compute_scales() {
    const double span = _maximum_value - _minimum_value;
    if (span > 0 && std::isfinite(span)) {
        // Negative, as the angle falls while the value rises: a range of 0 to 100 gives −4.712 /
        // 100, about −0.0471 radians per unit, and a wheel factor of 0.1.
        _scale = (_theta_max - _theta_min) / span;
        _rotation_scale = span * 0.001;
    } else {
        _scale = 0;
        _rotation_scale = 0;
    }
}

double FN_Pelorin_Big_Knob_View::clamp_internal(double u) const {
    // std::clamp would hand a NaN back unchanged, as its comparisons all fail.
    if (std::isnan(u))
        return _minimum_value;
    return std::clamp(u, _minimum_value, _maximum_value);
}

double FN_Pelorin_Big_Knob_View::to_internal(double v, int type) const {
    switch (type) {
    case kLogarithmic:
        // log10 of 0 is −inf and of a negative value NaN: both mean "below
        // the range", which clamping turns into the minimum.
        return v > 0 ? std::log10(v) : -std::numeric_limits<double>::infinity();
    case kSquareRoot:
        return v > 0 ? std::sqrt(v) : 0.0;
    default:
        return v;
    }
}

double FN_Pelorin_Big_Knob_View::to_external(double u, int type) {
    switch (type) {
    case kLogarithmic:
        return std::pow(10.0, u);
    case kSquareRoot:
        return u * u;
    default:
        return u;
    }
}

void FN_Pelorin_Big_Knob_View::set_values_minimum(double minimum, double maximum,
                                                  double default_value, int scale_type) {
    _default_value = default_value;
    _minimum_value = minimum;
    if (maximum < _minimum_value)
        _minimum_value = maximum;
    _maximum_value = maximum;
    // Clamped while still in external units; the conversions below keep order, so the default
    // stays in the range.
    _default_value = std::clamp(_default_value, _minimum_value, _maximum_value);
    // A scale whose conversion is undefined over the range falls back to
    // linear rather than filling the knob with NaN or infinities.
    if ((scale_type == kLogarithmic && !(_minimum_value > 0)) ||
        (scale_type == kSquareRoot && !(_minimum_value >= 0)) ||
        (scale_type != kLogarithmic && scale_type != kSquareRoot))
        scale_type = kLinear;
    // Read under the old scale type, before it is replaced: an internal 2 on a logarithmic scale
    // means 100 and becomes 10 on a square-root one.
    const double external = to_external(_value, _scale_type);
    _scale_type = scale_type;
    _default_value = to_internal(_default_value, _scale_type);
    _minimum_value = to_internal(_minimum_value, _scale_type);
    _maximum_value = to_internal(_maximum_value, _scale_type);
    _value = clamp_internal(to_internal(external, _scale_type));
    compute_scales();
    setNeedsDisplay(true);
}

void FN_Pelorin_Big_Knob_View::set_current_value(double value) {
    if (std::isnan(value))
        return;
    _value = clamp_internal(to_internal(value, _scale_type));
    update_knob_location();
    setNeedsDisplay(true);
}

double FN_Pelorin_Big_Knob_View::current_value() const {
    return to_external(_value, _scale_type);
}

void FN_Pelorin_Big_Knob_View::set_callback(NSSelector selector, NSObject* target) {
    if (!selector || !target)
        return;
    _callback_selector = selector;
    _callback_host = target;
}

void FN_Pelorin_Big_Knob_View::set_gesture_callbacks(NSSelector began, NSSelector ended,
                                                     NSObject* target) {
    gesture_.set_hooks(began, ended, target);
}

void FN_Pelorin_Big_Knob_View::update_knob_location() {
    // A logarithmic range of 1 to 1000 has u from 0 to 3; 100 is u = 2 and lies two thirds of the
    // way round, at 225° − 180° = 45°.
    const double theta = (_value - _minimum_value) * _scale + _theta_min;
    _x = _origin.x + _radius * std::cos(theta);
    _y = _origin.y + _radius * std::sin(theta);
}

double FN_Pelorin_Big_Knob_View::value_from_point(CGPoint p) const {
    if (_scale == 0)
        return _minimum_value; // an empty range has one value
    const double dx = p.x - _origin.x;
    const double dy = p.y - _origin.y;
    double phi = static_cast<double>(std::atan2(static_cast<float>(dy), static_cast<float>(dx)));
    // atan2 jumps from 180° to −180° on the left. Adding a turn in the lower left moves the jump
    // to straight down, in the gap between the two ends. A point at 250° comes in as −110°: with
    // the turn added it clamps to the minimum, without it to the maximum.
    if (dx < 0 && phi < 0)
        phi += kTwoPi;
    return clamp_internal((phi - _theta_min) / _scale + _minimum_value);
}

void FN_Pelorin_Big_Knob_View::send_callback() {
    NSPerformSelector(_callback_host, _callback_selector, this);
}

void FN_Pelorin_Big_Knob_View::mouseDown(const NSEvent& event) {
    // A press ends a wheel burst still waiting for its quiet interval, so a
    // host whose run loop does not turn still sees the burst end.
    gesture_.stop(FN_Pelorin_Gesture_Tracker::wheel);
    gesture_.start(FN_Pelorin_Gesture_Tracker::press);
    // The first press of a double click may already have set the value under the pointer; the
    // second replaces it with the default. It does not set _mouse_is_down, so dragging on from it
    // changes nothing.
    if (event.clickCount() == 2) {
        _value = _default_value;
        send_callback();
        update_knob_location();
        setNeedsDisplay(true);
        return;
    }
    const CGPoint p = convertPointFromView(event.locationInWindow(), nullptr);
    // A press outside the ellipse keeps the value and starts no drag, though the callback is still
    // sent.
    if (CGPathContainsPoint(_knob_hit_path, nullptr, p, false)) {
        _mouse_is_down = true;
        _value = value_from_point(p);
    }
    send_callback();
    update_knob_location();
    setNeedsDisplay(true);
}

void FN_Pelorin_Big_Knob_View::mouseDragged(const NSEvent& event) {
    if (!_mouse_is_down)
        return;
    // No hit test here: once a drag has begun the pointer may leave the knob, and its angle round
    // the centre decides.
    _value = value_from_point(convertPointFromView(event.locationInWindow(), nullptr));
    send_callback();
    update_knob_location();
    setNeedsDisplay(true);
}

void FN_Pelorin_Big_Knob_View::mouseUp(const NSEvent&) {
    _mouse_is_down = false;
    setNeedsDisplay(true);
    gesture_.stop(FN_Pelorin_Gesture_Tracker::press);
}

void FN_Pelorin_Big_Knob_View::scrollWheel(const NSEvent& event) {
    gesture_.wheel_motion(event.timestamp());
    // A delta of 1 moves a thousandth of the internal range. On a logarithmic scale that is a
    // constant ratio: from 1 to 1000 it multiplies the value by 10^0.003, about 1.007.
    _value = clamp_internal(_value + (event.deltaY() - event.deltaX()) * _rotation_scale);
    send_callback();
    update_knob_location();
    setNeedsDisplay(true);
}

void FN_Pelorin_Big_Knob_View::do_knob(CGContextRef port) {
    CGColorSpaceRef space = get_RGB_color_space();
    const CGRect k = _knob_rect;
    // Both circles of the rim share this centre and the radius runs from half the width to 0, so t
    // = 0 is the edge and t = 1 the middle.
    const CGPoint centre{k.origin.x + k.size.width / 2, k.origin.y + k.size.height / 2};
    // Rim: concentric grooves; without it the cap is left out too.
    const bool rim = draw_shaded_element(
        port, space,
        create_shading_function(knob_rings_evaluate, new_two_color_info(kRimA, kRimB),
                                release_two_color_info),
        Shading_Geometry::circles(centre, k.size.width / 2, centre, 0), [k](CGContextRef c) {
            CGContextClipToRect(c, k);
            clip_to_ellipse(c, k);
        });
    if (!rim)
        return;
    // Cap: a diagonal from lower left to upper right, dark at both corners.
    const CGRect cap =
        CGRectMake(k.origin.x + 4, k.origin.y + 4, k.size.width - 8, k.size.height - 8);
    draw_shaded_element(
        port, space,
        create_shading_function(knob_body_panel_evaluate, new_two_color_info(kCapA, kCapB),
                                release_two_color_info),
        Shading_Geometry::axial({k.origin.x + 4, k.origin.y + 4},
                                {k.origin.x + k.size.width - 4, k.origin.y + k.size.height - 4}),
        [cap](CGContextRef c) { clip_to_ellipse(c, cap); });
}

void FN_Pelorin_Big_Knob_View::do_shine(CGContextRef port) {
    const CGRect k = _knob_rect;
    // The ellipse touches the knob's bottom edge and leaves a gap of 4 at the top and the sides.
    // The axis below joins opposite corners of this rectangle.
    const CGRect area = CGRectMake(k.origin.x + 4, k.origin.y, k.size.width - 8, k.size.height - 4);
    draw_shaded_element(
        port, get_RGB_color_space(),
        create_shading_function(knob_shine_evaluate, new_two_color_info(kShineA, kShineB),
                                release_two_color_info),
        Shading_Geometry::axial({k.origin.x + 4, k.origin.y},
                                {k.origin.x + k.size.width - 4, k.origin.y + k.size.height - 4}),
        [area](CGContextRef c) { clip_to_ellipse(c, area); });
}

void FN_Pelorin_Big_Knob_View::drawRect(CGRect) {
    NSGraphicsContext* graphics = NSGraphicsContext::currentContext();
    if (!graphics)
        return;
    CGContextRef port = graphics->graphicsPort();
    CGContextBeginTransparencyLayer(port, nullptr);
    // The shadow belongs to the saved state and falls from the rim, the cap and the dot. Restoring
    // before do_shine removes it, as the translucent shine would otherwise cast one too.
    CGContextSaveGState(port);
    const CGFloat shadow[4] = {0, 0, 0, static_cast<double>(0.666f)};
    CGColorRef shadow_color = CGColorCreate(get_RGB_color_space(), shadow);
    CGContextSetShadowWithColor(port, CGSizeMake(-2, -2), 2, shadow_color);
    CGColorRelease(shadow_color);
    do_knob(port);
    // Indicator: filled, then outlined.
    CGContextBeginPath(port);
    CGContextAddEllipseInRect(port, CGRectMake(_x - 5, _y - 5, 10, 10));
    CGContextSetLineWidth(port, 1.5);
    CGContextSetRGBStrokeColor(port, static_cast<double>(0.05f), static_cast<double>(0.05f), 0.25,
                               1);
    CGContextSetRGBFillColor(port, 0.25, 0.25, static_cast<double>(0.95f), 1);
    CGContextDrawPath(port, kCGPathFillStroke);
    CGContextRestoreGState(port);
    do_shine(port);
    CGContextEndTransparencyLayer(port);
}
