/*
 * Builds colours whose four channels are always finite and within 0 to 1, then hands them to
 * Quartz as fill colour, stroke colour or a new CGColor. Channel values from callers pass through
 * unit on the way in, so the drawing calls need no checks.
 */
#include "platform/AppKit/NSColor.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/CoreGraphics/CGContext.h"

#include <algorithm>
#include <cmath>

namespace {
CGFloat unit(CGFloat v) {
    // NaN needs its own test because std::clamp compares with < and would return it unchanged. So
    // -0.2 and NaN give 0, and 1.7 gives 1.
    return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
}
} // namespace

NSColor NSColor::colorWithDeviceRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    NSColor c;
    c.r_ = unit(r);
    c.g_ = unit(g);
    c.b_ = unit(b);
    c.a_ = unit(a);
    return c;
}

NSColor NSColor::colorWithDeviceWhite(CGFloat white, CGFloat a) {
    return colorWithDeviceRed(white, white, white, a);
}

NSColor NSColor::colorWithAlphaComponent(CGFloat alpha) const {
    NSColor c = *this;
    c.a_ = unit(alpha);
    return c;
}

void NSColor::set() const {
    setFill();
    setStroke();
}

void NSColor::setFill() const {
    if (NSGraphicsContext* g = NSGraphicsContext::currentContext())
        CGContextSetRGBFillColor(g->graphicsPort(), r_, g_, b_, a_);
}

void NSColor::setStroke() const {
    if (NSGraphicsContext* g = NSGraphicsContext::currentContext())
        CGContextSetRGBStrokeColor(g->graphicsPort(), r_, g_, b_, a_);
}

CGColorRef NSColor::createCGColor() const {
    return CGColorCreateGenericRGB(r_, g_, b_, a_);
}
