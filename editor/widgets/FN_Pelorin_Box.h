// A group box drawn as a thin engraved groove: a faint dark rounded line
// 4.5 inside the border rect with a white highlight just left of and below
// it. The box's title and the platform's border are never drawn; its
// content views draw themselves. Main thread.
#pragma once

#include "platform/AppKit/NSBox.h"
#include "platform/CoreGraphics/CGColor.h"
#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGContext.h"

class FN_Pelorin_Box : public NSBox {
  public:
    explicit FN_Pelorin_Box(CGRect frame) : NSBox(frame) {}

    bool isOpaque() const override { return false; }
    void drawRect(CGRect dirtyRect) override;
    // Strokes the rounded edge (corner radius 10, line width 1.5, the edge
    // colour) in rect.
    void draw_edge(CGContextRef context, CGRect rect);

    // Class-wide colours, made on first use and never released: the edge
    // (0, 0, 0, 0.25) and its shadow (1, 1, 1, 1). Null while they cannot be
    // made.
    static CGColorRef get_edge_color();
    static CGColorRef get_shadow_color();
    static CGColorSpaceRef get_RGB_color_space();
};
