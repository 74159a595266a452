// How the window layer and text drawing reach the cairo context underneath a
// CGContext. Not part of the Quartz surface of the platform.
#pragma once

#include "platform/CoreGraphics/CGContext.h"

#include <cairo.h>

#include <functional>

// A context drawing with cr onto a surface of height_px device pixels whose
// base unit is `scale` device pixels (points at scale 2 on a HiDPI window).
// The base transform maps y-up user units to cr's device space; cr is
// referenced, not copied, and outlives nothing. Thread: the one that draws.
CGContextRef CGContextCreateWithCairo(cairo_t* cr, CGFloat scale, CGFloat height_px);

// The cairo context. Its source may be changed; its state must be left as
// found (save/restore around changes).
cairo_t* CGContextGetCairo(CGContextRef c);

// Runs `paint` on the cairo context as one drawing operation of the context:
// with the current shadow cast and the global alpha applied. `paint` sets
// its own source and paints (the fill colour is set as source beforehand).
void CGContextPaintWithCairo(CGContextRef c, const std::function<void(cairo_t*)>& paint);

// The context's current fill colour, as R, G, B, A.
void CGContextGetFillColor(CGContextRef c, CGFloat rgba[4]);
