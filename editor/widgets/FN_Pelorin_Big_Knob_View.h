// The editor's large rotary knob. It turns through 270 degrees, from the
// minimum at the lower left (225°) to the maximum at the lower right (−45°),
// and shows its value with a blue dot on a circle inside the knob. The main
// view loads into it the range, default, scale type and value of the selected
// readout; the knob calls back on every change the user makes with the mouse
// or the wheel. Values are kept in internal units (u = v, log10 v or √v by
// the scale type), so the angle is linear in u. Main thread.
#pragma once

#include "editor/widgets/FN_Pelorin_Gesture_Tracker.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"
#include "platform/CoreGraphics/CGPath.h"

class FN_Pelorin_Big_Knob_View : public NSView {
  public:
    // Scale types of the editor's controls.
    static constexpr int kLinear = 0;
    static constexpr int kLogarithmic = 1;
    static constexpr int kSquareRoot = 2;

    // 5π/4 and −π/4: the angles of the minimum and the maximum.
    static constexpr double kThetaMin = 3.9269908169872414;
    static constexpr double kThetaMax = -0.7853981633974483;

    // A burst of wheel motion is one gesture; it ends after this long
    // without wheel motion (seconds), as on every widget.
    static constexpr double kWheelQuietInterval = FN_Pelorin_Gesture_Tracker::kWheelQuietSeconds;

    // initWithFrame:
    explicit FN_Pelorin_Big_Knob_View(CGRect frame);
    ~FN_Pelorin_Big_Knob_View() override;

    // Loads a range in external units. A minimum above the maximum is lowered
    // to it; the default is clamped into the range; the current value is
    // re-expressed in the new scale type and clamped. A logarithmic range
    // that is not positive, or a square-root range below 0, has no internal
    // form and is loaded as linear. Sends no callback. Main thread.
    void set_values_minimum(double minimum, double maximum, double default_value, int scale_type);
    // Sets the value (external units), clamped; no callback. NaN is ignored.
    void set_current_value(double value);
    // The value in external units.
    double current_value() const;
    int scale_type() const { return _scale_type; }

    // set_callback:onObject: the action sent on every user change with the
    // knob as argument. When either is missing nothing changes.
    void set_callback(NSSelector selector, NSObject* target);
    // Begin and end of a user gesture: press to release, or a burst of wheel
    // motion that ends after kWheelQuietInterval of quiet (or at the next
    // press, which starts a gesture of its own).
    void set_gesture_callbacks(NSSelector began, NSSelector ended, NSObject* target);

    // Places the indicator dot for the current value.
    void update_knob_location();

    // Drawing steps.
    void do_knob(CGContextRef port);
    void do_shine(CGContextRef port);
    static CGColorSpaceRef get_RGB_color_space();

    void mouseDown(const NSEvent& event) override;
    void mouseDragged(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void scrollWheel(const NSEvent& event) override;
    bool mouseDownCanMoveWindow() const override { return false; }
    void awakeFromNib() override { setNeedsDisplay(true); }
    void drawRect(CGRect dirtyRect) override;

    // Read-only views of the geometry, for the main view and tests.
    CGRect control_rect() const { return _control_rect; }
    CGRect knob_rect() const { return _knob_rect; }
    CGPoint origin() const { return _origin; }
    double radius() const { return _radius; }
    CGPoint indicator_center() const { return CGPoint{_x, _y}; }
    double internal_value() const { return _value; }
    double minimum_value() const { return _minimum_value; }
    double maximum_value() const { return _maximum_value; }
    double default_value() const { return _default_value; }
    double scale() const { return _scale; }
    double rotation_scale() const { return _rotation_scale; }
    bool mouse_is_down() const { return _mouse_is_down; }

  private:
    void compute_scales();
    double clamp_internal(double u) const;
    double to_internal(double v, int type) const;
    static double to_external(double u, int type);
    double value_from_point(CGPoint p) const;
    void send_callback();

    bool _mouse_is_down = false;
    int _scale_type = kLinear;
    CGRect _control_rect;
    CGRect _knob_rect;
    CGMutablePathRef _knob_hit_path = nullptr;
    NSSelector _callback_selector = nullptr;
    NSObject* _callback_host = nullptr; // not owned: the host owns the knob
    double _value = 0;
    double _minimum_value = 0;
    double _maximum_value = 1;
    double _default_value = 0;
    CGPoint _origin{};
    double _radius = 0;
    double _theta_min = kThetaMin;
    double _theta_max = kThetaMax;
    double _scale = 0;
    double _rotation_scale = 0;
    double _x = 0, _y = 0;

    FN_Pelorin_Gesture_Tracker gesture_{this};
};
