// A small bitmap canvas with pixel probes in y-up coordinates, for the
// CoreGraphics tests and the drawing kit's.
#pragma once

#include "platform/CoreGraphics/CoreGraphics.h"

#include <array>
#include <cstdint>
#include <cstring>

class CGTestCanvas {
  public:
    CGTestCanvas(int width, int height) : width_(width), height_(height) {
        space_ = CGColorSpaceCreateDeviceRGB();
        ctx_ = CGBitmapContextCreate(nullptr, width, height, 8, 0, space_,
                                     kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    }
    ~CGTestCanvas() {
        CGContextRelease(ctx_);
        CGColorSpaceRelease(space_);
    }
    CGTestCanvas(const CGTestCanvas&) = delete;
    CGTestCanvas& operator=(const CGTestCanvas&) = delete;

    CGContextRef ctx() const { return ctx_; }
    CGColorSpaceRef space() const { return space_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Un-premultiplied R, G, B, A in [0, 1] of the pixel whose centre is
    // nearest to (x, y), y counted upwards from the bottom edge.
    std::array<double, 4> at(double x, double y) const {
        const int col = static_cast<int>(x);
        const int row = height_ - 1 - static_cast<int>(y);
        const auto* data = static_cast<const unsigned char*>(CGBitmapContextGetData(ctx_));
        std::uint32_t px;
        std::memcpy(&px, data + row * CGBitmapContextGetBytesPerRow(ctx_) + col * 4, 4);
        const double a = ((px >> 24) & 0xFF) / 255.0;
        if (a == 0)
            return {0, 0, 0, 0};
        return {((px >> 16) & 0xFF) / 255.0 / a, ((px >> 8) & 0xFF) / 255.0 / a,
                (px & 0xFF) / 255.0 / a, a};
    }
    double alpha(double x, double y) const { return at(x, y)[3]; }

  private:
    int width_, height_;
    CGColorSpaceRef space_ = nullptr;
    CGContextRef ctx_ = nullptr;
};
