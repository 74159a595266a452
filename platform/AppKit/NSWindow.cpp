#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSLog.h"
#include "platform/AppKit/NSTrackingArea.h"
#include "platform/AppKit/NSView.h"
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSWindowImage.h"
#include "platform/AppKit/NSWindowServer.h"
#include "platform/CoreGraphics/CGContextCairo.h"

#include <algorithm>
#include <cmath>

struct NSWindow::Image {
    cairo_surface_t* surface = nullptr;
    ~Image() {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

cairo_surface_t* NSWindowImageAccess::surface(const NSWindow& window) {
    return window.image_ ? window.image_->surface : nullptr;
}

int NSWindow::imageWidth() const {
    return image_ && image_->surface ? cairo_image_surface_get_width(image_->surface) : 0;
}

int NSWindow::imageHeight() const {
    return image_ && image_->surface ? cairo_image_surface_get_height(image_->surface) : 0;
}

NSWindow::NSWindow(CGRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing,
                   bool /*defer*/, NSWindowServer* server)
    : frame_(CGRectStandardize(contentRect)), style_(style), backing_(backing) {
    setServer(server);
    setContentView(
        std::make_unique<NSView>(CGRectMake(0, 0, frame_.size.width, frame_.size.height)));
}

NSWindow::~NSWindow() {
    destroying_ = true;
    if (server_)
        for (NSWindow* w : server_->windows())
            if (w->owner_ == this)
                w->owner_ = nullptr;
    // Shown children disappear with it (quietly: their owners, which may be
    // going too, hear nothing now and let them go themselves).
    for (NSWindow* child : children_)
        if (child->visible_) {
            child->visible_ = false;
            if (child->backend_)
                child->backend_->hide();
        }
    if (parent_)
        parent_->removeChildWindow(this);
    for (NSWindow* child : children_)
        child->parent_ = nullptr;
    children_.clear();
    if (server_)
        server_->detach(this);
    backend_.reset();
    if (content_)
        content_->setWindowForRoot(nullptr);
    content_ = nullptr;
    owned_content_.reset();
    image_.reset();
}

void NSWindow::attach_content(NSView* view) {
    if (content_ && content_ != view)
        content_->setWindowForRoot(nullptr);
    pressed_view_ = nullptr;
    first_responder_ = nullptr;
    inside_.clear();
    content_ = view;
    if (view) {
        view->setFrame(CGRectMake(0, 0, frame_.size.width, frame_.size.height));
        view->setWindowForRoot(this);
    }
    viewNeedsDisplay();
}

void NSWindow::setContentView(std::unique_ptr<NSView> view) {
    if (view && view->superview()) {
        NSLog("NSWindow: a content view must not have a superview");
        return;
    }
    NSView* raw = view.get();
    attach_content(raw);
    owned_content_ = std::move(view); // the previous owned content goes
}

void NSWindow::setContentView(NSView* view) {
    if (view && view->superview()) {
        NSLog("NSWindow: a content view must not have a superview");
        return;
    }
    if (owned_content_ && owned_content_.get() == view)
        return;
    attach_content(view);
    owned_content_.reset();
}

void NSWindow::setFrame(CGRect frame, bool display) {
    frame = CGRectStandardize(frame);
    const CGFloat dx = frame.origin.x - frame_.origin.x, dy = frame.origin.y - frame_.origin.y;
    const bool resized =
        frame.size.width != frame_.size.width || frame.size.height != frame_.size.height;
    frame_ = frame;
    if (backend_)
        backend_->setFrame(frame_);
    for (NSWindow* child : children_)
        child->setFrameOrigin(CGPoint{child->frame_.origin.x + dx, child->frame_.origin.y + dy});
    if (resized && content_)
        content_->setFrame(CGRectMake(0, 0, frame_.size.width, frame_.size.height));
    if (display)
        displayIfNeeded();
}

void NSWindow::setFrameOrigin(CGPoint origin) {
    setFrame(CGRect{origin, frame_.size}, false);
}

void NSWindow::serverMovedFrame(CGRect frame) {
    const CGFloat dx = frame.origin.x - frame_.origin.x, dy = frame.origin.y - frame_.origin.y;
    frame_.origin = frame.origin;
    if (dx != 0 || dy != 0)
        for (NSWindow* child : children_)
            child->setFrameOrigin(
                CGPoint{child->frame_.origin.x + dx, child->frame_.origin.y + dy});
}

CGPoint NSWindow::convertPointToScreen(CGPoint p) const {
    return CGPoint{p.x + frame_.origin.x, p.y + frame_.origin.y};
}
CGPoint NSWindow::convertPointFromScreen(CGPoint p) const {
    return CGPoint{p.x - frame_.origin.x, p.y - frame_.origin.y};
}
CGRect NSWindow::convertRectToScreen(CGRect r) const {
    return CGRect{convertPointToScreen(r.origin), r.size};
}

void NSWindow::setBackgroundColor(const NSColor& c) {
    background_ = c;
    viewNeedsDisplay();
}

void NSWindow::setOpaque(bool opaque) {
    opaque_ = opaque;
    viewNeedsDisplay();
}

CGFloat NSWindow::backingScaleFactor() const {
    return server_ ? server_->scaleFactor() : 1.0;
}

std::uintptr_t NSWindow::nativeHandle() const {
    return backend_ ? backend_->nativeHandle() : 0;
}

void NSWindow::addChildWindow(NSWindow* child, NSWindowOrderingMode order) {
    if (!child || child == this || order == NSWindowOut)
        return;
    for (NSWindow* w = this; w; w = w->parent_)
        if (w == child)
            return; // would make a cycle
    if (child->parent_)
        child->parent_->removeChildWindow(child);
    child->parent_ = this;
    children_.push_back(child);
    if (!child->server_)
        child->setServer(server_);
    if (visible_)
        child->orderFront(nullptr);
}

void NSWindow::removeChildWindow(NSWindow* child) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return;
    children_.erase(it);
    child->parent_ = nullptr;
}

void NSWindow::ensure_backend() {
    if (!backend_ && server_)
        backend_ = server_->createBackend(*this);
}

void NSWindow::setTitle(const std::string& title) {
    title_ = title;
    if (backend_)
        backend_->updateProperties();
}

void NSWindow::setOwnerWindow(NSWindow* owner) {
    if (owner == this)
        return;
    owner_ = owner;
    if (backend_)
        backend_->updateProperties();
}

void NSWindow::place_on_screen() {
    if (!server_ || parent_ || native_parent_)
        return;
    const CGRect screen = server_->screenFrame();
    if (screen.size.width <= 0 || screen.size.height <= 0)
        return;
    auto fits = [&](CGRect r) {
        return r.origin.x >= screen.origin.x && r.origin.y >= screen.origin.y &&
               CGRectGetMaxX(r) <= CGRectGetMaxX(screen) &&
               CGRectGetMaxY(r) <= CGRectGetMaxY(screen);
    };
    // Placed as a window manager's frame: the owner's frame around it now,
    // and the same frame expected around this window, whose top left goes
    // where this window asks to be.
    NSEdgeInsets e = owner_ ? server_->frameExtents(*owner_) : NSEdgeInsets{};
    const CGSize size{frame_.size.width + e.left + e.right, frame_.size.height + e.top + e.bottom};
    CGRect f{{frame_.origin.x, frame_.origin.y + frame_.size.height - size.height}, size};
    if (owner_ && owner_ != this) {
        // Beside the owner, top edges level (left and right) or left edges
        // level (above and below), a small gap between; the first place
        // that fits whole, slid along the owner's side onto the screen.
        CGRect o = owner_->frame();
        o = CGRectMake(o.origin.x - e.left, o.origin.y - e.bottom, o.size.width + e.left + e.right,
                       o.size.height + e.top + e.bottom);
        constexpr CGFloat gap = 8;
        const CGFloat top = CGRectGetMaxY(o) - size.height;
        const CGRect places[] = {
            CGRectMake(CGRectGetMaxX(o) + gap, top, size.width, size.height),
            CGRectMake(o.origin.x - gap - size.width, top, size.width, size.height),
            CGRectMake(o.origin.x, CGRectGetMaxY(o) + gap, size.width, size.height),
            CGRectMake(o.origin.x, o.origin.y - gap - size.height, size.width, size.height),
        };
        f = places[0];
        for (std::size_t i = 0; i < std::size(places); ++i) {
            CGRect q = places[i];
            if (i < 2)
                q.origin.y =
                    std::clamp(q.origin.y, screen.origin.y,
                               std::max(screen.origin.y, CGRectGetMaxY(screen) - q.size.height));
            else
                q.origin.x =
                    std::clamp(q.origin.x, screen.origin.x,
                               std::max(screen.origin.x, CGRectGetMaxX(screen) - q.size.width));
            if (fits(q)) {
                f = q;
                break;
            }
        }
    }
    // Whole on the screen; a window larger than the screen keeps its top
    // left corner (and with it its title bar) on it.
    f.origin.x = std::clamp(f.origin.x, screen.origin.x,
                            std::max(screen.origin.x, CGRectGetMaxX(screen) - f.size.width));
    if (f.size.height <= screen.size.height)
        f.origin.y = std::clamp(f.origin.y, screen.origin.y, CGRectGetMaxY(screen) - f.size.height);
    else
        f.origin.y = CGRectGetMaxY(screen) - f.size.height;
    // Back from the frame to the window: its top left where the frame's is.
    const CGPoint origin{f.origin.x, CGRectGetMaxY(f) - frame_.size.height};
    if (origin.x != frame_.origin.x || origin.y != frame_.origin.y)
        setFrameOrigin(origin);
}

void NSWindow::orderFront(NSObject*) {
    if (!placed_ && !visible_) {
        placed_ = true;
        place_on_screen();
    }
    ensure_backend();
    visible_ = true;
    if (backend_) {
        backend_->setFrame(frame_);
        backend_->show();
    }
    if (server_) {
        // This window goes to the top of its level, its children just above
        // it, and every window of a higher level above them all.
        server_->windowOrderedFront(this);
        std::vector<NSWindow*> pending = children_;
        for (std::size_t i = 0; i < pending.size(); ++i)
            if (pending[i]->visible_) {
                server_->windowOrderedFront(pending[i]);
                pending.insert(pending.end(), pending[i]->children_.begin(),
                               pending[i]->children_.end());
            }
        server_->restack();
    }
    displayIfNeeded();
}

void NSWindow::raiseBackend() {
    if (backend_ && visible_)
        backend_->raise();
}

void NSWindow::setLevel(CGWindowLevel level) {
    if (level == level_)
        return;
    level_ = level;
    if (backend_)
        backend_->setLevel(level);
    if (server_ && visible_)
        server_->restack();
}

void NSWindow::orderOut(NSObject* sender) {
    // Child windows (an open entry, a menu) go with their parent: hiding
    // the editor closes them (a key child resigns, its owner lets it go).
    const std::vector<NSWindow*> children = children_;
    for (NSWindow* child : children)
        if (std::find(children_.begin(), children_.end(), child) != children_.end() &&
            child->visible_)
            child->orderOut(sender);
    visible_ = false;
    if (backend_)
        backend_->hide();
    if (server_ && server_->keyWindow() == this)
        server_->resignKey(this);
}

void NSWindow::makeKeyAndOrderFront(NSObject* sender) {
    orderFront(sender);
    makeKeyWindow();
}

void NSWindow::makeKeyWindow() {
    if (!server_ || !canBecomeKeyWindow())
        return;
    if (backend_)
        backend_->takeFocus();
    server_->makeKey(this);
}

bool NSWindow::isKeyWindow() const {
    return server_ && server_->keyWindow() == this;
}

bool NSWindow::canBecomeKeyWindow() const {
    return (style_ & NSWindowStyleMaskTitled) != 0 || native_parent_ != 0;
}

bool NSWindow::makeFirstResponder(NSResponder* responder) {
    if (responder == first_responder_)
        return true;
    if (responder && !responder->acceptsFirstResponder())
        return false;
    if (first_responder_ && !first_responder_->resignFirstResponder())
        return false;
    first_responder_ = nullptr;
    if (responder && !responder->becomeFirstResponder())
        return false;
    first_responder_ = responder;
    if (auto* v = dynamic_cast<NSView*>(responder))
        v->setNeedsDisplay(true);
    return true;
}

void NSWindow::becameKey() {
    if (delegate_)
        delegate_->windowDidBecomeKey(NSNotification{NSWindowDidBecomeKeyNotification, this});
}

void NSWindow::resignedKey() {
    if (delegate_)
        delegate_->windowDidResignKey(NSNotification{NSWindowDidResignKeyNotification, this});
}

void NSWindow::sendEvent(const NSEvent& e) {
    switch (e.type()) {
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
    case NSEventTypeOtherMouseDown: {
        if (ignores_mouse_)
            return;
        if (!isKeyWindow() && canBecomeKeyWindow())
            makeKeyWindow();
        update_tracking(e, false);
        NSView* hit = content_ ? content_->hitTest(e.locationInWindow()) : nullptr;
        pressed_view_ = hit;
        if (!hit)
            return;
        if (e.type() == NSEventTypeLeftMouseDown && hit->mouseDownCanMoveWindow() && !parent_ &&
            native_parent_ == 0) {
            moving_window_ = true;
            move_start_screen_ = convertPointToScreen(e.locationInWindow());
            move_start_origin_ = frame_.origin;
            return;
        }
        if (hit->acceptsFirstResponder())
            makeFirstResponder(hit);
        if (e.type() == NSEventTypeLeftMouseDown)
            hit->mouseDown(e);
        else
            hit->rightMouseDown(e);
        return;
    }
    case NSEventTypeLeftMouseDragged:
    case NSEventTypeRightMouseDragged:
    case NSEventTypeOtherMouseDragged:
        if (!ignores_mouse_)
            update_tracking(e, true);
        if (moving_window_) {
            const CGPoint now = convertPointToScreen(e.locationInWindow());
            setFrameOrigin(CGPoint{move_start_origin_.x + now.x - move_start_screen_.x,
                                   move_start_origin_.y + now.y - move_start_screen_.y});
        } else if (pressed_view_ && e.type() == NSEventTypeLeftMouseDragged) {
            pressed_view_->mouseDragged(e);
        }
        return;
    case NSEventTypeLeftMouseUp:
    case NSEventTypeRightMouseUp:
    case NSEventTypeOtherMouseUp: {
        if (moving_window_) {
            moving_window_ = false;
            pressed_view_ = nullptr;
            return;
        }
        NSView* v = pressed_view_;
        pressed_view_ = nullptr;
        if (v) {
            if (e.type() == NSEventTypeLeftMouseUp)
                v->mouseUp(e);
            else if (e.type() == NSEventTypeRightMouseUp)
                v->rightMouseUp(e);
        }
        // Areas that wait for the end of a drag learn where it ended.
        if (!ignores_mouse_)
            update_tracking(e, false);
        return;
    }
    case NSEventTypeMouseMoved:
        if (!ignores_mouse_)
            update_tracking(e, false);
        if (accepts_moved_ && content_)
            if (NSView* hit = content_->hitTest(e.locationInWindow()))
                hit->mouseMoved(e);
        return;
    case NSEventTypeMouseEntered:
    case NSEventTypeMouseExited:
        return; // made by the window itself from the pointer's moves
    case NSEventTypeScrollWheel:
        if (ignores_mouse_ || !content_)
            return;
        if (NSView* hit = content_->hitTest(e.locationInWindow()))
            hit->scrollWheel(e);
        return;
    case NSEventTypeKeyDown:
    case NSEventTypeKeyUp: {
        // Escape closes a dialog, wherever the keyboard is in it.
        if (owner_ && e.type() == NSEventTypeKeyDown && e.characters() == "\x1b") {
            orderOut(nullptr);
            return;
        }
        NSResponder* target = first_responder_ ? first_responder_ : content_;
        if (!target)
            return;
        if (e.type() == NSEventTypeKeyDown)
            target->keyDown(e);
        else
            target->keyUp(e);
        return;
    }
    }
}

namespace {

// Whether an area takes events now.
bool tracking_active(const NSTrackingArea& a, const NSWindow& w, const NSView& v) {
    const NSTrackingAreaOptions o = a.options();
    if (o & (NSTrackingActiveAlways | NSTrackingActiveInActiveApp))
        return true;
    if ((o & NSTrackingActiveInKeyWindow) && w.isKeyWindow())
        return true;
    return (o & NSTrackingActiveWhenFirstResponder) && w.firstResponder() == &v;
}

} // namespace

void NSWindow::update_tracking(const NSEvent& e, bool dragging) {
    struct Found {
        NSView* view;
        NSTrackingArea* area;
        bool inside;
    };
    std::vector<Found> found;
    const CGPoint p = e.locationInWindow();
    // Visible views only, each area limited to its view's visible part.
    auto walk = [&](auto&& self, NSView* v, CGRect clip) -> void {
        if (!v || v->isHidden())
            return;
        const CGRect visible = CGRectIntersection(clip, v->convertRectToView(v->bounds(), nullptr));
        for (NSTrackingArea* a : v->trackingAreas()) {
            if (!(a->options() & (NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved)))
                continue;
            if (!tracking_active(*a, *this, *v))
                continue;
            const CGRect r =
                (a->options() & NSTrackingInVisibleRect)
                    ? visible
                    : CGRectIntersection(visible, v->convertRectToView(a->rect(), nullptr));
            found.push_back(Found{v, a, CGRectContainsPoint(r, p)});
        }
        for (NSView* sub : v->subviews())
            self(self, sub, visible);
    };
    if (content_)
        walk(walk, content_, content_->frame());

    // Areas that went away or stopped taking events are forgotten quietly.
    std::vector<Tracked> still;
    for (const Tracked& t : inside_)
        for (const Found& f : found)
            if (f.area == t.area) {
                still.push_back(t);
                break;
            }
    inside_ = std::move(still);

    for (const Found& f : found) {
        if (dragging && !(f.area->options() & NSTrackingEnabledDuringMouseDrag))
            continue;
        auto it = std::find_if(inside_.begin(), inside_.end(),
                               [&](const Tracked& t) { return t.area == f.area; });
        const bool was_inside = it != inside_.end();
        NSResponder* owner = f.area->owner() ? f.area->owner() : f.view;
        const bool tells = (f.area->options() & NSTrackingMouseEnteredAndExited) != 0;
        if (f.inside && !was_inside) {
            inside_.push_back(Tracked{f.view, f.area});
            if (tells)
                owner->mouseEntered(NSEvent::enterExitEvent(NSEventTypeMouseEntered, p,
                                                            e.modifierFlags(), e.timestamp(), this,
                                                            f.area->userInfo()));
        } else if (!f.inside && was_inside) {
            inside_.erase(it);
            if (tells)
                owner->mouseExited(NSEvent::enterExitEvent(NSEventTypeMouseExited, p,
                                                           e.modifierFlags(), e.timestamp(), this,
                                                           f.area->userInfo()));
        }
        if (f.inside && e.type() == NSEventTypeMouseMoved &&
            (f.area->options() & NSTrackingMouseMoved))
            owner->mouseMoved(e);
    }
}

void NSWindow::pointerExited(const NSEvent& e) {
    const std::vector<Tracked> left = std::move(inside_);
    inside_.clear();
    for (const Tracked& t : left) {
        if (!(t.area->options() & NSTrackingMouseEnteredAndExited))
            continue;
        NSResponder* owner = t.area->owner() ? t.area->owner() : t.view;
        owner->mouseExited(NSEvent::enterExitEvent(NSEventTypeMouseExited, e.locationInWindow(),
                                                   e.modifierFlags(), e.timestamp(), this,
                                                   t.area->userInfo()));
    }
}

void NSWindow::trackingAreaWillBeRemoved(NSTrackingArea* area) {
    inside_.erase(std::remove_if(inside_.begin(), inside_.end(),
                                 [area](const Tracked& t) { return t.area == area; }),
                  inside_.end());
}

void NSWindow::viewNeedsDisplay() {
    dirty_all_ = true;
    dirty_rects_.clear();
    if (needs_display_)
        return;
    needs_display_ = true;
    if (server_)
        server_->windowNeedsDisplay(this);
}

namespace {

CGRect union_of(CGRect a, CGRect b) {
    const CGFloat x0 = std::min(CGRectGetMinX(a), CGRectGetMinX(b));
    const CGFloat y0 = std::min(CGRectGetMinY(a), CGRectGetMinY(b));
    const CGFloat x1 = std::max(CGRectGetMaxX(a), CGRectGetMaxX(b));
    const CGFloat y1 = std::max(CGRectGetMaxY(a), CGRectGetMaxY(b));
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

} // namespace

void NSWindow::viewNeedsDisplayInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    if (!std::isfinite(rect.origin.x + rect.origin.y + rect.size.width + rect.size.height)) {
        viewNeedsDisplay();
        return;
    }
    if (!dirty_all_) {
        // Many small rects are cheaper drawn as one paint of everything.
        constexpr std::size_t kMostRects = 32;
        if (dirty_rects_.size() >= kMostRects) {
            dirty_all_ = true;
            dirty_rects_.clear();
        } else if (rect.size.width > 0 && rect.size.height > 0) {
            // Rects stay apart: one that meets others takes their union, so
            // no view is drawn twice in one paint.
            for (bool merged = true; merged;) {
                merged = false;
                for (auto it = dirty_rects_.begin(); it != dirty_rects_.end(); ++it) {
                    if (!CGRectIsEmpty(CGRectIntersection(*it, rect))) {
                        rect = union_of(*it, rect);
                        dirty_rects_.erase(it);
                        merged = true;
                        break;
                    }
                }
            }
            dirty_rects_.push_back(rect);
        }
    }
    if (needs_display_)
        return;
    needs_display_ = true;
    if (server_)
        server_->windowNeedsDisplay(this);
}

void NSWindow::viewWillBeDestroyed(NSView* view) {
    if (destroying_ || !view)
        return;
    if (pressed_view_ && pressed_view_->isDescendantOf(view))
        pressed_view_ = nullptr;
    inside_.erase(std::remove_if(inside_.begin(), inside_.end(),
                                 [view](const Tracked& t) { return t.view->isDescendantOf(view); }),
                  inside_.end());
    if (auto* fr = dynamic_cast<NSView*>(first_responder_); fr && fr->isDescendantOf(view))
        first_responder_ = nullptr;
    if (content_ == view) {
        content_ = nullptr;
        owned_content_.release(); // it is being destroyed by its owner already
    }
}

void NSWindow::setServer(NSWindowServer* server) {
    if (server_ == server)
        return;
    if (server_)
        server_->detach(this);
    backend_.reset();
    server_ = server;
    if (server_) {
        server_->attach(this);
        if (visible_)
            orderFront(nullptr);
    }
    for (NSWindow* child : children_)
        if (!child->server_ || !server)
            child->setServer(server);
}

void NSWindow::displayIfNeeded() {
    if (needs_display_)
        paint();
}

// Every view, marked or not, as the platform's display does.
void NSWindow::display() {
    dirty_all_ = true;
    dirty_rects_.clear();
    paint();
}

void NSWindow::paint() {
    needs_display_ = false;
    const CGFloat s = backingScaleFactor();
    const double wd = std::round(frame_.size.width * s), hd = std::round(frame_.size.height * s);
    if (!(wd >= 0 && wd <= 16384 && hd >= 0 && hd <= 16384))
        return; // no image for a size that is not finite or beyond any screen
    const int w = std::max(1, static_cast<int>(wd));
    const int h = std::max(1, static_cast<int>(hd));
    if (!image_)
        image_ = std::make_unique<Image>();
    cairo_surface_t*& image = image_->surface;
    bool fresh = false;
    if (!image || cairo_image_surface_get_width(image) != w ||
        cairo_image_surface_get_height(image) != h) {
        if (image)
            cairo_surface_destroy(image);
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        fresh = true;
    }
    // A new image (or a mark of the whole window) is painted whole; else
    // only the marked rects, each rounded out to whole pixels.
    const bool whole = dirty_all_ || fresh;
    std::vector<CGRect> rects;
    rects.swap(dirty_rects_);
    dirty_all_ = false;
    if (whole)
        rects.assign(1, CGRectMake(0, 0, frame_.size.width, frame_.size.height));
    cairo_t* cr = cairo_create(image);
    const CGFloat alpha = opaque_ ? 1.0 : background_.alphaComponent();
    // The rects rounded out to whole pixels, as one clip, and in the
    // content view's coordinates for choosing the views that meet them.
    std::vector<CGRect> areas;
    last_paint_rects_.clear();
    const CGPoint o = content_ ? content_->frame().origin : CGPointMake(0, 0);
    const CGPoint b = content_ ? content_->bounds().origin : CGPointMake(0, 0);
    for (const CGRect& r : rects) {
        const double x0 = std::clamp(std::floor(r.origin.x * s), 0.0, double(w));
        const double x1 = std::clamp(std::ceil((r.origin.x + r.size.width) * s), 0.0, double(w));
        const double y0 =
            std::clamp(std::floor(h - (r.origin.y + r.size.height) * s), 0.0, double(h));
        const double y1 = std::clamp(std::ceil(h - r.origin.y * s), 0.0, double(h));
        if (!(x1 > x0 && y1 > y0))
            continue;
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        last_paint_rects_.push_back(CGRectMake(x0 / s, (h - y1) / s, (x1 - x0) / s, (y1 - y0) / s));
        areas.push_back(
            CGRectMake(x0 / s - o.x + b.x, (h - y1) / s - o.y + b.y, (x1 - x0) / s, (y1 - y0) / s));
    }
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, background_.redComponent(), background_.greenComponent(),
                          background_.blueComponent(), alpha);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    if (content_ && !areas.empty()) {
        CGContextRef ctx = CGContextCreateWithCairo(cr, s, h);
        CGContextTranslateCTM(ctx, o.x, o.y);
        if (whole)
            NSViewDrawTree(*content_, ctx);
        else
            NSViewDrawTreeInRects(*content_, ctx, areas);
        CGContextRelease(ctx);
    }
    cairo_destroy(cr);
    cairo_surface_flush(image);
    ++paint_count_;
    if (backend_ && visible_)
        backend_->present(image);
}
