/*
 * Exercises windows and view trees: when they paint, at what scale, who is key, and who owns what.
 * Painting is put off until the server's idle pass, which also drains the autorelease pool, so
 * tests look at the state before and after runIdlePass. Colours are checked by reading single
 * pixels back from cairo images. Where a server is used it is declared ahead of its windows, which
 * hold its address and so must be destroyed first.
 */
#include "RecordingView.h"

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Un-premultiplied alpha and red at pixel (x, y) of an image, y down.
struct Px {
    // Each channel runs from 0 to 1, with the colours already divided by alpha.
    double r, g, b, a;
};
// Reads one 32-bit pixel with alpha in the top byte, then red, green and blue. The image must have
// four bytes to a pixel and (x, y) must lie inside it, as nothing here checks the range.
Px pixel(cairo_surface_t* image, int x, int y) {
    // Cairo may still hold drawing back; without the flush the bytes read below could be stale.
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    std::uint32_t v;
    // Rows are found by the stride, since cairo may pad them beyond width * 4. Copying the bytes
    // avoids reading them through a pointer of another type.
    std::memcpy(&v, data + y * cairo_image_surface_get_stride(image) + x * 4, 4);
    const double a = ((v >> 24) & 0xFF) / 255.0;
    // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
    // division by zero.
    if (a == 0)
        return {0, 0, 0, 0};
    // Cairo stores colours multiplied by alpha: a word of 0x80800000 has red 128 and alpha 128,
    // which comes out as red 1 at alpha of about 0.5.
    return {((v >> 16) & 0xFF) / 255.0 / a, ((v >> 8) & 0xFF) / 255.0 / a, (v & 0xFF) / 255.0 / a,
            a};
}

TEST(Window, RedrawsAreCoalescedIntoOnePaint) {
    NSOffscreenWindowServer server;
    NSWindow window(CGRectMake(0, 0, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    auto* v = static_cast<RecordingView*>(window.contentView()->addSubview(
        std::make_unique<RecordingView>(CGRectMake(10, 10, 20, 20), false)));
    window.orderFront(nullptr);
    // Taken after the window is ordered front, so paints made by showing it do not count.
    const unsigned before = window.paintCount();
    const int view_before = v->paints;
    for (int i = 0; i < 25; ++i)
        v->setNeedsDisplay(true);
    EXPECT_EQ(window.paintCount(), before) << "nothing paints before the idle pass";
    server.runIdlePass();
    EXPECT_EQ(window.paintCount(), before + 1);
    EXPECT_EQ(v->paints, view_before + 1);
    // A second pass with nothing marked shows that the first one cleared the request.
    server.runIdlePass();
    EXPECT_EQ(window.paintCount(), before + 1) << "no pending redraw, no paint";
}

TEST(Window, OneScaleFactorForTheWholeWindow) {
    // The scale 1.5 is the telling one: the square's edges at 10 and 30 points fall on whole
    // pixels, 15 and 45, so they can still be crisp.
    for (double scale : {1.0, 1.5, 2.0}) {
        NSOffscreenWindowServer server;
        server.setScaleFactor(scale);
        NSWindow window(CGRectMake(0, 0, 100, 60), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                        false, &server);
        window.contentView()->addSubview(std::make_unique<RecordingView>(
            CGRectMake(10, 10, 20, 20), false, NSColor::redColor()));
        window.orderFront(nullptr);
        cairo_surface_t* image = NSWindowImage(window);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(cairo_image_surface_get_width(image), static_cast<int>(100 * scale));
        EXPECT_EQ(cairo_image_surface_get_height(image), static_cast<int>(60 * scale));
        // The red square covers points 10..30 up from the bottom: pixels
        // 10 s .. 30 s across, and (60 - 30) s .. (60 - 10) s down.
        const int inside_x = static_cast<int>(20 * scale);
        // 40 points down is 20 points up in a window 60 high, the middle of the square.
        const int inside_y = static_cast<int>(40 * scale);
        EXPECT_NEAR(pixel(image, inside_x, inside_y).r, 1.0, 0.01) << scale;
        // The first pixel column of the square must be fully red, and the column just left of it
        // must not be; together they pin the edge to one pixel.
        EXPECT_NEAR(pixel(image, static_cast<int>(10 * scale), inside_y).r, 1.0, 0.01)
            << "crisp left edge at " << scale;
        EXPECT_LT(pixel(image, static_cast<int>(10 * scale) - 1, inside_y).r, 0.95);
        // This row is 50 points up, above the square. An image drawn upside down would be red
        // here.
        EXPECT_LT(pixel(image, inside_x, static_cast<int>(10 * scale)).r, 0.95)
            << "top part of the window stays background";
    }
}

// Counts the resignations and keeps the sender, so a test can tell which window gave up key and
// how often.
class Delegate : public NSWindowDelegate {
  public:
    void windowDidResignKey(const NSNotification& n) override {
        ++resigned;
        last = n.object;
    }
    int resigned = 0;
    NSObject* last = nullptr;
};

// Borderless windows refuse key by default; this override is what lets a pop-up have it.
class PopUp : public NSWindow {
  public:
    using NSWindow::NSWindow;
    bool canBecomeKeyWindow() const override { return true; }
};

TEST(Window, ChildWindowsFollowTheirParentAndResignKey) {
    NSOffscreenWindowServer server;
    NSWindow parent(CGRectMake(100, 100, 300, 200), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    parent.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(parent.isKeyWindow());

    // Made without a server, unlike the parent, so that joining one can be seen when it is added
    // as a child.
    auto child = std::make_unique<PopUp>(CGRectMake(150, 120, 80, 30), NSWindowStyleMaskBorderless,
                                         NSBackingStoreBuffered, false);
    EXPECT_EQ(child->server(), nullptr);
    Delegate delegate;
    child->setDelegate(&delegate);
    parent.addChildWindow(child.get(), NSWindowAbove);
    EXPECT_EQ(child->server(), &server) << "a child joins its parent's server";
    EXPECT_EQ(child->parentWindow(), &parent);
    child->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(child->isKeyWindow());
    EXPECT_FALSE(parent.isKeyWindow());

    // The parent moves by (10, -10) and the child by the same amount: (150, 120) becomes (160,
    // 110), still in screen coordinates.
    parent.setFrameOrigin(CGPointMake(110, 90));
    EXPECT_DOUBLE_EQ(child->frame().origin.x, 160);
    EXPECT_DOUBLE_EQ(child->frame().origin.y, 110);

    // A press in the parent makes it key; the child resigns.
    server.postMouseDown(parent, CGPointMake(5, 5), 1.0);
    EXPECT_TRUE(parent.isKeyWindow());
    EXPECT_EQ(delegate.resigned, 1);
    EXPECT_EQ(delegate.last, child.get());

    parent.removeChildWindow(child.get());
    EXPECT_EQ(child->parentWindow(), nullptr);
    EXPECT_TRUE(parent.childWindows().empty());
}

TEST(Window, ADelegateMayHandItsWindowToTheAutoreleasePool) {
    NSOffscreenWindowServer server;
    NSWindow parent(CGRectMake(0, 0, 300, 200), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    // Owns the very window whose notification it handles. Deleting the window inside the callback
    // would destroy an object whose code is still running, so it is handed to the server's pool
    // instead.
    struct Canceller : NSWindowDelegate {
        std::unique_ptr<NSWindow> window;
        NSWindowServer* server = nullptr;
        void windowDidResignKey(const NSNotification&) override {
            // The link to the parent is cut first, while the pointer is still set; the move on the
            // next line empties it.
            window->parentWindow()->removeChildWindow(window.get());
            server->autorelease(std::move(window));
        }
    } canceller;
    canceller.server = &server;
    canceller.window = std::make_unique<PopUp>(
        CGRectMake(10, 10, 50, 20), NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false);
    // A plain pointer is needed because the owning one is emptied during the callback. It dangles
    // once the pool drains.
    NSWindow* popup = canceller.window.get();
    popup->setDelegate(&canceller);
    parent.addChildWindow(popup, NSWindowAbove);
    popup->makeKeyAndOrderFront(nullptr);
    // Sets off the whole chain: the pop-up resigns key, and its delegate unlinks it and gives it
    // to the pool before this call returns.
    parent.makeKeyWindow();
    EXPECT_EQ(canceller.window, nullptr);
    EXPECT_EQ(server.windows().size(), 2u) << "still alive until the pool drains";
    server.runIdlePass();
    EXPECT_EQ(server.windows().size(), 1u);
    EXPECT_TRUE(parent.childWindows().empty());
}

TEST(Window, BorderlessWindowsCannotBecomeKeyUnlessTheySaySo) {
    NSOffscreenWindowServer server;
    NSWindow plain(CGRectMake(0, 0, 10, 10), NSWindowStyleMaskBorderless, NSBackingStoreBuffered,
                   false, &server);
    plain.makeKeyAndOrderFront(nullptr);
    EXPECT_FALSE(plain.isKeyWindow());
    // Same style and size as the plain window, so the override is what makes the difference.
    PopUp popup(CGRectMake(0, 0, 10, 10), NSWindowStyleMaskBorderless, NSBackingStoreBuffered,
                false, &server);
    popup.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(popup.isKeyWindow());
}

TEST(Window, ClearBackgroundOfANonOpaqueWindowStaysTransparent) {
    NSOffscreenWindowServer server;
    NSWindow w(CGRectMake(0, 0, 40, 40), NSWindowStyleMaskBorderless, NSBackingStoreBuffered, false,
               &server);
    w.setBackgroundColor(NSColor::clearColor());
    w.setOpaque(false);
    w.orderFront(nullptr);
    // An exact comparison is fine, as a zero alpha byte makes pixel() return plain zeros.
    EXPECT_EQ(pixel(NSWindowImage(w), 20, 20).a, 0.0);
    NSWindow opaque(CGRectMake(0, 0, 40, 40), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                    false, &server);
    opaque.setBackgroundColor(NSColor::blueColor());
    opaque.orderFront(nullptr);
    EXPECT_NEAR(pixel(NSWindowImage(opaque), 20, 20).b, 1.0, 0.01);
    EXPECT_NEAR(pixel(NSWindowImage(opaque), 20, 20).a, 1.0, 0.01);
}

// The tree is drawn with no window or server at all, so the scale is an argument.
TEST(Snapshot, PNGOfAViewTreeAtAScale) {
    NSView root(CGRectMake(0, 0, 50, 30));
    root.addSubview(
        std::make_unique<RecordingView>(CGRectMake(0, 0, 25, 30), false, NSColor::greenColor()));
    const std::string path = ::testing::TempDir() + "/pelorin_snapshot_test.png";
    std::string error;
    ASSERT_TRUE(NSViewWritePNG(root, 2.0, path, &error)) << error;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns a surface in an error state and not null, so the status is what
    // must be checked.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 100);
    EXPECT_EQ(cairo_image_surface_get_height(png), 60);
    // At scale 2 pixel (10, 30) is 5 points across, in the green half. Pixel (90, 30) is 45
    // across, where no view paints and no window background lies beneath, so it stays transparent.
    EXPECT_NEAR(pixel(png, 10, 30).g, 1.0, 0.01);
    EXPECT_EQ(pixel(png, 90, 30).a, 0.0);
    cairo_surface_destroy(png);
    std::remove(path.c_str());

    EXPECT_FALSE(NSViewWritePNG(root, 2.0, "/nonexistent-dir/x.png", &error));
    EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
    EXPECT_FALSE(NSViewWritePNG(root, -1.0, path, &error));
}

} // namespace

namespace {

// There are two ways to add a view: a unique_ptr hands over ownership, while a plain pointer moves
// a view that some tree already owns and returns whether that was done.
TEST(ViewTree, AddingAnOwnedViewAgainMovesItToTheTop) {
    NSView root(CGRectMake(0, 0, 100, 100));
    NSView* a = root.addSubview(std::make_unique<NSView>(CGRectMake(0, 0, 10, 10)));
    NSView* b = root.addSubview(std::make_unique<NSView>(CGRectMake(0, 0, 10, 10)));
    NSView* other = root.addSubview(std::make_unique<NSView>(CGRectMake(50, 50, 40, 40)));
    ASSERT_EQ(root.subviews().size(), 3u);
    EXPECT_TRUE(root.addSubview(a)); // back on top, as re-adding a subview does
    // The last subview is the topmost: a, b, other has become b, other, a.
    EXPECT_EQ(root.subviews().back(), a);
    EXPECT_EQ(root.subviews().front(), b);
    EXPECT_TRUE(other->addSubview(b)); // moves between superviews with its ownership
    EXPECT_EQ(b->superview(), other);
    EXPECT_EQ(root.subviews().size(), 2u);
    // b now sits inside other, so this would close a loop in the tree.
    EXPECT_FALSE(b->addSubview(other)) << "a view cannot hold its own ancestor";
    // Lives on the stack. A tree that took it would later delete it, so the call has to refuse.
    NSView loose(CGRectMake(0, 0, 5, 5));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(root.addSubview(&loose)) << "no tree owns it";
    ::testing::internal::GetCapturedStderr();
    std::unique_ptr<NSView> taken = b->removeFromSuperview();
    // The caller owns the view again, so b stays valid as long as taken does.
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(b->superview(), nullptr);
}

TEST(Window, TwoServersNeverShareKeyWindowsOrSettings) {
    NSOffscreenWindowServer one, two;
    one.setScaleFactor(2);
    one.setDoubleClickInterval(0.1);
    NSWindow a(CGRectMake(0, 0, 50, 50), NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
               &one);
    NSWindow b(CGRectMake(0, 0, 50, 50), NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
               &two);
    a.makeKeyAndOrderFront(nullptr);
    b.makeKeyAndOrderFront(nullptr);
    // Key status is held per server, so b becoming key on its own server takes nothing from a.
    EXPECT_TRUE(a.isKeyWindow());
    EXPECT_TRUE(b.isKeyWindow());
    // 50 points at scale 2 against 50 at the untouched scale of the other server.
    EXPECT_EQ(cairo_image_surface_get_width(NSWindowImage(a)), 100);
    EXPECT_EQ(cairo_image_surface_get_width(NSWindowImage(b)), 50);
    EXPECT_DOUBLE_EQ(two.doubleClickInterval(), 0.4);
}

TEST(Window, DestroyingAPressedViewMidGestureIsSafe) {
    NSOffscreenWindowServer server;
    NSWindow w(CGRectMake(0, 0, 100, 100), NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
               &server);
    // Both views have the same frame; the one added second lies on top and takes the press.
    auto* behind = static_cast<RecordingView*>(w.contentView()->addSubview(
        std::make_unique<RecordingView>(CGRectMake(0, 0, 50, 50), true)));
    auto* v = static_cast<RecordingView*>(w.contentView()->addSubview(
        std::make_unique<RecordingView>(CGRectMake(0, 0, 50, 50), true)));
    w.orderFront(nullptr);
    server.postMouseDown(w, CGPointMake(10, 10), 1.0);
    ASSERT_EQ(v->seen.size(), 1u);
    std::unique_ptr<NSView> gone = v->removeFromSuperview();
    // The pressed view is destroyed before its release arrives, so v must not be used from here
    // on.
    gone.reset();
    // The gesture's drags and release reach nobody, not the view now under them.
    server.postMouseDragged(w, CGPointMake(20, 20), 1.1);
    server.postMouseUp(w, CGPointMake(20, 20), 1.2);
    EXPECT_TRUE(behind->seen.empty());
    // The next press is the view behind's.
    server.postMouseDown(w, CGPointMake(20, 20), 2.0);
    EXPECT_EQ(behind->seen.size(), 1u);
}

} // namespace
