// The display a set of windows lives on: an X display, or memory for tests
// and snapshots. It keeps the desktop's settings (double-click interval and
// distance, the one scale factor of its windows), which window is key, and
// runs the idle pass that paints the windows waiting for it. Each editor can
// have its own server; servers share nothing. Main thread.
#pragma once

#include "platform/AppKit/NSObject.h"
#include "platform/CoreGraphics/CGGeometry.h"
#include "platform/CoreGraphics/CGWindowLevel.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSWindow;
class NSColorPanel;

// The room a window manager's frame takes around a window, in points.
struct NSEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
};

// What a server does for one window.
class NSWindowBackend {
  public:
    virtual ~NSWindowBackend() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Frame in the server's screen coordinates (points, y up).
    virtual void setFrame(CGRect frame) = 0;
    // The window's pixels (scale × frame size) after a paint.
    virtual void present(cairo_surface_t* image) = 0;
    virtual void raise() = 0;
    virtual void takeFocus() = 0;
    // The window's level changed (higher levels stay above lower ones).
    virtual void setLevel(CGWindowLevel) {}
    // The title or the owner changed.
    virtual void updateProperties() {}
    // Server-specific handle (the X window id); 0 when there is none.
    virtual std::uintptr_t nativeHandle() const { return 0; }
};

class NSWindowServer {
  public:
    NSWindowServer() = default;
    virtual ~NSWindowServer();
    NSWindowServer(const NSWindowServer&) = delete;
    NSWindowServer& operator=(const NSWindowServer&) = delete;

    // The one scale factor of every window (1, 1.5, 2 ...); windows repaint
    // at the new size. Values that are not finite and positive are ignored.
    CGFloat scaleFactor() const { return scale_; }
    void setScaleFactor(CGFloat scale);

    // Presses closer together than this in time (seconds) and space (points)
    // count as one multiple click.
    double doubleClickInterval() const { return double_click_interval_; }
    CGFloat doubleClickDistance() const { return double_click_distance_; }
    void setDoubleClickInterval(double seconds);
    void setDoubleClickDistance(CGFloat points);

    // Screen size in points, y up from the lower left.
    virtual CGRect screenFrame() const = 0;
    // The frame a window manager put around a shown top-level window (none
    // where no manager runs). A window manager places a new window's frame
    // where the window asked to be.
    virtual NSEdgeInsets frameExtents(const NSWindow&) const { return {}; }

    NSWindow* keyWindow() const { return key_window_; }
    const std::vector<NSWindow*>& windows() const { return windows_; }
    // The visible windows front to back: higher levels first, then the
    // window ordered front last, each child window just above its parent.
    std::vector<NSWindow*> orderedWindows() const;

    // Paints every window that has views waiting to be drawn. The backends
    // call it when their loop goes idle; tests call it directly.
    void displayIfNeeded();

    // Click count of a press of `button` at `screen_point` at `timestamp`
    // (seconds): 1, or one more than the previous press when it was close
    // enough in time and space.
    int countClick(int button, CGPoint screen_point, double timestamp);
    // The motion from the last pointer position to screen_point (deltaX to
    // the right, deltaY downwards), which becomes the last position.
    CGPoint pointerMotion(CGPoint screen_point);

    // Input as the backends (or tests) deliver it: the server counts clicks
    // and hands the event to the window. Points are in the window's base
    // coordinates, times in seconds; button 0 is the left one. Presses,
    // drags, releases and moves carry the pointer's motion since the
    // previous one of them (deltaX to the right, deltaY downwards, in
    // screen points); the first pointer event has none.
    void postMouseDown(NSWindow& window, CGPoint p, double timestamp, int button = 0,
                       std::uint64_t flags = 0);
    void postMouseDragged(NSWindow& window, CGPoint p, double timestamp, int button = 0,
                          std::uint64_t flags = 0);
    void postMouseUp(NSWindow& window, CGPoint p, double timestamp, int button = 0,
                     std::uint64_t flags = 0);
    void postMouseMoved(NSWindow& window, CGPoint p, double timestamp, std::uint64_t flags = 0);
    // The pointer left the window at p (its last position there): the
    // tracking areas it was in are left.
    void postMouseExited(NSWindow& window, CGPoint p, double timestamp, std::uint64_t flags = 0);
    void postScrollWheel(NSWindow& window, CGPoint p, CGFloat deltaX, CGFloat deltaY,
                         double timestamp, std::uint64_t flags = 0);
    void postKeyDown(NSWindow& window, const std::string& characters, double timestamp,
                     unsigned keyCode = 0, std::uint64_t flags = 0);

    // Shows a menu of items over screen_rect (above parent) and returns at
    // once: the menu lives on in the server's ordinary event handling (no
    // loop of its own), so the caller's loop, a host's among them, keeps
    // running while it is open. When it closes, `closed` is called once
    // with the chosen index, or -1 when the user closed it without a choice
    // (or it could not be shown). False, with `closed` not called, when no
    // menu opens (no items, no window, or another menu is open). The
    // off-screen server answers at once with the choice set by
    // setNextMenuChoice (-1 by default) and records what it was shown.
    using MenuClosed = std::function<void(int choice)>;
    virtual bool popUpMenu(NSWindow* parent, CGRect screen_rect,
                           const std::vector<std::string>& items, int selected,
                           MenuClosed closed) = 0;
    // Whether a menu of this server is open.
    virtual bool isMenuOpen() const { return false; }

    // This server's colour panel, made on first use.
    NSColorPanel& sharedColorPanel();

    // Objects handed here are destroyed at the end of the next idle pass
    // (the platform's autorelease pool), never during the call that hands
    // them over.
    void autorelease(std::unique_ptr<NSObject> object);
    void drainAutoreleasePool();

    // The window layer's hooks.
    virtual std::unique_ptr<NSWindowBackend> createBackend(NSWindow& window) = 0;
    void attach(NSWindow* window);
    void detach(NSWindow* window);
    void makeKey(NSWindow* window);
    void resignKey(NSWindow* window);
    // A window was ordered front (it goes to the top of its level), or a
    // level changed: the backends are raised in orderedWindows' order.
    void windowOrderedFront(NSWindow* window);
    void restack();
    // A window now has views waiting to be drawn.
    virtual void windowNeedsDisplay(NSWindow*) {}

  private:
    CGFloat scale_ = 1;
    double double_click_interval_ = 0.4;
    CGFloat double_click_distance_ = 4;
    std::vector<NSWindow*> windows_;
    std::vector<NSWindow*> stack_; // back to front, by the order of ordering front
    std::vector<std::unique_ptr<NSObject>> pool_;
    NSColorPanel* color_panel_ = nullptr; // owned; deleted in the destructor
    NSWindow* key_window_ = nullptr;
    int last_button_ = -1;
    CGPoint last_point_{};
    double last_time_ = -1e300;
    int last_count_ = 0;
    bool has_pointer_ = false;
    CGPoint pointer_{}; // screen position of the last pointer event
};
