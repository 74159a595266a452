// Stored paths, for hit testing and for adding to a context's current path.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

struct CGPath;
using CGMutablePathRef = CGPath*;
using CGPathRef = const CGPath*;

// Main thread (or any one thread per path).
CGMutablePathRef CGPathCreateMutable();
CGPathRef CGPathRetain(CGPathRef path);
void CGPathRelease(CGPathRef path); // null is ignored

// m, when given, transforms the added coordinates.
void CGPathMoveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddLineToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat x, CGFloat y);
void CGPathAddCurveToPoint(CGMutablePathRef path, const CGAffineTransform* m, CGFloat cp1x,
                           CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y);
void CGPathCloseSubpath(CGMutablePathRef path);
void CGPathAddRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect);
void CGPathAddEllipseInRect(CGMutablePathRef path, const CGAffineTransform* m, CGRect rect);
bool CGPathIsEmpty(CGPathRef path);

// Whether point (in the path's coordinates, after m when given) lies inside
// the filled path: non-zero winding, or even-odd when eoFill is true.
bool CGPathContainsPoint(CGPathRef path, const CGAffineTransform* m, CGPoint point, bool eoFill);
