/*
 * Keeps a path of one oscillator curve and paints it inside a decorated strip. The range setters
 * turn the graph frame into scale factors, which the four location functions use to convert
 * between values and view coordinates. Setting the index or the factor rebuilds the path through
 * drawGraph, which samples response_for_value across the frame; drawRect paints the stored path
 * and computes no samples. A new view therefore shows a strip without a curve until one of these
 * calls is made.
 */
#include "editor/widgets/FN_FM_Oscillator_Response_View.h"
#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSGraphicsContext.h"

#include <cmath>

using namespace fn_kit;

FN_FM_Oscillator_Response_View::FN_FM_Oscillator_Response_View(CGRect frame) : NSView(frame) {
    const Strip_Layout s = Strip_Layout::from_bounds(bounds(), kStripCapWidth);
    _body_rect = s.body;
    _left_rect = s.left;
    _right_rect = s.right;
    _body_panel_rect = s.inner;
    _control_rect = CGRectMake(s.inner.origin.x, s.inner.origin.y + 5, s.inner.size.width,
                               s.inner.size.height - 10);
    _graph_frame = _control_rect;
    _m = 0;
    _beta = 1.0;
    // The graph frame must be set by now, as the range setters divide its size by the range: a
    // frame 200 wide gives about 31.83 per radian.
    set_x_minimum(0.0f, 6.2831855f);
    set_y_minimum(-1.0f, 1.0f);
    const NSColor black = NSColor::colorWithDeviceRed(0, 0, 0, 1.0);
    set_text_color(&black);
}

CGColorSpaceRef FN_FM_Oscillator_Response_View::get_RGB_color_space() {
    static Color_Space_Holder holder;
    return holder.get();
}

// A maximum below the minimum is accepted: the scale turns negative and mirrors the axis. A stored
// curve keeps its old mapping until drawGraph runs again.
void FN_FM_Oscillator_Response_View::set_x_minimum(float minimum, float maximum) {
    const double scale = _graph_frame.size.width / (static_cast<double>(maximum) - minimum);
    // An infinite minimum gives a scale of zero, which is finite, so the minimum needs a test of
    // its own.
    if (!std::isfinite(scale) || !std::isfinite(minimum))
        return;
    _x_min = minimum;
    _x_max = maximum;
    _x_scale = scale;
}

void FN_FM_Oscillator_Response_View::set_y_minimum(float minimum, float maximum) {
    const double scale = _graph_frame.size.height / (static_cast<double>(maximum) - minimum);
    if (!std::isfinite(scale) || !std::isfinite(minimum))
        return;
    _y_min = minimum;
    _y_max = maximum;
    _y_scale = scale;
}

float FN_FM_Oscillator_Response_View::location_for_x(float x) const {
    return static_cast<float>((x - _x_min) * _x_scale + _graph_frame.origin.x);
}

float FN_FM_Oscillator_Response_View::location_for_y(float y) const {
    return static_cast<float>((y - _y_min) * _y_scale + _graph_frame.origin.y);
}

float FN_FM_Oscillator_Response_View::x_for_location(float location) const {
    return static_cast<float>((location - _graph_frame.origin.x) / _x_scale + _x_min);
}

float FN_FM_Oscillator_Response_View::y_for_location(float location) const {
    return static_cast<float>((location - _graph_frame.origin.y) / _y_scale + _y_min);
}

// At index 0 a plain sine remains. With index 1 and factor 1, v = π/2 gives a = 1 and a result of
// sin(2.5708), about 0.54.
float FN_FM_Oscillator_Response_View::response_for_value(float v) const {
    const float a = std::sin(static_cast<float>(_beta * v));
    return std::sin(static_cast<float>(a * _m + v));
}

void FN_FM_Oscillator_Response_View::set_modulation_index(float index) {
    _m = index;
    drawGraph();
}

void FN_FM_Oscillator_Response_View::set_modulation_factor(float factor) {
    _beta = factor;
    drawGraph();
}

void FN_FM_Oscillator_Response_View::set_curve_color(const NSColor* curve, const NSColor* fill) {
    if (curve)
        _curve_color = *curve;
    if (fill)
        _fill_color = *fill;
}

void FN_FM_Oscillator_Response_View::set_text_color(const NSColor* color) {
    if (color)
        _text_color = *color;
    setNeedsDisplay(true);
}

void FN_FM_Oscillator_Response_View::drawGraph() {
    if (!_curve_path)
        _curve_path = NSBezierPath::bezierPath();
    else
        _curve_path->removeAllPoints();
    if (!_curve_color)
        _curve_color = NSColor::blackColor().colorWithAlphaComponent(0.3);
    _curve_path->setLineWidth(2.0);
    double p = _graph_frame.origin.x;
    const double w = _graph_frame.size.width;
    auto y_at = [this](double location) {
        return static_cast<double>(
            location_for_y(response_for_value(x_for_location(static_cast<float>(location)))));
    };
    // Samples lie 1% of the width apart, so 101 of them take p from the left edge to the right
    // one. The first lineToPoint repeats the starting point.
    _curve_path->moveToPoint(CGPoint{p, y_at(p)});
    for (int k = 0; k < kCurveSamples; ++k) {
        _curve_path->lineToPoint(CGPoint{p, y_at(p)});
        p = p + w * 0.01;
    }
    setNeedsDisplay(true);
}

void FN_FM_Oscillator_Response_View::do_body_panel(CGContextRef port) {
    fn_kit::do_body_panel(port, get_RGB_color_space(), _body_panel_rect);
}

void FN_FM_Oscillator_Response_View::do_shine(CGContextRef port) {
    fn_kit::do_shine(port, get_RGB_color_space(), _body_rect, kWideShineBand);
}

void FN_FM_Oscillator_Response_View::do_left_end_cap(CGContextRef port) {
    fn_kit::do_left_end_cap(port, get_RGB_color_space(), _left_rect, kResponseCaps);
}

void FN_FM_Oscillator_Response_View::do_right_end_cap(CGContextRef port) {
    fn_kit::do_right_end_cap(port, get_RGB_color_space(), _right_rect, kResponseCaps);
}

void FN_FM_Oscillator_Response_View::drawRect(CGRect) {
    NSGraphicsContext* graphics = NSGraphicsContext::currentContext();
    if (!graphics)
        return;
    CGContextRef port = graphics->graphicsPort();
    do_body_panel(port);
    do_right_end_cap(port);
    do_left_end_cap(port);
    // The clip cuts off the half of the stroke that passes the frame at values of 1 and −1. It
    // must be gone before the shine, which covers the whole body rect.
    NSGraphicsContext::saveGraphicsState();
    NSBezierPath::clipRect(_graph_frame);
    if (_curve_path) {
        // drawGraph supplies a default curve colour but no fill colour, so until set_curve_color
        // has given a fill the other branch runs: translucent blue without an outline. Filling
        // closes the path with a straight line from its last sample to its first.
        if (_curve_color && _fill_color) {
            _fill_color->setFill();
            _curve_path->fill();
            _curve_color->setStroke();
            _curve_path->stroke();
        } else {
            NSColor::colorWithDeviceRed(0, 0, 1.0, 0.4).setFill();
            _curve_path->fill();
        }
    }
    NSGraphicsContext::restoreGraphicsState();
    do_shine(port);
}
