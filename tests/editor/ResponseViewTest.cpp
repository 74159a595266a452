// The FM oscillator response view: layout, the value/location mappings, the
// response function, the 101-sample curve and its colours. Expected values
// come from sin(v + index·sin(factor·v)) evaluated here in double precision,
// against the view's single-precision sines within float rounding.
#include "WidgetTestSupport.h"

#include "editor/widgets/FN_FM_Oscillator_Response_View.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using View = FN_FM_Oscillator_Response_View;

constexpr double kPi = 3.14159265358979323846;
// A view of 175 x 100: caps 5 wide, inner rect (5, 0, 165, 100), graph frame
// (5, 5, 165, 90).
const CGRect kFrame = CGRectMake(0, 0, 175, 100);
constexpr double kGx = 5, kGy = 5, kGw = 165, kGh = 90;

double response(double v, double index, double factor) {
    return std::sin(v + index * std::sin(factor * v));
}

TEST(ResponseView, LayoutAndAxesAtCreation) {
    View view(CGRectMake(15, 20, 175, 100));
    EXPECT_TRUE(CGRectEqualToRect(view.body_rect(), kFrame));
    EXPECT_TRUE(CGRectEqualToRect(view.left_rect(), CGRectMake(0, 0, 5, 100)));
    EXPECT_TRUE(CGRectEqualToRect(view.right_rect(), CGRectMake(170, 0, 5, 100)));
    EXPECT_TRUE(CGRectEqualToRect(view.body_panel_rect(), CGRectMake(5, 0, 165, 100)));
    EXPECT_TRUE(CGRectEqualToRect(view.control_rect(), CGRectMake(kGx, kGy, kGw, kGh)));
    EXPECT_TRUE(CGRectEqualToRect(view.graph_frame(), view.control_rect()));
    EXPECT_DOUBLE_EQ(view.x_scale(), kGw / static_cast<double>(6.2831855f));
    EXPECT_DOUBLE_EQ(view.y_scale(), kGh / 2);
    EXPECT_DOUBLE_EQ(view.modulation_index(), 0);
    EXPECT_DOUBLE_EQ(view.modulation_factor(), 1);
    EXPECT_EQ(view.text_color(), NSColor::colorWithDeviceRed(0, 0, 0, 1));
    EXPECT_EQ(view.curve_path(), nullptr) << "no curve before a factor or an index";
    EXPECT_EQ(view.curve_color(), nullptr);
    EXPECT_EQ(view.fill_color(), nullptr);
}

TEST(ResponseView, MappingsPutTheRangesOnTheGraphFrame) {
    View view(kFrame);
    struct Case {
        float value;
        bool x;
        double location;
    } cases[] = {
        {0.0f, true, kGx},
        {6.2831855f, true, kGx + kGw},
        {3.14159274f, true, kGx + kGw / 2},
        {-1.0f, false, kGy},
        {1.0f, false, kGy + kGh},
        {0.0f, false, kGy + kGh / 2},
        {0.5f, false, kGy + 0.75 * kGh},
    };
    for (const auto& c : cases) {
        const float loc = c.x ? view.location_for_x(c.value) : view.location_for_y(c.value);
        EXPECT_NEAR(loc, c.location, 1e-4) << c.value << (c.x ? " x" : " y");
        const float back = c.x ? view.x_for_location(loc) : view.y_for_location(loc);
        EXPECT_NEAR(back, c.value, 1e-5) << "inverse of " << c.value;
    }
    // New ranges: scales from the same graph frame.
    view.set_x_minimum(-2, 2);
    view.set_y_minimum(0, 10);
    EXPECT_DOUBLE_EQ(view.x_scale(), kGw / 4);
    EXPECT_DOUBLE_EQ(view.y_scale(), kGh / 10);
    EXPECT_NEAR(view.location_for_x(0), kGx + kGw / 2, 1e-4);
    EXPECT_NEAR(view.location_for_y(10), kGy + kGh, 1e-4);
}

// Equal ends would make the scale infinite and every point of the curve
// NaN: such a range is ignored.
TEST(ResponseView, AnAxisWithEqualEndsIsIgnored) {
    View view(kFrame);
    view.set_x_minimum(1, 1);
    view.set_y_minimum(0.5f, 0.5f);
    EXPECT_DOUBLE_EQ(view.x_scale(), kGw / static_cast<double>(6.2831855f));
    EXPECT_DOUBLE_EQ(view.y_scale(), kGh / 2);
    view.set_modulation_index(1);
    CGPoint pts[3];
    for (int i = 0; i < view.curve_path()->elementCount(); ++i) {
        view.curve_path()->elementAtIndex(i, pts);
        ASSERT_TRUE(std::isfinite(pts[0].x) && std::isfinite(pts[0].y)) << i;
    }
}

TEST(ResponseView, TheResponseIsThePhaseModulatedSine) {
    struct Case {
        float index, factor;
    } cases[] = {{0, 1}, {0, 7.5f}, {1, 1}, {2.5f, 3}, {5, 0}, {1.5f, 0.5f}, {20, 20}};
    for (const auto& c : cases) {
        View view(kFrame);
        view.set_modulation_index(c.index);
        view.set_modulation_factor(c.factor);
        for (double v = 0; v <= 2 * kPi; v += 0.1) {
            const float r = view.response_for_value(static_cast<float>(v));
            // Float rounding of v, the product and the sum, amplified by the
            // index's slope for large indices.
            const double tol = 2e-6 * (1 + c.index * c.factor) * (1 + v);
            EXPECT_NEAR(r, response(static_cast<float>(v), c.index, c.factor), tol)
                << c.index << " " << c.factor << " v " << v;
        }
    }
    // Index 0 gives sin(v) for any factor; factor 0 gives sin(v) for any index.
    View view(kFrame);
    view.set_modulation_factor(9);
    EXPECT_NEAR(view.response_for_value(1.0f), std::sin(1.0), 1e-6);
    view.set_modulation_factor(0);
    view.set_modulation_index(4);
    EXPECT_NEAR(view.response_for_value(2.0f), std::sin(2.0), 1e-6);
}

// Points of the curve: element 0 is the move, then the 101 line samples.
std::vector<CGPoint> curve_points(const View& view) {
    std::vector<CGPoint> out;
    CGPoint pts[3];
    for (int i = 0; i < view.curve_path()->elementCount(); ++i) {
        view.curve_path()->elementAtIndex(i, pts);
        out.push_back(pts[0]);
    }
    return out;
}

TEST(ResponseView, TheCurveHas101SamplesAcrossTheGraphFrame) {
    View view(kFrame);
    view.set_modulation_index(1);
    const NSBezierPath* path = view.curve_path();
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->elementCount(), 102);
    CGPoint pts[3];
    EXPECT_EQ(path->elementAtIndex(0, pts), NSMoveToBezierPathElement);
    for (int i = 1; i < 102; ++i)
        EXPECT_EQ(path->elementAtIndex(i, pts), NSLineToBezierPathElement);
    EXPECT_DOUBLE_EQ(path->lineWidth(), 2.0);
    const auto p = curve_points(view);
    EXPECT_EQ(p[0].x, p[1].x) << "the first sample is doubled by the move";
    EXPECT_EQ(p[0].y, p[1].y);
    for (int k = 0; k <= 100; ++k) {
        const double x = kGx + k * (kGw * 0.01);
        EXPECT_NEAR(p[k + 1].x, x, 1e-9) << k;
        const double v = (x - kGx) / (kGw / 6.2831855);
        EXPECT_NEAR(p[k + 1].y, kGy + (response(v, 1, 1) + 1) * kGh / 2, 1e-3) << k;
    }
    EXPECT_NEAR(p.back().x, kGx + kGw, 1e-9) << "the last sample at the right edge";
    // A new index recomputes the same path object.
    view.set_modulation_index(0);
    EXPECT_EQ(view.curve_path(), path);
    EXPECT_EQ(path->elementCount(), 102);
}

// sin(v + sin(v)) is 1 where v + sin v = π/2 (v ≈ 0.8317), −1 where
// v + sin v = 3π/2 (v ≈ 5.4515), and 0 at v = π.
TEST(ResponseView, IndexOneReachesItsPeaksWhereTheFormulaSays) {
    auto solve = [](double target) {
        double v = 1;
        for (int i = 0; i < 50; ++i)
            v -= (v + std::sin(v) - target) / (1 + std::cos(v));
        return v;
    };
    const double v_top = solve(kPi / 2), v_bottom = solve(3 * kPi / 2);
    EXPECT_NEAR(v_top, 0.83, 0.005);
    EXPECT_NEAR(v_bottom, 5.45, 0.005);
    View view(kFrame);
    view.set_modulation_index(1);
    const auto p = curve_points(view);
    auto highest =
        std::max_element(p.begin(), p.end(), [](CGPoint a, CGPoint b) { return a.y < b.y; });
    auto lowest =
        std::min_element(p.begin(), p.end(), [](CGPoint a, CGPoint b) { return a.y < b.y; });
    const double step = 2 * kPi / 100; // samples lie this far apart in v
    EXPECT_NEAR(view.x_for_location(static_cast<float>(highest->x)), v_top, step / 2 + 1e-4);
    EXPECT_NEAR(view.x_for_location(static_cast<float>(lowest->x)), v_bottom, step / 2 + 1e-4);
    EXPECT_NEAR(view.y_for_location(static_cast<float>(highest->y)), 1, 0.01);
    EXPECT_NEAR(view.y_for_location(static_cast<float>(lowest->y)), -1, 0.01);
    EXPECT_NEAR(view.y_for_location(static_cast<float>(p[51].y)), 0, 1e-5) << "v = π";
}

TEST(ResponseView, ColourSettersReplaceOnlyWhatTheyAreGiven) {
    View view(kFrame);
    view.set_modulation_index(1);
    ASSERT_NE(view.curve_color(), nullptr);
    EXPECT_EQ(*view.curve_color(), NSColor::blackColor().colorWithAlphaComponent(0.3));
    const NSColor red = NSColor::redColor(), green = NSColor::greenColor();
    view.set_curve_color(nullptr, &green);
    EXPECT_EQ(*view.curve_color(), NSColor::blackColor().colorWithAlphaComponent(0.3));
    EXPECT_EQ(*view.fill_color(), green);
    view.set_curve_color(&red, nullptr);
    EXPECT_EQ(*view.curve_color(), red);
    EXPECT_EQ(*view.fill_color(), green);
    // The text colour: null ignored, a redisplay either way.
    view.clearNeedsDisplay();
    view.set_text_color(nullptr);
    EXPECT_TRUE(view.needsDisplay());
    EXPECT_EQ(view.text_color(), NSColor::colorWithDeviceRed(0, 0, 0, 1));
    const NSColor blue = NSColor::blueColor();
    view.set_text_color(&blue);
    EXPECT_EQ(view.text_color(), blue);
}

// Colour of a pixel over the body panel (grey bump, v = 0.1 e) after a layer
// (c, alpha) and the wide shine band, t being the pixel's height / 100.
widget_test::Pixel expected_over_panel(double y, double r, double g, double b, double alpha) {
    const double t = (y + 0.5) / 100, e = 1 - std::fabs(1 - 2 * t);
    const double grey = 0.1 * e;
    double shine = 0;
    if (t >= 0.15 && t <= 0.85) {
        const double u = (t - 0.35) * 3.333333 - 0.5;
        shine = std::max(0.0, 0.15 * (1 - u * u));
    }
    auto mix = [&](double c) {
        const double under = grey * (1 - alpha) + c * alpha;
        return under * (1 - shine) + e * shine;
    };
    return {mix(r), mix(g), mix(b), 1};
}

TEST(ResponseView, TheCurveIsFilledTranslucentBlueUntilColoursAreSet) {
    View view(kFrame);
    // No factor or index received: no curve in the graph.
    {
        widget_test::Render r(view);
        const auto p = r.at(46, 70);
        EXPECT_NEAR(p.b, p.r, 0.01) << "grey, no fill";
    }
    // sin(v): at v = π/2 (x = 5 + 165/4) the curve tops out at y = 95; the
    // area between it and the chord at y = 50 is filled.
    view.set_modulation_factor(1);
    {
        widget_test::Render r(view);
        const auto in = r.at(46, 70);
        const auto want = expected_over_panel(70, 0, 0, 1, 0.4);
        EXPECT_NEAR(in.r, want.r, 0.02);
        EXPECT_NEAR(in.b, want.b, 0.02);
        const auto below_chord = r.at(46, 30);
        EXPECT_NEAR(below_chord.b, below_chord.r, 0.01) << "outside the filled area";
    }
    // With both colours the area is filled and the curve outlined.
    const NSColor outline = NSColor::colorWithDeviceRed(1, 0, 0, 1);
    const NSColor fill = NSColor::colorWithDeviceRed(0, 1, 0, 0.5);
    view.set_curve_color(&outline, &fill);
    widget_test::Render r(view);
    const auto in = r.at(46, 70);
    const auto want = expected_over_panel(70, 0, 1, 0, 0.5);
    EXPECT_NEAR(in.g, want.g, 0.02);
    EXPECT_NEAR(in.b, want.b, 0.02);
    // On the curve at its top (x = 46.25, y = 95, line width 2): red.
    const auto line = r.at(46, 94.5);
    EXPECT_GT(line.r, line.g + 0.3);
}

TEST(ResponseView, TheCurveIsCutOffAtTheGraphFrame) {
    View view(kFrame);
    view.set_y_minimum(-0.5f, 0.5f); // sin(v) now overshoots the frame
    view.set_modulation_factor(1);
    widget_test::Render r(view);
    // At v = π/2 the curve would reach y = 5 + 1.5·90; inside the frame the
    // fill reaches the top edge, above it (the panel's top 5 points) nothing.
    const auto inside = r.at(46, 93);
    EXPECT_GT(inside.b, inside.r + 0.2);
    const auto above = r.at(46, 97.5);
    EXPECT_NEAR(above.b, above.r, 0.01);
}

} // namespace
