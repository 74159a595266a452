// How a shading function becomes cairo colour stops: the function is sampled
// adaptively until straight-line interpolation between neighbouring stops
// stays within a small fraction of one 8-bit step of the exact colour, and
// jumps get two stops at (nearly) the same position.
#pragma once

#include "platform/CoreGraphics/CGFunction.h"

#include <array>
#include <vector>

struct CGColorStop {
    CGFloat t;                   // position, 0 to 1
    std::array<CGFloat, 4> rgba; // not premultiplied, each within [0, 1]
};

// Largest interpolation error allowed between stops, per channel.
inline constexpr CGFloat kCGShadingStopTolerance = 1.0 / 512.0;

// Exact colour of the function at t in [0, 1] (domain mapped, outputs clipped
// to their range and to [0, 1]; a function with three outputs is opaque).
std::array<CGFloat, 4> CGShadingFunctionColor(CGFunctionRef function, CGFloat t);

// The stops, ordered by t, the first at 0 and the last at 1.
std::vector<CGColorStop> CGShadingSampleStops(CGFunctionRef function);

// Colour of the stops at t, by straight-line interpolation.
std::array<CGFloat, 4> CGShadingInterpolateStops(const std::vector<CGColorStop>& stops, CGFloat t);
