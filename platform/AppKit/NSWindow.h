// Windows: a content view tree drawn into one image at the server's scale
// factor, shown by the server's backend, with child windows ordered above
// their parent, key status and a delegate. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSResponder.h"
#include "platform/CoreGraphics/CGWindowLevel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NSView;
class NSTrackingArea;
class NSWindowServer;
class NSWindowBackend;

using NSWindowStyleMask = unsigned int;
inline constexpr NSWindowStyleMask NSWindowStyleMaskBorderless = 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskTitled = 1u << 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskClosable = 1u << 1;
inline constexpr NSWindowStyleMask NSWindowStyleMaskMiniaturizable = 1u << 2;
inline constexpr NSWindowStyleMask NSWindowStyleMaskResizable = 1u << 3;

enum NSBackingStoreType : int {
    NSBackingStoreRetained = 0,
    NSBackingStoreNonretained = 1,
    NSBackingStoreBuffered = 2,
};

enum NSWindowOrderingMode : int { NSWindowBelow = -1, NSWindowOut = 0, NSWindowAbove = 1 };

struct NSNotification {
    std::string name;
    NSObject* object = nullptr;
};
inline constexpr const char* NSWindowDidResignKeyNotification = "NSWindowDidResignKeyNotification";
inline constexpr const char* NSWindowDidBecomeKeyNotification = "NSWindowDidBecomeKeyNotification";

class NSWindowDelegate {
  public:
    virtual ~NSWindowDelegate() = default;
    virtual void windowDidResignKey(const NSNotification&) {}
    virtual void windowDidBecomeKey(const NSNotification&) {}
};

class NSWindow : public NSResponder {
  public:
    // initWithContentRect:styleMask:backing:defer:, contentRect in screen
    // coordinates. A window without a server gets one when it becomes the
    // child of a window that has one.
    NSWindow(CGRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer,
             NSWindowServer* server = nullptr);
    ~NSWindow() override;

    NSWindowServer* server() const { return server_; }

    // The content view fills the window. The owning form takes the view;
    // the borrowing form shows a view someone else owns (which must outlive
    // its time as content view) and detaches nothing.
    void setContentView(std::unique_ptr<NSView> view);
    void setContentView(NSView* view);
    NSView* contentView() const { return content_; }

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame, bool display);
    void setFrameOrigin(CGPoint origin);
    CGPoint convertPointToScreen(CGPoint p) const;
    CGPoint convertPointFromScreen(CGPoint p) const;
    CGRect convertRectToScreen(CGRect r) const;

    NSWindowStyleMask styleMask() const { return style_; }
    NSBackingStoreType backingType() const { return backing_; }
    NSColor backgroundColor() const { return background_; }
    void setBackgroundColor(const NSColor& c);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque);
    bool hasShadow() const { return has_shadow_; }
    void setHasShadow(bool shadow) { has_shadow_ = shadow; }
    // Windows of a higher level stay above those of lower ones (levels by
    // key: CGWindowLevelForKey).
    CGWindowLevel level() const { return level_; }
    void setLevel(CGWindowLevel level);
    bool ignoresMouseEvents() const { return ignores_mouse_; }
    void setIgnoresMouseEvents(bool ignore) { ignores_mouse_ = ignore; }
    bool acceptsMouseMovedEvents() const { return accepts_moved_; }
    void setAcceptsMouseMovedEvents(bool accept) { accepts_moved_ = accept; }
    NSWindowDelegate* delegate() const { return delegate_; }
    void setDelegate(NSWindowDelegate* delegate) { delegate_ = delegate; }
    CGFloat backingScaleFactor() const;

    // The title a window manager shows (a top-level window's name); a
    // titled window without one is named after the product.
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);

    // A dialog's owner: the window it belongs to (not owning it). A window
    // with an owner is a dialog: it stays in front of its owner for a
    // window manager (transient for the owner's top-level), opens beside
    // it, and Escape or a close request orders it out. The owner's end
    // clears it.
    NSWindow* ownerWindow() const { return owner_; }
    void setOwnerWindow(NSWindow* owner);
    // Places the window beside its owner (to the right, else to the left,
    // above or below, wherever it fits whole on the screen) at its next
    // showing; without an owner, where it was asked to be, moved onto the
    // screen as far as needed.
    void placeAtNextShowing() { placed_ = false; }

    // Embedding: the native parent (an X window id from a host) that this
    // window lives inside; set before the window is first shown.
    void setNativeParent(std::uintptr_t parent) { native_parent_ = parent; }
    std::uintptr_t nativeParent() const { return native_parent_; }
    std::uintptr_t nativeHandle() const;

    // Child windows stay above their parent and move with it.
    void addChildWindow(NSWindow* child, NSWindowOrderingMode order);
    void removeChildWindow(NSWindow* child);
    const std::vector<NSWindow*>& childWindows() const { return children_; }
    NSWindow* parentWindow() const { return parent_; }

    void makeKeyAndOrderFront(NSObject* sender);
    void orderFront(NSObject* sender);
    void orderOut(NSObject* sender);
    void makeKeyWindow();
    bool isVisible() const { return visible_; }
    bool isKeyWindow() const;
    // Borderless windows cannot become key unless a subclass says so; titled
    // and embedded windows can.
    virtual bool canBecomeKeyWindow() const;

    NSResponder* firstResponder() const { return first_responder_; }
    bool makeFirstResponder(NSResponder* responder);

    // Dispatches an event: presses go to the deepest view under them (and
    // make the window key when it can be), drags and the release to the view
    // that took the press, wheels to the view under the pointer, keys to the
    // first responder (else the content view).
    virtual void sendEvent(const NSEvent& event);

    // Paints now what views marked when any view waits to be drawn; display
    // paints every view, marked or not.
    void displayIfNeeded();
    void display();
    bool viewsNeedDisplay() const { return needs_display_; }
    // Number of paints so far.
    unsigned paintCount() const { return paint_count_; }
    // The rects the last paint drew (window coordinates, rounded out to
    // whole pixels); the whole window after a full paint.
    const std::vector<CGRect>& lastPaintRects() const { return last_paint_rects_; }
    // Size in pixels of the last paint (scale × frame size); 0 × 0 before
    // the first. The pixels themselves are the window servers' business
    // (NSWindowImage.h).
    int imageWidth() const;
    int imageHeight() const;

    // Hooks of the view and server layers: the whole window, or a rect of it
    // (window coordinates), waits to be drawn. A paint after marks of rects
    // only repaints those rects, and only the views that meet them: the
    // pixels are those a full paint gives, since each view draws within its
    // bounds.
    void viewNeedsDisplay();
    void viewNeedsDisplayInRect(CGRect rect);
    void viewWillBeDestroyed(NSView* view);
    void setServer(NSWindowServer* server);
    void becameKey();
    void resignedKey();
    void serverMovedFrame(CGRect frame); // the backend reports a move
    void raiseBackend();                 // restacking: raise the shown window
    void trackingAreaWillBeRemoved(NSTrackingArea* area);
    // The pointer left the window: every tracking area it was in is left.
    void pointerExited(const NSEvent& event);

  private:
    void attach_content(NSView* view);
    // A top-level window's first showing: on the screen, beside its owner.
    void place_on_screen();
    // Sends entered and exited (and moved) events to the owners of the
    // tracking areas the pointer at p now lies in or has left.
    void update_tracking(const NSEvent& event, bool dragging);
    void ensure_backend();
    void paint();

    NSWindowServer* server_ = nullptr;
    std::unique_ptr<NSWindowBackend> backend_;
    std::unique_ptr<NSView> owned_content_;
    NSView* content_ = nullptr;
    CGRect frame_;
    NSWindowStyleMask style_;
    NSBackingStoreType backing_;
    NSColor background_ = NSColor::colorWithDeviceWhite(0.93, 1);
    bool opaque_ = true;
    bool has_shadow_ = true;
    CGWindowLevel level_ = 0;
    bool ignores_mouse_ = false;
    bool accepts_moved_ = false;
    NSWindowDelegate* delegate_ = nullptr;
    std::uintptr_t native_parent_ = 0;
    std::string title_;
    NSWindow* owner_ = nullptr;
    bool placed_ = false;
    std::vector<NSWindow*> children_;
    NSWindow* parent_ = nullptr;
    bool visible_ = false;
    NSResponder* first_responder_ = nullptr;
    NSView* pressed_view_ = nullptr;
    bool moving_window_ = false;
    CGPoint move_start_screen_{};
    CGPoint move_start_origin_{};
    bool needs_display_ = true;
    bool dirty_all_ = true;           // the next paint repaints everything
    std::vector<CGRect> dirty_rects_; // else these rects (window coordinates)
    std::vector<CGRect> last_paint_rects_;
    bool destroying_ = false;
    unsigned paint_count_ = 0;
    struct Tracked {
        NSView* view;
        NSTrackingArea* area;
    };
    std::vector<Tracked> inside_; // areas the pointer lies in
    friend struct NSWindowImageAccess;
    struct Image; // the last painted pixels
    std::unique_ptr<Image> image_;
};
