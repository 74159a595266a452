// Drawing strings into the current graphics context. Main thread.
#pragma once

#include "platform/AppKit/NSStringAttributes.h"
#include "platform/CoreGraphics/CGGeometry.h"

#include <string>
#include <vector>

// Lays the text out from the top of rect downwards, breaking lines at spaces
// (and at newlines) to fit the width, aligned as the paragraph style says,
// in the font (system font 12 pt when absent) and foreground colour (black
// when absent), clipped to rect. Glyphs stand upright in y-up space.
void NSStringDrawInRect(const std::string& text, CGRect rect, const NSStringAttributes& attrs);

// Width of the longest line and total height of the unbroken text.
CGSize NSStringSizeWithAttributes(const std::string& text, const NSStringAttributes& attrs);

// One laid-out line: its text, its left edge and its baseline (y up).
struct NSStringLine {
    std::string text;
    CGFloat x = 0;
    CGFloat baseline = 0;
    CGFloat width = 0;
};

// The layout NSStringDrawInRect draws (lines wholly below the rect are left
// out).
std::vector<NSStringLine> NSStringLayoutInRect(const std::string& text, CGRect rect,
                                               const NSStringAttributes& attrs);
