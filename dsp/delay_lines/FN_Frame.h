#pragma once

#include "dsp/delay_lines/FN_Stereo_Pair.h"

#include <type_traits>

// A frame of C channels as one value: a double for one channel, a pair
// {left, right} for two. Code written once for a frame serves both layouts;
// each lane performs the channel's own arithmetic, so the results are those
// of channel-by-channel code, bit for bit.
namespace fn_frame {

template <int C>
using Frame = std::conditional_t<C == 1, double, std::conditional_t<C == 2, fn_stereo::Pair, void>>;

// The frame of C neighbouring doubles at p, at any alignment.
template <int C> inline Frame<C> load(const double* p) {
    if constexpr (C == 1)
        return *p;
    else
        return fn_stereo::load(p);
}

template <int C> inline void store(double* p, Frame<C> x) {
    if constexpr (C == 1)
        *p = x;
    else
        fn_stereo::store(p, x);
}

// x in every lane.
template <int C> inline Frame<C> every_lane(double x) {
    if constexpr (C == 1)
        return x;
    else
        return fn_stereo::both(x);
}

// A stereo frame's lanes to two samples.
inline void split(fn_stereo::Pair x, double* left, double* right) {
    *left = x[0];
    *right = x[1];
}

} // namespace fn_frame
