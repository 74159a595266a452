// Adaptive sampling of shading functions into colour stops.
#include "platform/CoreGraphics/CGShadingStops.h"
#include "platform/CoreGraphics/CGObjects.h"

#include <algorithm>
#include <cmath>

namespace {

using Color = std::array<CGFloat, 4>;

// Below this width an interval with a jump is closed with two stops.
constexpr CGFloat kMinimumInterval = 1.0 / (1 << 22);
// Uniform start: narrow features of a function are seen by some sample.
constexpr int kInitialSegments = 64;

Color lerp(const Color& a, const Color& b, CGFloat w) {
    Color c;
    for (int k = 0; k < 4; ++k)
        c[k] = a[k] + (b[k] - a[k]) * w;
    return c;
}

CGFloat distance(const Color& a, const Color& b) {
    CGFloat d = 0;
    for (int k = 0; k < 4; ++k)
        d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

// Each finished interval adds only its right end, since its left end is the stop before it. The
// caller must therefore have pushed the stop at 0 first.
struct Sampler {
    CGFunctionRef f;
    std::vector<CGColorStop>& stops;

    // The interval [t0, t1] with its colours at both ends and at its middle
    // (the quarter points, evaluated here, are the middles of the halves).
    void refine(CGFloat t0, const Color& c0, CGFloat t1, const Color& c1, const Color& cm) {
        const CGFloat tm = 0.5 * (t0 + t1);
        const CGFloat tq1 = 0.5 * (t0 + tm), tq3 = 0.5 * (tm + t1);
        const Color cq1 = CGShadingFunctionColor(f, tq1);
        const Color cq3 = CGShadingFunctionColor(f, tq3);
        // The quarter points catch a curve that bends one way and then the other, and so meets the
        // straight line at its middle.
        const bool flat = distance(cm, lerp(c0, c1, 0.5)) <= kCGShadingStopTolerance &&
                          distance(cq1, lerp(c0, c1, 0.25)) <= kCGShadingStopTolerance &&
                          distance(cq3, lerp(c0, c1, 0.75)) <= kCGShadingStopTolerance;
        // A large jump keeps failing the flat test: the piece around it is halved sixteen times,
        // from 1/64 down to 1/2^22, and then closed, which leaves two stops that far apart.
        if (flat || t1 - t0 <= kMinimumInterval) {
            stops.push_back(CGColorStop{t1, c1});
            return;
        }
        // Left before right keeps the stops in order of t. The quarter colours become the middles
        // of the halves, so they are not evaluated again.
        refine(t0, c0, tm, cm, cq1);
        refine(tm, cm, t1, c1, cq3);
    }
};

} // namespace

std::array<CGFloat, 4> CGShadingFunctionColor(CGFunctionRef f, CGFloat t) {
    Color c{0, 0, 0, 1};
    if (!f)
        return c;
    // Position 0.25 over a domain of 2 to 6 evaluates the function at 3.
    const CGFloat d0 = f->domain[0], d1 = f->domain[1];
    const std::size_t n = f->outputs;
    CGFloat out[16]; // CGFunctionEvaluate sets the first n
    std::vector<CGFloat> big;
    CGFloat* o = out;
    if (n > 16) {
        big.resize(n);
        o = big.data();
    }
    CGFunctionEvaluate(f, d0 + (d1 - d0) * t, o);
    for (std::size_t k = 0; k < std::min<std::size_t>(n, 4); ++k)
        c[k] = o[k];
    if (n < 4)
        c[3] = 1;
    // NaN is tested first because std::clamp would hand it back unchanged.
    for (CGFloat& v : c)
        v = std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0);
    return c;
}

std::vector<CGColorStop> CGShadingSampleStops(CGFunctionRef f) {
    std::vector<CGColorStop> stops;
    if (!f)
        return stops;
    Sampler s{f, stops};
    CGFloat t0 = 0;
    Color c0 = CGShadingFunctionColor(f, 0);
    stops.push_back(CGColorStop{0, c0});
    // A function that is linear within [0, 1] gives 65 stops: the one at 0 and one per segment.
    for (int i = 1; i <= kInitialSegments; ++i) {
        const CGFloat t1 = static_cast<CGFloat>(i) / kInitialSegments;
        const Color c1 = CGShadingFunctionColor(f, t1);
        s.refine(t0, c0, t1, c1, CGShadingFunctionColor(f, 0.5 * (t0 + t1)));
        t0 = t1;
        c0 = c1;
    }
    return stops;
}

std::array<CGFloat, 4> CGShadingInterpolateStops(const std::vector<CGColorStop>& stops, CGFloat t) {
    if (stops.empty())
        return Color{0, 0, 0, 0};
    if (t <= stops.front().t)
        return stops.front().rgba;
    if (t >= stops.back().t)
        return stops.back().rgba;
    // The returns above leave t between the first and last stop, so the search finds a stop that
    // has another before it. Between stops at 0.25 and 0.5, t = 0.3125 gives w = 0.25.
    auto it = std::upper_bound(stops.begin(), stops.end(), t,
                               [](CGFloat v, const CGColorStop& s) { return v < s.t; });
    const CGColorStop& b = *it;
    const CGColorStop& a = *(it - 1);
    const CGFloat w = (b.t > a.t) ? (t - a.t) / (b.t - a.t) : 1.0;
    return lerp(a.rgba, b.rgba, w);
}
