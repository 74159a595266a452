/*
 * Draws a view tree on a graphics context by walking it from back to front, each view before its
 * subviews. The window's paint uses the two NSViewDrawTree functions, and NSViewRenderImage uses
 * the first on an image of its own, which NSViewWritePNG then saves. All of them end in
 * draw_subtree, which carries the wanted areas down and converts them at each level.
 */
#include "platform/AppKit/NSViewSnapshot.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreGraphics/CGContextCairo.h"

#include <cmath>
#include <vector>

namespace {

// areas: the parts to draw, in view's bounds coordinates; null for all.
void draw_subtree(NSView& view, CGContextRef ctx, const std::vector<CGRect>* areas) {
    if (view.isHidden())
        return;
    const CGRect b = view.bounds();
    CGContextSaveGState(ctx);
    // Puts the bounds origin at the current origin. A view scrolled to (0, 40) draws its point (0,
    // 40) at its frame's corner.
    CGContextTranslateCTM(ctx, -b.origin.x, -b.origin.y);
    CGContextClipToRect(ctx, b);
    CGContextBeginPath(ctx);
    // The inner pair undoes what drawRect: does to the state. The shift and clip set above stay
    // for the subviews, which are therefore clipped to every ancestor.
    CGContextSaveGState(ctx);
    view.drawRect(b);
    view.noteDrawn();
    CGContextRestoreGState(ctx);
    view.clearNeedsDisplay();
    // The list may change while drawing; walk a copy.
    const auto subviews = view.subviews();
    for (NSView* sub : subviews) {
        const CGRect f = sub->frame();
        // One infinite or NaN part makes the whole sum non-finite, so a single test covers all
        // four.
        if (!std::isfinite(f.origin.x + f.origin.y + f.size.width + f.size.height))
            continue; // a view placed nowhere draws nowhere
        std::vector<CGRect> sub_areas;
        if (areas) {
            const CGPoint b = sub->bounds().origin;
            for (const CGRect& area : *areas) {
                // Moves the common part into the subview's bounds coordinates. Frame (10, 10, 50,
                // 50) and area (0, 0, 20, 30) meet in (10, 10, 10, 20); with bounds origin (0, 5)
                // that becomes (0, 5, 10, 20).
                const CGRect meet = CGRectIntersection(f, area);
                if (!CGRectIsEmpty(meet))
                    sub_areas.push_back(CGRectMake(meet.origin.x - f.origin.x + b.x,
                                                   meet.origin.y - f.origin.y + b.y,
                                                   meet.size.width, meet.size.height));
            }
            if (sub_areas.empty())
                continue;
        }
        CGContextSaveGState(ctx);
        CGContextTranslateCTM(ctx, sub->frame().origin.x, sub->frame().origin.y);
        draw_subtree(*sub, ctx, areas ? &sub_areas : nullptr);
        CGContextRestoreGState(ctx);
    }
    CGContextRestoreGState(ctx);
}

} // namespace

void NSViewDrawTree(NSView& view, CGContextRef ctx) {
    if (!ctx)
        return;
    NSGraphicsContext graphics(ctx);
    NSGraphicsContextScope scope(&graphics);
    draw_subtree(view, ctx, nullptr);
}

// The root itself is not tested against the areas: with an empty list it is still drawn, and its
// subviews are not.
void NSViewDrawTreeInRects(NSView& view, CGContextRef ctx, const std::vector<CGRect>& areas) {
    if (!ctx)
        return;
    NSGraphicsContext graphics(ctx);
    NSGraphicsContextScope scope(&graphics);
    draw_subtree(view, ctx, &areas);
}

cairo_surface_t* NSViewRenderImage(NSView& view, CGFloat scale, const NSColor* background) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(scale > 0) || !std::isfinite(scale))
        return nullptr;
    const CGRect b = view.bounds();
    const double w = std::round(b.size.width * scale), h = std::round(b.size.height * scale);
    // Sizes that round to zero are refused too: a width of 0.4 at scale 1 gives no image.
    if (!(w >= 1 && h >= 1 && w <= 16384 && h <= 16384))
        return nullptr;
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    // Cairo reports failure through the status of the surface, not by a null pointer, and that
    // surface is destroyed like any other.
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_t* cr = cairo_create(image);
    if (background) {
        cairo_set_source_rgba(cr, background->redComponent(), background->greenComponent(),
                              background->blueComponent(), background->alphaComponent());
        cairo_paint(cr);
    }
    CGContextRef ctx = CGContextCreateWithCairo(cr, scale, h);
    NSViewDrawTree(view, ctx);
    CGContextRelease(ctx);
    cairo_destroy(cr);
    // Finishes pending drawing, so that the caller may read the pixels directly.
    cairo_surface_flush(image);
    return image;
}

bool NSViewWritePNG(NSView& view, CGFloat scale, const std::string& path, std::string* error,
                    const NSColor* background) {
    cairo_surface_t* image = NSViewRenderImage(view, scale, background);
    if (!image) {
        if (error)
            *error = "cannot render the view at this scale and size";
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png(image, path.c_str());
    cairo_surface_destroy(image);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = path + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}
