// Shading functions: a callback that maps an input position to colour
// components, with the domain and range that limit its input and outputs.
#pragma once

#include "platform/CoreGraphics/CGGeometry.h"

#include <cstddef>

struct CGFunction;
using CGFunctionRef = CGFunction*;

using CGFunctionEvaluateCallback = void (*)(void* info, const CGFloat* in, CGFloat* out);
using CGFunctionReleaseInfoCallback = void (*)(void* info);

// Version 0 is the only version; other versions make the creation fail.
struct CGFunctionCallbacks {
    unsigned int version;
    CGFunctionEvaluateCallback evaluate;
    CGFunctionReleaseInfoCallback releaseInfo; // may be null
};

// domain: 2 values per input (min, max); range: 2 values per output, or null
// for no clipping. Inputs are limited to the domain before evaluate is
// called, outputs are clipped to their range after it. Returns null (and
// calls nothing, releaseInfo included) for a missing evaluate callback, a
// version other than 0, zero inputs or outputs, or when the creation-failure
// hook says so. releaseInfo runs with info when the last reference goes.
// Main thread.
CGFunctionRef CGFunctionCreate(void* info, std::size_t domainDimension, const CGFloat* domain,
                               std::size_t rangeDimension, const CGFloat* range,
                               const CGFunctionCallbacks* callbacks);
CGFunctionRef CGFunctionRetain(CGFunctionRef function);
void CGFunctionRelease(CGFunctionRef function); // null is ignored

// Evaluates the function at one input as a shading does: the input is limited
// to the domain, the outputs (out has rangeDimension values) to their range.
void CGFunctionEvaluate(CGFunctionRef function, CGFloat input, CGFloat* out);
std::size_t CGFunctionGetRangeDimension(CGFunctionRef function);
