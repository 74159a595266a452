// Internal: cairo faces and metrics of NSFont.
#pragma once

#include "platform/AppKit/NSFont.h"

#include <cairo.h>

struct NSFontMetrics {
    CGFloat ascent = 0, descent = 0, height = 0;
};

// Selects the font's face and size on cr.
void NSFontApply(const NSFont& font, cairo_t* cr);
NSFontMetrics NSFontMetricsOf(const NSFont& font);
// Advance width of text in the font.
CGFloat NSFontTextWidth(const NSFont& font, const char* text);
