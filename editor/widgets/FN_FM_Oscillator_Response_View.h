// The shape of a vibrato stage's LFO: one carrier period of the FM live
// oscillator's phase-modulated sine, sin(v + index × sin(factor × v)), for
// the FM factor and index last set, drawn over the grey strip between two
// end caps with the wide shine on top. It draws only and takes no input.
// Values in and out are single precision; the fields hold doubles. Main
// thread.
#pragma once

#include "platform/AppKit/NSBezierPath.h"
#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"

#include <optional>

class FN_FM_Oscillator_Response_View : public NSView {
  public:
    // Samples of the curve over the graph frame's width.
    static constexpr int kCurveSamples = 101;

    // initWithFrame: strip layout with caps 5 wide, the graph frame 5 inside
    // the inner rect at the bottom and the top, index 0, factor 1, x over
    // 0..2π, y over −1..1, black text colour; no curve yet.
    explicit FN_FM_Oscillator_Response_View(CGRect frame);

    // The value ranges mapped onto the graph frame. A range whose ends are
    // equal (or that is not finite) would make the scale infinite: it is
    // ignored and the previous range stays.
    void set_x_minimum(float minimum, float maximum);
    void set_y_minimum(float minimum, float maximum);

    float location_for_x(float x) const;
    float location_for_y(float y) const;
    float x_for_location(float location) const;
    float y_for_location(float location) const;

    // sin(v + index × sin(factor × v)) with single-precision sines.
    float response_for_value(float v) const;

    // Each stores its value and recomputes the curve.
    void set_modulation_index(float index);
    void set_modulation_factor(float factor);

    // A null argument leaves that colour as it is; no redisplay.
    void set_curve_color(const NSColor* curve, const NSColor* fill);
    // A null colour is ignored; the view is marked for redisplay either way.
    void set_text_color(const NSColor* color);

    // Recomputes the curve's 101 samples and marks the view for redisplay.
    void drawGraph();
    void drawRect(CGRect dirtyRect) override;

    static CGColorSpaceRef get_RGB_color_space();
    void do_body_panel(CGContextRef port);
    void do_shine(CGContextRef port);
    void do_left_end_cap(CGContextRef port);
    void do_right_end_cap(CGContextRef port);

    CGRect body_rect() const { return _body_rect; }
    CGRect body_panel_rect() const { return _body_panel_rect; }
    CGRect left_rect() const { return _left_rect; }
    CGRect right_rect() const { return _right_rect; }
    CGRect control_rect() const { return _control_rect; }
    CGRect graph_frame() const { return _graph_frame; }
    double x_scale() const { return _x_scale; }
    double y_scale() const { return _y_scale; }
    double modulation_index() const { return _m; }
    double modulation_factor() const { return _beta; }
    // The curve, or null before the first recomputation.
    const NSBezierPath* curve_path() const { return _curve_path ? &*_curve_path : nullptr; }
    const NSColor* curve_color() const { return _curve_color ? &*_curve_color : nullptr; }
    const NSColor* fill_color() const { return _fill_color ? &*_fill_color : nullptr; }
    const NSColor& text_color() const { return _text_color; }

  private:
    CGRect _body_rect;
    CGRect _body_panel_rect;
    CGRect _left_rect, _right_rect;
    CGRect _control_rect;
    CGRect _graph_frame;
    double _x_min = 0, _x_max = 0;
    double _y_min = 0, _y_max = 0;
    double _x_scale = 0;
    double _y_scale = 0;
    double _m = 0;
    double _beta = 1.0;
    std::optional<NSBezierPath> _curve_path;
    std::optional<NSColor> _curve_color;
    std::optional<NSColor> _fill_color;
    NSColor _text_color;
};
