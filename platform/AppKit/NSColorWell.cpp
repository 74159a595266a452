/*
 * Shows a colour in a framed swatch and, on a click, attaches itself to the colour panel of its
 * window's server. The panel answers through takeColorFrom, which stores the colour before sending
 * the action, so a target that asks the sender for its color gets the new one.
 */
#include "platform/AppKit/NSColorWell.h"
#include "platform/AppKit/NSColorPanel.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSWindowServer.h"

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

NSColorWell::~NSColorWell() {
    // The panel keeps a plain pointer to this well, which must be gone before the well is.
    if (panel_)
        panel_->detachWell(this);
}

void NSColorWell::mouseDown(const NSEvent&) {
    NSWindow* w = window();
    if (!w || !w->server())
        return;
    w->server()->sharedColorPanel().attachWell(this);
}
