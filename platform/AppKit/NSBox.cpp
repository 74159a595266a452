/*
 * Draws a grey outline and, when a title is both enabled and non-empty, the title in a strip above
 * it. borderRect and drawRect test the same condition and share kTitleBand, so they must change
 * together.
 */
#include "platform/AppKit/NSBox.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSStringDrawing.h"

namespace {
constexpr CGFloat kTitleBand = 14;
}

void NSBox::setTitle(const std::string& title) {
    title_ = title;
    setNeedsDisplay(true);
}

void NSBox::setTitlePosition(NSTitlePosition position) {
    title_position_ = position;
    setNeedsDisplay(true);
}

CGRect NSBox::borderRect() const {
    CGRect b = bounds();
    // A box 100 high leaves 86 for the border; one 10 high gives 0 instead of -4.
    if (title_position_ != NSNoTitle && !title_.empty())
        b.size.height = std::max(0.0, b.size.height - kTitleBand);
    return b;
}

void NSBox::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef c = g->graphicsPort();
    CGContextSaveGState(c);
    CGContextSetRGBStrokeColor(c, 0.5, 0.5, 0.5, 1);
    CGContextSetLineWidth(c, 1);
    // A stroke is centred on its path, so the half-unit inset keeps the one-unit line inside
    // borderRect.
    CGContextStrokeRect(c, CGRectInset(borderRect(), 0.5, 0.5));
    CGContextRestoreGState(c);
    if (title_position_ != NSNoTitle && !title_.empty()) {
        NSStringAttributes attrs;
        attrs.setObject(NSFont::systemFontOfSize(11), NSFontAttributeName);
        const CGRect b = bounds();
        NSStringDrawInRect(title_,
                           CGRectMake(b.origin.x + 4, b.origin.y + b.size.height - kTitleBand,
                                      b.size.width - 8, kTitleBand),
                           attrs);
    }
}
