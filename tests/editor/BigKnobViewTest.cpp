// The big knob: angles, scale types, presses, drags, the bottom gap, double
// clicks, the wheel, gestures, the empty and undefined ranges, and the dot
// where its angle puts it in a render. Expected values are worked out here
// from the knob's formulas: θ = (u − min)·scale + 5π/4 with
// scale = (−π/4 − 5π/4) / (max − min), and the pointer's angle φ = atan2f.
#include "WidgetTestSupport.h"

#include "editor/widgets/FN_Pelorin_Big_Knob_View.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreGraphics/CGCreationFailureHook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using widget_test::Recorder;
using Knob = FN_Pelorin_Big_Knob_View;

constexpr double kPi = 3.14159265358979323846;
// The knob is 100 x 100: knob rect (5, 5, 90, 90), origin (50, 50), radius
// 90/2 − 12 = 33.
constexpr double kCx = 50, kCy = 50, kRadius = 33;

struct KnobWindow : widget_test::WidgetWindow<Knob> {
    KnobWindow() : WidgetWindow(CGRectMake(20, 30, 100, 100)) {
        widget->set_callback(NSSel(&Recorder::value), &recorder);
        widget->set_gesture_callbacks(NSSel(&Recorder::began), NSSel(&Recorder::ended), &recorder);
    }
    Recorder recorder;
};

// Value of a pointer at p over a range, as the knob's formula gives it.
double pointer_value(CGPoint p, double min, double max) {
    const double dx = p.x - kCx, dy = p.y - kCy;
    double phi = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
    if (dx < 0 && phi < 0)
        phi += 2 * kPi;
    const double scale = (-kPi / 4 - 5 * kPi / 4) / (max - min);
    return std::clamp((phi - 5 * kPi / 4) / scale + min, min, max);
}

TEST(BigKnob, GeometryFromTheFrame) {
    Knob knob(CGRectMake(7, 9, 100, 100));
    EXPECT_TRUE(CGRectEqualToRect(knob.control_rect(), CGRectMake(0, 0, 100, 100)));
    EXPECT_TRUE(CGRectEqualToRect(knob.knob_rect(), CGRectMake(5, 5, 90, 90)));
    EXPECT_DOUBLE_EQ(knob.origin().x, kCx);
    EXPECT_DOUBLE_EQ(knob.origin().y, kCy);
    EXPECT_DOUBLE_EQ(knob.radius(), kRadius);
    // Range 0..1 from the start: scale −3π/2, a thousandth per wheel unit.
    EXPECT_DOUBLE_EQ(knob.scale(), -1.5 * kPi);
    EXPECT_DOUBLE_EQ(knob.rotation_scale(), 0.001);
    EXPECT_FALSE(knob.mouseDownCanMoveWindow());
}

struct AngleCase {
    const char* what;
    double min, max;
    int type;
    double value;       // external
    double theta;       // where the dot must be
    double external_in; // what current_value gives back
};

TEST(BigKnob, TheDotSitsAtTheAngleOfTheValue) {
    const AngleCase cases[] = {
        {"minimum at 225°", 0, 10, 0, 0, 5 * kPi / 4, 0},
        {"maximum at −45°", 0, 10, 0, 10, -kPi / 4, 10},
        {"middle straight up", -80, 0, 0, -40, kPi / 2, -40},
        {"√ scale: 2.5 of 0..10 straight up", 0, 10, 2, 2.5, kPi / 2, 2.5},
        {"√ scale: 10 at the maximum", 0, 10, 2, 10, -kPi / 4, 10},
        {"log scale: √1000 of 1..1000 straight up", 1, 1000, 1, std::sqrt(1000.0), kPi / 2,
         std::sqrt(1000.0)},
        {"a quarter of the range", 0, 20, 0, 5, 5 * kPi / 4 - 0.25 * 1.5 * kPi, 5},
        {"above the maximum clamps", 0, 10, 0, 12, -kPi / 4, 10},
        {"below the minimum clamps", 0, 10, 2, -3, 5 * kPi / 4, 0},
    };
    for (const auto& c : cases) {
        Knob knob(CGRectMake(0, 0, 100, 100));
        knob.set_values_minimum(c.min, c.max, c.min, c.type);
        knob.set_current_value(c.value);
        EXPECT_NEAR(knob.indicator_center().x, kCx + kRadius * std::cos(c.theta), 1e-9) << c.what;
        EXPECT_NEAR(knob.indicator_center().y, kCy + kRadius * std::sin(c.theta), 1e-9) << c.what;
        EXPECT_NEAR(knob.current_value(), c.external_in, 1e-9) << c.what;
        EXPECT_EQ(knob.scale_type(), c.type) << c.what;
    }
}

TEST(BigKnob, RangeLoadsKeepValuesInInternalUnits) {
    Knob knob(CGRectMake(0, 0, 100, 100));
    knob.set_values_minimum(0, 16, 4, 2);
    EXPECT_DOUBLE_EQ(knob.minimum_value(), 0);
    EXPECT_DOUBLE_EQ(knob.maximum_value(), 4);
    EXPECT_DOUBLE_EQ(knob.default_value(), 2);
    EXPECT_DOUBLE_EQ(knob.scale(), -1.5 * kPi / 4);
    EXPECT_DOUBLE_EQ(knob.rotation_scale(), 4 * 0.001);
    knob.set_current_value(9);
    EXPECT_DOUBLE_EQ(knob.internal_value(), 3);
    // The value survives a change of scale type: 9 external, now linear.
    knob.set_values_minimum(0, 20, 30, 0);
    EXPECT_DOUBLE_EQ(knob.internal_value(), 9);
    EXPECT_DOUBLE_EQ(knob.default_value(), 20) << "a default above the range is clamped";
    // ... and a log load of 1..100 keeps 9 as log10(9).
    knob.set_values_minimum(1, 100, 10, 1);
    EXPECT_DOUBLE_EQ(knob.internal_value(), std::log10(9.0));
    EXPECT_NEAR(knob.current_value(), 9, 1e-12);
    // A load clamps the current value into the new range.
    knob.set_values_minimum(20, 50, 30, 0);
    EXPECT_DOUBLE_EQ(knob.current_value(), 20);
}

TEST(BigKnob, MinimumAboveMaximumMakesBothTheMaximum) {
    Knob knob(CGRectMake(0, 0, 100, 100));
    knob.set_values_minimum(5, 3, 4, 0);
    EXPECT_DOUBLE_EQ(knob.minimum_value(), 3);
    EXPECT_DOUBLE_EQ(knob.maximum_value(), 3);
    EXPECT_DOUBLE_EQ(knob.default_value(), 3);
    EXPECT_DOUBLE_EQ(knob.current_value(), 3);
}

// With minimum = maximum the formula's scale is infinite and the dot's angle
// NaN; the knob keeps a scale of 0 instead: the dot rests at 225°, presses,
// drags and the wheel leave the one value.
TEST(BigKnob, AnEmptyRangeNeverGivesNaN) {
    KnobWindow w;
    for (const auto& [min, max] : {std::pair{2.0, 2.0}, std::pair{7.0, 3.0}}) {
        w.widget->set_values_minimum(min, max, min, 0);
        w.widget->set_current_value(100);
        EXPECT_DOUBLE_EQ(w.widget->current_value(), max);
        EXPECT_DOUBLE_EQ(w.widget->scale(), 0);
        EXPECT_DOUBLE_EQ(w.widget->rotation_scale(), 0);
        EXPECT_NEAR(w.widget->indicator_center().x, kCx + kRadius * std::cos(5 * kPi / 4), 1e-9);
        w.down({80, 60});
        w.drag({20, 10});
        w.up({20, 10});
        w.scroll({50, 50}, 0, 5);
        EXPECT_DOUBLE_EQ(w.widget->current_value(), max);
        EXPECT_TRUE(std::isfinite(w.widget->indicator_center().x));
        EXPECT_TRUE(std::isfinite(w.widget->indicator_center().y));
    }
    widget_test::Render r(*w.widget);
    ASSERT_TRUE(r.ok());
}

// log10 of a range that is not positive (and √ of one below 0) has no
// internal form: such a load is linear, with finite values throughout.
TEST(BigKnob, ScalesOverRangesTheyCannotMapFallBackToLinear) {
    struct Case {
        double min, max;
        int type;
    } cases[] = {{-1, 10, 1}, {0, 10, 1}, {-10, -1, 1}, {-4, 4, 2}, {0, 1, 7}};
    for (const auto& c : cases) {
        Knob knob(CGRectMake(0, 0, 100, 100));
        knob.set_values_minimum(c.min, c.max, c.min, c.type);
        EXPECT_EQ(knob.scale_type(), 0) << c.min << " " << c.type;
        EXPECT_DOUBLE_EQ(knob.minimum_value(), c.min);
        EXPECT_DOUBLE_EQ(knob.maximum_value(), c.max);
        knob.set_current_value((c.min + c.max) / 2);
        EXPECT_DOUBLE_EQ(knob.current_value(), (c.min + c.max) / 2);
        EXPECT_NEAR(knob.indicator_center().y, kCy + kRadius, 1e-9) << "middle straight up";
    }
    // Values the scale cannot map, in a range it can: clamped to the minimum.
    Knob knob(CGRectMake(0, 0, 100, 100));
    knob.set_values_minimum(1, 100, 1, 1);
    for (double v : {0.0, -5.0, -std::numeric_limits<double>::infinity()}) {
        knob.set_current_value(v);
        EXPECT_DOUBLE_EQ(knob.current_value(), 1) << v;
    }
    knob.set_current_value(50);
    knob.set_current_value(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(knob.current_value(), 50, 1e-12) << "NaN is ignored";
}

TEST(BigKnob, SetCurrentValueClampsAndSendsNoCallback) {
    KnobWindow w;
    w.widget->set_values_minimum(-80, 0, 0, 0);
    w.widget->set_current_value(12);
    EXPECT_DOUBLE_EQ(w.widget->current_value(), 0);
    w.widget->set_current_value(-200);
    EXPECT_DOUBLE_EQ(w.widget->current_value(), -80);
    w.widget->set_values_minimum(-60, 0, 0, 0);
    EXPECT_TRUE(w.recorder.events.empty());
}

struct PressCase {
    const char* what;
    CGPoint press;
};

TEST(BigKnob, APressOnTheKnobTakesTheValueFromItsAngle) {
    const PressCase cases[] = {
        {"upper right, 45°", {70, 70}},
        {"left, 180°", {20, 50}},
        {"straight up", {50, 90}},
        {"lower left, beyond the minimum", {40, 15}},
        {"lower right, 300°", {60, 40}},
        {"just right of straight down", {50.5, 10}},
        {"just left of straight down", {49.5, 10}},
    };
    for (const auto& c : cases) {
        KnobWindow w;
        w.widget->set_values_minimum(0, 10, 0, 0);
        w.widget->set_current_value(3);
        w.down(c.press);
        EXPECT_NEAR(w.widget->current_value(), pointer_value(c.press, 0, 10), 1e-12) << c.what;
        EXPECT_TRUE(w.widget->mouse_is_down());
        ASSERT_EQ(w.recorder.count("value"), 1) << c.what;
        EXPECT_EQ(w.recorder.senders[1], w.widget);
        w.up(c.press);
        EXPECT_FALSE(w.widget->mouse_is_down());
    }
}

TEST(BigKnob, PointerAnglesMapAsTheFormulaSays) {
    // Independent of the helper: 45° up right of 0..10 is (45° − 225°) / (−270°) · 10.
    KnobWindow w;
    w.widget->set_values_minimum(0, 10, 0, 0);
    w.down({70, 70});
    EXPECT_NEAR(w.widget->current_value(), 180.0 / 270.0 * 10, 1e-6);
    w.drag({20, 50}); // 180°: (225 − 180) / 270 · 10
    EXPECT_NEAR(w.widget->current_value(), 45.0 / 270.0 * 10, 1e-6);
    w.drag({50, 51}); // 90°: the middle
    EXPECT_NEAR(w.widget->current_value(), 5, 1e-6);
}

TEST(BigKnob, ACornerPressLeavesTheValueButCallsBackAndCannotDrag) {
    KnobWindow w;
    w.widget->set_values_minimum(0, 10, 0, 0);
    w.widget->set_current_value(4);
    // (3, 3) lies inside the view but outside the ellipse inscribed in it.
    w.down({3, 3});
    EXPECT_DOUBLE_EQ(w.widget->current_value(), 4);
    EXPECT_FALSE(w.widget->mouse_is_down());
    EXPECT_EQ(w.recorder.count("value"), 1);
    w.drag({70, 70});
    EXPECT_DOUBLE_EQ(w.widget->current_value(), 4);
    EXPECT_EQ(w.recorder.count("value"), 1) << "a drag after a corner press does nothing";
    w.up({70, 70});
}

TEST(BigKnob, DraggingIntoTheBottomGapClamps) {
    struct Case {
        CGPoint to;
        double expected;
        const char* what;
    } cases[] = {{{60, -30}, 10, "right of centre: maximum"},
                 {{50, -30}, 10, "straight down: maximum"},
                 {{40, -30}, 0, "left of centre: minimum"},
                 {{200, -300}, 10, "far outside the view, right"},
                 {{-100, -300}, 0, "far outside the view, left"}};
    for (const auto& c : cases) {
        KnobWindow w;
        w.widget->set_values_minimum(0, 10, 0, 0);
        w.down({50, 90});
        w.drag(c.to);
        EXPECT_DOUBLE_EQ(w.widget->current_value(), c.expected) << c.what;
        EXPECT_EQ(w.recorder.count("value"), 2) << c.what;
        w.up(c.to);
        w.drag({50, 90});
        EXPECT_DOUBLE_EQ(w.widget->current_value(), c.expected) << "no drag after the release";
    }
}

TEST(BigKnob, ADoubleClickRestoresTheDefaultAndCallsBack) {
    KnobWindow w;
    w.widget->set_values_minimum(-80, 0, -20, 0);
    w.widget->set_current_value(-50);
    const CGPoint p{70, 70};
    w.down(p, 100.0);
    w.up(p, 100.1);
    EXPECT_NEAR(w.widget->current_value(), pointer_value(p, -80, 0), 1e-12) << "first click";
    w.down(p, 100.2);
    EXPECT_DOUBLE_EQ(w.widget->current_value(), -20);
    EXPECT_EQ(w.recorder.count("value"), 2);
    w.up(p, 100.3);
    // √ scale: the default passed to the load, in external units.
    w.widget->set_values_minimum(0, 20, 5, 2);
    w.down(p, 200.0);
    w.up(p, 200.1);
    w.down(p, 200.2);
    w.up(p, 200.3);
    EXPECT_NEAR(w.widget->current_value(), 5, 1e-12);
}

TEST(BigKnob, TheWheelMovesAThousandthOfTheInternalRangePerUnit) {
    KnobWindow w;
    w.widget->set_values_minimum(-80, 0, 0, 0);
    w.widget->set_current_value(-40);
    w.scroll({50, 50}, 0, 1);
    EXPECT_NEAR(w.widget->current_value(), -40 + 0.08, 1e-12);
    w.scroll({50, 50}, 1, 0); // deltaX counts against deltaY
    EXPECT_NEAR(w.widget->current_value(), -40, 1e-12);
    w.scroll({50, 50}, 1, 3);
    EXPECT_NEAR(w.widget->current_value(), -40 + 2 * 0.08, 1e-12);
    w.scroll({50, 50}, 0, -5000);
    EXPECT_DOUBLE_EQ(w.widget->current_value(), -80);
    EXPECT_EQ(w.recorder.count("value"), 4);
    // √ scale over 0..16: a unit is 0.004 of u = √v.
    w.widget->set_values_minimum(0, 16, 0, 2);
    w.widget->set_current_value(4);
    w.scroll({50, 50}, 0, 10);
    EXPECT_NEAR(w.widget->current_value(), (2 + 0.04) * (2 + 0.04), 1e-12);
}

TEST(BigKnob, APressToReleaseIsOneGestureAroundItsCallbacks) {
    KnobWindow w;
    w.widget->set_values_minimum(0, 10, 0, 0);
    w.down({70, 70});
    w.drag({60, 80});
    w.drag({50, 90});
    w.up({50, 90});
    const std::vector<std::string> expected = {"began", "value", "value", "value", "ended"};
    EXPECT_EQ(w.recorder.events, expected);
    // Programmatic changes are no gesture.
    w.widget->set_current_value(1);
    w.widget->set_values_minimum(0, 5, 0, 0);
    EXPECT_EQ(w.recorder.events.size(), expected.size());
}

TEST(BigKnob, AWheelBurstIsOneGestureEndingAfterAQuietInterval) {
    KnobWindow w;
    w.widget->set_values_minimum(0, 10, 0, 0);
    w.scroll({50, 50}, 0, 1, 50.00);
    w.scroll({50, 50}, 0, 1, 50.05);
    w.scroll({50, 50}, 0, 1, 50.10);
    EXPECT_EQ(w.recorder.count("began"), 1);
    EXPECT_EQ(w.recorder.count("ended"), 0);
    // A pause longer than the quiet interval, by the events' clock, ends the
    // burst and the next event starts another.
    w.scroll({50, 50}, 0, 1, 50.10 + Knob::kWheelQuietInterval + 0.1);
    EXPECT_EQ(w.recorder.count("began"), 2);
    EXPECT_EQ(w.recorder.count("ended"), 1);
    // The run loop's timer ends the burst in real time.
    for (int i = 0; i < 100 && w.recorder.count("ended") < 2; ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
    EXPECT_EQ(w.recorder.count("ended"), 2);
    EXPECT_EQ(w.recorder.events.back(), "ended");
    // A press ends a burst still open before it begins its own gesture.
    w.scroll({50, 50}, 0, 1, 60.0);
    w.down({70, 70}, 60.01);
    w.up({70, 70}, 60.02);
    const std::vector<std::string> tail(w.recorder.events.end() - 6, w.recorder.events.end());
    const std::vector<std::string> expected = {"began", "value", "ended",
                                               "began", "value", "ended"};
    EXPECT_EQ(tail, expected);
}

// The dot's fill, (0.25, 0.25, 0.95), shows at the centre the angle gives;
// elsewhere on the circle the grey cap shows. At 225° the shine is clipped
// to nothing (the dot projects to t ≈ 0.235 on the shine's axis).
TEST(BigKnob, TheDotIsDrawnWhereItsAngleSays) {
    for (double scale : {1.0, 2.0}) {
        Knob knob(CGRectMake(0, 0, 100, 100));
        knob.set_values_minimum(0, 10, 0, 0);
        knob.set_current_value(0);
        const double at_min_x = kCx + kRadius * std::cos(5 * kPi / 4);
        const double at_min_y = kCy + kRadius * std::sin(5 * kPi / 4);
        const double at_top_y = kCy + kRadius;
        {
            widget_test::Render r(knob, scale);
            ASSERT_TRUE(r.ok());
            const auto dot = r.at(at_min_x, at_min_y);
            EXPECT_NEAR(dot.r, 0.25, 0.02) << scale;
            EXPECT_NEAR(dot.b, static_cast<double>(0.95f), 0.02) << scale;
            const auto top = r.at(kCx, at_top_y);
            EXPECT_LT(top.b - top.r, 0.05) << "no dot straight up: grey";
        }
        knob.set_current_value(5);
        widget_test::Render r(knob, scale);
        const auto top = r.at(kCx, at_top_y);
        EXPECT_GT(top.b - top.r, 0.4) << "the dot is straight up at the middle";
        const auto old = r.at(at_min_x, at_min_y);
        EXPECT_LT(old.b - old.r, 0.05);
    }
}

TEST(BigKnob, AFailedRimLeavesOutTheCapButTheDotStillDraws) {
    Knob knob(CGRectMake(0, 0, 100, 100));
    knob.set_current_value(0.5);
    CGCreationFailureHookFailNext(CGCreationKind::shading);
    widget_test::Render r(knob);
    CGCreationFailureHookClear();
    ASSERT_TRUE(r.ok());
    // No rim and no cap at the middle of the knob ... (alpha of the shadow-
    // free centre region: only the shine, which is translucent there).
    EXPECT_LT(r.at(30, 60).a, 0.5);
    // ... but the dot is there, straight up.
    const auto dot = r.at(kCx, kCy + kRadius);
    EXPECT_GT(dot.b - dot.r, 0.4);
}

} // namespace
