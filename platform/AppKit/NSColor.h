// Colours in device RGB with alpha. A small value type: copies are cheap and
// share nothing.
#pragma once

#include "platform/CoreGraphics/CGColor.h"

class NSColor {
  public:
    NSColor() = default; // opaque black
    static NSColor colorWithDeviceRed(CGFloat r, CGFloat g, CGFloat b, CGFloat a);
    static NSColor colorWithDeviceWhite(CGFloat white, CGFloat a);
    static NSColor blackColor() { return colorWithDeviceWhite(0, 1); }
    static NSColor whiteColor() { return colorWithDeviceWhite(1, 1); }
    static NSColor grayColor() { return colorWithDeviceWhite(0.5, 1); }
    static NSColor darkGrayColor() { return colorWithDeviceWhite(1.0 / 3.0, 1); }
    static NSColor lightGrayColor() { return colorWithDeviceWhite(2.0 / 3.0, 1); }
    static NSColor clearColor() { return colorWithDeviceWhite(0, 0); }
    static NSColor redColor() { return colorWithDeviceRed(1, 0, 0, 1); }
    static NSColor greenColor() { return colorWithDeviceRed(0, 1, 0, 1); }
    static NSColor blueColor() { return colorWithDeviceRed(0, 0, 1, 1); }
    static NSColor yellowColor() { return colorWithDeviceRed(1, 1, 0, 1); }
    static NSColor cyanColor() { return colorWithDeviceRed(0, 1, 1, 1); }
    static NSColor magentaColor() { return colorWithDeviceRed(1, 0, 1, 1); }
    static NSColor orangeColor() { return colorWithDeviceRed(1, 0.5, 0, 1); }

    // The same colour with another alpha.
    NSColor colorWithAlphaComponent(CGFloat alpha) const;

    CGFloat redComponent() const { return r_; }
    CGFloat greenComponent() const { return g_; }
    CGFloat blueComponent() const { return b_; }
    CGFloat alphaComponent() const { return a_; }

    // Make this the fill and stroke colour (set), or one of them, of the
    // current graphics context. Without a current context nothing happens.
    // Main thread.
    void set() const;
    void setFill() const;
    void setStroke() const;

    // A new Quartz colour; the caller releases it.
    CGColorRef createCGColor() const;

    bool operator==(const NSColor&) const = default;

  private:
    CGFloat r_ = 0, g_ = 0, b_ = 0, a_ = 1;
};
