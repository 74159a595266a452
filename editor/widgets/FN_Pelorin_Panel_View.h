// A plain backdrop of the layout: the two-dimensional background in a
// magenta tint. A press on it drags the window. Main thread.
#pragma once

#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"

class FN_Pelorin_Panel_View : public NSView {
  public:
    // initWithFrame:
    explicit FN_Pelorin_Panel_View(CGRect frame) : NSView(frame) {}

    bool mouseDownCanMoveWindow() const override { return true; }
    void awakeFromNib() override { setNeedsDisplay(true); }
    void drawRect(CGRect dirtyRect) override;
    // The background over area, tint (0.9, 0.02, 0.9).
    void do_2d_bg(CGContextRef context, CGRect area);
    static CGColorSpaceRef get_RGB_color_space();
};
