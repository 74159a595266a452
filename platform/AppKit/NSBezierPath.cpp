/*
 * Records a path as a list of elements and replays that list into Core Graphics when it is needed.
 * Painting and clipping go through add_to_context, which rebuilds the path in the current context,
 * while hit testing rebuilds it in a temporary CGPath and needs no context. The drawing calls do
 * nothing when there is no current context. The rect and oval shapes are built from the same move,
 * line, curve and close calls that callers use.
 */
#include "platform/AppKit/NSBezierPath.h"
#include "platform/AppKit/NSGraphicsContext.h"
#include "platform/CoreGraphics/CGContext.h"
#include "platform/CoreGraphics/CGPath.h"

NSBezierPath NSBezierPath::bezierPathWithRect(CGRect rect) {
    NSBezierPath p;
    p.appendBezierPathWithRect(rect);
    return p;
}

NSBezierPath NSBezierPath::bezierPathWithOvalInRect(CGRect rect) {
    NSBezierPath p;
    p.appendBezierPathWithOvalInRect(rect);
    return p;
}

void NSBezierPath::moveToPoint(CGPoint p) {
    elements_.push_back({NSMoveToBezierPathElement, {p}});
}

void NSBezierPath::lineToPoint(CGPoint p) {
    if (elements_.empty())
        moveToPoint(p);
    else
        elements_.push_back({NSLineToBezierPathElement, {p}});
}

// The end point comes first in the arguments but is stored last, in the order Core Graphics takes
// the points. On an empty path the curve starts at its own first control point.
void NSBezierPath::curveToPoint(CGPoint end, CGPoint cp1, CGPoint cp2) {
    if (elements_.empty())
        moveToPoint(cp1);
    elements_.push_back({NSCurveToBezierPathElement, {cp1, cp2, end}});
}

// An empty path has no subpath to close, so the call is dropped and the list can't begin with a
// close.
void NSBezierPath::closePath() {
    if (!elements_.empty())
        elements_.push_back({NSClosePathBezierPathElement, {}});
}

void NSBezierPath::appendBezierPathWithRect(CGRect r) {
    // A negative size is turned round first, so corners are visited in the same order for either
    // sign: origin (10, 10) with size (-4, -6) becomes origin (6, 4) with size (4, 6).
    r = CGRectStandardize(r);
    moveToPoint({r.origin.x, r.origin.y});
    lineToPoint({r.origin.x + r.size.width, r.origin.y});
    lineToPoint({r.origin.x + r.size.width, r.origin.y + r.size.height});
    lineToPoint({r.origin.x, r.origin.y + r.size.height});
    closePath();
}

void NSBezierPath::appendBezierPathWithOvalInRect(CGRect r) {
    r = CGRectStandardize(r);
    // Four curves each cover a quarter, with control points k radii along the tangents at its
    // ends. For a 100 by 50 rect at the origin the first runs from (100, 25) to (50, 50) with
    // controls near (100, 38.8) and (77.6, 50).
    constexpr CGFloat k = 0.5522847498307936;
    const CGFloat cx = CGRectGetMidX(r), cy = CGRectGetMidY(r);
    const CGFloat rx = r.size.width / 2, ry = r.size.height / 2;
    moveToPoint({cx + rx, cy});
    curveToPoint({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    curveToPoint({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    curveToPoint({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    curveToPoint({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    closePath();
}

// points may be null when just the kind is wanted; otherwise it needs room for three. Slots beyond
// the element's own count keep what the caller had in them.
NSBezierPathElement NSBezierPath::elementAtIndex(int i, CGPoint points[3]) const {
    if (i < 0 || i >= elementCount())
        return NSClosePathBezierPathElement;
    const Element& e = elements_[static_cast<std::size_t>(i)];
    if (points) {
        const int n = e.kind == NSCurveToBezierPathElement     ? 3
                      : e.kind == NSClosePathBezierPathElement ? 0
                                                               : 1;
        for (int k = 0; k < n; ++k)
            points[k] = e.p[k];
    }
    return e.kind;
}

CGPoint NSBezierPath::currentPoint() const {
    for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
        if (it->kind == NSCurveToBezierPathElement)
            return it->p[2];
        if (it->kind != NSClosePathBezierPathElement)
            return it->p[0];
    }
    return CGPointZero;
}

bool NSBezierPath::containsPoint(CGPoint p) const {
    // The path made here belongs to this call and must be released after the test; the switch
    // below mirrors the one in add_to_context, so a new element kind needs a case in both.
    CGMutablePathRef path = CGPathCreateMutable();
    for (const Element& e : elements_) {
        switch (e.kind) {
        case NSMoveToBezierPathElement:
            CGPathMoveToPoint(path, nullptr, e.p[0].x, e.p[0].y);
            break;
        case NSLineToBezierPathElement:
            CGPathAddLineToPoint(path, nullptr, e.p[0].x, e.p[0].y);
            break;
        case NSCurveToBezierPathElement:
            CGPathAddCurveToPoint(path, nullptr, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x,
                                  e.p[2].y);
            break;
        case NSClosePathBezierPathElement:
            CGPathCloseSubpath(path);
            break;
        }
    }
    const bool inside = CGPathContainsPoint(path, nullptr, p, false);
    CGPathRelease(path);
    return inside;
}

// Callers must have checked that there is a current context. Beginning a new path discards
// whatever path the context was building.
void NSBezierPath::add_to_context() const {
    CGContextRef c = NSGraphicsContext::currentContext()->graphicsPort();
    CGContextBeginPath(c);
    for (const Element& e : elements_) {
        switch (e.kind) {
        case NSMoveToBezierPathElement:
            CGContextMoveToPoint(c, e.p[0].x, e.p[0].y);
            break;
        case NSLineToBezierPathElement:
            CGContextAddLineToPoint(c, e.p[0].x, e.p[0].y);
            break;
        case NSCurveToBezierPathElement:
            CGContextAddCurveToPoint(c, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y);
            break;
        case NSClosePathBezierPathElement:
            CGContextClosePath(c);
            break;
        }
    }
}

void NSBezierPath::fill() const {
    if (!NSGraphicsContext::currentContext())
        return;
    add_to_context();
    CGContextFillPath(NSGraphicsContext::currentContext()->graphicsPort());
}

void NSBezierPath::stroke() const {
    NSGraphicsContext* g = NSGraphicsContext::currentContext();
    if (!g)
        return;
    CGContextRef c = g->graphicsPort();
    // The line width is part of the graphics state, so saving and restoring keeps this path's
    // width from reaching later drawing.
    CGContextSaveGState(c);
    CGContextSetLineWidth(c, line_width_);
    add_to_context();
    CGContextStrokePath(c);
    CGContextRestoreGState(c);
}

void NSBezierPath::addClip() const {
    if (!NSGraphicsContext::currentContext())
        return;
    // No state is saved here: the narrowed clip stays in force until the caller restores an
    // earlier graphics state.
    add_to_context();
    CGContextClip(NSGraphicsContext::currentContext()->graphicsPort());
}

void NSBezierPath::clipRect(CGRect rect) {
    if (NSGraphicsContext* g = NSGraphicsContext::currentContext())
        CGContextClipToRect(g->graphicsPort(), rect);
}

void NSBezierPath::fillRect(CGRect rect) {
    if (NSGraphicsContext* g = NSGraphicsContext::currentContext())
        CGContextFillRect(g->graphicsPort(), rect);
}

void NSBezierPath::strokeRect(CGRect rect) {
    bezierPathWithRect(rect).stroke();
}
