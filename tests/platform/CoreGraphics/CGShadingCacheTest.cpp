// Shadings drawn again reuse their rendered pixels; anything that changes
// what they would paint (colour, size, place, scale, clip, alpha) must show.
#include "platform/CoreGraphics/CGShadingCache.h"
#include "CGTestCanvas.h"
#include "platform/CoreGraphics/CGContextCairo.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double kTol = 2.0 / 255.0;

// A ramp from black to the colour in info (R, G, B), opaque; the colour is
// read at every evaluation, so changing it changes the function's output.
void ramp_to_info(void* info, const CGFloat* in, CGFloat* out) {
    const double* rgb = static_cast<const double*>(info);
    out[0] = rgb[0] * in[0];
    out[1] = rgb[1] * in[0];
    out[2] = rgb[2] * in[0];
    out[3] = 1;
}

CGFunctionRef ramp_function(double* rgb) {
    const CGFloat domain[2] = {0, 1};
    const CGFloat range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    const CGFunctionCallbacks cb{0, ramp_to_info, nullptr};
    return CGFunctionCreate(rgb, 1, domain, 4, range, &cb);
}

// A horizontal ramp from x0 to x1 over the whole canvas.
void draw_ramp(CGContextRef c, CGColorSpaceRef space, CGFunctionRef f, double x0, double x1) {
    CGShadingRef s = CGShadingCreateAxial(space, {x0, 0}, {x1, 0}, f, true, true);
    CGContextDrawShading(c, s);
    CGShadingRelease(s);
}

TEST(CGShadingCache, ASecondDrawReusesThePixels) {
    CGShadingCache::clear();
    double red[3] = {1, 0, 0};
    CGFunctionRef f = ramp_function(red);
    CGTestCanvas a(100, 10), b(100, 10);
    draw_ramp(a.ctx(), a.space(), f, 0, 100);
    const std::size_t after_first = CGShadingCache::entries();
    EXPECT_EQ(after_first, 1u);
    draw_ramp(b.ctx(), b.space(), f, 0, 100);
    EXPECT_EQ(CGShadingCache::entries(), after_first) << "the same shading is one entry";
    // The pixel centred at x = 25.5 has t = 0.255 (pad extension beyond).
    for (CGTestCanvas* canvas : {&a, &b}) {
        EXPECT_NEAR(canvas->at(25, 5)[0], 0.255, kTol);
        EXPECT_NEAR(canvas->at(75, 5)[0], 0.755, kTol);
        EXPECT_EQ(canvas->at(75, 5)[1], 0.0);
    }
    const auto* pa = static_cast<const unsigned char*>(CGBitmapContextGetData(a.ctx()));
    const auto* pb = static_cast<const unsigned char*>(CGBitmapContextGetData(b.ctx()));
    EXPECT_EQ(std::memcmp(pa, pb, CGBitmapContextGetBytesPerRow(a.ctx()) * 10), 0);
    CGFunctionRelease(f);
}

TEST(CGShadingCache, ANewColourFromTheSameFunctionShows) {
    CGShadingCache::clear();
    double rgb[3] = {1, 0, 0};
    CGFunctionRef f = ramp_function(rgb);
    CGTestCanvas a(100, 10);
    draw_ramp(a.ctx(), a.space(), f, 0, 100);
    EXPECT_NEAR(a.at(75, 5)[0], 0.755, kTol);
    // The same function object and geometry, another colour behind its info.
    rgb[0] = 0;
    rgb[1] = 1;
    CGTestCanvas b(100, 10);
    draw_ramp(b.ctx(), b.space(), f, 0, 100);
    EXPECT_EQ(b.at(75, 5)[0], 0.0);
    EXPECT_NEAR(b.at(75, 5)[1], 0.755, kTol);
    CGFunctionRelease(f);
}

TEST(CGShadingCache, SizePlaceAlphaAndClipFollow) {
    CGShadingCache::clear();
    double red[3] = {1, 0, 0};
    CGFunctionRef f = ramp_function(red);
    {
        CGTestCanvas warm(100, 10); // caches the ramp over 0..100
        draw_ramp(warm.ctx(), warm.space(), f, 0, 100);
    }
    // A shorter axis: at x = 25.5, t = 25.5 / 50.
    CGTestCanvas size(100, 10);
    draw_ramp(size.ctx(), size.space(), f, 0, 50);
    EXPECT_NEAR(size.at(25, 5)[0], 0.51, kTol);
    EXPECT_NEAR(size.at(75, 5)[0], 1.0, kTol);
    // The same user geometry moved by the CTM: at x = 25.5, t = 5.5 / 100.
    CGTestCanvas place(100, 10);
    CGContextTranslateCTM(place.ctx(), 20, 0);
    draw_ramp(place.ctx(), place.space(), f, 0, 100);
    EXPECT_NEAR(place.at(25, 5)[0], 0.055, kTol);
    // Global alpha.
    CGTestCanvas alpha(100, 10);
    CGContextSetAlpha(alpha.ctx(), 0.5);
    draw_ramp(alpha.ctx(), alpha.space(), f, 0, 100);
    EXPECT_NEAR(alpha.alpha(75, 5), 0.5, kTol);
    EXPECT_NEAR(alpha.at(75, 5)[0], 0.755, 2 * kTol);
    // A clip of a new shape with the same bounding box: the rect first, then
    // the ellipse inscribed in it; the corner is painted only the first time.
    CGTestCanvas rect(100, 10), ellipse(100, 10);
    CGContextClipToRect(rect.ctx(), CGRectMake(0, 0, 100, 10));
    draw_ramp(rect.ctx(), rect.space(), f, 0, 100);
    CGContextBeginPath(ellipse.ctx());
    CGContextAddEllipseInRect(ellipse.ctx(), CGRectMake(0, 0, 100, 10));
    CGContextClip(ellipse.ctx());
    draw_ramp(ellipse.ctx(), ellipse.space(), f, 0, 100);
    EXPECT_NEAR(rect.alpha(99, 9), 1.0, kTol);
    EXPECT_EQ(ellipse.alpha(99, 9), 0.0);
    EXPECT_NEAR(ellipse.at(75, 5)[0], 0.755, kTol);
    CGFunctionRelease(f);
}

// A context at a scale, onto an image of w x h pixels.
struct ScaledCanvas {
    ScaledCanvas(int w, int h, double scale) {
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(image);
        ctx = CGContextCreateWithCairo(cr, scale, h);
        space = CGColorSpaceCreateDeviceRGB();
    }
    ~ScaledCanvas() {
        CGColorSpaceRelease(space);
        CGContextRelease(ctx);
        cairo_destroy(cr);
        cairo_surface_destroy(image);
    }
    // Red of the pixel at column x (un-premultiplied), any row.
    double red(int x) {
        cairo_surface_flush(image);
        std::uint32_t px;
        std::memcpy(&px, cairo_image_surface_get_data(image) + 4 * x, 4);
        const double a = (px >> 24) / 255.0;
        return a == 0 ? 0 : ((px >> 16) & 0xFF) / 255.0 / a;
    }
    cairo_surface_t* image;
    cairo_t* cr;
    CGContextRef ctx;
    CGColorSpaceRef space;
};

TEST(CGShadingCache, AnotherScaleIsRenderedAtItsOwnPixels) {
    CGShadingCache::clear();
    double red[3] = {1, 0, 0};
    CGFunctionRef f = ramp_function(red);
    ScaledCanvas one(200, 10, 1), two(200, 10, 2);
    draw_ramp(one.ctx, one.space, f, 0, 100);
    draw_ramp(two.ctx, two.space, f, 0, 100);
    // Pixel 50 (centre 50.5): t = 0.505 at scale 1, 50.5 / 200 at scale 2.
    EXPECT_NEAR(one.red(50), 0.505, kTol);
    EXPECT_NEAR(two.red(50), 0.2525, kTol);
    EXPECT_NEAR(one.red(150), 1.0, kTol); // past the end, extended
    EXPECT_NEAR(two.red(150), 0.7525, kTol);
    EXPECT_EQ(CGShadingCache::entries(), 2u);
    // At 1.5 the shading is drawn directly, and right: t = 50.5 / 150.
    ScaledCanvas half(200, 10, 1.5);
    draw_ramp(half.ctx, half.space, f, 0, 100);
    EXPECT_NEAR(half.red(50), 50.5 / 150, kTol);
    EXPECT_EQ(CGShadingCache::entries(), 2u);
    CGFunctionRelease(f);
}

TEST(CGShadingCache, ATargetFarFromTheOriginStillGetsItsShading) {
    // Device space shifted 40000 pixels: beyond what the cache renders, so
    // the shading is drawn directly; it must be there all the same.
    CGShadingCache::clear();
    double red[3] = {1, 0, 0};
    CGFunctionRef f = ramp_function(red);
    ScaledCanvas far(200, 10, 1);
    cairo_surface_set_device_offset(far.image, 40000, 0);
    CGContextTranslateCTM(far.ctx, -40000, 0);
    draw_ramp(far.ctx, far.space, f, 0, 100);
    EXPECT_NEAR(far.red(50), 0.505, kTol);
    EXPECT_EQ(CGShadingCache::entries(), 0u);
    CGFunctionRelease(f);
}

TEST(CGShadingCache, StaysWithinItsBounds) {
    CGShadingCache::clear();
    double rgb[3] = {1, 1, 1};
    CGFunctionRef f = ramp_function(rgb);
    CGTestCanvas canvas(64, 64);
    for (std::size_t i = 0; i < CGShadingCache::kMaxEntries + 40; ++i)
        draw_ramp(canvas.ctx(), canvas.space(), f, 0, 10 + static_cast<double>(i));
    EXPECT_LE(CGShadingCache::entries(), CGShadingCache::kMaxEntries);
    EXPECT_LE(CGShadingCache::bytes(), CGShadingCache::kMaxBytes);
    // The newest is kept and right: axis 0 .. 10 + max + 39.
    const double len = 10.0 + static_cast<double>(CGShadingCache::kMaxEntries + 39);
    EXPECT_NEAR(canvas.at(32, 5)[0], 32.5 / len, kTol);
    CGShadingCache::clear();
    EXPECT_EQ(CGShadingCache::entries(), 0u);
    EXPECT_EQ(CGShadingCache::bytes(), 0u);
    CGFunctionRelease(f);
}

} // namespace
