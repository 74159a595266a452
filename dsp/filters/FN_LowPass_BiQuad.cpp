/*
 * Derives the coefficients of a second-order low-pass in two stages: recompute handles what
 * depends on cutoff and sample period, then calls recompute_from_q for what involves Q and the
 * division by a0. A cutoff or period change runs both stages; a Q change runs only the second,
 * which reuses the stored sine and raw terms.
 */
#include "dsp/filters/FN_LowPass_BiQuad.h"

#include "dsp/filters/FN_Direct_Form_I.h"
#include "dsp/math/Elementary_Functions.h"

#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;

// The larger of q and 0.0001; written so that NaN also yields the floor.
inline double limit_q(double q) {
    return q > 0.0001 ? q : 0.0001;
}

} // namespace

namespace fn_filter_detail {

template <int C>
LowPassBiQuad<C>::LowPassBiQuad(double sample_period)
    : sample_period(sample_period), cutoff_hz(10000.0), q(0.5), history{} {
    recompute();
}

template <int C> LowPassBiQuad<C>::~LowPassBiQuad() = default;

template <int C> void LowPassBiQuad<C>::recompute() {
    const double omega = cutoff_hz * sample_period * two_pi;
    sin_omega = pelorin::math::sin(omega);
    cos_omega = pelorin::math::cos(omega);
    // The numerator sums to 2 - 2 cos(omega), as do the raw denominator terms because alpha
    // cancels, so the gain at 0 Hz is 1 for any Q.
    raw_b0 = 0.5 * (1.0 - cos_omega);
    raw_b1 = 1.0 - cos_omega;
    raw_b2 = raw_b0;
    raw_a1 = -2.0 * cos_omega;
    recompute_from_q();
}

template <int C> void LowPassBiQuad<C>::recompute_from_q() {
    alpha = sin_omega / (2.0 * q);
    raw_a0 = 1.0 + alpha;
    raw_a2 = 1.0 - alpha;
    inverse_a0 = 1.0 / raw_a0;
    a1 = raw_a1 * inverse_a0;
    a2 = raw_a2 * inverse_a0;
    b0 = raw_b0 * inverse_a0;
    b1 = raw_b1 * inverse_a0;
    b2 = raw_b2 * inverse_a0;
}

template <int C> void LowPassBiQuad<C>::set_cutoff(double frequency_hz) {
    if (frequency_hz != cutoff_hz) {
        cutoff_hz = frequency_hz;
        recompute();
    }
}

template <int C> void LowPassBiQuad<C>::set_q(double new_q) {
    const double limited = limit_q(new_q);
    // Comparing the limited value means 0.00005 changes nothing when q is already 0.0001.
    if (limited != q) {
        q = limited;
        recompute_from_q();
    }
}

template <int C> void LowPassBiQuad<C>::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        recompute();
    }
    // Cleared even for an unchanged period, so the call also works as a reset.
    history = {};
}

template class LowPassBiQuad<1>;
template class LowPassBiQuad<2>;

} // namespace fn_filter_detail
