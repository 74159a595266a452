/*
 * Places a borderless menu window over a rect, draws its rows and turns mouse and key events into
 * a choice. The frame is computed before the window exists; the content view then reads the items
 * and the highlighted index from the window whenever it draws. sendEvent moves that index, or ends
 * the menu by setting done_ and choice_. Y grows upwards while items count from the top, so
 * placement, drawing and hit testing must share the same row arithmetic.
 */
#include "platform/AppKit/NSPopUpMenuWindow.h"
#include "platform/AppKit/NSFontMetrics.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"
#include "platform/AppKit/NSView.h"

#include <algorithm>

namespace {

CGRect menu_frame(CGRect over, const std::vector<std::string>& items, int selected, CGRect screen) {
    const NSFont font = NSFont::systemFontOfSize(12);
    CGFloat width = over.size.width;
    // The extra 24 is the 12-unit inset that drawRect leaves on both sides, so a 50-wide name
    // needs 74. The font must match the one used there.
    for (const std::string& item : items)
        width = std::max(width, NSFontTextWidth(font, item.c_str()) + 24);
    const CGFloat n = static_cast<CGFloat>(items.size());
    const CGFloat height = n * NSPopUpMenuWindow::kItemHeight;
    // A selection of -1 places the first row over the rect, while highlighted_ stays -1 and no row
    // is lit. With 3 items, selected 1 and a middle of 100, y is 100 - 1.5 * 18 = 73, and row 1
    // spans 91 to 109.
    const int sel = std::max(0, selected);
    // Item i counts from the top; the selected one is centred on `over`.
    CGFloat y = CGRectGetMidY(over) - (n - sel - 0.5) * NSPopUpMenuWindow::kItemHeight;
    CGFloat x = over.origin.x;
    // The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires; a menu larger than the screen starts at the screen's origin.
    if (screen.size.width > 0) {
        x = std::clamp(x, screen.origin.x,
                       std::max(screen.origin.x, CGRectGetMaxX(screen) - width));
        y = std::clamp(y, screen.origin.y,
                       std::max(screen.origin.y, CGRectGetMaxY(screen) - height));
    }
    return CGRectMake(x, y, width, height);
}

class MenuView : public NSView {
  public:
    MenuView(CGRect frame, const NSPopUpMenuWindow& menu) : NSView(frame), menu_(menu) {}
    void drawRect(CGRect) override {
        CGContextRef c = NSGraphicsContext::currentContext()->graphicsPort();
        const CGRect b = bounds();
        CGContextSetRGBFillColor(c, 0.97, 0.97, 0.97, 1);
        CGContextFillRect(c, b);
        NSStringAttributes attrs;
        attrs.setObject(NSFont::systemFontOfSize(12), NSFontAttributeName);
        const auto& items = menu_.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            const CGRect row =
                CGRectMake(0, b.size.height - (i + 1) * NSPopUpMenuWindow::kItemHeight,
                           b.size.width, NSPopUpMenuWindow::kItemHeight);
            const bool lit = static_cast<int>(i) == menu_.highlighted();
            if (lit) {
                CGContextSetRGBFillColor(c, 0.2, 0.4, 0.85, 1);
                CGContextFillRect(c, row);
            }
            attrs.setObject(lit ? NSColor::whiteColor() : NSColor::blackColor(),
                            NSForegroundColorAttributeName);
            NSStringDrawInRect(items[i], CGRectInset(row, 12, 2), attrs);
        }
        CGContextSetRGBStrokeColor(c, 0.6, 0.6, 0.6, 1);
        CGContextStrokeRect(c, CGRectInset(b, 0.5, 0.5));
    }

  private:
    const NSPopUpMenuWindow& menu_;
};

} // namespace

NSPopUpMenuWindow::NSPopUpMenuWindow(CGRect over, const std::vector<std::string>& items,
                                     int selected, CGRect screen)
    : NSWindow(menu_frame(over, items, selected, screen), NSWindowStyleMaskBorderless,
               NSBackingStoreBuffered, false),
      items_(items), highlighted_(selected) {
    setContentView(std::make_unique<MenuView>(
        CGRectMake(0, 0, frame().size.width, frame().size.height), *this));
    setLevel(CGWindowLevelForKey(kCGPopUpMenuWindowLevelKey));
    setHasShadow(true);
}

int NSPopUpMenuWindow::itemAt(CGPoint p) const {
    const CGRect f = frame();
    if (!(p.x >= 0 && p.x < f.size.width && p.y >= 0 && p.y < f.size.height))
        return -1; // outside, or not a number
    // In a 54-high menu, y = 40 gives 14 / 18, row 0. At y = 0 the quotient is 3, one past the
    // last row, hence the range check below.
    const int i = static_cast<int>((f.size.height - p.y) / kItemHeight);
    return (i >= 0 && i < static_cast<int>(items_.size())) ? i : -1;
}

void NSPopUpMenuWindow::sendEvent(const NSEvent& e) {
    // Once the menu has ended, later events must not alter the choice.
    if (done_)
        return;
    const int item = itemAt(e.locationInWindow());
    switch (e.type()) {
    case NSEventTypeMouseMoved:
    case NSEventTypeLeftMouseDragged:
        // Leaving the rows keeps the last highlight, so Return can still choose it.
        if (item != highlighted_ && item >= 0) {
            highlighted_ = item;
            contentView()->setNeedsDisplay(true);
        }
        moved_ = moved_ || item >= 0;
        return;
    case NSEventTypeLeftMouseDown:
    case NSEventTypeRightMouseDown:
        done_ = true;
        choice_ = item; // -1 outside: closed without a choice
        return;
    case NSEventTypeLeftMouseUp:
        if (moved_ && item >= 0) {
            done_ = true;
            choice_ = item;
        }
        return;
    case NSEventTypeKeyDown:
        if (e.characters() == "\x1b") {
            done_ = true;
            choice_ = -1;
        } else if (e.characters() == "\r" && highlighted_ >= 0) {
            done_ = true;
            choice_ = highlighted_;
        }
        return;
    default:
        return;
    }
}
