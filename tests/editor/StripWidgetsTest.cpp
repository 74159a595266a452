// Label, button, panel, box, the pop-up entry's panel and window: their
// texts, presses and colours, and the readout's wheel bursts as gestures.
#include "StripWidgetTestSupport.h"

#include "editor/widgets/FN_Pelorin_Box.h"
#include "editor/widgets/FN_Pelorin_Button_View.h"
#include "editor/widgets/FN_Pelorin_Label_View.h"
#include "editor/widgets/FN_Pelorin_Panel_View.h"
#include "editor/widgets/FN_Pelorin_Parameter_Control_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_View.h"
#include "editor/widgets/FN_Pelorin_Pop_Up_Window.h"
#include "editor/widgets/FN_Style_Constants.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using strip_test::Picture;
using strip_test::Px;
using strip_test::Recorder;

// The y of the centre of the pixel row that holds y, at the scale.
double row_centre(double y, double scale) {
    return (std::floor(y * scale) + 0.5) / scale;
}
double col_centre(double x, double scale) {
    return row_centre(x, scale);
}

// Grey bump under the shine band of the given strength, at t of the
// strip's height: bump v = 0.1 e; shine (e, e, e, a), a = 0.15 k (1 - u^2)
// with u = (t - 0.35) 3.333333 - 0.5 inside [0.35, 0.65].
double strip_body(double t, double k) {
    const double e = 1 - std::fabs(1 - 2 * t);
    const double v = 0.1 * e;
    double a = 0;
    if (t >= 0.35 && t <= 0.65) {
        const double u = (t - 0.35) * 3.333333 - 0.5;
        a = 0.15 * (1 - u * u) * k;
    }
    return v * (1 - a) + e * a;
}

// Counts pixels of a picture in a rect that satisfy a test.
template <class Test> int count_pixels(const Picture& p, CGRect r, double step, Test test) {
    int n = 0;
    for (double x = r.origin.x + step / 2; x < r.origin.x + r.size.width; x += step)
        for (double y = r.origin.y + step / 2; y < r.origin.y + r.size.height; y += step)
            n += test(p.at(x, y));
    return n;
}

bool bluish(const Px& p) {
    return p.b > 0.45 && p.r < 0.3 && p.g < 0.3;
}

TEST(LabelView, ANewLabelShowsThreeDashesInBlue) {
    FN_Pelorin_Label_View label(CGRectMake(0, 0, 120, 18));
    EXPECT_EQ(label.description(), "---");
    EXPECT_EQ(*label.info_string_attributes().objectForKey<NSColor>(NSForegroundColorAttributeName),
              NSColor::blueColor());
    EXPECT_EQ(label.info_string_attributes().objectForKey<NSFont>(NSFontAttributeName)->pointSize(),
              9);
    EXPECT_EQ(label.info_string_attributes()
                  .objectForKey<NSParagraphStyle>(NSParagraphStyleAttributeName)
                  ->alignment(),
              NSTextAlignmentCenter);
    EXPECT_TRUE(CGRectEqualToRect(label.info_rect(), CGRectMake(5, 0, 110, 18)));
    EXPECT_TRUE(CGRectEqualToRect(label.right_rect(), CGRectMake(115, 0, 5, 18)));
    Picture p(label, 2);
    ASSERT_TRUE(p.ok());
    // Blue glyphs in the middle third, none near the caps.
    EXPECT_GT(count_pixels(p, CGRectMake(40, 2, 40, 14), 0.5, bluish), 3);
    EXPECT_EQ(count_pixels(p, CGRectMake(6, 1, 20, 16), 0.5, bluish), 0);
    // A new text and colour; a missing colour keeps the text's colour.
    label.set_description("Output Tap Point");
    EXPECT_EQ(label.description(), "Output Tap Point");
    const NSColor green = NSColor::greenColor();
    label.set_colors_for_info(&green);
    label.set_colors_for_info(nullptr);
    EXPECT_EQ(*label.info_string_attributes().objectForKey<NSColor>(NSForegroundColorAttributeName),
              green);
}

TEST(LabelView, BodyAndCapsFollowTheKitsLaws) {
    FN_Pelorin_Label_View label(CGRectMake(0, 0, 120, 18));
    label.set_description("");
    for (double scale : {1.0, 2.0}) {
        Picture p(label, scale);
        ASSERT_TRUE(p.ok());
        for (double y : {2.0, 7.0, 9.0, 11.0, 16.0}) {
            const double yc = row_centre(y, scale);
            const double want = strip_body(yc / 18, 1.0);
            const Px px = p.at(60, y);
            EXPECT_NEAR(px.r, want, 0.02) << "y " << y << " scale " << scale;
            EXPECT_NEAR(px.b, want, 0.02);
            EXPECT_NEAR(px.a, 1, 0.01);
        }
        // Left cap below the shine, half a point in from the inner edge:
        // cap fade from black (inner) to 0.25 (outer).
        const double x = col_centre(4.6, scale), t = (5 - x) / 5;
        const double f = std::pow(std::cos(M_PI * t / 2), 2);
        EXPECT_NEAR(p.at(4.6, 4).g, 0.25 * (1 - f), 0.02) << scale;
        const double xo = col_centre(1.6, scale), to = (5 - xo) / 5;
        const double fo = std::pow(std::cos(M_PI * to / 2), 2);
        // Below the shine band (t of the height under 0.35) and inside the ellipse.
        EXPECT_NEAR(p.at(1.6, 3.2).g, 0.25 * (1 - fo), 0.03) << scale << " near the outer edge";
        // Outside the ellipse at the cap's corner: nothing.
        EXPECT_EQ(p.at(0.2, 0.2).a, 0);
    }
}

TEST(LabelView, PressesPassOnToItsSuperview) {
    strip_test::WidgetWindowFor<NSView> host(CGRectMake(0, 0, 400, 300));
    auto* label = static_cast<FN_Pelorin_Label_View*>(host.widget->addSubview(
        std::make_unique<FN_Pelorin_Label_View>(CGRectMake(10, 10, 100, 18))));
    EXPECT_FALSE(label->mouseDownCanMoveWindow());
    EXPECT_EQ(host.widget->hitTest(CGPointMake(20, 15)), label);
}

TEST(ButtonView, SendsItsActionOnEveryPressAtOnce) {
    strip_test::WidgetWindowFor<FN_Pelorin_Button_View> w(CGRectMake(10, 260, 380, 24));
    Recorder r;
    w.widget->set_callback(NSSel(&Recorder::acted), &r);
    w.widget->set_callback(nullptr, &r); // ignored: both are needed
    w.widget->set_callback(NSSel(&Recorder::value), nullptr);
    w.server.postMouseDown(*w.window, CGPointMake(50, 270), 1.0);
    ASSERT_EQ(r.calls, std::vector<std::string>{"acted"}) << "on the press, not the release";
    EXPECT_EQ(r.senders[0], w.widget);
    w.server.postMouseUp(*w.window, CGPointMake(50, 270), 1.05);
    // A double click: two presses, two actions.
    w.server.postMouseDown(*w.window, CGPointMake(50, 270), 1.1);
    w.server.postMouseUp(*w.window, CGPointMake(50, 270), 1.15);
    EXPECT_EQ(r.count("acted"), 2);
    EXPECT_FALSE(w.widget->mouseDownCanMoveWindow());
    // Title-bar font at 12 pt, blue.
    const auto& attrs = w.widget->info_string_attributes();
    EXPECT_EQ(attrs.objectForKey<NSFont>(NSFontAttributeName)->pointSize(), 12);
    EXPECT_EQ(*attrs.objectForKey<NSFont>(NSFontAttributeName), NSFont::titleBarFontOfSize(12));
    EXPECT_EQ(*attrs.objectForKey<NSColor>(NSForegroundColorAttributeName), NSColor::blueColor());
    EXPECT_EQ(w.widget->description(), "---");
}

TEST(ButtonView, ItsShineIsAHundredthWeaker) {
    FN_Pelorin_Button_View button(CGRectMake(0, 0, 200, 40));
    FN_Pelorin_Label_View label(CGRectMake(0, 0, 200, 40));
    button.set_description("");
    label.set_description("");
    Picture b(button, 1), l(label, 1);
    // At the middle of the height (pixel centre 20.5: t = 0.5125).
    const double t = 20.5 / 40;
    EXPECT_NEAR(b.at(100, 20).r, strip_body(t, 0.99), 0.01);
    EXPECT_NEAR(l.at(100, 20).r, strip_body(t, 1.0), 0.01);
}

TEST(PanelView, PaintsTheMagentaBackgroundAndMovesTheWindow) {
    FN_Pelorin_Panel_View panel(CGRectMake(0, 0, 200, 100));
    EXPECT_TRUE(panel.mouseDownCanMoveWindow());
    for (double scale : {1.0, 2.0}) {
        Picture p(panel, scale);
        ASSERT_TRUE(p.ok());
        // Between the sidebars: the panel law across the width.
        for (double x : {30.0, 70.0, 100.0, 150.0}) {
            const double t = col_centre(x, scale) / 200;
            const double g = 1 - std::fabs(1 - 2 * t) / 2;
            const Px px = p.at(x, 50);
            EXPECT_NEAR(px.r, 0.9 * g, 0.02) << x << " " << scale;
            EXPECT_NEAR(px.g, 0.02 * g, 0.02) << x;
            EXPECT_NEAR(px.b, 0.9 * g, 0.02) << x;
        }
        // The sidebars: v = 0.25 + 0.75 (1 - |cos(pi t)|) over 20 at each side.
        for (double x : {1.0, 5.0, 10.0, 15.0, 185.0, 199.0}) {
            const double t =
                x < 100 ? col_centre(x, scale) / 20 : (col_centre(x, scale) - 180) / 20;
            const double v = 0.25 + 0.75 * (1 - std::fabs(std::cos(M_PI * t)));
            EXPECT_NEAR(p.at(x, 50).r, 0.9 * v, 0.02) << x << " " << scale;
            EXPECT_NEAR(p.at(x, 50).b, 0.9 * v, 0.02) << x;
        }
    }
}

TEST(PanelView, APressOnThePanelMovesTheWindowAndOneOnAWidgetDoesNot) {
    strip_test::WidgetWindowFor<FN_Pelorin_Panel_View> w(CGRectMake(0, 0, 400, 300));
    auto* readout = static_cast<FN_Pelorin_Parameter_Control_View*>(w.widget->addSubview(
        std::make_unique<FN_Pelorin_Parameter_Control_View>(CGRectMake(50, 50, 175, 36))));
    const CGRect start = w.window->frame();
    w.server.postMouseDown(*w.window, CGPointMake(300, 200), 1);
    w.server.postMouseDragged(*w.window, CGPointMake(310, 195), 1.1);
    w.server.postMouseUp(*w.window, CGPointMake(310, 195), 1.2);
    EXPECT_DOUBLE_EQ(w.window->frame().origin.x, start.origin.x + 10);
    EXPECT_DOUBLE_EQ(w.window->frame().origin.y, start.origin.y - 5);
    const CGRect moved = w.window->frame();
    w.server.postMouseDown(*w.window, CGPointMake(60, 60), 3);
    w.server.postMouseDragged(*w.window, CGPointMake(70, 80), 3.1);
    w.server.postMouseUp(*w.window, CGPointMake(70, 80), 3.2);
    EXPECT_TRUE(CGRectEqualToRect(w.window->frame(), moved));
    EXPECT_TRUE(readout->is_selected());
}

TEST(Box, DrawsAFaintGrooveInsideTheBorderAndNoTitle) {
    FN_Pelorin_Box box(CGRectMake(0, 0, 120, 100));
    box.setTitle("Vibrato");
    EXPECT_FALSE(box.isOpaque());
    const CGFloat* edge = CGColorGetComponents(FN_Pelorin_Box::get_edge_color());
    const CGFloat* shadow = CGColorGetComponents(FN_Pelorin_Box::get_shadow_color());
    EXPECT_EQ(edge[3], 0.25);
    EXPECT_EQ(edge[0], 0);
    EXPECT_EQ(shadow[0], 1);
    EXPECT_EQ(shadow[3], 1);
    EXPECT_EQ(FN_Pelorin_Box::get_edge_color(), FN_Pelorin_Box::get_edge_color()) << "one colour";
    Picture p(box, 4);
    ASSERT_TRUE(p.ok());
    // The line: 1.5 wide, centred 4.5 inside: x from 3.75 to 5.25 on the left.
    // On it: dark, faint. Just left of it and below it: the white highlight.
    const Px line = p.at(4.6, 50);
    EXPECT_GT(line.a, 0.2);
    EXPECT_LT(line.r, 0.5);
    const Px glow = p.at(3.1, 50);
    EXPECT_GT(glow.a, 0.1);
    EXPECT_GT(glow.r, 0.9);
    const Px under = p.at(60, 2.6); // the bottom line's highlight is 1.5 lower
    EXPECT_GT(under.r, 0.9);
    EXPECT_GT(under.a, 0.1);
    // Nothing inside the groove; outside the highlight only the blur's faint
    // tail.
    EXPECT_EQ(p.at(60, 50).a, 0);
    EXPECT_LT(p.at(1, 50).a, 0.02);
    EXPECT_LT(p.at(119.5, 50).a, 0.02);
    // Corners of radius 10: the straight line does not reach the corner.
    EXPECT_LT(p.at(4.6, 6).a, 0.08);
    // The right edge at 120 - 4.5.
    EXPECT_GT(p.at(115.4, 50).a, 0.2);
    // No title text anywhere above the groove's top line (at 100 - 4.5).
    EXPECT_EQ(count_pixels(p, CGRectMake(10, 97, 100, 3), 0.25,
                           [](const Px& q) { return q.a > 0 && q.r < 0.5; }),
              0);
}

TEST(PopUpWindow, IsBorderlessTransparentShadowedAndCanBecomeKey) {
    NSOffscreenWindowServer server;
    FN_Pelorin_Pop_Up_Window w(CGRectMake(10, 20, 110, 44),
                               NSWindowStyleMaskTitled | NSWindowStyleMaskResizable,
                               NSBackingStoreRetained, true, &server);
    EXPECT_EQ(w.styleMask(), NSWindowStyleMaskBorderless);
    EXPECT_EQ(w.backingType(), NSBackingStoreBuffered);
    EXPECT_EQ(w.backgroundColor(), NSColor::clearColor());
    EXPECT_FALSE(w.isOpaque());
    EXPECT_TRUE(w.hasShadow());
    EXPECT_TRUE(w.canBecomeKeyWindow());
    w.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(w.isKeyWindow());
}

TEST(PopUpView, ADarkRoundedPanelWithAStrokedEdge) {
    FN_Pelorin_Pop_Up_View v(CGRectMake(0, 0, 110, 44));
    Picture p(v, 2);
    ASSERT_TRUE(p.ok());
    const Px middle = p.at(55, 22);
    EXPECT_NEAR(middle.a, 0.66666, 0.01);
    EXPECT_NEAR(middle.r, 0, 0.01);
    // The stroke's inner half along the bottom edge is opaque black.
    const Px edge = p.at(55, 0.25);
    EXPECT_NEAR(edge.a, 1, 0.02);
    EXPECT_NEAR(edge.r, 0, 0.01);
    // Corner radius 10: the corner itself is clear.
    EXPECT_EQ(p.at(1, 1).a, 0);
    EXPECT_EQ(p.at(109, 43).a, 0);
    // Without a field: values read as 0 and a missing target does nothing.
    EXPECT_EQ(v.current_value(), 0);
    v.set_format_minimum(0, 1);
    v.done_editing(nullptr);
}

TEST(PopUpView, ValuesPassInSinglePrecisionAndTheFormatterTakesTheRange) {
    FN_Pelorin_Pop_Up_View v(CGRectMake(0, 0, 110, 44));
    auto* field = static_cast<NSTextField*>(
        v.addSubview(std::make_unique<NSTextField>(CGRectMake(8, 20, 94, 18))));
    v.set_entry_field(field);
    EXPECT_EQ(field->delegate(), &v);
    // Without a formatter there is no range to set.
    v.set_format_minimum(-1, 1);
    v.set_current_value(0.1);
    EXPECT_EQ(v.current_value(), 0.10000000149011612);
    field->setFormatter(std::make_unique<NSNumberFormatter>());
    v.set_format_minimum(-80.1, 0.3);
    EXPECT_EQ(field->formatter()->minimum(), std::optional<float>(-80.1f));
    EXPECT_EQ(field->formatter()->maximum(), std::optional<float>(0.3f));
    const struct {
        double in;
        double out;
    } rows[] = {{0.1, static_cast<double>(0.1f)},
                {-80, -80},
                {4500.25, 4500.25},
                {1.0 / 3, static_cast<double>(static_cast<float>(1.0 / 3))}};
    for (const auto& r : rows) {
        v.set_current_value(r.in);
        // The field shows four decimals, so the value read back is the
        // shown text's single-precision number.
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", static_cast<double>(static_cast<float>(r.in)));
        EXPECT_EQ(field->stringValue(), text);
        EXPECT_EQ(v.current_value(), static_cast<double>(std::strtof(text, nullptr))) << r.in;
    }
    // The completion goes to the target with the pop-up view as sender.
    Recorder rec;
    v.set_callback(NSSel(&Recorder::acted), &rec);
    v.set_callback(nullptr, nullptr); // ignored
    v.done_editing(field);
    ASSERT_EQ(rec.calls, std::vector<std::string>{"acted"});
    EXPECT_EQ(rec.senders[0], &v);
}

TEST(PopUpView, AFieldWithoutAnActionGetsDoneEditing) {
    FN_Pelorin_Pop_Up_View v(CGRectMake(0, 0, 120, 40));
    auto* bare = static_cast<NSTextField*>(
        v.addSubview(std::make_unique<NSTextField>(CGRectMake(10, 10, 100, 20))));
    v.set_entry_field(bare);
    EXPECT_EQ(bare->target(), &v);
    EXPECT_EQ(bare->action(), NSSel(&FN_Pelorin_Pop_Up_View::done_editing));
    Recorder rec;
    v.set_callback(NSSel(&Recorder::acted), &rec);
    EXPECT_TRUE(bare->sendAction());
    EXPECT_EQ(rec.count("acted"), 1);
    // A field with its own action keeps it.
    auto* wired = static_cast<NSTextField*>(
        v.addSubview(std::make_unique<NSTextField>(CGRectMake(10, 10, 100, 20))));
    wired->setTarget(&rec);
    wired->setAction(NSSel(&Recorder::value));
    v.set_entry_field(wired);
    EXPECT_EQ(wired->target(), &rec);
    EXPECT_EQ(bare->delegate(), nullptr) << "the old field is let go";
}

TEST(PopUpView, ARefusalIsShownInTheBandBesideTheField) {
    // Two geometries: a roomy band under the field, and a tight panel with
    // as little room under the field as over it.
    const struct {
        CGRect panel, field, band;
    } rows[] = {
        {CGRectMake(0, 0, 110, 44), CGRectMake(8, 20, 94, 18), CGRectMake(5, 0, 100, 20)},
        {CGRectMake(0, 0, 120, 40), CGRectMake(10, 10, 100, 20), CGRectMake(5, 0, 110, 10)},
    };
    auto reddish = [](const Px& p) { return p.a > 0.5 && p.r > 0.45 && p.r > p.g + 0.2; };
    for (const auto& r : rows) {
        FN_Pelorin_Pop_Up_View v(r.panel);
        auto* field =
            static_cast<NSTextField*>(v.addSubview(std::make_unique<NSTextField>(r.field)));
        auto f = std::make_unique<NSNumberFormatter>();
        f->setMinimum(0.0f);
        f->setMaximum(20.0f);
        field->setFormatter(std::move(f));
        v.set_entry_field(field);
        {
            Picture before(v, 2);
            EXPECT_EQ(count_pixels(before, r.band, 0.5, reddish), 0);
        }
        v.control(field, "25", "above the maximum");
        EXPECT_EQ(v.refusal_message(), "Above the maximum: 0.0000 to 20.0000");
        Picture after(v, 2);
        EXPECT_GT(count_pixels(after, r.band, 0.5, reddish), 10) << r.panel.size.width;
        v.controlTextDidChange(field);
        EXPECT_TRUE(v.refusal_message().empty());
    }
}

TEST(ReadoutWheel, ABurstOfWheelMotionIsOneGesture) {
    strip_test::WidgetWindowFor<FN_Pelorin_Parameter_Control_View> w(CGRectMake(20, 30, 175, 36));
    Recorder r;
    w.widget->set_values_minimum(-80, 0, -40, 0);
    w.widget->set_current_value(-40);
    w.widget->set_callback(NSSel(&Recorder::value), &r);
    w.widget->set_gesture_callbacks(NSSel(&Recorder::began), NSSel(&Recorder::ended), &r);
    const CGPoint p = CGPointMake(60, 45);
    w.server.postScrollWheel(*w.window, p, 0, 1, 5.00);
    w.server.postScrollWheel(*w.window, p, 0, 1, 5.05);
    w.server.postScrollWheel(*w.window, p, 0, 1, 5.10);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"began", "value", "value", "value"}));
    EXPECT_NEAR(w.widget->current_value(), -40 + 3 * 0.16, 1e-12);
    // After a quiet interval on the run loop the burst ends.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.6, false);
    EXPECT_EQ(r.calls.back(), "ended");
    EXPECT_EQ(r.count("ended"), 1);
    // Motion after a pause long by the events' clock is a new burst even
    // when no run loop turned in between.
    w.server.postScrollWheel(*w.window, p, 0, -1, 9.0);
    w.server.postScrollWheel(*w.window, p, 0, -1, 10.0);
    EXPECT_EQ(r.count("began"), 3);
    EXPECT_EQ(r.count("ended"), 2);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.6, false);
    EXPECT_EQ(r.count("ended"), 3);
    // A press ends a burst at once, before its own gesture.
    w.server.postScrollWheel(*w.window, p, 0, 1, 20.0);
    ASSERT_EQ(r.count("began"), 4);
    w.server.postMouseDown(*w.window, p, 20.1);
    EXPECT_EQ(r.count("ended"), 4);
    w.server.postMouseDragged(*w.window, CGPointMake(p.x, p.y + 1), 20.2);
    w.server.postMouseUp(*w.window, CGPointMake(p.x, p.y + 1), 20.3);
    const std::vector<std::string> tail(r.calls.end() - 6, r.calls.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"began", "value", "ended", "began", "value", "ended"}));
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.4, false);
    EXPECT_EQ(r.count("ended"), 5) << "the burst's timer does not end anything more";
}

} // namespace
