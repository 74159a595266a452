// Root of the demo tree: the main view's gold two-dimensional background.
#pragma once

#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"

class FN_Demo_View : public NSView {
  public:
    explicit FN_Demo_View(CGRect frame) : NSView(frame) {}
    void drawRect(CGRect dirtyRect) override;
    static CGColorSpaceRef get_RGB_color_space();
};
