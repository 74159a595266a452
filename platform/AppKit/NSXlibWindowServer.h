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
    // From the window manager's _NET_FRAME_EXTENTS.
    NSEdgeInsets frameExtents(const NSWindow& window) const override;
    std::unique_ptr<NSWindowBackend> createBackend(NSWindow& window) override;

    // Shows the menu as an override-redirect window holding the pointer and
    // the keyboard, and returns at once: the menu is driven by this server's
    // ordinary event handling (processEvents, from the run loop, a host's
    // idle call or the program's own loop), never by a loop of its own, so
    // whoever drives the server keeps running while a menu is open. A menu
    // whose window never shows (2 s), that cannot get the pointer (1 s) or
    // whose parent window goes away closes without a choice.
    bool popUpMenu(NSWindow* parent, CGRect screen_rect, const std::vector<std::string>& items,
                   int selected, MenuClosed closed) override;
    bool isMenuOpen() const override;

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
    // The X top-level window a window of ours belongs to (for an embedded
    // one, the host's); 0 when none can be found.
    unsigned long topLevelOf(const NSWindow& window) const;
    // Whether an X window is the native parent of one of our windows or an
    // ancestor of one (windows that vanish meanwhile count as not).
    bool isAncestorOfOurs(unsigned long window) const;
    // Moves an open menu on: holds the pointer once it shows, gives up on
    // the time limits, and closes it when it is done.
    void stepMenu();
    // Closes an open entry or menu whose window is no longer viewable.
    void closePopUpsOfHiddenWindows();
    void* display_ = nullptr;
    std::string error_;
    std::unique_ptr<Impl> impl_;
};
