#include "dsp/filters/FN_LowPass_Zoelzer.h"

#include "dsp/filters/FN_Direct_Form_I.h"
#include "dsp/math/Elementary_Functions.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// tan w as the quotient of the correctly rounded sine and cosine: within
// about 1.5 ulps of tan w and the same bits on every machine (glibc's tan is
// not). Not correctly rounded.
double tangent(double w) {
    return pelorin::math::sin(w) / pelorin::math::cos(w);
}

// The larger of q and 0.001; written so that NaN also yields the floor.
inline double limit_q(double q) {
    return q > 0.001 ? q : 0.001;
}

struct Coefficients {
    double inverse_a0, raw_a0, raw_a1, raw_a2, raw_b0, raw_b1, raw_b2, a1, a2, b0, b1, b2;
};

// Everything that follows from K and Q, term by term.
Coefficients coefficients_from_k(double k, double q) {
    Coefficients c;
    const double k2 = k * k;
    const double k_over_q = k / q;
    c.raw_b0 = k2;
    c.raw_b1 = 2.0 * k2;
    c.raw_b2 = k2;
    c.raw_a0 = 1.0 + k_over_q + k2;
    c.raw_a1 = 2.0 * (k2 - 1.0);
    c.raw_a2 = 1.0 - k_over_q + k2;
    c.inverse_a0 = 1.0 / c.raw_a0;
    c.a1 = c.raw_a1 * c.inverse_a0;
    c.a2 = c.raw_a2 * c.inverse_a0;
    c.b0 = c.raw_b0 * c.inverse_a0;
    c.b1 = c.raw_b1 * c.inverse_a0;
    c.b2 = c.raw_b2 * c.inverse_a0;
    return c;
}

} // namespace

namespace fn_filter_detail {

template <int C>
LowPassZoelzer<C>::LowPassZoelzer(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), q(0.5),
      cutoff_hz(5000.0), history{} {
    recompute();
}

template <int C> LowPassZoelzer<C>::~LowPassZoelzer() = default;

template <int C> void LowPassZoelzer<C>::recompute() {
    w = pi_sample_period * cutoff_hz;
    k = tangent(w);
    recompute_from_k();
}

template <int C> void LowPassZoelzer<C>::recompute_from_k() {
    const Coefficients c = coefficients_from_k(k, q);
    inverse_a0 = c.inverse_a0;
    raw_a0 = c.raw_a0;
    raw_a1 = c.raw_a1;
    raw_a2 = c.raw_a2;
    raw_b0 = c.raw_b0;
    raw_b1 = c.raw_b1;
    raw_b2 = c.raw_b2;
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

template <int C> void LowPassZoelzer<C>::set_cutoff(double frequency_hz) {
    if (frequency_hz != cutoff_hz) {
        cutoff_hz = frequency_hz;
        recompute();
    }
}

template <int C> void LowPassZoelzer<C>::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute_from_k();
    }
}

template <int C> void LowPassZoelzer<C>::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        recompute();
    }
    history = {};
}

template class LowPassZoelzer<1>;
template class LowPassZoelzer<2>;

} // namespace fn_filter_detail
