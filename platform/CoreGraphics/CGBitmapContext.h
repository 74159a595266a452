// Bitmap contexts: drawing into memory, 8 bits per component, premultiplied
// ARGB in native 32-bit words (B, G, R, A in memory order on little-endian
// machines). The initial CTM puts (0, 0) at the lower left, y up.
#pragma once

#include "platform/CoreGraphics/CGContext.h"

#include <cstddef>
#include <cstdint>

enum CGImageAlphaInfo : std::uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
};
using CGBitmapInfo = std::uint32_t;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2u << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Host = kCGBitmapByteOrder32Little;

// data may be null (the context allocates and owns its pixels, cleared to
// transparent); bytesPerRow 0 picks the natural stride. Supported: 8 bits per
// component with kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host.
// Anything else returns null. Thread: the one that draws.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height,
                                   std::size_t bitsPerComponent, std::size_t bytesPerRow,
                                   CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
void* CGBitmapContextGetData(CGContextRef c);
std::size_t CGBitmapContextGetWidth(CGContextRef c);
std::size_t CGBitmapContextGetHeight(CGContextRef c);
std::size_t CGBitmapContextGetBytesPerRow(CGContextRef c);
