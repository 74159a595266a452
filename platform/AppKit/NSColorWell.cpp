#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSGraphicsContext.h"

void NSColorWell::setColor(const NSColor& color) {
    color_ = color;
    setNeedsDisplay(true);
}

void NSColorWell::takeColorFrom(const NSColor& color) {
    setColor(color);
    sendAction();
}

void NSColorWell::drawRect(CGRect) {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef c = g->graphicsPort();
    const CGRect b = bounds();
    CGContextSetRGBFillColor(c, 0.8, 0.8, 0.8, 1);
    CGContextFillRect(c, b);
    color_.setFill();
    CGContextFillRect(c, CGRectInset(b, 4, 4));
    CGContextSetRGBStrokeColor(c, 0.4, 0.4, 0.4, 1);
    CGContextStrokeRect(c, CGRectInset(b, 0.5, 0.5));
}
