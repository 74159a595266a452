/*
 * Draws small scenes into an off-screen canvas through the CoreGraphics calls, then reads single
 * pixels back and compares them with values worked out by hand. Each canvas test builds its own
 * CGTestCanvas, so no drawing state passes from one test to the next; within a test the order
 * matters, because transforms, clips, shadows and alpha stay in force for later draws until they
 * are restored. The shading tests share one colour function whose result is easy to predict from
 * t. Path containment and window levels are checked without a canvas.
 */
#include "CGTestCanvas.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two steps of an 8-bit channel, about 0.0078, to absorb rounding in painted pixels. Pixels that
// must stay untouched are compared with exactly 0.0 instead, so even a faint stray mark fails.
constexpr double kTol = 2.0 / 255.0;

// Red to blue across t, opaque.
void red_to_blue(void*, const CGFloat* in, CGFloat* out) {
    // The one input is t and the outputs are red, green, blue, alpha; t = 0.275 gives (0.725, 0,
    // 0.275, 1).
    out[0] = 1 - in[0];
    out[1] = 0;
    out[2] = in[0];
    out[3] = 1;
}

// The caller owns the result and must release it. The domain holds one min/max pair for the single
// input, the range four pairs for the four outputs, so the counts 1 and 4 have to match these
// arrays.
CGFunctionRef red_to_blue_function() {
    const CGFloat domain[2] = {0, 1};
    const CGFloat range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    const CGFunctionCallbacks cb{0, red_to_blue, nullptr};
    return CGFunctionCreate(nullptr, 1, domain, 4, range, &cb);
}

TEST(CGContext, OriginIsLowerLeftAndYGrowsUp) {
    CGTestCanvas canvas(40, 30);
    CGContextSetRGBFillColor(canvas.ctx(), 1, 0, 0, 1);
    CGContextFillRect(canvas.ctx(), CGRectMake(0, 0, 10, 5));
    EXPECT_NEAR(canvas.alpha(2, 2), 1.0, kTol);
    EXPECT_NEAR(canvas.at(2, 2)[0], 1.0, kTol);
    // Row 27 mirrors row 2 in a canvas 30 high (29 - 2), so a flipped y axis would paint this
    // pixel.
    EXPECT_EQ(canvas.alpha(2, 27), 0.0) << "the top row stays empty";
    EXPECT_EQ(canvas.alpha(12, 2), 0.0);
}

TEST(CGContext, TranslateAndScaleMoveTheUserSpace) {
    CGTestCanvas canvas(40, 40);
    CGContextTranslateCTM(canvas.ctx(), 20, 10);
    // The scale applies inside the already translated space: user (5, 5) lands at (20 + 5 * 2, 10
    // + 5 * 3) = (30, 25). In the opposite order the offset would be scaled too and the origin
    // would move to (40, 30).
    CGContextScaleCTM(canvas.ctx(), 2, 3);
    CGContextFillRect(canvas.ctx(), CGRectMake(0, 0, 5, 5)); // device (20..30, 10..25)
    EXPECT_NEAR(canvas.alpha(25, 20), 1.0, kTol);
    EXPECT_EQ(canvas.alpha(31, 20), 0.0);
    EXPECT_EQ(canvas.alpha(25, 26), 0.0);
    EXPECT_EQ(canvas.alpha(19, 12), 0.0);
}

TEST(CGContext, AxialShadingPaintsOnlyItsBand) {
    CGTestCanvas canvas(60, 10);
    CGFunctionRef f = red_to_blue_function();
    // With both extend flags false, nothing is painted before t = 0 (x = 20) or after t = 1 (x =
    // 40).
    CGShadingRef s = CGShadingCreateAxial(canvas.space(), {20, 5}, {40, 5}, f, false, false);
    // The shading holds its own reference to the function, so this one can be dropped before
    // drawing.
    CGFunctionRelease(f);
    CGContextDrawShading(canvas.ctx(), s);
    CGShadingRelease(s);
    EXPECT_EQ(canvas.alpha(10, 5), 0.0);
    EXPECT_EQ(canvas.alpha(50, 5), 0.0);
    // The pixel centred at x = 25.5 projects to t = 0.275.
    const auto c = canvas.at(25, 5);
    EXPECT_NEAR(c[3], 1.0, kTol);
    EXPECT_NEAR(c[0], 1 - 0.275, kTol);
    EXPECT_NEAR(c[2], 0.275, kTol);
    // Perpendicular to the axis the colour is constant.
    EXPECT_NEAR(canvas.at(25, 0)[0], c[0], kTol);
    EXPECT_NEAR(canvas.at(25, 9)[0], c[0], kTol);
}

TEST(CGContext, RadialShadingPaintsOnlyItsRing) {
    CGTestCanvas canvas(100, 100);
    CGFunctionRef f = red_to_blue_function();
    // Concentric circles of radius 10 (t = 0) and 30 (t = 1).
    CGShadingRef s =
        CGShadingCreateRadial(canvas.space(), {50, 50}, 10, {50, 50}, 30, f, false, false);
    CGFunctionRelease(f);
    CGContextDrawShading(canvas.ctx(), s);
    CGShadingRelease(s);
    EXPECT_EQ(canvas.alpha(50, 50), 0.0) << "inside the start circle";
    EXPECT_EQ(canvas.alpha(50 + 35, 50), 0.0) << "outside the end circle";
    EXPECT_EQ(canvas.alpha(5, 5), 0.0);
    // Pixel centre (70.5, 50.5): distance 20.506 from the centre, t = 0.5253.
    const double d = std::hypot(70.5 - 50, 50.5 - 50);
    const double t = (d - 10) / 20;
    const auto c = canvas.at(70, 50);
    EXPECT_NEAR(c[3], 1.0, kTol);
    EXPECT_NEAR(c[0], 1 - t, kTol);
    EXPECT_NEAR(c[2], t, kTol);
}

TEST(CGContext, ClipToRectAndToEllipse) {
    CGTestCanvas canvas(100, 60);
    CGContextSaveGState(canvas.ctx());
    CGContextClipToRect(canvas.ctx(), CGRectMake(10, 10, 20, 20));
    CGContextFillRect(canvas.ctx(), CGRectMake(0, 0, 100, 60));
    // A clip can only shrink within one graphics state. Without this restore the ellipse below
    // would be intersected with the first rect, and nothing would be left to fill.
    CGContextRestoreGState(canvas.ctx());
    EXPECT_NEAR(canvas.alpha(15, 15), 1.0, kTol);
    EXPECT_EQ(canvas.alpha(35, 15), 0.0);
    EXPECT_EQ(canvas.alpha(15, 35), 0.0);

    // Ellipse inscribed in (50, 10, 40, 20): centre (70, 20), semi-axes 20 and 10.
    CGContextSaveGState(canvas.ctx());
    CGContextAddEllipseInRect(canvas.ctx(), CGRectMake(50, 10, 40, 20));
    CGContextClip(canvas.ctx());
    CGContextFillRect(canvas.ctx(), CGRectMake(0, 0, 100, 60));
    CGContextRestoreGState(canvas.ctx());
    EXPECT_NEAR(canvas.alpha(70, 20), 1.0, kTol);
    // Pixel centre (52.5, 20.5): (17.5 / 20)² + (0.5 / 10)² is about 0.77, below 1 and so inside.
    EXPECT_NEAR(canvas.alpha(52, 20), 1.0, kTol) << "near the left vertex, inside";
    // Pixel centre (51.5, 11.5): (18.5 / 20)² + (8.5 / 10)² is about 1.58, so outside, though a
    // clip to the bounding box would have let it through.
    EXPECT_EQ(canvas.alpha(51, 11), 0.0) << "corner of the box, outside the ellipse";
    EXPECT_EQ(canvas.alpha(88, 28), 0.0);
    // After the restore nothing is clipped any more.
    CGContextFillRect(canvas.ctx(), CGRectMake(95, 55, 5, 5));
    EXPECT_NEAR(canvas.alpha(97, 57), 1.0, kTol);
}

TEST(CGContext, ShadingFillsTheClipOnly) {
    CGTestCanvas canvas(60, 20);
    CGFunctionRef f = red_to_blue_function();
    CGShadingRef s = CGShadingCreateAxial(canvas.space(), {0, 0}, {60, 0}, f, false, false);
    CGFunctionRelease(f);
    // The gradient runs over the full width of 60, while the clip leaves only x 10..20. The colour
    // must still follow the whole axis: at x = 15.5, t is 0.258, not a value rescaled to the clip.
    CGContextClipToRect(canvas.ctx(), CGRectMake(10, 0, 10, 20));
    CGContextDrawShading(canvas.ctx(), s);
    CGShadingRelease(s);
    EXPECT_EQ(canvas.alpha(5, 10), 0.0);
    EXPECT_EQ(canvas.alpha(25, 10), 0.0);
    EXPECT_NEAR(canvas.at(15, 10)[0], 1 - 15.5 / 60, kTol);
}

TEST(CGContext, ShadowFallsAtItsOffsetUntilRestore) {
    CGTestCanvas canvas(60, 60);
    CGContextRef c = canvas.ctx();
    CGContextSaveGState(c);
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
    // The offset is in y-up space, so the negative height moves the shadow down. A blur of 0 keeps
    // its edges hard, which allows exact values below.
    CGContextSetShadowWithColor(c, CGSizeMake(6, -8), 0, black); // right and down
    CGColorRelease(black);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(20, 30, 10, 10));
    CGContextRestoreGState(c);
    // The shape itself.
    EXPECT_NEAR(canvas.at(25, 35)[0], 1.0, kTol);
    // Shadow at (26..36, 22..32) outside the shape: black and opaque.
    const auto sh = canvas.at(33, 25);
    EXPECT_NEAR(sh[3], 1.0, kTol);
    EXPECT_NEAR(sh[0], 0.0, kTol);
    // Where an upward shadow would fall, nothing.
    EXPECT_EQ(canvas.alpha(33, 45), 0.0);
    EXPECT_EQ(canvas.alpha(14, 35), 0.0);
    // No shadow after the restore.
    CGContextFillRect(c, CGRectMake(0, 0, 5, 5));
    EXPECT_EQ(canvas.alpha(8, 1), 0.0);
}

TEST(CGContext, BlurredShadowSpreadsAndFades) {
    CGTestCanvas canvas(80, 80);
    CGContextRef c = canvas.ctx();
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
    // With no offset the shadow lies centred under the square and shows only where the blur
    // spreads past the edge at x = 50. The bounds on it are loose because the exact falloff isn't
    // fixed here.
    CGContextSetShadowWithColor(c, CGSizeMake(0, 0), 8, black);
    CGColorRelease(black);
    CGContextFillRect(c, CGRectMake(30, 30, 20, 20));
    // Just outside the edge the shadow is partly there, far away not at all.
    const double near_edge = canvas.alpha(51, 40);
    EXPECT_GT(near_edge, 0.1);
    EXPECT_LT(near_edge, 0.9);
    EXPECT_EQ(canvas.alpha(70, 40), 0.0);
}

TEST(CGContext, TransparencyLayerCompositesAsOneGroup) {
    CGTestCanvas canvas(60, 20);
    CGContextRef c = canvas.ctx();
    // Without a layer, two overlapping half-transparent squares darken where
    // they overlap; in a layer drawn at alpha 0.5 they read as one shape.
    CGContextSetAlpha(c, 0.5);
    // The alpha of 0.5 set before this call is applied once, when the finished layer is
    // composited. Inside the layer the fills paint at full alpha, so the overlap at x 10..20 is
    // simply opaque.
    CGContextBeginTransparencyLayer(c, nullptr);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 20, 20));
    CGContextFillRect(c, CGRectMake(10, 0, 20, 20));
    CGContextEndTransparencyLayer(c);
    EXPECT_NEAR(canvas.alpha(5, 10), 0.5, kTol);
    EXPECT_NEAR(canvas.alpha(15, 10), 0.5, kTol) << "the overlap is not darker";
    // The same pair without a layer.
    CGContextFillRect(c, CGRectMake(30, 0, 20, 20));
    CGContextFillRect(c, CGRectMake(40, 0, 20, 20));
    EXPECT_NEAR(canvas.alpha(35, 10), 0.5, kTol);
    // Two separate fills stack: 0.5 + 0.5 * (1 - 0.5) = 0.75. It also shows that alpha 0.5 is in
    // force again once the layer has ended.
    EXPECT_NEAR(canvas.alpha(45, 10), 0.75, kTol);
}

TEST(CGContext, TransparencyLayerCastsOneShadowForTheGroup) {
    CGTestCanvas canvas(60, 40);
    CGContextRef c = canvas.ctx();
    CGColorRef grey = CGColorCreateGenericRGB(0, 0, 0, 0.5);
    CGContextSetShadowWithColor(c, CGSizeMake(0, -10), 0, grey);
    CGColorRelease(grey);
    CGContextBeginTransparencyLayer(c, nullptr);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    // Both rects span y 20..30, so the shadow, moved by -10, falls at y 10..20. The samples at y =
    // 12 therefore see shadow alone, and x = 15 lies in the overlap.
    CGContextFillRect(c, CGRectMake(0, 20, 20, 10));
    CGContextFillRect(c, CGRectMake(10, 20, 20, 10));
    CGContextEndTransparencyLayer(c);
    // The shadows of the two rects would stack to 0.75 in the overlap; the
    // layer casts one shadow of their union.
    EXPECT_NEAR(canvas.alpha(5, 12), 0.5, kTol);
    EXPECT_NEAR(canvas.alpha(15, 12), 0.5, kTol);
}

TEST(CGContext, ArcToPointRoundsACorner) {
    CGTestCanvas canvas(40, 40);
    CGContextRef c = canvas.ctx();
    // Square (0..30) with its upper-right corner rounded by radius 10.
    CGContextMoveToPoint(c, 0, 0);
    CGContextAddLineToPoint(c, 30, 0);
    // The arc touches the line from the current point to (30, 30) and the line from there to (0,
    // 30). With radius 10 it starts at (30, 20) and ends at (20, 30); the straight piece up to its
    // start is added by the same call.
    CGContextAddArcToPoint(c, 30, 30, 0, 30, 10);
    CGContextAddLineToPoint(c, 0, 30);
    CGContextClosePath(c);
    CGContextFillPath(c);
    // Centre of the corner arc (20, 20): points farther than 10 are outside.
    EXPECT_EQ(canvas.alpha(28, 28), 0.0);
    // Even this pixel's far corner (27, 27) is only 9.9 from the centre, so the pixel is fully
    // covered and not partly antialiased.
    EXPECT_NEAR(canvas.alpha(26, 26), 1.0, kTol); // distance 8.5 from (20, 20)
    EXPECT_NEAR(canvas.alpha(29, 15), 1.0, kTol); // below the arc, straight edge
    // Filling consumes the current path, so the next shape starts from an empty one.
    EXPECT_TRUE(CGContextIsPathEmpty(c));
}

TEST(CGContext, FillAndStrokeInOneDraw) {
    CGTestCanvas canvas(40, 40);
    CGContextRef c = canvas.ctx();
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextSetRGBStrokeColor(c, 1, 0, 0, 1);
    CGContextSetLineWidth(c, 4);
    CGContextAddRect(c, CGRectMake(10, 10, 20, 20));
    // One call does both because a separate fill would clear the path before it could be stroked.
    // The stroke is painted over the fill and straddles the edge: width 4 around x = 10 covers
    // 8..12.
    CGContextDrawPath(c, kCGPathFillStroke);
    EXPECT_NEAR(canvas.at(20, 20)[2], 1.0, kTol);
    EXPECT_NEAR(canvas.at(10, 20)[0], 1.0, kTol); // on the edge: stroke colour
    EXPECT_NEAR(canvas.alpha(8.5, 20), 1.0, kTol);
    EXPECT_EQ(canvas.alpha(6, 20), 0.0);
}

TEST(CGPath, ContainsPointOfAnEllipse) {
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathAddEllipseInRect(p, nullptr, CGRectMake(0, 0, 100, 50));
    EXPECT_TRUE(CGPathContainsPoint(p, nullptr, {50, 25}, false));
    EXPECT_TRUE(CGPathContainsPoint(p, nullptr, {98, 25}, false));
    // Inside the bounding box but outside the curve: (47 / 50)² + (22 / 25)² is about 1.66, above
    // 1.
    EXPECT_FALSE(CGPathContainsPoint(p, nullptr, {3, 3}, false));
    EXPECT_FALSE(CGPathContainsPoint(p, nullptr, {95, 48}, false));
    CGPathRelease(p);
}

TEST(CGWindowLevel, KeysAreOrdered) {
    // Only the order of the levels is checked, not their numbers.
    EXPECT_LT(CGWindowLevelForKey(kCGNormalWindowLevelKey),
              CGWindowLevelForKey(kCGFloatingWindowLevelKey));
    EXPECT_LT(CGWindowLevelForKey(kCGFloatingWindowLevelKey),
              CGWindowLevelForKey(kCGStatusWindowLevelKey));
}

} // namespace

namespace {

TEST(CGContext, CoordinatesThatAreNotFiniteAreLeftOutAndDrawingGoesOn) {
    CGTestCanvas canvas(20, 20);
    CGContextRef c = canvas.ctx();
    const double nan = std::nan("");
    // A translation by NaN has to leave the transform usable; if it entered the matrix, the later
    // valid fill could not land at its place.
    CGContextTranslateCTM(c, nan, 0);
    CGContextMoveToPoint(c, nan, 1);
    CGContextAddLineToPoint(c, 1, INFINITY);
    CGContextAddRect(c, CGRectMake(0, 0, nan, 5));
    CGContextFillPath(c);
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(nan, 0, 5, 5)); // clips everything away
    CGContextFillRect(c, CGRectMake(0, 0, 20, 20));
    // Lifts the empty clip, which would otherwise swallow the valid fill that follows.
    CGContextRestoreGState(c);
    EXPECT_EQ(canvas.alpha(10, 10), 0.0);
    CGContextFillRect(c, CGRectMake(5, 5, 10, 10));
    EXPECT_NEAR(canvas.alpha(10, 10), 1.0, kTol) << "the context still draws";
    CGMutablePathRef p = CGPathCreateMutable();
    CGPathAddRect(p, nullptr, CGRectMake(0, 0, 10, 10));
    // A NaN coordinate counts as outside, while the same path still accepts an ordinary point.
    EXPECT_FALSE(CGPathContainsPoint(p, nullptr, {nan, 5}, false));
    EXPECT_TRUE(CGPathContainsPoint(p, nullptr, {5, 5}, false));
    CGPathRelease(p);
}

} // namespace
