// The tests' own Xlib code walks windows of other clients (a host's, the
// editor's menus), which may be destroyed while it looks at them: a menu
// closes, a toolkit replaces a window. Xlib's default error handler ends the
// process on the resulting BadWindow, failing a whole run for nothing.
//
// VanishingWindows::Scope marks a window search on one connection: while
// one is open, errors of that connection saying a window or drawable is
// gone (BadWindow, BadDrawable, and BadMatch from a window that was unmapped
// as it was read) are dropped; the request that met them returns its
// failure value, which the search treats as "no such window". Every other
// error, and errors of other connections, go to the handler that was
// installed before. install() sets the handler once, before any other
// thread uses Xlib (a module under test may chain its own handlers onto
// it); scopes are then opened on the test's thread.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>

class VanishingWindows {
  public:
    static void install() {
        if (!installed_.exchange(true))
            previous_ = XSetErrorHandler(&handle);
    }

    class Scope {
      public:
        explicit Scope(Display* display) : display_(display) {
            install();
            // Errors of earlier requests meet the handling they were sent under.
            XSync(display_, False);
            searching_ = display_;
        }
        ~Scope() {
            XSync(display_, False);
            searching_ = nullptr;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Display* display_;
    };

    // Errors dropped so far (for a test that wants to see the path taken).
    static int dropped() { return dropped_; }

  private:
    static int handle(Display* display, XErrorEvent* event) {
        if (display != nullptr && display == searching_ &&
            (event->error_code == BadWindow || event->error_code == BadDrawable ||
             event->error_code == BadMatch)) {
            ++dropped_;
            return 0;
        }
        return previous_ != nullptr ? previous_(display, event) : 0;
    }

    static inline std::atomic<bool> installed_{false};
    static inline XErrorHandler previous_ = nullptr;
    static inline std::atomic<Display*> searching_{nullptr};
    static inline std::atomic<int> dropped_{0};
};
