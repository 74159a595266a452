// A window repaints only the rects its views marked, and only the views that
// meet them, with the pixels a full paint gives.
#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"

#include "tests/platform/AppKit/RecordingView.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// A view that fills its bounds with a translucent colour and an
// anti-aliased disc, so that edges and blending show in the pixels.
class DiscView : public RecordingView {
  public:
    DiscView(CGRect frame, NSColor fill) : RecordingView(frame, false, fill) {}
    void drawRect(CGRect r) override {
        RecordingView::drawRect(r);
        CGContextRef c = NSGraphicsContext::currentContext()->graphicsPort();
        CGContextSetRGBFillColor(c, 0.1, 0.2, 0.9, 0.6);
        const CGRect b = bounds();
        CGContextFillEllipseInRect(c, CGRectInset(b, b.size.width / 5, b.size.height / 5));
    }
};

struct Scene {
    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    RecordingView* back = nullptr;
    DiscView* left = nullptr;
    DiscView* right = nullptr;
    DiscView* inner = nullptr;

    explicit Scene(double scale) {
        server.setScaleFactor(scale);
        window = std::make_unique<NSWindow>(CGRectMake(0, 0, 200, 120), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        window->setBackgroundColor(NSColor::colorWithDeviceRed(0.3, 0.3, 0.3, 1));
        back = static_cast<RecordingView*>(window->contentView()->addSubview(
            std::make_unique<RecordingView>(CGRectMake(5, 5, 190, 110), false,
                                            NSColor::colorWithDeviceRed(0.9, 0.8, 0.1, 0.5))));
        // Frames off the pixel grid at scale 1.5, on purpose.
        left = static_cast<DiscView*>(back->addSubview(std::make_unique<DiscView>(
            CGRectMake(10.3, 10.7, 50.2, 40.1), NSColor::colorWithDeviceRed(0.8, 0.1, 0.1, 0.7))));
        right = static_cast<DiscView*>(back->addSubview(std::make_unique<DiscView>(
            CGRectMake(120.5, 50.25, 60, 45), NSColor::colorWithDeviceRed(0.1, 0.7, 0.2, 0.7))));
        inner = static_cast<DiscView*>(right->addSubview(std::make_unique<DiscView>(
            CGRectMake(5, 5, 20, 20), NSColor::colorWithDeviceRed(0.9, 0.9, 0.9, 0.5))));
        window->orderFront(nullptr);
        server.runIdlePass();
    }
};

bool same_pixels(cairo_surface_t* a, cairo_surface_t* b) {
    cairo_surface_flush(a);
    cairo_surface_flush(b);
    const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
    if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b))
        return false;
    for (int y = 0; y < h; ++y)
        if (std::memcmp(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a),
                        cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b),
                        static_cast<std::size_t>(w) * 4) != 0)
            return false;
    return true;
}

TEST(PartialRepaint, OnlyTheViewsMeetingTheMarkedRectsDraw) {
    Scene s(1.0);
    const int back0 = s.back->paints, left0 = s.left->paints, right0 = s.right->paints,
              inner0 = s.inner->paints;
    s.left->setNeedsDisplay(true);
    s.server.runIdlePass();
    EXPECT_EQ(s.left->paints, left0 + 1);
    EXPECT_EQ(s.back->paints, back0 + 1); // behind the marked view
    EXPECT_EQ(s.right->paints, right0);   // elsewhere
    EXPECT_EQ(s.inner->paints, inner0);
    // Two marks far apart: each view drawn once, the one between not at all.
    s.inner->setNeedsDisplay(true);
    s.left->setNeedsDisplay(true);
    s.left->setNeedsDisplay(true);
    s.server.runIdlePass();
    EXPECT_EQ(s.left->paints, left0 + 2);
    EXPECT_EQ(s.inner->paints, inner0 + 1);
    EXPECT_EQ(s.right->paints, right0 + 1); // the inner view's superview
    EXPECT_EQ(s.back->paints, back0 + 2);   // once, though it meets both rects
    EXPECT_FALSE(s.left->needsDisplay());
    EXPECT_FALSE(s.inner->needsDisplay());
}

TEST(PartialRepaint, GivesThePixelsOfAFullPaintAtEveryScale) {
    for (double scale : {1.0, 1.5, 2.0}) {
        Scene s(scale);
        // Change what the marked views show, then repaint only them.
        s.left->setFrame(CGRectMake(30.6, 20.2, 50.2, 40.1)); // moved: old place too
        s.inner->setHidden(true);
        s.server.runIdlePass();
        Scene full(scale);
        full.left->setFrame(CGRectMake(30.6, 20.2, 50.2, 40.1));
        full.inner->setHidden(true);
        full.window->viewNeedsDisplay(); // everything
        full.server.runIdlePass();
        EXPECT_TRUE(same_pixels(NSWindowImage(*s.window), NSWindowImage(*full.window))) << scale;
    }
}

TEST(PartialRepaint, AMarkOfTheWholeWindowOrManyRectsDrawsEverything) {
    Scene s(1.0);
    const int right0 = s.right->paints;
    s.window->viewNeedsDisplay();
    s.left->setNeedsDisplay(true);
    s.server.runIdlePass();
    EXPECT_EQ(s.right->paints, right0 + 1);
    // Many separate small marks end in one paint of everything.
    for (int i = 0; i < 40; ++i)
        s.window->viewNeedsDisplayInRect(CGRectMake(2 + 4.5 * i, 2, 1, 1));
    s.server.runIdlePass();
    EXPECT_EQ(s.right->paints, right0 + 2);
}

} // namespace
