// Stored paths. Ellipses are four cubic Bézier quarters.
#include "platform/CoreGraphics/CGPath.h"
#include "platform/CoreGraphics/CGObjects.h"

#include <cairo.h>

#include <cmath>

using cg_detail::PathElement;
using cg_detail::PathOp;

namespace {

// Keeps NaN and infinite coordinates out of stored paths, and out of the hit test's query point.
bool finite(CGPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

CGPoint apply(const CGAffineTransform* m, CGFloat x, CGFloat y) {
    return m ? CGPointApplyAffineTransform(CGPoint{x, y}, *m) : CGPoint{x, y};
}

// Control-point distance of a cubic quarter circle of radius 1.
constexpr CGFloat kKappa = 0.5522847498307936;

} // namespace

CGMutablePathRef CGPathCreateMutable() {
    return new CGPath;
}

// The count lives inside the object while CGPathRef points to const, hence the cast; the elements
// are not touched.
CGPathRef CGPathRetain(CGPathRef path) {
    if (path)
        const_cast<CGPath*>(path)->retain();
    return path;
}

void CGPathRelease(CGPathRef path) {
    auto* p = const_cast<CGPath*>(path);
    // release() is true only for the call that takes the count from 1 to 0, so the delete runs
    // once.
    if (p && p->release())
        delete p;
}

void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    const CGPoint p = apply(m, x, y);
    if (path && finite(p)) // points that are not finite are left out
        path->elements.push_back(PathElement{PathOp::move, {p}});
}

void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y) {
    const CGPoint p = apply(m, x, y);
    if (path && finite(p))
        path->elements.push_back(PathElement{PathOp::line, {p}});
}

void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cp1x,
                           CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y) {
    // All three points are transformed and tested before anything is stored: one bad control point
    // drops the whole segment.
    const CGPoint a = apply(m, cp1x, cp1y), b = apply(m, cp2x, cp2y), e = apply(m, x, y);
    if (path && finite(a) && finite(b) && finite(e))
        path->elements.push_back(PathElement{PathOp::curve, {a, b, e}});
}

void CGPathCloseSubpath(CGMutablePathRef path) {
    if (path)
        path->elements.push_back(PathElement{PathOp::close, {}});
}

void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r) {
    // A negative width or height is turned round first, so the corners follow the same order
    // however the rectangle was given.
    r = CGRectStandardize(r);
    const CGFloat x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    CGPathMoveToPoint(path, m, x0, y0);
    CGPathAddLineToPoint(path, m, x1, y0);
    CGPathAddLineToPoint(path, m, x1, y1);
    CGPathAddLineToPoint(path, m, x0, y1);
    CGPathCloseSubpath(path);
}

void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect r) {
    r = CGRectStandardize(r);
    const CGFloat cx = CGRectGetMidX(r), cy = CGRectGetMidY(r);
    const CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    // For a 200 by 100 rectangle rx is 100 and ry 50, so kx is about 55.2 and ky about 27.6. The
    // first quarter leaves (cx + 100, cy) towards (cx + 100, cy + 27.6) and reaches (cx, cy + 50)
    // from (cx + 55.2, cy + 50).
    const CGFloat kx = rx * kKappa, ky = ry * kKappa;
    // Counter-clockwise from the rightmost point.
    CGPathMoveToPoint(path, m, cx + rx, cy);
    CGPathAddCurveToPoint(path, m, cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    CGPathAddCurveToPoint(path, m, cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    CGPathAddCurveToPoint(path, m, cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    CGPathAddCurveToPoint(path, m, cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    CGPathCloseSubpath(path);
}

bool CGPathIsEmpty(CGPathRef path) {
    return !path || path->elements.empty();
}

bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform* m, CGPoint point, bool eoFill) {
    if (!path)
        return false;
    // cairo needs a target to make a context. Nothing is painted, and cairo_in_fill ignores the
    // surface's size, so one pixel is enough for the test.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    // Two nested rectangles added with the same m run the same way round, so a point in the inner
    // one has winding 2: inside by the winding rule, outside by even-odd.
    cairo_set_fill_rule(cr, eoFill ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    for (const PathElement& e : path->elements) {
        switch (e.op) {
        case PathOp::move:
            cairo_move_to(cr, e.p[0].x, e.p[0].y);
            break;
        case PathOp::line:
            cairo_line_to(cr, e.p[0].x, e.p[0].y);
            break;
        case PathOp::curve:
            cairo_curve_to(cr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case PathOp::close:
            cairo_close_path(cr);
            break;
        }
    }
    // Only the point goes through m here; the elements were transformed when they were added.
    CGPoint p = point;
    if (m)
        p = CGPointApplyAffineTransform(point, *m);
    if (!finite(p)) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return false;
    }
    const bool inside = cairo_in_fill(cr, p.x, p.y);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return inside;
}
