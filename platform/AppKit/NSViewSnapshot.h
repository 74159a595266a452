// Off-screen renders of view trees, for tests, snapshots and the window
// layer's own paints. Main thread.
#pragma once

#include "platform/AppKit/NSColor.h"
#include "platform/CoreGraphics/CGContext.h"

#include <cairo.h>

#include <string>
#include <vector>

class NSView;

// Draws view and its subviews on ctx with view's bounds placed at the
// current user-space origin; each view is clipped to its bounds and gets the
// current graphics context set for its drawRect:. Hidden views are skipped.
// Clears every drawn view's redisplay mark.
void NSViewDrawTree(NSView& view, CGContextRef ctx);

// The same for the part of the tree that meets areas (in view's bounds
// coordinates): each view that meets one is drawn once, subviews whose
// frames miss them all are not drawn (their marks stay). The caller clips
// the drawing to the areas.
void NSViewDrawTreeInRects(NSView& view, CGContextRef ctx, const std::vector<CGRect>& areas);

// The view tree's pixels at the scale (premultiplied ARGB32,
// round(scale × size)); the background (when given) is painted first.
// The caller destroys the surface. Null for a scale that is not finite and
// positive or a size beyond 16384 pixels.
cairo_surface_t* NSViewRenderImage(NSView& view, CGFloat scale, const NSColor* background);

// Renders the tree at the scale and writes it to a PNG file. On failure
// returns false with the reason in *error (when given).
bool NSViewWritePNG(NSView& view, CGFloat scale, const std::string& path, std::string* error,
                    const NSColor* background = nullptr);
