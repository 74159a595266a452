#include "platform/AppKit/NSPopUpButton.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSWindow.h"
#include "platform/AppKit/NSWindowServer.h"

void NSPopUpButton::addItemWithTitle(const std::string& title) {
    items_.push_back(title);
    if (selected_ < 0)
        selected_ = 0;
    setNeedsDisplay(true);
}

void NSPopUpButton::insertItemWithTitle(const std::string& title, int index) {
    if (index < 0 || index > numberOfItems())
        index = numberOfItems();
    items_.insert(items_.begin() + index, title);
    if (selected_ < 0)
        selected_ = 0;
    else if (index <= selected_)
        ++selected_;
    setNeedsDisplay(true);
}

void NSPopUpButton::removeAllItems() {
    items_.clear();
    selected_ = -1;
    setNeedsDisplay(true);
}

void NSPopUpButton::selectItemAtIndex(int index) {
    selected_ = (index >= 0 && index < numberOfItems()) ? index : -1;
    setNeedsDisplay(true);
}

std::string NSPopUpButton::titleOfSelectedItem() const {
    return selected_ >= 0 ? items_[static_cast<std::size_t>(selected_)] : std::string();
}

bool NSPopUpButton::performClickWithFrame(CGRect frame, NSView* view,
                                          std::function<void(bool chosen)> closed) {
    NSWindow* w = view ? view->window() : window();
    if (!w || !w->server() || items_.empty())
        return false;
    const CGRect in_window = view ? view->convertRectToView(frame, nullptr) : frame;
    const CGRect on_screen = w->convertRectToScreen(in_window);
    std::weak_ptr<bool> alive = alive_;
    return w->server()->popUpMenu(w, on_screen, items_, selected_,
                                  [this, alive, closed = std::move(closed)](int chosen) {
                                      if (alive.expired())
                                          return;
                                      const bool valid = chosen >= 0 && chosen < numberOfItems();
                                      if (valid) {
                                          selectItemAtIndex(chosen);
                                          sendAction();
                                      }
                                      if (closed)
                                          closed(valid);
                                  });
}

void NSPopUpButton::mouseDown(const NSEvent&) {
    performClickWithFrame(bounds(), this);
}

void NSPopUpButton::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef c = g->graphicsPort();
    CGContextSaveGState(c);
    CGContextSetRGBFillColor(c, 0.95, 0.95, 0.95, 1);
    CGContextSetRGBStrokeColor(c, 0.5, 0.5, 0.5, 1);
    CGContextAddRect(c, CGRectInset(bounds(), 0.5, 0.5));
    CGContextDrawPath(c, kCGPathFillStroke);
    CGContextRestoreGState(c);
    NSStringAttributes attrs;
    attrs.setObject(NSFont::systemFontOfSize(11), NSFontAttributeName);
    NSStringDrawInRect(titleOfSelectedItem(), CGRectInset(bounds(), 4, 2), attrs);
}
