// The parameter readout: its text, its drag, wheel and click gestures, the
// pop-up entry it opens, the gesture hooks and its colours on screen.
#include "StripWidgetTestSupport.h"

#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Style_Constants.h"
#include "platform/CoreGraphics/CGCreationFailureHook.h"
#include "platform/CoreGraphics/CGWindowLevel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using strip_test::Recorder;
using View = FN_Pelorin_Parameter_Control_View;

double value_of(NSObject* s) {
    return dynamic_cast<View*>(s)->current_value();
}

// The readout at (20, 30), 175 x 36, in a window at (100, 200) on the
// screen; the shared pop-up view (110 x 44 with its field) is ready to open.
class Readout : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<NSWindow>(CGRectMake(100, 200, 400, 300), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        readout = static_cast<View*>(
            window->contentView()->addSubview(std::make_unique<View>(CGRectMake(20, 30, 175, 36))));
        pop_up = std::make_unique<FN_Pelorin_Pop_Up_View>(CGRectMake(0, 0, 110, 44));
        auto field = std::make_unique<NSTextField>(CGRectMake(8, 20, 94, 18));
        field->setFormatter(std::make_unique<NSNumberFormatter>());
        field->setTarget(pop_up.get());
        field->setAction(NSSel(&FN_Pelorin_Pop_Up_View::done_editing));
        pop_up->set_entry_field(static_cast<NSTextField*>(pop_up->addSubview(std::move(field))));
        readout->set_pop_up_view(pop_up.get());
        readout->set_callback(NSSel(&Recorder::value), &recorder);
        readout->set_selection_callback(NSSel(&Recorder::selected), &recorder);
        readout->set_gesture_callbacks(NSSel(&Recorder::began), NSSel(&Recorder::ended), &recorder);
        recorder.probe = value_of;
        window->makeKeyAndOrderFront(nullptr);
    }
    void TearDown() override { server.runIdlePass(); }

    // A point of the readout in window coordinates.
    static CGPoint in_readout(double x, double y) { return CGPointMake(20 + x, 30 + y); }
    // Press in the readout, drag by (dx right, dy up in window points), release.
    void drag(double dx, double dy) {
        const CGPoint p = in_readout(60, 18);
        server.postMouseDown(*window, p, clock += 1);
        server.postMouseDragged(*window, CGPointMake(p.x + dx, p.y + dy), clock += 0.01);
        server.postMouseUp(*window, CGPointMake(p.x + dx, p.y + dy), clock += 0.01);
    }
    void double_click() {
        const CGPoint p = in_readout(60, 18);
        server.postMouseDown(*window, p, clock += 1);
        server.postMouseUp(*window, p, clock += 0.05);
        server.postMouseDown(*window, p, clock += 0.1);
        server.postMouseUp(*window, p, clock += 0.05);
    }
    void type(NSWindow& w, const std::string& keys) {
        for (char k : keys)
            server.postKeyDown(w, std::string(1, k), clock += 0.01);
    }

    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    View* readout = nullptr;
    std::unique_ptr<FN_Pelorin_Pop_Up_View> pop_up;
    Recorder recorder;
    double clock = 10;
};

TEST(ReadoutText, AlwaysShowsFourDecimals) {
    const struct {
        double value;
        const char* text;
    } rows[] = {{-80, "-80.0000"},   {0.5, "0.5000"},       {4500, "4500.0000"},
                {0.12345, "0.1235"}, {-0.00004, "-0.0000"}, {0.10000000149011612, "0.1000"}};
    for (const auto& r : rows)
        EXPECT_EQ(View::format_value(r.value), r.text) << r.value;
}

TEST(ReadoutSetters, CreationDefaultsAndTheRangeInvariant) {
    View v(CGRectMake(0, 0, 175, 36));
    EXPECT_EQ(v.current_value(), 0);
    EXPECT_EQ(v.minimum_value(), 0);
    EXPECT_EQ(v.maximum_value(), 1);
    EXPECT_EQ(v.default_value(), 0);
    EXPECT_EQ(v.scale_type(), 0);
    EXPECT_EQ(v.parameter_number(), 0u);
    EXPECT_FALSE(v.is_selected());
    EXPECT_EQ(v.description(), "---");
    // Strip rects: cap width 5; the readout is the lower half of the inner rect.
    EXPECT_TRUE(CGRectEqualToRect(v.left_rect(), CGRectMake(0, 0, 5, 36)));
    EXPECT_TRUE(CGRectEqualToRect(v.right_rect(), CGRectMake(170, 0, 5, 36)));
    EXPECT_TRUE(CGRectEqualToRect(v.control_rect(), CGRectMake(5, 0, 165, 36)));
    EXPECT_TRUE(CGRectEqualToRect(v.readout_rect(), CGRectMake(5, 0, 165, 18)));
    EXPECT_TRUE(CGRectEqualToRect(v.info_rect(), CGRectMake(5, 18, 165, 18)));
    EXPECT_EQ(*v.readout_string_attributes().objectForKey<NSColor>(NSForegroundColorAttributeName),
              NSColor::yellowColor());
    EXPECT_EQ(*v.info_string_attributes().objectForKey<NSColor>(NSForegroundColorAttributeName),
              NSColor::blueColor());

    const struct {
        double min, max, def, value_before;
        double want_min, want_max, want_def, want_value;
    } rows[] = {
        {-80, 0, -6, -90, -80, 0, -6, -80}, // value below: clamped up
        {0, 20, 30, 5, 0, 20, 20, 5},       // default above: clamped
        {10, 2, 5, 7, 2, 2, 2, 2},          // maximum below minimum: minimum lowered
        {3, 3, 3, 9, 3, 3, 3, 3},           // an empty range
        {-1, 1, NAN, 0.5, -1, 1, -1, 0.5},  // a default that is not a number
    };
    for (const auto& r : rows) {
        View w(CGRectMake(0, 0, 100, 30));
        w.set_values_minimum(-1000, 1000, 0, 0);
        w.set_current_value(r.value_before);
        w.set_values_minimum(r.min, r.max, r.def, 0);
        EXPECT_EQ(w.minimum_value(), r.want_min) << r.min << " " << r.max;
        EXPECT_EQ(w.maximum_value(), r.want_max) << r.min << " " << r.max;
        EXPECT_EQ(w.default_value(), r.want_def) << r.min << " " << r.max;
        EXPECT_EQ(w.current_value(), r.want_value) << r.min << " " << r.max;
    }
    View w(CGRectMake(0, 0, 100, 30));
    w.set_values_minimum(0, 20, 4, 2);
    w.set_values_minimum(NAN, 5, 1, 0);
    EXPECT_EQ(w.maximum_value(), 20) << "a range that is not a number is refused";
    EXPECT_EQ(w.scale_type(), 2);
    w.set_current_value(7);
    w.set_current_value(NAN);
    EXPECT_EQ(w.current_value(), 7);
    w.set_current_value(25);
    EXPECT_EQ(w.current_value(), 20);
}

TEST_F(Readout, DragAndWheelFollowTheScale) {
    // u = T(v) + span * 0.005 * (0.1 dx - dy) for a drag (dy downwards), and
    // u = T(v) + span * 0.002 * (dy - 0.1 dx) for the wheel (dy up, dx left).
    struct Row {
        double min, max;
        int scale;
        double start;
        bool wheel;
        double dx, dy_up; // pointer or wheel motion: right (drag) or left (wheel), and up
    };
    const Row rows[] = {
        {-80, 0, 0, -40, false, 0, 10},  // 10 up: +4
        {-80, 0, 0, -40, false, 10, 0},  // 10 right: +0.4
        {-80, 0, 0, -40, false, 0, -10}, // 10 down: -4
        {-80, 0, 0, -40, true, 0, 1},    // one wheel unit up: +0.16
        {-80, 0, 0, -40, true, 1, 0},    // one wheel unit left: -0.016
        {0, 20, 2, 0, false, 0, 10},     // sqrt: u = sqrt(20) * 0.05, value 0.05
        {0, 20, 2, 5, true, 0, 3},       // sqrt wheel from 5
        {1, 1000, 1, 10, false, 0, 20},  // log: 10^(1 + 3 * 0.1)
    };
    for (const Row& r : rows) {
        readout->set_values_minimum(r.min, r.max, r.min, r.scale);
        readout->set_current_value(r.start);
        recorder.calls.clear();
        recorder.values.clear();
        auto T = [&](double v) {
            return r.scale == 1 ? std::log10(v) : r.scale == 2 ? std::sqrt(v) : v;
        };
        auto Tinv = [&](double u) {
            return r.scale == 1 ? std::pow(10, u) : r.scale == 2 ? u * u : u;
        };
        const double span = T(r.max) - T(r.min);
        double want;
        if (r.wheel) {
            server.postScrollWheel(*window, in_readout(60, 18), r.dx, r.dy_up, clock += 1);
            want = Tinv(T(r.start) + span * 0.002 * (r.dy_up - 0.1 * r.dx));
        } else {
            drag(r.dx, r.dy_up);
            want = Tinv(T(r.start) + span * 0.005 * (0.1 * r.dx + r.dy_up));
        }
        EXPECT_NEAR(readout->current_value(), want, 1e-12 * std::max(1.0, std::fabs(want)))
            << r.min << ".." << r.max << " scale " << r.scale << " wheel " << r.wheel;
        ASSERT_EQ(recorder.count("value"), 1);
    }
    // The worked figures, once more by hand.
    readout->set_values_minimum(0, 20, 0, 2);
    readout->set_current_value(0);
    drag(0, 10);
    EXPECT_NEAR(readout->current_value(), 0.05, 1e-15);
}

TEST_F(Readout, DraggingPastEitherEndClampsAndStillCallsBack) {
    readout->set_values_minimum(-80, 0, -80, 0);
    readout->set_current_value(-2);
    drag(0, 50); // +20
    EXPECT_EQ(readout->current_value(), 0);
    readout->set_current_value(-78);
    drag(0, -50);
    EXPECT_EQ(readout->current_value(), -80);
    EXPECT_EQ(recorder.count("value"), 2);
    // Below zero on the square-root scale the value stays at the minimum
    // rather than folding back up (u squared).
    readout->set_values_minimum(0, 20, 0, 2);
    readout->set_current_value(0.01);
    drag(0, -30);
    EXPECT_EQ(readout->current_value(), 0);
}

TEST_F(Readout, RangesWithoutAUsableScaleNeverGiveNaN) {
    const struct {
        double min, max;
        int scale;
        double start;
    } rows[] = {
        {5, 5, 0, 5},     // empty range: the span is 0
        {5, 5, 1, 5},     // empty, logarithmic
        {-80, 0, 1, -40}, // logarithmic over a range that is not positive
        {0, 10, 1, 4},    // logarithmic from 0
        {-4, 4, 2, 1},    // square root over negative values
        {0, 1, 7, 0.5},   // an unknown scale type acts as linear
    };
    for (const auto& r : rows) {
        readout->set_values_minimum(r.min, r.max, r.start, r.scale);
        readout->set_current_value(r.start);
        for (double dy : {10.0, -3.0, 200.0}) {
            drag(0, dy);
            server.postScrollWheel(*window, in_readout(60, 18), 0, dy, clock += 1);
            const double v = readout->current_value();
            EXPECT_TRUE(std::isfinite(v)) << r.min << ".." << r.max << " scale " << r.scale;
            EXPECT_GE(v, r.min);
            EXPECT_LE(v, r.max);
        }
    }
    // Where the scale is not usable it acts as linear: 10 up over -80..0 is +4.
    readout->set_values_minimum(-80, 0, -40, 1);
    readout->set_current_value(-40);
    drag(0, 10);
    EXPECT_NEAR(readout->current_value(), -36, 1e-12);
}

TEST_F(Readout, ClicksSelectOnceAndADoubleClickOpensTheEntryAtTheCorner) {
    server.postMouseDown(*window, in_readout(10, 10), clock += 1);
    server.postMouseUp(*window, in_readout(10, 10), clock += 0.05);
    EXPECT_TRUE(readout->is_selected());
    ASSERT_EQ(recorder.calls, std::vector<std::string>{"selected"});
    EXPECT_EQ(recorder.senders[0], readout);
    // A click on a selected readout sends nothing; a press without motion is
    // no gesture.
    server.postMouseDown(*window, in_readout(10, 10), clock += 1);
    server.postMouseUp(*window, in_readout(10, 10), clock += 0.05);
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(readout->pop_up_window(), nullptr);

    readout->set_values_minimum(0, 20, 0, 2);
    readout->set_current_value(2.5);
    double_click();
    FN_Pelorin_Pop_Up_Window* w = readout->pop_up_window();
    ASSERT_NE(w, nullptr);
    // The window's origin (100, 200) plus the readout's (20, 30); the pop-up
    // view's size.
    EXPECT_TRUE(CGRectEqualToRect(w->frame(), CGRectMake(120, 230, 110, 44)));
    EXPECT_EQ(w->parentWindow(), window.get());
    EXPECT_EQ(w->contentView(), pop_up.get());
    EXPECT_TRUE(w->isKeyWindow());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->level(), CGWindowLevelForKey(kCGFloatingWindowLevelKey));
    EXPECT_EQ(w->styleMask(), NSWindowStyleMaskBorderless);
    EXPECT_FALSE(w->isOpaque());
    EXPECT_TRUE(w->hasShadow());
    EXPECT_EQ(w->delegate(), readout);
    EXPECT_TRUE(w->acceptsMouseMovedEvents());
    EXPECT_FALSE(w->ignoresMouseEvents());
    EXPECT_EQ(pop_up->entry_field()->stringValue(), "2.5000");
    EXPECT_EQ(pop_up->entry_field()->formatter()->maximum(), std::optional<float>(20.0f));
    EXPECT_EQ(pop_up->entry_field()->formatter()->minimum(), std::optional<float>(0.0f));
    EXPECT_EQ(recorder.count("value"), 0);
}

TEST_F(Readout, AnEntryComesBackInSinglePrecision) {
    readout->set_values_minimum(0, 20, 0, 2);
    double_click();
    ASSERT_NE(readout->pop_up_window(), nullptr);
    NSWindow& w = *readout->pop_up_window();
    type(w, "0.1\r");
    EXPECT_EQ(readout->current_value(), 0.10000000149011612);
    EXPECT_EQ(View::format_value(readout->current_value()), "0.1000");
    EXPECT_EQ(readout->pop_up_window(), nullptr);
    EXPECT_TRUE(window->childWindows().empty());
    EXPECT_TRUE(window->isKeyWindow()) << "the editor's window takes the keyboard back";
    ASSERT_EQ(recorder.count("value"), 1);
    // The entry is one gesture: begun when it opened, ended after its value.
    const std::vector<std::string> want = {"selected", "began", "value", "ended"};
    EXPECT_EQ(recorder.calls, want);
    server.runIdlePass(); // the window goes with the idle pass
}

TEST_F(Readout, AnEntryOutOfRangeOrNotANumberIsRefusedAndSaysWhy) {
    readout->set_values_minimum(0, 20, 0, 2);
    readout->set_current_value(3);
    double_click();
    ASSERT_NE(readout->pop_up_window(), nullptr);
    NSWindow& w = *readout->pop_up_window();
    for (const char* text : {"25", "-1", "abc", "1e"}) {
        type(w, "\b\b\b\b\b\b\b\b");
        type(w, std::string(text) + "\r");
        EXPECT_NE(readout->pop_up_window(), nullptr) << text << ": the panel stays open";
        EXPECT_FALSE(pop_up->refusal_message().empty()) << text;
        EXPECT_EQ(readout->current_value(), 3) << text;
    }
    EXPECT_NE(pop_up->refusal_message().find("0.0000 to 20.0000"), std::string::npos)
        << pop_up->refusal_message();
    // Typing again hides the message.
    type(w, "\b");
    EXPECT_TRUE(pop_up->refusal_message().empty());
    EXPECT_EQ(recorder.count("value"), 0);
    // Escape cancels: no value, the editor's window is key again.
    type(w, "\x1b");
    EXPECT_EQ(readout->pop_up_window(), nullptr);
    EXPECT_EQ(readout->current_value(), 3);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(recorder.count("value"), 0);
    EXPECT_EQ(recorder.count("began"), 1);
    EXPECT_EQ(recorder.count("ended"), 1);
}

TEST_F(Readout, AClickElsewhereCancelsTheEntry) {
    readout->set_values_minimum(-80, 0, -6, 0);
    readout->set_current_value(-6);
    double_click();
    ASSERT_NE(readout->pop_up_window(), nullptr);
    type(*readout->pop_up_window(), "\b\b\b\b\b\b\b-12");
    server.postMouseDown(*window, CGPointMake(300, 250), clock += 1);
    server.postMouseUp(*window, CGPointMake(300, 250), clock += 0.05);
    EXPECT_EQ(readout->pop_up_window(), nullptr);
    EXPECT_TRUE(window->childWindows().empty());
    EXPECT_EQ(readout->current_value(), -6);
    EXPECT_EQ(recorder.count("value"), 0);
    EXPECT_EQ(recorder.count("ended"), 1);
    // The next double click opens a fresh window around the same view.
    double_click();
    ASSERT_NE(readout->pop_up_window(), nullptr);
    EXPECT_EQ(readout->pop_up_window()->contentView(), pop_up.get());
    server.runIdlePass(); // the old window goes, the open one keeps its view
    EXPECT_EQ(pop_up->window(), readout->pop_up_window());
}

TEST_F(Readout, WithoutAPopUpViewADoubleClickOnlySelects) {
    View lone(CGRectMake(0, 0, 100, 30));
    EXPECT_EQ(lone.pop_up_view(), nullptr);
    lone.set_pop_up_view(nullptr);
    auto* v = static_cast<View*>(
        window->contentView()->addSubview(std::make_unique<View>(CGRectMake(250, 30, 100, 30))));
    v->set_selection_callback(NSSel(&Recorder::selected), &recorder);
    for (int i = 0; i < 2; ++i) {
        server.postMouseDown(*window, CGPointMake(260, 40), clock += 0.1);
        server.postMouseUp(*window, CGPointMake(260, 40), clock += 0.05);
    }
    EXPECT_TRUE(v->is_selected());
    EXPECT_EQ(v->pop_up_window(), nullptr);
    EXPECT_EQ(recorder.count("selected"), 1);
}

TEST_F(Readout, GesturesEncloseTheirValueCallbacks) {
    readout->set_values_minimum(-80, 0, -40, 0);
    readout->set_current_value(-40);
    readout->set_selected(true);
    const CGPoint p = in_readout(60, 18);
    server.postMouseDown(*window, p, clock += 1);
    for (int i = 1; i <= 3; ++i)
        server.postMouseDragged(*window, CGPointMake(p.x, p.y + i), clock += 0.01);
    server.postMouseUp(*window, CGPointMake(p.x, p.y + 3), clock += 0.01);
    const std::vector<std::string> want = {"began", "value", "value", "value", "ended"};
    EXPECT_EQ(recorder.calls, want);
    // Each drag step was one unit up: 80 * 0.005 = 0.4 each.
    ASSERT_EQ(recorder.values.size(), 5u);
    EXPECT_NEAR(recorder.values[1], -39.6, 1e-12);
    EXPECT_NEAR(recorder.values[3], -38.8, 1e-12);
    // Programmatic setters send nothing.
    recorder.calls.clear();
    readout->set_current_value(-10);
    readout->set_values_minimum(-80, 0, -40, 0);
    readout->set_selected(false);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(Readout, SelectedCapsAreGreenAndUnselectedGrey) {
    readout->set_values_minimum(-80, 0, -80, 0);
    for (bool selected : {true, false}) {
        readout->set_selected(selected);
        for (double scale : {1.0, 2.0}) {
            strip_test::Picture pic(*readout, scale);
            ASSERT_TRUE(pic.ok());
            // Half a pixel inside the left cap's inner edge, below the shine's
            // window (t of the cap's axis: from the inner edge, over 5 points).
            const double x = 5 - 0.5 / scale, y = 7.5;
            const double t = (5 - x) / 5;
            const double f = std::pow(std::cos(M_PI * t / 2), 2);
            const fn_kit::Cap_Colors c =
                selected ? fn_kit::kParameterCapsSelected : fn_kit::kParameterCapsUnselected;
            const strip_test::Px px = pic.at(x, y);
            EXPECT_NEAR(px.r, c.a.r * f + c.b.r * (1 - f), 0.03) << selected << scale;
            EXPECT_NEAR(px.g, c.a.g * f + c.b.g * (1 - f), 0.03) << selected << scale;
            EXPECT_NEAR(px.b, c.a.b * f + c.b.b * (1 - f), 0.03) << selected << scale;
            // The right cap the same, mirrored.
            const strip_test::Px rp = pic.at(175 - x, y);
            EXPECT_NEAR(rp.g, c.a.g * f + c.b.g * (1 - f), 0.03) << selected << scale;
        }
    }
}

TEST_F(Readout, TheValueTextIsDrawnInTheReadoutColour) {
    readout->set_values_minimum(-80, 0, -80, 0);
    readout->set_current_value(-80);
    const NSColor red = NSColor::redColor();
    readout->set_colors_for_readout(&red, nullptr);
    EXPECT_EQ(
        *readout->info_string_attributes().objectForKey<NSColor>(NSForegroundColorAttributeName),
        NSColor::blueColor());
    strip_test::Picture pic(*readout, 2.0);
    // Somewhere in the lower half a glyph pixel is red (grey bump beneath is
    // at most 0.1 bright); none in the upper half is (the name is blue).
    int red_low = 0, red_high = 0, blue_high = 0;
    for (double x = 6; x < 169; x += 0.5)
        for (double y = 1; y < 35; y += 0.5) {
            const strip_test::Px p = pic.at(x, y);
            const bool is_red = p.r > 0.5 && p.g < 0.3 && p.b < 0.3;
            (y < 18 ? red_low : red_high) += is_red;
            blue_high += y > 18 && p.b > 0.5 && p.r < 0.3;
        }
    EXPECT_GT(red_low, 5);
    EXPECT_EQ(red_high, 0);
    EXPECT_GT(blue_high, 5);
}

TEST_F(Readout, AFailedShadingIsLoggedAndTheRestStillDraws) {
    readout->set_values_minimum(-80, 0, -80, 0);
    readout->set_selected(true);
    // Elements in order: body panel, right cap, left cap, shine. Fail the
    // right cap's shading, then the left cap's function.
    const struct {
        CGCreationKind kind;
        unsigned skip;
        const char* message;
        double probe_x; // the cap that is left out
    } rows[] = {
        {CGCreationKind::shading, 1, "Error: couldn't create shading.", 175 - 4.5},
        {CGCreationKind::function, 2, "Error: couldn't create function for shading.", 4.5},
    };
    for (const auto& r : rows) {
        CGCreationFailureHookFailNext(r.kind, r.skip);
        ::testing::internal::CaptureStderr();
        strip_test::Picture pic(*readout, 1.0);
        const std::string log = ::testing::internal::GetCapturedStderr();
        CGCreationFailureHookClear();
        ASSERT_TRUE(pic.ok());
        EXPECT_NE(log.find(r.message), std::string::npos) << log;
        EXPECT_EQ(log.find("Error:"), log.rfind("Error:")) << "one message: " << log;
        // The failed cap is missing, the other one is green, the body is drawn.
        EXPECT_EQ(pic.at(r.probe_x, 7.5).a, 0) << r.message;
        EXPECT_GT(pic.at(175 - r.probe_x, 7.5).g, 0.5) << r.message;
        EXPECT_NEAR(pic.at(30, 3).a, 1, 0.01);
    }
}

} // namespace
