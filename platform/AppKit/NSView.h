// Views: rectangles of a window that draw themselves and take events. A view
// owns its subviews; frames are in the superview's coordinates, bounds in
// the view's own, y up (no view is flipped). Main thread.
#pragma once

#include "platform/AppKit/NSResponder.h"
#include "platform/AppKit/NSTrackingArea.h"
#include "platform/CoreGraphics/CGGeometry.h"

#include <memory>
#include <string>
#include <vector>

class NSWindow;

class NSView : public NSResponder {
  public:
    // initWithFrame:
    explicit NSView(CGRect frame);
    ~NSView() override;

    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame);
    void setFrameOrigin(CGPoint origin);
    void setFrameSize(CGSize size);
    CGRect bounds() const { return bounds_; }
    void setBoundsOrigin(CGPoint origin);

    NSView* superview() const { return superview_; }
    const std::vector<NSView*>& subviews() const { return subview_order_; }
    // The window of the view tree, or null.
    NSWindow* window() const;

    // Adds view on top of the other subviews and takes ownership. Returns it.
    NSView* addSubview(std::unique_ptr<NSView> view);
    // Moves a view that already lies in some view tree (this one included)
    // to the top of this view's subviews. A view without a superview is not
    // owned by any tree: it is refused with a log message and false.
    bool addSubview(NSView* view);
    // Takes the view out of its superview and hands back its ownership.
    std::unique_ptr<NSView> removeFromSuperview();
    bool isDescendantOf(const NSView* view) const;

    // The name that identifies the view in its layout (the object's "id"
    // there; the layout loader sets it), empty for views made in code.
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // Marks the view for drawing at the window's next idle pass; any number
    // of calls between two passes give one paint.
    void setNeedsDisplay(bool flag);
    void setNeedsDisplayInRect(CGRect rect);
    bool needsDisplay() const { return needs_display_; }

    // Paints the view in its bounds, on the current graphics context.
    virtual void drawRect(CGRect dirtyRect);
    virtual bool isOpaque() const { return false; }
    virtual bool isFlipped() const { return false; }
    // Whether a press on this view may drag its (top-level) window. Here the
    // platform default is false; views that want it answer true.
    virtual bool mouseDownCanMoveWindow() const { return false; }

    // Points between views; a null view means the window's base coordinates.
    CGPoint convertPointFromView(CGPoint p, const NSView* view) const;
    CGPoint convertPointToView(CGPoint p, const NSView* view) const;
    CGRect convertRectToView(CGRect r, const NSView* view) const;
    CGRect convertRectFromView(CGRect r, const NSView* view) const;

    // The deepest visible view under p (in the superview's coordinates), this
    // one included, or null when p lies outside the frame.
    virtual NSView* hitTest(CGPoint pointInSuperview);

    NSResponder* nextResponder() const override;

    // The view's tracking areas; it owns them. Adding returns the area.
    NSTrackingArea* addTrackingArea(std::unique_ptr<NSTrackingArea> area);
    void removeTrackingArea(NSTrackingArea* area);
    std::vector<NSTrackingArea*> trackingAreas() const;

    // The window layer's hooks: which window a root view belongs to, and the
    // marks of a paint.
    void setWindowForRoot(NSWindow* window) { window_ = window; }
    void clearNeedsDisplay() { needs_display_ = false; }
    // How many times a paint has called drawRect: on this view (for tests
    // and measurements of what a change redraws).
    unsigned drawCount() const { return draw_count_; }
    void noteDrawn() { ++draw_count_; }

  private:
    CGPoint to_superview(CGPoint p) const;
    CGPoint from_superview(CGPoint p) const;
    CGPoint to_window(CGPoint p) const;
    CGPoint from_window(CGPoint p) const;

    CGRect frame_;
    CGRect bounds_;
    NSView* superview_ = nullptr;
    NSWindow* window_ = nullptr; // set on the root of a window's tree
    std::vector<std::unique_ptr<NSView>> owned_;
    std::vector<NSView*> subview_order_; // back to front
    std::vector<std::unique_ptr<NSTrackingArea>> tracking_areas_;
    bool hidden_ = false;
    std::string identifier_;
    bool needs_display_ = true;
    unsigned draw_count_ = 0;
};
