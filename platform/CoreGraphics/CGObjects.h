// Internal: the objects behind the opaque references of the drawing stand-in.
#pragma once

#include "platform/CoreGraphics/CGFunction.h"
#include "platform/CoreGraphics/CGGeometry.h"

#include <atomic>
#include <vector>

namespace cg_detail {

struct RefCounted {
    std::atomic<long> refs{1};
    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    // True when the last reference went.
    bool release() { return refs.fetch_sub(1, std::memory_order_acq_rel) == 1; }
};

} // namespace cg_detail

struct CGColorSpace : cg_detail::RefCounted {
    static constexpr std::size_t components = 3;
};

struct CGColor : cg_detail::RefCounted {
    CGFloat rgba[4] = {0, 0, 0, 1};
    CGColorSpace* space = nullptr;
};

struct CGFunction : cg_detail::RefCounted {
    void* info = nullptr;
    CGFunctionCallbacks callbacks{};
    std::vector<CGFloat> domain; // 2 per input
    std::vector<CGFloat> range;  // 2 per output, empty for none
    std::size_t inputs = 0;
    std::size_t outputs = 0;
};

struct CGShading : cg_detail::RefCounted {
    bool radial = false;
    CGPoint start, end;
    CGFloat start_radius = 0, end_radius = 0;
    bool extend_start = false, extend_end = false;
    CGFunction* function = nullptr;
    CGColorSpace* space = nullptr;
};

namespace cg_detail {
enum class PathOp { move, line, curve, close };
struct PathElement {
    PathOp op;
    CGPoint p[3];
};
} // namespace cg_detail

struct CGPath : cg_detail::RefCounted {
    std::vector<cg_detail::PathElement> elements;
};
