// The window server on an X display: windows are X windows (top-level, or
// inside a parent window a host hands over), painted from their images with
// cairo-xlib; X input becomes NSEvents. The X connection's descriptor and an
// idle timer sit on a CoreFoundation run loop, so events, redraws and
// parameter listeners share the UI thread. One connection per server: two
// editors never share state. Main thread (the UI thread of the server).
#pragma once

#include "platform/AppKit/NSWindowServer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CoreFoundation/CFRunLoop.h"

class NSXlibWindowServer : public NSWindowServer {
  public:
    // Opens the display (null: $DISPLAY). Check isOpen(); error() says why not.
    // The double-click interval comes from the X resource multiClickTime
    // (milliseconds) when the desktop sets one.
    explicit NSXlibWindowServer(const char* displayName = nullptr);
    ~NSXlibWindowServer() override;

    bool isOpen() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    // The Xlib Display*, as an opaque pointer.
    void* xDisplay() const { return display_; }
    int connectionNumber() const;

    CGRect screenFrame() const override;
    std::unique_ptr<NSWindowBackend> createBackend(NSWindow& window) override;

    // Shows the menu as an override-redirect window holding the pointer and
    // the keyboard, and runs this server's events until it closes. The
    // thread's CoreFoundation run loop keeps running meanwhile (in the mode
    // the server is scheduled in, else the default mode), so parameter
    // events and timers are not held up by an open menu. A menu whose window
    // never shows (2 s), that cannot get the pointer (1 s) or whose parent
    // window goes away closes without a choice, so the thread is never held
    // longer than a menu is open.
    int runPopUpMenu(NSWindow* parent, CGRect screen_rect, const std::vector<std::string>& items,
                     int selected) override;

    // Handles every X event already received, then runs the idle pass.
    void processEvents();
    // Waits up to `seconds` for X input, then processes events.
    void waitAndProcess(double seconds);

    // Puts the connection's descriptor and a 60 Hz idle timer on the run loop
    // in the mode; at most one loop at a time. Call on the run loop's thread.
    void scheduleInRunLoop(CFRunLoopRef runLoop, CFStringRef mode);
    void unscheduleFromRunLoop();

    // Called when the user asks to close a top-level window (the window
    // manager's close button).
    std::function<void(NSWindow&)> onCloseRequest;

    struct Impl;

  private:
    friend class NSXlibBackend;
    // One pass of an open menu's loop: the run loop's pending work, then X
    // input (waiting a little for it).
    void runMenuLoopPass();
    void* display_ = nullptr;
    std::string error_;
    std::unique_ptr<Impl> impl_;
};
