// Axial and radial shadings: a colour function laid along an axis or across
// two circles. Drawn with CGContextDrawShading, which fills the clip.
#pragma once

#include "platform/CoreGraphics/CGColorSpace.h"
#include "platform/CoreGraphics/CGFunction.h"
#include "platform/CoreGraphics/CGGeometry.h"

struct CGShading;
using CGShadingRef = CGShading*;

// The shading keeps its own reference to function and space. The function's
// outputs are the space's components plus alpha (a function with exactly
// as many outputs as components gives opaque colours). Position 0 is the
// start point (circle) and 1 the end; extend says whether the end colours
// continue past either end. Returns null for a null space or function, or
// when the creation-failure hook says so. Main thread.
CGShadingRef CGShadingCreateAxial(CGColorSpaceRef space, CGPoint start, CGPoint end,
                                  CGFunctionRef function, bool extendStart, bool extendEnd);
CGShadingRef CGShadingCreateRadial(CGColorSpaceRef space, CGPoint start, CGFloat startRadius,
                                   CGPoint end, CGFloat endRadius, CGFunctionRef function,
                                   bool extendStart, bool extendEnd);
CGShadingRef CGShadingRetain(CGShadingRef shading);
void CGShadingRelease(CGShadingRef shading); // null is ignored
