// The window manager of the Xvfb test fixture: openbox started on the
// private display, and the wait until it manages the screen.
#include "tests/platform/AppKit/XvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// The window id a window's _NET_SUPPORTING_WM_CHECK names (None if unset).
Window checkWindowOf(Display* x, Window w, Atom check) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(x, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1)
        named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return named;
}
bool supportingWmCheck(Display* x) {
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    const Window child = checkWindowOf(x, DefaultRootWindow(x), check);
    const bool ready = child != None && checkWindowOf(x, child, check) == child;
    XSync(x, False);
    return ready;
}

} // namespace

bool XvfbServer::startWindowManager(std::chrono::milliseconds timeout) {
    if (wm_pid_ > 0)
        return true;
    if (display_.empty()) {
        wm_error_ = "Xvfb did not start";
        return false;
    }
    if (!installed("openbox")) {
        wm_error_ = "openbox is not installed";
        return false;
    }
    char dir_template[] = "/tmp/pelorin-openbox-XXXXXX";
    if (!mkdtemp(dir_template)) {
        wm_error_ = "cannot make a private folder for openbox";
        return false;
    }
    wm_home_ = dir_template;
    // Home, configuration, cache and data all private: openbox then reads
    // its configuration from the system folders only and writes nothing
    // that another test could see; no session manager. Its messages go
    // to /dev/null unless PELORIN_TEST_WM_DEBUG is set.
    wm_pid_ = spawn({"openbox", "--sm-disable"},
                    {"HOME=" + wm_home_, "XDG_CONFIG_HOME=" + wm_home_ + "/config",
                     "XDG_CACHE_HOME=" + wm_home_ + "/cache", "XDG_DATA_HOME=" + wm_home_ + "/data",
                     "XDG_RUNTIME_DIR=" + wm_home_, "SESSION_MANAGER="},
                    /*quiet=*/std::getenv("PELORIN_TEST_WM_DEBUG") == nullptr);
    if (wm_pid_ <= 0) {
        wm_error_ = "cannot start openbox";
        return false;
    }
    Display* x = XOpenDisplay(display_.c_str());
    if (!x) {
        wm_error_ = "cannot connect to " + display_;
        return false;
    }
    // The check window may come and go while we look at it (a window
    // manager restarting); errors on it only mean "not yet".
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(wm_pid_, &status, WNOHANG) == wm_pid_) {
            wm_pid_ = -1;
            wm_error_ = "openbox exited before it took the screen";
            break;
        }
        ready = supportingWmCheck(x);
        if (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // openbox names its check window before it has finished starting and
    // may drop a window mapped meanwhile; it is ready once it frames a
    // probe window (mapped again now and then until it does).
    if (ready) {
        const Window root = DefaultRootWindow(x);
        const Window probe = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
        ready = false;
        auto next_map = std::chrono::steady_clock::now();
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            if (std::chrono::steady_clock::now() >= next_map) {
                XUnmapWindow(x, probe);
                XMapWindow(x, probe);
                XFlush(x);
                next_map += std::chrono::milliseconds(250);
            }
            Window probe_root = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (XQueryTree(x, probe, &probe_root, &parent, &children, &count)) {
                if (children)
                    XFree(children);
                ready = parent != root && parent != 0;
            }
            if (!ready)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XDestroyWindow(x, probe);
    }
    XSync(x, False);
    XSetErrorHandler(previous);
    XCloseDisplay(x);
    if (!ready && wm_pid_ > 0) {
        wm_error_ = "openbox did not take the screen in time";
        stopWindowManager();
    }
    return ready;
}
