// Window levels by key: the stacking order of windows on the off-screen
// server and of real X windows on a private Xvfb.
// GoogleTest first: Xlib defines macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "XvfbServer.h"

#include "platform/AppKit/NSOffscreenWindowServer.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSXlibWindowServer.h"
#include "platform/CoreGraphics/CGWindowLevel.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<NSWindow> make(NSWindowServer& server, CGRect frame,
                               NSWindowStyleMask style = NSWindowStyleMaskTitled) {
    return std::make_unique<NSWindow>(frame, style, NSBackingStoreBuffered, false, &server);
}

TEST(WindowLevels, HigherLevelsStayInFrontAndChildrenAboveTheirParent) {
    NSOffscreenWindowServer server;
    const CGWindowLevel floating = CGWindowLevelForKey(kCGFloatingWindowLevelKey);
    ASSERT_GT(floating, CGWindowLevelForKey(kCGNormalWindowLevelKey));
    auto a = make(server, CGRectMake(0, 0, 100, 100));
    auto f = make(server, CGRectMake(50, 50, 100, 100));
    auto b = make(server, CGRectMake(100, 100, 100, 100));
    f->setLevel(floating);
    a->orderFront(nullptr);
    f->orderFront(nullptr);
    b->orderFront(nullptr);
    using Order = std::vector<NSWindow*>;
    EXPECT_EQ(server.orderedWindows(), (Order{f.get(), b.get(), a.get()}));
    a->orderFront(nullptr);
    EXPECT_EQ(server.orderedWindows(), (Order{f.get(), a.get(), b.get()}));
    // Lowering the level lets the window fall among the normal ones, by when
    // each was ordered front: f first, then b, then a.
    f->setLevel(0);
    EXPECT_EQ(server.orderedWindows(), (Order{a.get(), b.get(), f.get()}));
    // A child window comes just above its parent when the parent is ordered
    // front; a hidden window is not in the order.
    auto child = make(server, CGRectMake(10, 10, 20, 20), NSWindowStyleMaskBorderless);
    b->addChildWindow(child.get(), NSWindowAbove);
    child->orderFront(nullptr);
    b->orderFront(nullptr);
    EXPECT_EQ(server.orderedWindows(), (Order{child.get(), b.get(), a.get(), f.get()}));
    a->orderOut(nullptr);
    EXPECT_EQ(server.orderedWindows(), (Order{child.get(), b.get(), f.get()}));
    // A window that goes away leaves the order.
    child.reset();
    EXPECT_EQ(server.orderedWindows(), (Order{b.get(), f.get()}));
}

TEST(WindowLevels, XWindowsAreStackedByLevel) {
    if (!XvfbServer::installed("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
    XvfbServer xvfb;
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    NSXlibWindowServer server(xvfb.display().c_str());
    ASSERT_TRUE(server.isOpen()) << server.error();
    Display* d = static_cast<Display*>(server.xDisplay());
    auto normal = make(server, CGRectMake(0, 0, 100, 100));
    auto floating = make(server, CGRectMake(50, 50, 100, 100));
    floating->setLevel(CGWindowLevelForKey(kCGFloatingWindowLevelKey));
    floating->orderFront(nullptr);
    normal->orderFront(nullptr); // ordered last, still below the floating one
    auto later = make(server, CGRectMake(80, 80, 100, 100));
    later->orderFront(nullptr);
    // The root's children, bottom to top.
    auto stacking = [&] {
        XSync(d, False);
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
        std::vector<Window> out(children, children + n);
        if (children)
            XFree(children);
        return out;
    };
    auto position = [](const std::vector<Window>& order, const NSWindow& w) {
        return std::find(order.begin(), order.end(), static_cast<Window>(w.nativeHandle())) -
               order.begin();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        server.waitAndProcess(0.02);
        const auto order = stacking();
        if (position(order, *floating) > position(order, *later) &&
            position(order, *later) > position(order, *normal))
            break;
    }
    const auto order = stacking();
    EXPECT_GT(position(order, *floating), position(order, *later));
    EXPECT_GT(position(order, *later), position(order, *normal));
    EXPECT_LT(position(order, *floating), static_cast<long>(order.size()));
    // Back to the normal level: the window ordered front next goes above it.
    floating->setLevel(0);
    normal->orderFront(nullptr);
    const auto after = stacking();
    EXPECT_GT(position(after, *normal), position(after, *floating));
}

} // namespace
