#include "platform/AppKit/NSWindowServer.h"
#include "platform/AppKit/NSColorPanel.h"
#include "platform/AppKit/NSEvent.h"
#include "platform/AppKit/NSObject.h"
#include "platform/AppKit/NSWindow.h"

#include <algorithm>
#include <cmath>

NSWindowServer::~NSWindowServer() {
    pool_.clear();
    delete color_panel_;
    color_panel_ = nullptr;
    // Windows outliving their server lose it.
    const auto windows = windows_;
    for (NSWindow* w : windows)
        w->setServer(nullptr);
}

void NSWindowServer::setScaleFactor(CGFloat scale) {
    if (!(scale > 0) || !std::isfinite(scale) || scale > 16)
        return;
    scale_ = scale;
    for (NSWindow* w : windows_)
        w->viewNeedsDisplay();
}

void NSWindowServer::setDoubleClickInterval(double seconds) {
    if (seconds >= 0 && std::isfinite(seconds))
        double_click_interval_ = seconds;
}

void NSWindowServer::setDoubleClickDistance(CGFloat points) {
    if (points >= 0 && std::isfinite(points))
        double_click_distance_ = points;
}

void NSWindowServer::displayIfNeeded() {
    const auto windows = windows_;
    for (NSWindow* w : windows)
        if (std::find(windows_.begin(), windows_.end(), w) != windows_.end())
            w->displayIfNeeded();
    drainAutoreleasePool();
}

int NSWindowServer::countClick(int button, CGPoint p, double timestamp) {
    const bool close = button == last_button_ && timestamp >= last_time_ &&
                       timestamp - last_time_ <= double_click_interval_ &&
                       std::fabs(p.x - last_point_.x) <= double_click_distance_ &&
                       std::fabs(p.y - last_point_.y) <= double_click_distance_;
    last_count_ = close ? last_count_ + 1 : 1;
    last_button_ = button;
    last_point_ = p;
    last_time_ = timestamp;
    return last_count_;
}

namespace {
NSEventType down_type(int button) {
    return button == 0   ? NSEventTypeLeftMouseDown
           : button == 1 ? NSEventTypeRightMouseDown
                         : NSEventTypeOtherMouseDown;
}
NSEventType up_type(int button) {
    return button == 0   ? NSEventTypeLeftMouseUp
           : button == 1 ? NSEventTypeRightMouseUp
                         : NSEventTypeOtherMouseUp;
}
NSEventType drag_type(int button) {
    return button == 0   ? NSEventTypeLeftMouseDragged
           : button == 1 ? NSEventTypeRightMouseDragged
                         : NSEventTypeOtherMouseDragged;
}
} // namespace

CGPoint NSWindowServer::pointerMotion(CGPoint screen_point) {
    CGPoint d{0, 0};
    if (has_pointer_)
        d = CGPoint{screen_point.x - pointer_.x, pointer_.y - screen_point.y};
    has_pointer_ = true;
    pointer_ = screen_point;
    return d;
}

void NSWindowServer::postMouseDown(NSWindow& w, CGPoint p, double t, int button,
                                   std::uint64_t flags) {
    const CGPoint screen = w.convertPointToScreen(p);
    const int count = countClick(button, screen, t);
    const CGPoint d = pointerMotion(screen);
    w.sendEvent(NSEvent::mouseEvent(down_type(button), p, flags, t, &w, count, d.x, d.y));
}

void NSWindowServer::postMouseDragged(NSWindow& w, CGPoint p, double t, int button,
                                      std::uint64_t flags) {
    const CGPoint d = pointerMotion(w.convertPointToScreen(p));
    w.sendEvent(NSEvent::mouseEvent(drag_type(button), p, flags, t, &w, last_count_, d.x, d.y));
}

void NSWindowServer::postMouseUp(NSWindow& w, CGPoint p, double t, int button,
                                 std::uint64_t flags) {
    const CGPoint d = pointerMotion(w.convertPointToScreen(p));
    w.sendEvent(NSEvent::mouseEvent(up_type(button), p, flags, t, &w, last_count_, d.x, d.y));
}

void NSWindowServer::postMouseMoved(NSWindow& w, CGPoint p, double t, std::uint64_t flags) {
    const CGPoint d = pointerMotion(w.convertPointToScreen(p));
    w.sendEvent(NSEvent::mouseEvent(NSEventTypeMouseMoved, p, flags, t, &w, 0, d.x, d.y));
}

void NSWindowServer::postMouseExited(NSWindow& w, CGPoint p, double t, std::uint64_t flags) {
    w.pointerExited(NSEvent::enterExitEvent(NSEventTypeMouseExited, p, flags, t, &w, nullptr));
}

void NSWindowServer::postScrollWheel(NSWindow& w, CGPoint p, CGFloat dx, CGFloat dy, double t,
                                     std::uint64_t flags) {
    w.sendEvent(NSEvent::scrollEvent(p, dx, dy, flags, t, &w));
}

void NSWindowServer::postKeyDown(NSWindow& w, const std::string& characters, double t,
                                 unsigned keyCode, std::uint64_t flags) {
    w.sendEvent(NSEvent::keyEvent(NSEventTypeKeyDown, characters, flags, t, &w, keyCode));
}

void NSWindowServer::autorelease(std::unique_ptr<NSObject> object) {
    if (object)
        pool_.push_back(std::move(object));
}

void NSWindowServer::drainAutoreleasePool() {
    while (!pool_.empty()) {
        auto batch = std::move(pool_);
        pool_.clear();
        batch.clear(); // destructors may autorelease more
    }
}

void NSWindowServer::attach(NSWindow* window) {
    if (window && std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        windows_.push_back(window);
}

void NSWindowServer::detach(NSWindow* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    stack_.erase(std::remove(stack_.begin(), stack_.end(), window), stack_.end());
    if (key_window_ == window)
        key_window_ = nullptr;
}

void NSWindowServer::makeKey(NSWindow* window) {
    if (!window || key_window_ == window)
        return;
    NSWindow* old = key_window_;
    key_window_ = window;
    window->becameKey();
    if (old && std::find(windows_.begin(), windows_.end(), old) != windows_.end())
        old->resignedKey(); // last: its delegate may let it go
}

void NSWindowServer::resignKey(NSWindow* window) {
    if (!window || key_window_ != window)
        return;
    key_window_ = nullptr;
    window->resignedKey();
}

void NSWindowServer::windowOrderedFront(NSWindow* window) {
    if (!window || std::find(windows_.begin(), windows_.end(), window) == windows_.end())
        return;
    stack_.erase(std::remove(stack_.begin(), stack_.end(), window), stack_.end());
    stack_.push_back(window);
}

std::vector<NSWindow*> NSWindowServer::orderedWindows() const {
    std::vector<NSWindow*> front_to_back;
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if ((*it)->isVisible())
            front_to_back.push_back(*it);
    std::stable_sort(front_to_back.begin(), front_to_back.end(),
                     [](const NSWindow* a, const NSWindow* b) { return a->level() > b->level(); });
    return front_to_back;
}

void NSWindowServer::restack() {
    const std::vector<NSWindow*> order = orderedWindows();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        (*it)->raiseBackend();
}

NSColorPanel& NSWindowServer::sharedColorPanel() {
    if (!color_panel_)
        color_panel_ = new NSColorPanel(this);
    return *color_panel_;
}
