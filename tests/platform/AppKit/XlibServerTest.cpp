// The Xlib window server under a private Xvfb, driven by xdotool.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "RecordingView.h"
#include "XvfbWindowServerTest.h"

#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowImage.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Checks that real X input, painting and window handling come out right in the window server's own
// terms. The fixture shows a titled window holding a view that records the events it receives, and
// waits for the keyboard focus before a test body starts. Input tests then turn a view point into
// a root pixel, send it from a separate client process and pump the server until the recorded
// events satisfy a condition. Tests of geometry, visuals and mapping ask the X server itself
// through the connection the window server uses. Windows have to go before the server they were
// made with.
class XlibServer : public XvfbWindowServerTest {
  protected:
    void SetUp() override {
        XvfbWindowServerTest::SetUp();
        // Without a connection window_ and view_ stay null, which TearDown copes with because
        // resetting an empty unique_ptr does nothing.
        if (!connected())
            return;
        // Screen 640 x 480. Window frame (100, 100, 200, 150): on the X root at
        // x 100, y 480 - 250 = 230. The view sits at (20, 30) in the window.
        window_ =
            std::make_unique<NSWindow>(CGRectMake(100, 100, 200, 150), NSWindowStyleMaskTitled,
                                       NSBackingStoreBuffered, false, server_.get());
        window_->setBackgroundColor(NSColor::colorWithDeviceRed(0.2, 0.3, 0.4, 1));
        view_ = static_cast<RecordingView*>(
            window_->contentView()->addSubview(std::make_unique<RecordingView>(
                CGRectMake(20, 30, 100, 80), true, NSColor::colorWithDeviceRed(0.9, 0.5, 0.1, 1))));
        window_->makeKeyAndOrderFront(nullptr);
        // Key events go to the first responder, so the recording view has to be it for the typing
        // test to see anything.
        window_->makeFirstResponder(view_);
        // Both conditions matter: isKeyWindow() is the toolkit's own state, while the X server
        // sends typed keys to the window that holds its input focus. A failed assertion here keeps
        // the test body from running.
        ASSERT_TRUE(pump([&] { return window_->isKeyWindow() && focus_is_ours(); }))
            << "the window never got the keyboard focus";
    }

    // The window was built with a plain pointer to the server, so it is destroyed while the server
    // still exists.
    void TearDown() override {
        window_.reset();
        server_.reset();
    }

    // Processes X input until done() holds or 10 s have passed.
    bool pump(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // The condition is tested after the wait, so X input is processed at least once even
            // when done() would already hold. One round may handle several events.
            server_->waitAndProcess(0.02);
            if (done())
                return true;
        }
        return false;
    }

    // Asks the X server rather than the toolkit. When no window has the focus the answer is a
    // special value that equals no window id, so the result is false.
    bool focus_is_ours() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(static_cast<Display*>(server_->xDisplay()), &focus, &revert);
        return focus == static_cast<Window>(window_->nativeHandle());
    }

    // Root pixel of a point in the view's coordinates.
    std::string root_x(CGPoint local) const {
        // Window origin 100 plus view origin 20: local x 10 becomes root x 130.
        return std::to_string(static_cast<int>(100 + 20 + local.x));
    }
    // X counts y downwards, so the height above the window's bottom edge is subtracted from that
    // edge's root row, 230 + 150 = 380. Local y 20 gives 380 - 50 = 330.
    std::string root_y(CGPoint local) const {
        return std::to_string(static_cast<int>(230 + 150 - (30 + local.y)));
    }

    std::unique_ptr<NSWindow> window_;
    // Owned by the window's view tree, so it dangles once window_ is reset.
    RecordingView* view_ = nullptr;
};


int count_type(const std::vector<RecordingView::Seen>& seen, NSEventType type) {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& s : seen)
        n += s.type == type;
    return n;
}

TEST_F(XlibServer, AClickArrivesInViewCoordinatesWithYUp) {
    // Root pixel (130, 330). The view is 80 high, so a y that was not flipped would come out near
    // 60 and miss the expected 20.
    const CGPoint p{10, 20};
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", root_x(p), root_y(p), "click", "1"}),
              0);
    // X delivers events in order, so once the release has been recorded the press is there too.
    ASSERT_TRUE(pump([&] { return count_type(view_->seen, NSEventTypeLeftMouseUp) == 1; }));
    ASSERT_EQ(view_->seen.front().type, NSEventTypeLeftMouseDown);
    EXPECT_NEAR(view_->seen.front().local.x, p.x, 0.5);
    // A pixel row spans a full point at scale 1, so y may be off by one, depending on which edge
    // of the row is reported.
    EXPECT_NEAR(view_->seen.front().local.y, p.y, 1.0);
    EXPECT_EQ(view_->seen.front().clicks, 1);
}

TEST_F(XlibServer, ADragReachesThePressedViewOutsideIt) {
    // The view is 100 wide, so x 150 is 50 points past its right edge yet still within the window:
    // root x 270, where the window ends at 300.
    const CGPoint from{50, 40}, to{150, 60}; // to lies right of the view
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", root_x(from), root_y(from), "mousedown",
                          "1", "mousemove", "--sync", root_x(to), root_y(to), "mouseup", "1"}),
              0);
    ASSERT_TRUE(pump([&] { return count_type(view_->seen, NSEventTypeLeftMouseUp) == 1; }));
    // How many motion events a pointer jump yields is not fixed, so one is enough.
    ASSERT_GE(count_type(view_->seen, NSEventTypeLeftMouseDragged), 1);
    const auto& down = view_->seen.front();
    EXPECT_EQ(down.type, NSEventTypeLeftMouseDown);
    EXPECT_NEAR(down.local.x, from.x, 0.5);
    // The release must be the last event recorded and carry coordinates beyond the view's bounds,
    // not clamped to them.
    const auto& up = view_->seen.back();
    EXPECT_EQ(up.type, NSEventTypeLeftMouseUp);
    EXPECT_NEAR(up.local.x, to.x, 0.5);
    EXPECT_NEAR(up.local.y, to.y, 1.0);
}

TEST_F(XlibServer, ADoubleClickCountsTwo) {
    const CGPoint p{30, 30};
    // The two clicks come 60 ms apart on the same pixel, close enough to belong together.
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", root_x(p), root_y(p), "click",
                          "--repeat", "2", "--delay", "60", "1"}),
              0);
    ASSERT_TRUE(pump([&] { return count_type(view_->seen, NSEventTypeLeftMouseUp) == 2; }));
    // Just the presses are compared: the first counts 1 and the second 2.
    std::vector<int> counts;
    for (const auto& s : view_->seen)
        if (s.type == NSEventTypeLeftMouseDown)
            counts.push_back(s.clicks);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 2);
}

TEST_F(XlibServer, TypedKeysArriveAsCharacters) {
    // A small letter, a digit and a capital: the last one comes out right only if the Shift state
    // is applied.
    ASSERT_EQ(xvfb_->run({"xdotool", "type", "--delay", "30", "a7Z"}), 0);
    // A round of pumping can bring more than one key, so the wait accepts three or more. A surplus
    // character then shows up in the string comparison instead of as a timeout.
    ASSERT_TRUE(pump([&] { return count_type(view_->seen, NSEventTypeKeyDown) >= 3; }));
    std::string typed;
    for (const auto& s : view_->seen)
        if (s.type == NSEventTypeKeyDown)
            typed += s.characters;
    EXPECT_EQ(typed, "a7Z");
}

TEST_F(XlibServer, AWheelTurnArrivesAsDeltaY) {
    const CGPoint p{60, 60};
    // X has no wheel event in its core protocol: a turn up is a click of button 4, a turn down one
    // of button 5.
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", root_x(p), root_y(p), "click", "4",
                          "click", "5"}),
              0);
    ASSERT_TRUE(pump([&] { return count_type(view_->seen, NSEventTypeScrollWheel) == 2; }));
    // Indexing from the front also demands that the pointer's move onto the view and the wheel's
    // button presses leave no other records ahead of these.
    EXPECT_EQ(view_->seen[0].dy, 1.0);
    EXPECT_EQ(view_->seen[1].dy, -1.0);
}

TEST_F(XlibServer, AScreenshotMatchesTheOffscreenRender) {
    window_->display();
    Display* d = static_cast<Display*>(server_->xDisplay());
    // Waits until the X server has handled the drawing requests sent so far, so that the image
    // shows the finished paint.
    XSync(d, False);
    const Window xid = static_cast<Window>(window_->nativeHandle());
    XImage* shot = XGetImage(d, xid, 0, 0, 200, 150, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    const NSColor background = window_->backgroundColor();
    // The content view is rendered without its window, so the window's background has to be passed
    // in to fill the area around the orange view.
    cairo_surface_t* render = NSViewRenderImage(*window_->contentView(), 1.0, &background);
    ASSERT_NE(render, nullptr);
    // Cairo requires a flush before the pixels of a surface are read directly.
    cairo_surface_flush(render);
    const unsigned char* data = cairo_image_surface_get_data(render);
    // Rows may be padded, so the step between them is taken from cairo and not computed as 200 *
    // 4.
    const int stride = cairo_image_surface_get_stride(render);
    int differing = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            std::uint32_t want;
            // Cairo stores a pixel as a 32-bit word in native byte order, so copying it whole lets
            // the shifts below work on any byte order.
            std::memcpy(&want, data + y * stride + x * 4, 4);
            const unsigned long got = XGetPixel(shot, x, y);
            // Blue, green and red. The top byte is left out because it carries no colour in the
            // window's image.
            for (int shift : {0, 8, 16}) {
                const int a = static_cast<int>((want >> shift) & 0xFF);
                const int b = static_cast<int>((got >> shift) & 0xFF);
                // A difference of one step is allowed for rounding. The break leaves the channel
                // loop, so a pixel counts once however many channels differ.
                if (std::abs(a - b) > 1) {
                    ++differing;
                    break;
                }
            }
        }
    EXPECT_EQ(differing, 0);
    // The view's orange is where the geometry puts it: y 150 - (30 + 40) = 80.
    const unsigned long inside = XGetPixel(shot, 70, 80);
    // Guards against two images that agree but are both wrong: the view's red is 0.9 * 255, about
    // 230, while the background's would be 0.2 * 255 = 51.
    EXPECT_NEAR(static_cast<int>((inside >> 16) & 0xFF), 230, 1);
    cairo_surface_destroy(render);
    XDestroyImage(shot);
}

TEST_F(XlibServer, InputAndRedrawsRunOnTheRunLoop) {
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    // From here the run loop serves the X connection, so the test never calls pump(), which would
    // process the input itself and prove nothing.
    server_->scheduleInRunLoop(loop, kCFRunLoopDefaultMode);
    // Unlike pump(), tests the condition first and may return without running the loop at all.
    auto run_until = [&](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
        return done();
    };
    const CGPoint p{70, 50};
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", root_x(p), root_y(p), "click", "1"}),
              0);
    EXPECT_TRUE(run_until([&] { return count_type(view_->seen, NSEventTypeLeftMouseUp) == 1; }));
    // Any number of redraw requests before the loop's idle pass paint once.
    run_until([&] { return !window_->viewsNeedDisplay(); });
    // Read after pending redraws have drained, since a leftover paint from showing the window
    // would otherwise count as one of ours.
    const unsigned before = window_->paintCount();
    for (int i = 0; i < 10; ++i)
        view_->setNeedsDisplay(true);
    EXPECT_TRUE(run_until([&] { return window_->paintCount() > before; }));
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, false); // more idle passes, nothing to paint
    // Ten requests must add exactly one paint; the extra 0.1 s above would have exposed a second.
    EXPECT_EQ(window_->paintCount(), before + 1);
    // Taken off the loop before TearDown destroys the server.
    server_->unscheduleFromRunLoop();
}

// Target of the pop-up button's action. It counts calls, so the test can wait for the choice and
// notice that it was sent once.
class Chooser : public NSObject {
  public:
    void chose(NSObject*) { ++calls; }
    int calls = 0;
};

TEST_F(XlibServer, APopUpMenuShowsItsItemsAndTakesAChoice) {
    // A button at (130, 10) in the window, 60 x 20, right of the view.
    auto* button = static_cast<NSPopUpButton*>(window_->contentView()->addSubview(
        std::make_unique<NSPopUpButton>(CGRectMake(130, 10, 60, 20))));
    for (const char* t : {"None", "Panner", "Tremolo", "Ping Pong", "Chopper"})
        button->addItemWithTitle(t);
    Chooser chooser;
    button->setTarget(&chooser);
    button->setAction(NSSel(&Chooser::chose));
    window_->displayIfNeeded();
    // Button centre on the root: x 100 + 160, y 230 + 150 - 20. The menu
    // centres item 0 there; item 3 lies three rows (18 px) lower.
    const int bx = 260, by = 360;
    // Started without waiting, because the menu runs its own loop inside the pump below and the
    // second click has to arrive meanwhile. The one-second sleep gives the menu time to open; the
    // target row is at y 360 + 54 = 414.
    const pid_t clicks =
        xvfb_->spawn({"xdotool", "mousemove", "--sync", std::to_string(bx), std::to_string(by),
                      "click", "1", "sleep", "1.0", "mousemove", std::to_string(bx),
                      std::to_string(by + 3 * 18), "sleep", "0.2", "click", "1"});
    ASSERT_GT(clicks, 0);
    const bool chosen = pump([&] { return chooser.calls == 1; });
    // Reaped before the assertion on the choice, so the client does not linger when that assertion
    // ends the test.
    EXPECT_EQ(XvfbServer::wait(clicks), 0);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(button->titleOfSelectedItem(), "Ping Pong");
}

TEST_F(XlibServer, AtScaleTwoPixelsDoubleAndEventsStayInPoints) {
    // The fixture's window was made at scale 1 and is dropped before the scale changes; view_ must
    // not be used after this.
    window_.reset();
    server_->setScaleFactor(2);
    // Frame (20, 20, 100, 80) in points: 200 x 160 pixels at root x 40,
    // y 480 - (20 + 80) * 2 = 280.
    NSWindow big(CGRectMake(20, 20, 100, 80), NSWindowStyleMaskTitled, NSBackingStoreBuffered,
                 false, server_.get());
    auto* v = static_cast<RecordingView*>(big.contentView()->addSubview(
        std::make_unique<RecordingView>(CGRectMake(10, 10, 50, 40), true)));
    big.makeKeyAndOrderFront(nullptr);
    Display* d = static_cast<Display*>(server_->xDisplay());
    XSync(d, False);
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // Only the size is checked from this answer. The position is covered by the click below, which
    // would miss the view if the window lay elsewhere.
    ASSERT_TRUE(XGetGeometry(d, static_cast<Window>(big.nativeHandle()), &root, &x, &y, &w, &h,
                             &border, &depth));
    EXPECT_EQ(w, 200u);
    EXPECT_EQ(h, 160u);
    // The window's backing image must be in pixels as well, or the content would be painted at
    // half resolution.
    ASSERT_NE(NSWindowImage(big), nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(NSWindowImage(big)), 200);
    // The view point (20, 10) is window point (30, 20): pixel (60, 160 - 40).
    ASSERT_EQ(xvfb_->run({"xdotool", "mousemove", "--sync", std::to_string(40 + 60),
                          std::to_string(280 + 120), "click", "1"}),
              0);
    ASSERT_TRUE(pump([&] { return count_type(v->seen, NSEventTypeLeftMouseUp) == 1; }));
    // Pixel 60 is 30 points, less the view's origin 10, which makes 20. Without the division by
    // the scale it would be 50.
    EXPECT_NEAR(v->seen.front().local.x, 20, 0.5);
    EXPECT_NEAR(v->seen.front().local.y, 10, 0.5);
}

TEST_F(XlibServer, AnEmbeddedWindowLivesInsideTheHostWindow) {
    Display* d = static_cast<Display*>(server_->xDisplay());
    // A bare Xlib window stands in for the host's; at 220 x 160 it is larger than the embedded
    // one.
    const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 300, 10, 220, 160, 0, 0, 0);
    XMapWindow(d, host);
    XSync(d, False);
    {
        NSWindow embedded(CGRectMake(0, 0, 200, 150), NSWindowStyleMaskBorderless,
                          NSBackingStoreBuffered, false, server_.get());
        // The parent is set before the window is first shown, as a host would do with an editor.
        embedded.setNativeParent(host);
        embedded.orderFront(nullptr);
        XSync(d, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(XQueryTree(d, static_cast<Window>(embedded.nativeHandle()), &root, &parent,
                               &children, &n));
        if (children)
            XFree(children);
        EXPECT_EQ(parent, host);
        // Borderless windows in AppKit refuse key status by default; an embedded one has to accept
        // it to receive typing.
        EXPECT_TRUE(embedded.canBecomeKeyWindow());
        // Its frame reports where it really is on the screen: x 300, y 480 - 10 - 150.
        ASSERT_TRUE(pump([&] { return embedded.frame().origin.x == 300; }));
        EXPECT_DOUBLE_EQ(embedded.frame().origin.y, 320);
    } // the editor's window goes before the host's, as a host's cleanup does
    XDestroyWindow(d, host);
}

TEST_F(XlibServer, AnEmbeddedWindowTakesAParentOfAnotherVisual) {
    // Toolkits may give the host window a visual other than the screen's
    // default (GTK does); the X server refuses a child of another visual
    // without a colormap of its own.
    Display* d = static_cast<Display*>(server_->xDisplay());
    const int screen = DefaultScreen(d);
    XVisualInfo wanted{};
    wanted.screen = screen;
    // Restricting the class leaves direct-colour candidates that differ from the default in visual
    // and possibly in depth.
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* visuals = XGetVisualInfo(d, VisualScreenMask | VisualClassMask, &wanted, &count);
    Visual* other = nullptr;
    int depth = 0;
    for (int i = 0; i < count && other == nullptr; ++i)
        if (visuals[i].visual != DefaultVisual(d, screen)) {
            other = visuals[i].visual;
            depth = visuals[i].depth;
        }
    if (visuals)
        XFree(visuals);
    // Nothing but the freed list has been allocated yet, so skipping here leaks no X resources.
    if (other == nullptr)
        GTEST_SKIP() << "the X server offers a single TrueColor visual";
    XSetWindowAttributes attrs{};
    attrs.colormap = XCreateColormap(d, DefaultRootWindow(d), other, AllocNone);
    // The border pixel, zero in attrs, must be given along with the colormap: the default border
    // is copied from the parent, which X refuses with BadMatch when the depths differ.
    const Window host = XCreateWindow(d, DefaultRootWindow(d), 300, 10, 220, 160, 0, depth,
                                      InputOutput, other, CWColormap | CWBorderPixel, &attrs);
    XMapWindow(d, host);
    XSync(d, False);
    {
        NSWindow embedded(CGRectMake(0, 0, 200, 150), NSWindowStyleMaskBorderless,
                          NSBackingStoreBuffered, false, server_.get());
        embedded.setBackgroundColor(NSColor::colorWithDeviceRed(0.2, 0.3, 0.4, 1));
        embedded.setNativeParent(host);
        embedded.orderFront(nullptr);
        XSync(d, False);
        XWindowAttributes attributes{};
        ASSERT_TRUE(
            XGetWindowAttributes(d, static_cast<Window>(embedded.nativeHandle()), &attributes));
        // The embedded window must have taken over the host's visual and depth, not the screen's
        // defaults.
        EXPECT_EQ(attributes.visual, other);
        EXPECT_EQ(attributes.depth, depth);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        ASSERT_TRUE(XQueryTree(d, static_cast<Window>(embedded.nativeHandle()), &root, &parent,
                               &children, &n));
        if (children)
            XFree(children);
        EXPECT_EQ(parent, host);
    }
    XDestroyWindow(d, host);
    // Freed last, after the window that uses it is gone.
    XFreeColormap(d, attrs.colormap);
}

TEST_F(XlibServer, AWindowHiddenBeforeItsMapArrivesIsNotGivenTheFocus) {
    // Shown and hidden again before the server's MapNotify comes back: the
    // late MapNotify must not focus an unmapped window (an X error, which
    // ends the process with Xlib's default handler).
    NSWindow w(CGRectMake(50, 50, 120, 80), NSWindowStyleMaskTitled, NSBackingStoreBuffered, false,
               server_.get());
    // Repeated because the moment at which MapNotify arrives varies: it may be handled in the same
    // round or in a later one, when the window is hidden again.
    for (int i = 0; i < 20; ++i) {
        w.makeKeyAndOrderFront(nullptr);
        w.orderOut(nullptr);
        server_->processEvents();
    }
    // Returns once the X server has handled all earlier requests. False keeps the events that came
    // back in the queue, so the next call processes any late MapNotify.
    XSync(static_cast<Display*>(server_->xDisplay()), False);
    server_->processEvents();
    EXPECT_FALSE(w.isVisible());
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(static_cast<Display*>(server_->xDisplay()),
                                     static_cast<Window>(w.nativeHandle()), &a));
    // The X server's own view of the window must agree with isVisible(). Getting this far also
    // shows that no X error ended the process.
    EXPECT_EQ(a.map_state, IsUnmapped);
}

} // namespace
