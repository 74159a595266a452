// AppKit's names for the geometry types and their helpers.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

using NSPoint = CGPoint;
using NSSize = CGSize;
using NSRect = CGRect;

inline constexpr NSRect NSZeroRect = CGRectZero;
inline NSPoint NSMakePoint(CGFloat x, CGFloat y) {
    return CGPointMake(x, y);
}
inline NSSize NSMakeSize(CGFloat w, CGFloat h) {
    return CGSizeMake(w, h);
}
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) {
    return CGRectMake(x, y, w, h);
}
// Whether the point lies in the rect: lower and left edges included, upper
// and right edges not (views are never flipped here).
inline bool NSPointInRect(NSPoint p, NSRect r) {
    return CGRectContainsPoint(r, p);
}
inline NSRect NSInsetRect(NSRect r, CGFloat dx, CGFloat dy) {
    return CGRectInset(r, dx, dy);
}
inline bool NSIsEmptyRect(NSRect r) {
    return !(r.size.width > 0 && r.size.height > 0);
}
