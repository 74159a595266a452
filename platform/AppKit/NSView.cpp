/*
 * Keeps a tree of rectangles, converts points between its levels, finds the view under a point and
 * passes redraw requests up to the window. Ownership runs down through owned_, while superview_
 * links lead up. Only the root's window_ counts, so window() and the conversions climb those links
 * anew on each call. Redraw requests end in setNeedsDisplayInRect, which reports a rect in window
 * coordinates. Before a view or a tracking area goes away its window is told, so that it can drop
 * its pointers while the links are still whole.
 */
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSLog.h"
#include "platform/AppKit/NSWindow.h"

#include <algorithm>

// bounds_ takes its size from the standardised frame_, so frame_ must stay declared before it.
NSView::NSView(CGRect frame)
    : frame_(CGRectStandardize(frame)),
      bounds_(CGRectMake(0, 0, frame_.size.width, frame_.size.height)) {}

NSView::~NSView() {
    // This covers the whole subtree and has to happen while superview_ still leads up to the root.
    if (NSWindow* w = window())
        w->viewWillBeDestroyed(this);
    // Subviews go first, back to front.
    subview_order_.clear();
    // Each subview's destructor climbs through this view to look for the window, so they are
    // destroyed here, while this view's own members still exist.
    owned_.clear();
}

void NSView::setFrame(CGRect frame) {
    frame = CGRectStandardize(frame);
    // The place the view leaves is drawn again too.
    if (superview_)
        superview_->setNeedsDisplayInRect(frame_);
    frame_ = frame;
    // Only the size follows the frame; a scrolled bounds origin stays as it was.
    bounds_.size = frame.size;
    setNeedsDisplay(true);
}

void NSView::setFrameOrigin(CGPoint origin) {
    setFrame(CGRect{origin, frame_.size});
}
void NSView::setFrameSize(CGSize size) {
    setFrame(CGRect{frame_.origin, size});
}

void NSView::setBoundsOrigin(CGPoint origin) {
    bounds_.origin = origin;
    setNeedsDisplay(true);
}

NSWindow* NSView::window() const {
    const NSView* v = this;
    while (v->superview_)
        v = v->superview_;
    return v->window_;
}

NSView* NSView::addSubview(std::unique_ptr<NSView> view) {
    if (!view)
        return nullptr;
    if (view->superview_) { // cannot be: an owned view always has an owner
        NSLog("NSView: a view handed over with a superview is ignored");
        return nullptr;
    }
    NSView* raw = view.get();
    raw->superview_ = this;
    // Only a root's window_ is read. A value left here would take effect again once the view is
    // taken out and becomes a root itself.
    raw->window_ = nullptr;
    owned_.push_back(std::move(view));
    subview_order_.push_back(raw);
    setNeedsDisplay(true);
    return raw;
}

bool NSView::addSubview(NSView* view) {
    // A view put below itself or one of its own descendants would close a loop in the superview
    // links, and window() would never end.
    if (!view || view == this || isDescendantOf(view))
        return false;
    if (!view->superview_) {
        NSLog("NSView: cannot add a view that no view tree owns; hand over its ownership");
        return false;
    }
    // Moving within the same parent works too: the view comes out and goes back in at the end of
    // the list, which is the front.
    return addSubview(view->removeFromSuperview()) != nullptr;
}

std::unique_ptr<NSView> NSView::removeFromSuperview() {
    NSView* parent = superview_;
    if (!parent)
        return nullptr;
    if (NSWindow* w = window())
        w->viewWillBeDestroyed(this); // no longer in the window: forget it as pressed/first
    auto& order = parent->subview_order_;
    order.erase(std::remove(order.begin(), order.end(), this), order.end());
    auto it = std::find_if(parent->owned_.begin(), parent->owned_.end(),
                           [this](const std::unique_ptr<NSView>& v) { return v.get() == this; });
    std::unique_ptr<NSView> mine;
    if (it != parent->owned_.end()) {
        mine = std::move(*it);
        parent->owned_.erase(it);
    }
    // Cleared only now, because the window lookup and the descendant tests above climb through it.
    superview_ = nullptr;
    parent->setNeedsDisplay(true);
    return mine;
}

bool NSView::isDescendantOf(const NSView* view) const {
    for (const NSView* v = this; v; v = v->superview_)
        if (v == view)
            return true;
    return false;
}

void NSView::setHidden(bool hidden) {
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    if (superview_)
        superview_->setNeedsDisplay(true);
    else
        setNeedsDisplay(true);
}

void NSView::setNeedsDisplay(bool flag) {
    if (flag)
        setNeedsDisplayInRect(bounds_);
    else
        needs_display_ = false;
}

// The view's mark is set even without a window. The rect is not cut to the bounds here.
void NSView::setNeedsDisplayInRect(CGRect rect) {
    needs_display_ = true;
    if (NSWindow* w = window())
        w->viewNeedsDisplayInRect(convertRectToView(rect, nullptr));
}

void NSView::drawRect(CGRect) {}

// With frame origin (20, 10) and bounds origin (0, 5), the point (3, 7) becomes (23, 12) in the
// superview.
CGPoint NSView::to_superview(CGPoint p) const {
    return CGPoint{p.x - bounds_.origin.x + frame_.origin.x,
                   p.y - bounds_.origin.y + frame_.origin.y};
}
CGPoint NSView::from_superview(CGPoint p) const {
    return CGPoint{p.x - frame_.origin.x + bounds_.origin.x,
                   p.y - frame_.origin.y + bounds_.origin.y};
}
CGPoint NSView::to_window(CGPoint p) const {
    for (const NSView* v = this; v; v = v->superview_)
        p = v->to_superview(p);
    return p;
}
CGPoint NSView::from_window(CGPoint p) const {
    // The way down has to start at the root, but the links only lead up, so the chain is collected
    // first and walked backwards.
    std::vector<const NSView*> chain;
    for (const NSView* v = this; v; v = v->superview_)
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->from_superview(p);
    return p;
}

CGPoint NSView::convertPointFromView(CGPoint p, const NSView* view) const {
    const CGPoint w = view ? view->to_window(p) : p;
    return from_window(w);
}

CGPoint NSView::convertPointToView(CGPoint p, const NSView* view) const {
    const CGPoint w = to_window(p);
    return view ? view->from_window(w) : w;
}

CGRect NSView::convertRectToView(CGRect r, const NSView* view) const {
    r = CGRectStandardize(r);
    // Two opposite corners are enough, since the levels only shift points and neither turn nor
    // scale them.
    const CGPoint a = convertPointToView(r.origin, view);
    const CGPoint b =
        convertPointToView(CGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
    return CGRectStandardize(CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y));
}

CGRect NSView::convertRectFromView(CGRect r, const NSView* view) const {
    r = CGRectStandardize(r);
    const CGPoint a = convertPointFromView(r.origin, view);
    const CGPoint b =
        convertPointFromView(CGPoint{r.origin.x + r.size.width, r.origin.y + r.size.height}, view);
    return CGRectStandardize(CGRectMake(a.x, a.y, b.x - a.x, b.y - a.y));
}

// Subviews are asked from front to back, so the topmost one wins. The frame test comes first, so a
// part of a subview that sticks out of this view cannot be hit.
NSView* NSView::hitTest(CGPoint p) {
    if (hidden_ || !CGRectContainsPoint(frame_, p))
        return nullptr;
    const CGPoint local = from_superview(p);
    for (auto it = subview_order_.rbegin(); it != subview_order_.rend(); ++it)
        if (NSView* hit = (*it)->hitTest(local))
            return hit;
    return this;
}

NSTrackingArea* NSView::addTrackingArea(std::unique_ptr<NSTrackingArea> area) {
    if (!area)
        return nullptr;
    tracking_areas_.push_back(std::move(area));
    return tracking_areas_.back().get();
}

void NSView::removeTrackingArea(NSTrackingArea* area) {
    auto it = std::find_if(tracking_areas_.begin(), tracking_areas_.end(),
                           [area](const auto& a) { return a.get() == area; });
    if (it == tracking_areas_.end())
        return;
    // The window compares this pointer with the areas it holds as entered, so it is told before
    // the area is destroyed. No mouseExited: is sent.
    if (NSWindow* w = window())
        w->trackingAreaWillBeRemoved(area);
    tracking_areas_.erase(it);
}

std::vector<NSTrackingArea*> NSView::trackingAreas() const {
    std::vector<NSTrackingArea*> out;
    for (const auto& a : tracking_areas_)
        out.push_back(a.get());
    return out;
}

// The chain ends at the root view; it does not go on to the window.
NSResponder* NSView::nextResponder() const {
    if (superview_)
        return superview_;
    return nullptr;
}
