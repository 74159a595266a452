// The test fixture's window manager: openbox takes the screen of a private
// Xvfb and manages (frames) the windows mapped there; two fixtures at once
// run two separate window managers.
#include <gtest/gtest.h>

#include "XvfbServer.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace {

// The parent of `w` (None on error).
Window parentOf(Display* x, Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, w, &root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

TEST(XvfbServerWindowManager, TakesTheScreenAndFramesMappedWindows) {
    if (!XvfbServer::installed("Xvfb") || !XvfbServer::installed("openbox"))
        GTEST_SKIP() << "Xvfb or openbox is not installed";
    // Two servers with a window manager each: neither sees the other's.
    XvfbServer first, second;
    ASSERT_FALSE(first.display().empty());
    ASSERT_FALSE(second.display().empty());
    ASSERT_TRUE(first.startWindowManager()) << first.wmError();
    ASSERT_TRUE(second.startWindowManager()) << second.wmError();
    EXPECT_TRUE(first.hasWindowManager());

    for (const XvfbServer* server : {&first, &second}) {
        Display* x = XOpenDisplay(server->display().c_str());
        ASSERT_NE(x, nullptr);
        const Window root = DefaultRootWindow(x);
        const Window w = XCreateSimpleWindow(x, root, 10, 10, 100, 80, 0, 0, 0);
        XMapWindow(x, w);
        XFlush(x);
        // A managing window manager reparents the window into its frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool framed = false;
        while (!framed && std::chrono::steady_clock::now() < deadline) {
            framed = parentOf(x, w) != root && parentOf(x, w) != 0;
            if (!framed)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(framed) << "openbox did not frame a window on " << server->display();
        XCloseDisplay(x);
    }

    first.stopWindowManager();
    EXPECT_FALSE(first.hasWindowManager());
}

TEST(XvfbServerWindowManager, RequestedThroughTheEnvironment) {
    // PELORIN_TEST_WM empty or "0" asks for none.
    const char* saved = std::getenv("PELORIN_TEST_WM");
    const std::string keep = saved ? saved : "";
    setenv("PELORIN_TEST_WM", "0", 1);
    EXPECT_FALSE(XvfbServer::windowManagerRequested());
    setenv("PELORIN_TEST_WM", "", 1);
    EXPECT_FALSE(XvfbServer::windowManagerRequested());
    setenv("PELORIN_TEST_WM", "openbox", 1);
    EXPECT_TRUE(XvfbServer::windowManagerRequested());
    if (saved)
        setenv("PELORIN_TEST_WM", keep.c_str(), 1);
    else
        unsetenv("PELORIN_TEST_WM");
}

} // namespace
