// Colours: a colour space plus its components and alpha.
#pragma once

#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGGeometry.h"

struct CGColor;
using CGColorRef = const CGColor*;

// components holds the space's components followed by alpha (4 for RGB).
// Returns null for a null space or null components. Main thread.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components);
// Device RGB colour from its four components.
CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
CGColorRef CGColorRetain(CGColorRef color);
void CGColorRelease(CGColorRef color); // null is ignored
// R, G, B, A of the colour (4 values; null for a null colour).
const CGFloat* CGColorGetComponents(CGColorRef color);
std::size_t CGColorGetNumberOfComponents(CGColorRef color); // including alpha
CGFloat CGColorGetAlpha(CGColorRef color);
