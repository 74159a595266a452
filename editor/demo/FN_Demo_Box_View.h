// A group frame of the demo: a faint rounded edge 4.5 inside the bounds with
// a white highlight cast as a shadow of the whole edge.
#pragma once

#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"

class FN_Demo_Box_View : public NSView {
  public:
    explicit FN_Demo_Box_View(CGRect frame) : NSView(frame) {}
    void drawRect(CGRect dirtyRect) override;
    static CGColorSpaceRef get_RGB_color_space();
};
