// A magenta background panel of the demo; a press on it drags the window.
#pragma once

#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGColorSpace.h"

class FN_Demo_Panel_View : public NSView {
  public:
    explicit FN_Demo_Panel_View(CGRect frame) : NSView(frame) {}
    void drawRect(CGRect dirtyRect) override;
    bool mouseDownCanMoveWindow() const override { return true; }
    static CGColorSpaceRef get_RGB_color_space();
};
