// Drawing contexts. Coordinates are Quartz's: y grows upwards from the lower
// left of the drawing surface, and the current transform (CTM) maps user
// coordinates to it. The path is not part of the graphics state; colours,
// line width, alpha, shadow, clip and CTM are. All calls: the thread that
// draws (the main thread for the editor).
#pragma once

#include "platform/CoreGraphics/CGColor.h"
#include "platform/CoreGraphics/CGGeometry.h"
#include "platform/CoreGraphics/CGPath.h"
#include "platform/CoreGraphics/CGShading.h"

struct CGContext;
using CGContextRef = CGContext*;

enum CGPathDrawingMode : int {
    kCGPathFill = 0,
    kCGPathEOFill = 1,
    kCGPathStroke = 2,
    kCGPathFillStroke = 3,
    kCGPathEOFillStroke = 4,
};

enum CGLineCap : int { kCGLineCapButt = 0, kCGLineCapRound = 1, kCGLineCapSquare = 2 };
enum CGLineJoin : int { kCGLineJoinMiter = 0, kCGLineJoinRound = 1, kCGLineJoinBevel = 2 };

CGContextRef CGContextRetain(CGContextRef c);
void CGContextRelease(CGContextRef c); // null is ignored

// Graphics state. A restore without a matching save is ignored.
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(CGContextRef c, CGFloat angle);
void CGContextConcatCTM(CGContextRef c, CGAffineTransform transform);
// The CTM, including the surface's own base transform.
CGAffineTransform CGContextGetCTM(CGContextRef c);

// Paths. Every drawing or clipping call consumes the current path.
void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef c, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(CGContextRef c, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x,
                              CGFloat cp2y, CGFloat x, CGFloat y);
// Arc of the given radius tangent to the lines from the current point to
// (x1, y1) and from there to (x2, y2); a straight line joins the current
// point to the arc's start. Without a current point it starts at (x1, y1).
void CGContextAddArcToPoint(CGContextRef c, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius);
// Arc around (x, y) from startAngle to endAngle (radians, counter-clockwise
// from the x axis in y-up space when clockwise is 0).
void CGContextAddArc(CGContextRef c, CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle,
                     CGFloat endAngle, int clockwise);
void CGContextAddRect(CGContextRef c, CGRect rect);
void CGContextAddEllipseInRect(CGContextRef c, CGRect rect);
void CGContextAddPath(CGContextRef c, CGPathRef path);
void CGContextClosePath(CGContextRef c);
bool CGContextIsPathEmpty(CGContextRef c);

// Painting.
void CGContextFillPath(CGContextRef c);
void CGContextEOFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextDrawPath(CGContextRef c, CGPathDrawingMode mode);
void CGContextFillRect(CGContextRef c, CGRect rect);
void CGContextStrokeRect(CGContextRef c, CGRect rect);
void CGContextFillEllipseInRect(CGContextRef c, CGRect rect);
void CGContextStrokeEllipseInRect(CGContextRef c, CGRect rect);
void CGContextClearRect(CGContextRef c, CGRect rect);
// Fills the current clip with the shading (the path is left alone).
void CGContextDrawShading(CGContextRef c, CGShadingRef shading);

// Clipping: intersects the clip with the rect or with the current path
// (non-zero winding; even-odd for the EO form) and empties the path.
void CGContextClipToRect(CGContextRef c, CGRect rect);
void CGContextClip(CGContextRef c);
void CGContextEOClip(CGContextRef c);
CGRect CGContextGetClipBoundingBox(CGContextRef c);

// State.
void CGContextSetLineWidth(CGContextRef c, CGFloat width);
void CGContextSetLineCap(CGContextRef c, CGLineCap cap);
void CGContextSetLineJoin(CGContextRef c, CGLineJoin join);
void CGContextSetRGBFillColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(CGContextRef c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat a);
void CGContextSetGrayStrokeColor(CGContextRef c, CGFloat gray, CGFloat a);
void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color); // null ignored
void CGContextSetStrokeColorWithColor(CGContextRef c, CGColorRef color);
void CGContextSetAlpha(CGContextRef c, CGFloat alpha);
void CGContextSetShouldAntialias(CGContextRef c, bool antialias);

// Shadow: every drawing until the state is restored casts it. The offset
// (y up) and blur are in the surface's base units (points for a window),
// untouched by the CTM. A null colour, or a zero blur, offset and alpha,
// turns the shadow off. The two-argument form uses black at alpha 1/3.
void CGContextSetShadowWithColor(CGContextRef c, CGSize offset, CGFloat blur, CGColorRef color);
void CGContextSetShadow(CGContextRef c, CGSize offset, CGFloat blur);

// Transparency layers: the drawings between begin and end are composed as one
// group, then painted with the shadow and alpha in force at the begin. Inside
// the layer the shadow is off and alpha is 1; end restores the state of the
// begin. An end without a begin is ignored.
void CGContextBeginTransparencyLayer(CGContextRef c, const void* auxiliaryInfo);
void CGContextEndTransparencyLayer(CGContextRef c);
