// Windows repaint only the areas of the views marked since the last paint,
// with every view overlapping them; the image then matches a full repaint.
#include "RecordingView.h"

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Window 200 x 100: a backdrop over all of it, a left view at (10, 10) of
// 50 x 50 and a right one at (120, 10) of 50 x 50.
class PartialPaint : public ::testing::TestWithParam<double> {
  protected:
    void SetUp() override {
        server.setScaleFactor(GetParam());
        window = std::make_unique<NSWindow>(CGRectMake(0, 0, 200, 100), NSWindowStyleMaskTitled,
                                            NSBackingStoreBuffered, false, &server);
        backdrop = static_cast<RecordingView*>(
            window->contentView()->addSubview(std::make_unique<RecordingView>(
                CGRectMake(0, 0, 200, 100), false, NSColor::colorWithDeviceRed(0.1, 0.2, 0.3, 1))));
        left = static_cast<RecordingView*>(backdrop->addSubview(std::make_unique<RecordingView>(
            CGRectMake(10, 10, 50, 50), false, NSColor::colorWithDeviceRed(0.9, 0.1, 0.1, 1))));
        right = static_cast<RecordingView*>(backdrop->addSubview(std::make_unique<RecordingView>(
            CGRectMake(120, 10, 50, 50), false, NSColor::colorWithDeviceRed(0.1, 0.9, 0.1, 1))));
        window->orderFront(nullptr);
        server.runIdlePass();
    }

    // The image after a partial paint equals the one a full paint gives.
    void expect_same_as_full_paint() {
        cairo_surface_t* img = NSWindowImage(*window);
        const int h = cairo_image_surface_get_height(img),
                  stride = cairo_image_surface_get_stride(img);
        std::vector<unsigned char> partial(cairo_image_surface_get_data(img),
                                           cairo_image_surface_get_data(img) + h * stride);
        window->display();
        img = NSWindowImage(*window);
        EXPECT_EQ(std::memcmp(partial.data(), cairo_image_surface_get_data(img), partial.size()),
                  0);
    }

    NSOffscreenWindowServer server;
    std::unique_ptr<NSWindow> window;
    RecordingView* backdrop = nullptr;
    RecordingView* left = nullptr;
    RecordingView* right = nullptr;
};

TEST_P(PartialPaint, AMarkedViewRepaintsWithWhatLiesUnderItOnly) {
    ASSERT_EQ(left->paints, 1);
    ASSERT_EQ(right->paints, 1);
    left->setNeedsDisplay(true);
    server.runIdlePass();
    EXPECT_EQ(left->paints, 2);
    EXPECT_EQ(backdrop->paints, 2) << "under the marked view";
    EXPECT_EQ(right->paints, 1) << "overlaps nothing marked";
    EXPECT_FALSE(left->needsDisplay());
    expect_same_as_full_paint();
}

TEST_P(PartialPaint, AMovedViewRepaintsWhereItWasAndWhereItIs) {
    left->setFrame(CGRectMake(65, 30, 50, 50));
    server.runIdlePass();
    EXPECT_EQ(right->paints, 1);
    expect_same_as_full_paint();
}

TEST_P(PartialPaint, HidingAndRemovingRepaintTheArea) {
    left->setHidden(true);
    server.runIdlePass();
    expect_same_as_full_paint();
    right->removeFromSuperview();
    server.runIdlePass();
    expect_same_as_full_paint();
}

TEST_P(PartialPaint, WholeWindowChangesRepaintEverything) {
    window->setBackgroundColor(NSColor::whiteColor());
    server.runIdlePass();
    EXPECT_EQ(right->paints, 2);
    EXPECT_EQ(left->paints, 2);
    // Many marked areas fall back to one full paint too.
    for (int i = 0; i < 100; ++i)
        backdrop->setNeedsDisplayInRect(CGRectMake(i * 2, 70, 1, 1));
    server.runIdlePass();
    EXPECT_EQ(right->paints, 3);
    expect_same_as_full_paint();
}

INSTANTIATE_TEST_SUITE_P(Scales, PartialPaint, ::testing::Values(1.0, 2.0, 1.5));

} // namespace
