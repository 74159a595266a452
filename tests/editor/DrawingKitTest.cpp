// Pixel probes of the kit's drawing operations, at coordinates worked out from
// the geometry; expected colours from the laws' formulas.
#include "tests/platform/CoreGraphics/CGTestCanvas.h"

#include "editor/widgets/FN_Color_Space_Holder.h"
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Strip_Layout.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/CoreGraphics/CGCreationFailureHook.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace fn_kit;

// Draws single kit elements into small canvases and compares the pixels read back with values
// worked out again here from each colour law. A probe names a pixel by its lower-left corner, so
// its place in a law is taken at the centre: row 20 of a panel 40 high gives t = 20.5 / 40. The
// later tests arm the creation failure hook, capture stderr while drawing, then check both the log
// and what was still painted. An armed failure has to be cleared before the next test draws. The
// tolerance is two and a half steps of an 8-bit channel, about 0.01.
constexpr double kTol = 2.5 / 255.0;

double sq(double v) {
    return v * v;
}

TEST(StripLayout, CapsAndInnerRectFromTheBounds) {
    // The origin (3, 4) is not zero so that a rect computed from the size alone would show: the
    // right cap starts at 3 + 100 - 15 = 88, and the inner rect at 3 + 15 = 18 with width 100 - 2
    // * 15 = 70.
    const Strip_Layout s = Strip_Layout::from_bounds(CGRectMake(3, 4, 100, 20), 15);
    EXPECT_TRUE(CGRectEqualToRect(s.body, CGRectMake(3, 4, 100, 20)));
    EXPECT_TRUE(CGRectEqualToRect(s.left, CGRectMake(3, 4, 15, 20)));
    EXPECT_TRUE(CGRectEqualToRect(s.right, CGRectMake(88, 4, 15, 20)));
    EXPECT_TRUE(CGRectEqualToRect(s.inner, CGRectMake(18, 4, 70, 20)));
}

TEST(DrawingKit, BodyPanelPaintsTheGreyBumpInsideTheInnerRectOnly) {
    CGTestCanvas canvas(100, 40);
    // Caps 5 wide leave the inner rect from x = 5 to 95, so columns 2 and 97 must stay untouched.
    const Strip_Layout s = Strip_Layout::from_bounds(CGRectMake(0, 0, 100, 40), 5);
    do_body_panel(canvas.ctx(), canvas.space(), s.inner);
    EXPECT_EQ(canvas.alpha(2, 20), 0.0) << "left cap area";
    EXPECT_EQ(canvas.alpha(97, 20), 0.0) << "right cap area";
    // Row centre y = 20.5: t = 20.5 / 40, v = 0.1 (1 - |1 - 2t|).
    const double t = 20.5 / 40;
    const auto c = canvas.at(50, 20);
    EXPECT_NEAR(c[3], 1.0, kTol);
    EXPECT_NEAR(c[0], 0.1 * (1 - std::fabs(1 - 2 * t)), kTol);
    // Near the bottom edge t = 0.0625 gives 0.1 * (1 - 0.875) = 0.0125, against 0.0975 in the
    // middle row, so a flat fill would fail one of the two probes.
    const double tb = 2.5 / 40;
    EXPECT_NEAR(canvas.at(50, 2)[0], 0.1 * (1 - std::fabs(1 - 2 * tb)), kTol);
}

TEST(DrawingKit, ShineHasHardEdgesAtItsWindow) {
    CGTestCanvas canvas(40, 100);
    do_shine(canvas.ctx(), canvas.space(), CGRectMake(0, 0, 40, 100), kShineBand);
    EXPECT_EQ(canvas.alpha(20, 30), 0.0) << "t = 0.305, below the window";
    EXPECT_EQ(canvas.alpha(20, 70), 0.0) << "t = 0.705, above the window";
    // t = 0.505 in the middle: alpha 0.15 (1 - u^2), colour e.
    const double t = 50.5 / 100, u = (t - 0.35) * 3.333333 - 0.5;
    // The colour is read back with alpha divided out. With alpha 0.15 a channel has only about 38
    // steps, each near 0.026, hence the wider tolerance on the colour than on the alpha.
    const auto c = canvas.at(20, 50);
    EXPECT_NEAR(c[3], 0.15 * (1 - u * u), kTol);
    EXPECT_NEAR(c[0], 1 - std::fabs(1 - 2 * t), 0.03); // colour of a faint pixel is coarse
    // Just inside the lower edge (t = 0.355) the alpha is already near 0.1125.
    EXPECT_NEAR(canvas.alpha(20, 35), 0.15 * (1 - sq((0.355 - 0.35) * 3.333333 - 0.5)), kTol);
}

TEST(DrawingKit, AxialCapsFadeFromInnerToOuterEdgeInsideTheHalfEllipse) {
    CGTestCanvas canvas(100, 40);
    // Green is equal in both colours, so red alone measures the weight of the first colour and
    // blue that of the second.
    const Cap_Colors colors{{0.8, 0.2, 0.0}, {0.0, 0.2, 0.8}};
    const CGRect left = CGRectMake(0, 0, 20, 40), right = CGRectMake(80, 0, 20, 40);
    do_left_end_cap(canvas.ctx(), canvas.space(), left, colors);
    do_right_end_cap(canvas.ctx(), canvas.space(), right, colors);
    // Weight of the first colour: 1 at t = 0, 0 at t = 1. Ten columns in, t = 9.5 / 20 gives 0.54,
    // so red is 0.8 * 0.54 = 0.43.
    auto fade = [](double t) { return sq(std::cos(M_PI * t / 2)); };
    // Left cap: t = 0 at x = 20 (inner), 1 at x = 0 (outer).
    const double t_in = (20 - 19.5) / 20, t_out = (20 - 0.5) / 20;
    EXPECT_NEAR(canvas.at(19, 20)[0], 0.8 * fade(t_in), kTol);
    EXPECT_NEAR(canvas.at(0, 20)[0], 0.8 * fade(t_out), kTol);
    EXPECT_NEAR(canvas.at(0, 20)[2], 0.8 * (1 - fade(t_out)), kTol);
    // Halfway across: an even mix.
    EXPECT_NEAR(canvas.at(10, 20)[0], 0.8 * fade(9.5 / 20), kTol);
    // Corners of the cap rect lie outside the ellipse inscribed in (0, 0, 40, 40).
    EXPECT_EQ(canvas.alpha(1, 1), 0.0);
    // The inscribed ellipse is here a circle of radius 20 about (20, 20); the centre of pixel (1,
    // 1) is 26 away from that point, and the upper corner lies just as far out.
    EXPECT_EQ(canvas.alpha(1, 38), 0.0);
    // Right cap mirrors it: t = 0 at x = 80.
    EXPECT_NEAR(canvas.at(80, 20)[0], 0.8 * fade(0.5 / 20), kTol);
    EXPECT_NEAR(canvas.at(99, 20)[2], 0.8 * (1 - fade(19.5 / 20)), kTol);
    EXPECT_EQ(canvas.alpha(98, 1), 0.0);
    EXPECT_EQ(canvas.alpha(50, 20), 0.0) << "nothing between the caps";
}

// Position of an axis point x inside the left radial cap: the largest t in
// [0, 1] whose circle passes through it. Start circle centre x0 = L.x + w
// with radius w, end circle centre L.x + 0.05 w with radius 0.
double left_radial_t(double x, double lx, double w) {
    // At t the circle has centre x0 - 0.95 w t and radius w (1 - t). Setting x to its right or
    // left crossing of the axis and solving for t gives the two candidates below. For x = 14.5, lx
    // = 0, w = 15 they are 15.5 / 29.25 = 0.53 and 14.5 / 0.75 = 19.3; the second is out of range,
    // so 0.53 is the answer.
    const double x0 = lx + w;
    // Stays -1 when no circle passes through x, which the caller's ASSERT_GE turns into a failure
    // instead of a wrong colour.
    double best = -1;
    // Right of the moving centre: x - (x0 - 0.95 w t) = w (1 - t).
    const double t_right = (w + x0 - x) / (1.95 * w);
    // Left of it: (x0 - 0.95 w t) - x = w (1 - t).
    const double t_left = (x - lx) / (0.05 * w);
    // The crossings trade places at the end circle's centre, lx + 0.05 w: to its right only
    // t_right is within range, to its left only t_left, and at the point itself both are 1.
    for (double t : {t_right, t_left})
        if (t >= 0 && t <= 1)
            best = std::max(best, t);
    return best;
}

TEST(DrawingKit, RadialCapsBlendAlongTheirCircles) {
    // Height 31: the axis (y = 15.5) runs through the centres of row 15.
    CGTestCanvas canvas(200, 31);
    const Cap_Colors colors = kMenuCapsIdle;
    const CGRect left = CGRectMake(0, 0, 15, 31);
    do_left_radial_end_cap(canvas.ctx(), canvas.space(), left, colors);
    for (double x : {14.5, 10.5, 5.5, 1.5}) {
        const double t = left_radial_t(x, 0, 15);
        ASSERT_GE(t, 0.0) << x;
        // At the cap's inner edge t is already 15 / 29.25 = 0.51, so these probes take the squared
        // branch: x = 14.5 has t = 0.53 and s = 0.28, x = 1.5 has t = 0.97 and s = 0.95.
        const double s = t < 0.15 ? t : t * t;
        const auto c = canvas.at(x, 15);
        EXPECT_NEAR(c[3], 1.0, kTol) << x;
        EXPECT_NEAR(c[2], colors.a.b * (1 - s) + colors.b.b * s, kTol) << x;
    }
    EXPECT_EQ(canvas.alpha(1, 1), 0.0) << "outside the half ellipse";
    // The right cap at the far end of the canvas is its mirror image.
    const CGRect right = CGRectMake(185, 0, 15, 31);
    do_right_radial_end_cap(canvas.ctx(), canvas.space(), right, colors);
    for (double x : {14.5, 10.5, 5.5}) {
        // Column centres 14.5 and 185.5 are both half a point from the inner edge of their cap, at
        // 15 and 185, so equal distances are compared.
        const auto l = canvas.at(x, 15), r = canvas.at(200 - x, 15);
        EXPECT_NEAR(l[2], r[2], kTol) << x;
    }
}

TEST(DrawingKit, TwoDimensionalBackgroundPanelAndSidebars) {
    CGTestCanvas canvas(200, 10);
    do_2d_bg(canvas.ctx(), canvas.space(), CGRectMake(0, 0, 200, 10), kMainViewTint);
    // Brightness of the panel across the full width: 1 in the middle, falling evenly to 0.5 at
    // either end.
    auto panel_g = [](double t) { return 1 - std::fabs(1 - 2 * t) / 2; };
    // Brightness across one sidebar, with t running over its own 20 points: 0.25 at both of its
    // edges and 1 at its centre.
    auto side_v = [](double t) { return 0.25 + 0.75 * (1 - std::fabs(std::cos(M_PI * t))); };
    EXPECT_NEAR(canvas.at(100, 5)[0], 0.9 * panel_g(100.5 / 200), kTol);
    EXPECT_NEAR(canvas.at(60, 5)[1], 0.9 * panel_g(60.5 / 200), kTol);
    EXPECT_NEAR(canvas.at(5, 5)[0], 0.9 * side_v(5.5 / 20), kTol);
    // The sidebar gives 0.9 * 0.94 = 0.85 here, where the panel alone would give 0.49, so this
    // probe shows that the sidebar is painted over the panel.
    EXPECT_NEAR(canvas.at(190, 5)[0], 0.9 * side_v((190.5 - 180) / 20), kTol);
    EXPECT_NEAR(canvas.at(100, 5)[2], 0.02 * panel_g(100.5 / 200), kTol);
}

TEST(DrawingKit, RoundedRectCornersHaveHalfTheOvalAsRadius) {
    CGTestCanvas canvas(120, 80);
    CGContextRef c = canvas.ctx();
    CGContextBeginPath(c);
    add_rounded_rect_to_path(c, CGRectMake(10, 10, 100, 60), 20, 20); // radius 10
    CGContextFillPath(c);
    // Lower-left corner centre (20, 20): (12.5, 12.5) is 10.6 away, (14.5, 14.5) 7.8.
    EXPECT_EQ(canvas.alpha(11, 11), 0.0);
    // Only the pixel's inner corner (13, 13), 9.9 from the centre, falls inside radius 10.
    // Anti-aliasing may leave a trace of ink there, so the check allows some alpha and does not
    // ask for zero.
    EXPECT_LT(canvas.alpha(12, 12), 0.5);
    // Even the farthest corner of this pixel, (14, 14), is 8.5 from the centre, so it is fully
    // covered.
    EXPECT_NEAR(canvas.alpha(14, 14), 1.0, kTol);
    EXPECT_NEAR(canvas.alpha(60, 10), 1.0, kTol) << "straight bottom edge";
    EXPECT_EQ(canvas.alpha(108, 68), 0.0) << "upper-right corner cut";
    EXPECT_NEAR(canvas.alpha(60, 40), 1.0, kTol);
}

TEST(DrawingKit, RoundedRectWithUnequalOvalHasEllipticCorners) {
    CGTestCanvas canvas(120, 80);
    CGContextRef c = canvas.ctx();
    add_rounded_rect_to_path(c, CGRectMake(0, 0, 100, 60), 40, 20); // radii 20 across, 10 up
    CGContextFillPath(c);
    // Corner ellipse centred at (20, 10) with semi-axes 20 and 10.
    auto inside = [](double x, double y) { return sq((x - 20) / 20) + sq((y - 10) / 10) < 1; };
    // The sum is 0.68 + 0.56 = 1.24, outside the ellipse. A round corner of radius 10 would
    // contain this point, so the probe tells the two shapes apart.
    EXPECT_FALSE(inside(3.5, 2.5));
    EXPECT_EQ(canvas.alpha(3, 2), 0.0);
    EXPECT_TRUE(inside(10.5, 5.5));
    EXPECT_NEAR(canvas.alpha(10, 5), 1.0, kTol);
}

TEST(DrawingKit, RoundedRectWithZeroOvalIsAPlainRect) {
    // Either dimension being zero is enough to lose the rounding, even when the other is 20. With
    // radii of 10 the corner pixel (10, 10) would be empty.
    for (auto [ow, oh] : {std::pair{0.0f, 20.0f}, std::pair{20.0f, 0.0f}}) {
        CGTestCanvas canvas(50, 50);
        add_rounded_rect_to_path(canvas.ctx(), CGRectMake(10, 10, 30, 30), ow, oh);
        CGContextFillPath(canvas.ctx());
        EXPECT_NEAR(canvas.alpha(10, 10), 1.0, kTol) << "square corner";
        EXPECT_NEAR(canvas.alpha(39, 39), 1.0, kTol);
        EXPECT_EQ(canvas.alpha(41, 41), 0.0);
    }
}

TEST(DrawingKit, TextStylesHaveTheirFontsAndColours) {
    struct Row {
        Text_Kind kind;
        double size;
        bool bold;
        NSColor colour;
    };
    const Row rows[] = {
        {Text_Kind::menu_title, 9, false, NSColor::colorWithDeviceWhite(0, 1)},
        {Text_Kind::label_text, 9, false, NSColor::blueColor()},
        {Text_Kind::button_text, 12, true, NSColor::blueColor()},
        {Text_Kind::parameter_readout, 9, false, NSColor::yellowColor()},
        {Text_Kind::parameter_description, 9, false, NSColor::blueColor()},
    };
    for (const Row& r : rows) {
        const NSStringAttributes a = text_attributes(r.kind);
        // Exactly the font, the paragraph style and the colour: an extra attribute fails as well
        // as a missing one.
        EXPECT_EQ(a.count(), 3u);
        // A lookup gives a null pointer for an absent key, so each attribute is asserted before it
        // is dereferenced.
        ASSERT_NE(a.objectForKey<NSFont>(NSFontAttributeName), nullptr);
        EXPECT_EQ(a.objectForKey<NSFont>(NSFontAttributeName)->pointSize(), r.size);
        EXPECT_EQ(a.objectForKey<NSFont>(NSFontAttributeName)->isBold(), r.bold);
        ASSERT_NE(a.objectForKey<NSParagraphStyle>(NSParagraphStyleAttributeName), nullptr);
        EXPECT_EQ(a.objectForKey<NSParagraphStyle>(NSParagraphStyleAttributeName)->alignment(),
                  NSTextAlignmentCenter);
        ASSERT_NE(a.objectForKey<NSColor>(NSForegroundColorAttributeName), nullptr);
        EXPECT_EQ(*a.objectForKey<NSColor>(NSForegroundColorAttributeName), r.colour);
    }
}

// Ink bounds of the canvas: columns and rows (y up) with any alpha.
struct Ink {
    // The bounds start inverted so that the first inked pixel sets both ends. A blank canvas
    // leaves x1 below x0, which the text test asserts against before using the numbers.
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
};
// Pixels with alpha of 0.25 or less do not count, which keeps the faint fringe of anti-aliased
// edges from widening the bounds.
Ink ink_of(const CGTestCanvas& c) {
    Ink ink;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.alpha(x, y) > 0.25) {
                ink.x0 = std::min(ink.x0, x);
                ink.x1 = std::max(ink.x1, x);
                ink.y0 = std::min(ink.y0, y);
                ink.y1 = std::max(ink.y1, y);
            }
    return ink;
}

TEST(DrawingKit, TextIsCentredInItsRectFromTheTopAndUpright) {
    CGTestCanvas canvas(200, 60);
    NSGraphicsContext g(canvas.ctx());
    // The string call takes no context of its own; it draws into the current one, so the canvas
    // has to be made current for as long as this scope lives.
    NSGraphicsContextScope scope(&g);
    const NSStringAttributes attrs =
        make_text_attributes(NSFont::systemFontOfSize(20), NSColor::blackColor());
    const CGRect rect = CGRectMake(20, 5, 160, 50);
    NSStringDrawInRect("T", rect, attrs);
    const Ink ink = ink_of(canvas);
    ASSERT_GE(ink.x1, ink.x0);
    // x1 is the index of the last inked column, whose right edge is x1 + 1. Columns 94 to 105 thus
    // give (94 + 105 + 1) / 2 = 100, the middle of the rect.
    const double centre = (ink.x0 + ink.x1 + 1) / 2.0;
    EXPECT_NEAR(centre, CGRectGetMidX(rect), 1.5);
    // Laid out from the top: the glyph sits in the upper part of the rect,
    // below its top edge by no more than the ascent.
    const NSFont font = NSFont::systemFontOfSize(20);
    EXPECT_LE(ink.y1, CGRectGetMaxY(rect));
    EXPECT_GE(ink.y1, CGRectGetMaxY(rect) - font.ascender());
    EXPECT_GT(ink.y0, CGRectGetMidY(rect) - 5);
    // Upright, not mirrored: the bar of the T is at the top, wider than its stem.
    auto width_at = [&](int y) {
        // Counts the columns more than half covered in row y, a measure of the stroke's width
        // there.
        int n = 0;
        for (int x = 0; x < canvas.width(); ++x)
            n += canvas.alpha(x, y) > 0.5;
        return n;
    };
    // Both rows are taken a little inside the ink, as its outermost rows may be only partly
    // covered. A glyph drawn upside down would swap the wide and the narrow row.
    EXPECT_GT(width_at(ink.y1 - 1), 2 * width_at(ink.y0 + 2));
}

class KitFailures : public ::testing::Test {
  protected:
    // Clears a failure that a test armed but did not use up, so that it cannot strike a creation
    // in the next test.
    void TearDown() override { CGCreationFailureHookClear(); }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        // The search resumes one character after each hit, so repeated messages are all counted.
        for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }
};

TEST_F(KitFailures, FunctionFailureLogsOnceAndSkipsOnlyThatElement) {
    CGTestCanvas canvas(100, 40);
    const Strip_Layout s = Strip_Layout::from_bounds(CGRectMake(0, 0, 100, 40), 5);
    // Only the next function creation fails. The body panel comes first and uses it up, so the cap
    // drawn after it gets its function as usual.
    CGCreationFailureHookFailNext(CGCreationKind::function);
    ::testing::internal::CaptureStderr();
    do_body_panel(canvas.ctx(), canvas.space(), s.inner);
    do_right_end_cap(canvas.ctx(), canvas.space(), s.right, kLabelCaps);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "Error: couldn't create function for shading.\n"), 1);
    // The function message does not contain this text, so the two counts are independent: a zero
    // here means that no shading was tried with a missing function and then reported too.
    EXPECT_EQ(count(log, "Error: couldn't create shading."), 0);
    EXPECT_EQ(canvas.alpha(50, 20), 0.0) << "the body panel was skipped";
    EXPECT_NEAR(canvas.alpha(96, 20), 1.0, kTol) << "the cap after it was drawn";
}

TEST_F(KitFailures, AMissingInfoBlockIsAFunctionFailure) {
    // What a failed block allocation hands on: no block, but a release callback.
    ::testing::internal::CaptureStderr();
    // The hook is not armed, so the null block alone has to produce both the null result and the
    // message.
    CGFunctionRef f = create_shading_function(cap_fade_evaluate, nullptr, release_two_color_info);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(count(log, "Error: couldn't create function for shading.\n"), 1);
}

TEST_F(KitFailures, ShadingFailureLogsOnceAndFreesTheBlock) {
    CGTestCanvas canvas(100, 40);
    // Function creation is left alone, so the cap gets past that step and fails at the next one;
    // only the shading message may appear.
    CGCreationFailureHookFailNext(CGCreationKind::shading);
    ::testing::internal::CaptureStderr();
    do_left_end_cap(canvas.ctx(), canvas.space(), CGRectMake(0, 0, 5, 40), kLabelCaps);
    do_body_panel(canvas.ctx(), canvas.space(), CGRectMake(5, 0, 90, 40));
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, "Error: couldn't create shading.\n"), 1);
    EXPECT_EQ(count(log, "Error: couldn't create function"), 0);
    EXPECT_EQ(canvas.alpha(3, 20), 0.0);
    EXPECT_NEAR(canvas.alpha(50, 20), 1.0, kTol);
}

TEST_F(KitFailures, BackgroundStopsAtItsFirstFailure) {
    struct Case {
        const char* name;
        CGCreationKind kind;
        // How many creations of this kind succeed before the failing one. Shadings are made in the
        // order panel, left sidebar, right sidebar, so 0, 1 and 2 pick them in turn.
        unsigned skip;
        // Which parts must still be on the canvas: those finished before the failure, as nothing
        // after it is tried.
        bool panel, left, right;
        const char* message;
    };
    const Case cases[] = {
        {"panel function", CGCreationKind::function, 0, false, false, false,
         "Error: couldn't create function for shading."},
        {"panel shading", CGCreationKind::shading, 0, false, false, false,
         "Error: couldn't create shading."},
        {"sidebar function", CGCreationKind::function, 1, true, false, false,
         "Error: couldn't create function for shading."},
        {"left sidebar shading", CGCreationKind::shading, 1, true, false, false,
         "Error: couldn't create shading."},
        {"right sidebar shading", CGCreationKind::shading, 2, true, true, false,
         "Error: couldn't create shading."},
    };
    // Red of the bare panel at the centre of column x, used to tell whether a sidebar covers it.
    auto panel_r = [](double x) { return 0.9 * (1 - std::fabs(1 - 2 * (x + 0.5) / 200) / 2); };
    for (const Case& c : cases) {
        CGTestCanvas canvas(200, 10);
        CGCreationFailureHookFailNext(c.kind, c.skip);
        ::testing::internal::CaptureStderr();
        do_2d_bg(canvas.ctx(), canvas.space(), CGRectMake(0, 0, 200, 10), kMainViewTint);
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Clears inside the loop, since the fixture does so only after the last case.
        CGCreationFailureHookClear();
        EXPECT_EQ(count(log, c.message), 1) << c.name;
        // Column 100 is clear of both sidebars, so its alpha depends on the panel alone.
        EXPECT_EQ(canvas.alpha(100, 5) > 0, c.panel) << c.name;
        // A drawn sidebar replaces the panel's colour at its edge.
        const bool left_drawn =
            canvas.alpha(2, 5) > 0 && std::fabs(canvas.at(2, 5)[0] - panel_r(2)) > 0.05;
        // At columns 2 and 197 the panel's red is 0.46 and a sidebar's 0.28, well over the 0.05
        // threshold. Further in, at column 5, they are 0.47 and 0.46 and could not be told apart
        // this way.
        const bool right_drawn =
            canvas.alpha(197, 5) > 0 && std::fabs(canvas.at(197, 5)[0] - panel_r(197)) > 0.05;
        EXPECT_EQ(left_drawn, c.left) << c.name;
        EXPECT_EQ(right_drawn, c.right) << c.name;
    }
}

} // namespace

namespace {

TEST(ColorSpaceHolder, MadeOnFirstUseAndKept) {
    fn_kit::Color_Space_Holder holder;
    CGCreationFailureHookFailNext(CGCreationKind::colorSpace);
    EXPECT_EQ(holder.get(), nullptr) << "a failed creation is not kept";
    // The armed failure was used up by the first call. This one tries again and succeeds, so a
    // null result must not be remembered as the holder's value.
    CGColorSpaceRef first = holder.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(holder.get(), first);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(first), 3u);
    // This test has no fixture to clear the hook for it.
    CGCreationFailureHookClear();
    CGColorSpaceRelease(first); // class-wide holders keep theirs; this local one is done
}

} // namespace
