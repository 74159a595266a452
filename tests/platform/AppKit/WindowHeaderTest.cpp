// NSWindow.h is usable without cairo: this file includes it (and the
// off-screen server's header is left out on purpose, as it brings the
// backends' interface) before anything else.
#include "platform/AppKit/NSWindow.h"

#ifdef CAIRO_H
#error "NSWindow.h exposes cairo"
#endif

#include "platform/AppKit/NSOffscreenWindowServer.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowHeader, TheImageSizeIsKnownWithoutItsPixels) {
    NSOffscreenWindowServer server;
    NSWindow w(CGRectMake(0, 0, 120, 80), NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
               &server);
    EXPECT_EQ(w.imageWidth(), 0);
    EXPECT_EQ(w.imageHeight(), 0);
    const struct {
        double scale;
        int width, height;
    } rows[] = {{1, 120, 80}, {2, 240, 160}, {1.5, 180, 120}};
    for (const auto& r : rows) {
        server.setScaleFactor(r.scale);
        w.display();
        EXPECT_EQ(w.imageWidth(), r.width) << r.scale;
        EXPECT_EQ(w.imageHeight(), r.height) << r.scale;
    }
}

} // namespace
