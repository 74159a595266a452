// Shadows drawn again reuse their blurred masks; a silhouette that changes
// in any way (place, shape, blur) must cast its own shadow.
#include "platform/CoreGraphics/CGShadowCache.h"
#include "CGTestCanvas.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A black 10 × 10 square at (x, y) with a shadow straight down by 12 and the
// blur given, in a 60 × 60 canvas.
void square_with_shadow(CGTestCanvas& canvas, double x, double y, double blur) {
    CGContextRef c = canvas.ctx();
    CGColorRef black = CGColorCreateGenericRGB(0, 0, 0, 1);
    CGContextSaveGState(c);
    CGContextSetShadowWithColor(c, CGSizeMake(0, -12), blur, black);
    CGColorRelease(black);
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(x, y, 10, 10));
    CGContextRestoreGState(c);
}

bool same_pixels(const CGTestCanvas& a, const CGTestCanvas& b) {
    return std::memcmp(CGBitmapContextGetData(a.ctx()), CGBitmapContextGetData(b.ctx()),
                       CGBitmapContextGetBytesPerRow(a.ctx()) * std::size_t(a.height())) == 0;
}

TEST(CGShadowCache, TheSameSilhouetteIsBlurredOnce) {
    CGShadowCache::clear();
    CGTestCanvas a(60, 60), b(60, 60);
    square_with_shadow(a, 25, 30, 2);
    EXPECT_EQ(CGShadowCache::entries(), 1u);
    square_with_shadow(b, 25, 30, 2);
    EXPECT_EQ(CGShadowCache::entries(), 1u);
    EXPECT_TRUE(same_pixels(a, b));
    // The shadow under the square's middle (30, 23), none above it.
    EXPECT_NEAR(b.alpha(30, 23), 1.0, 2.0 / 255);
    EXPECT_EQ(b.alpha(30, 50), 0.0);
}

TEST(CGShadowCache, AMovedOrResizedSilhouetteCastsItsOwnShadow) {
    CGShadowCache::clear();
    CGTestCanvas first(60, 60), moved(60, 60), blurrier(60, 60);
    square_with_shadow(first, 10, 30, 2);
    // The same square 30 points to the right, in a mask of the same size.
    square_with_shadow(moved, 40, 30, 2);
    EXPECT_EQ(CGShadowCache::entries(), 2u);
    EXPECT_NEAR(first.alpha(15, 23), 1.0, 2.0 / 255);
    EXPECT_EQ(moved.alpha(15, 23), 0.0) << "no shadow left where the first one fell";
    EXPECT_NEAR(moved.alpha(45, 23), 1.0, 2.0 / 255);
    // More blur: the same silhouette, another mask. Three boxes of half-width
    // 4 (blur 8) reach 12 pixels past the square's edge at 20; of half-width
    // 1 (blur 2), 3: at x = 24.5 only the blurrier one has a shadow.
    square_with_shadow(blurrier, 10, 30, 8);
    EXPECT_EQ(CGShadowCache::entries(), 3u);
    EXPECT_EQ(first.alpha(24, 23), 0.0);
    EXPECT_GT(blurrier.alpha(24, 23), 0.0);
}

TEST(CGShadowCache, StaysWithinItsBounds) {
    CGShadowCache::clear();
    CGTestCanvas canvas(60, 60);
    for (std::size_t i = 0; i < CGShadowCache::kMaxEntries + 20; ++i)
        square_with_shadow(canvas, 5 + 0.1 * static_cast<double>(i), 30, 1);
    EXPECT_LE(CGShadowCache::entries(), CGShadowCache::kMaxEntries);
    EXPECT_LE(CGShadowCache::bytes(), CGShadowCache::kMaxBytes);
    CGShadowCache::clear();
    EXPECT_EQ(CGShadowCache::entries(), 0u);
    EXPECT_EQ(CGShadowCache::bytes(), 0u);
}

} // namespace
