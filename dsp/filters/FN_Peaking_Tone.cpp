/*
 * Turns centre frequency, Q, gain and sample period into the normalised coefficients of a peaking
 * equaliser. Any setting that really changes reruns the whole rule through recompute, which copies
 * the result into the members that the per-sample step reads. The filter history survives changes
 * of centre, Q and gain, and is cleared only by set_sample_period.
 */
#include "dsp/filters/FN_Peaking_Tone.h"

#include "dsp/filters/FN_Direct_Form_I.h"
#include "dsp/math/Elementary_Functions.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

inline double limit_q(double q) {
    // Negated because a comparison with NaN is false, so NaN enters this branch.
    if (!(q >= 0.1))
        return 0.1;
    if (q > 0.95)
        return 0.95;
    return q;
}

struct Coefficients {
    double a, omega, alpha, cos_omega, a1, a2, b0, b1, b2;
};

// The peaking-EQ rule, term by term, shared by both variants.
Coefficients peaking_coefficients(double pi_sample_period, double q, double centre_hz,
                                  double gain_db) {
    Coefficients c;
    // The gain at the centre is a squared, hence dB / 40 as the exponent: 6 dB gives a of about
    // 1.413 and a centre gain of about 1.995.
    c.a = pelorin::math::exp10(gain_db * 0.025);
    c.omega = 2.0 * pi_sample_period * centre_hz;
    c.alpha = pelorin::math::sin(c.omega) / (2.0 * q);
    c.cos_omega = pelorin::math::cos(c.omega);
    // The reciprocal of a0, multiplied into every coefficient below so that the step needs no
    // division.
    const double d = 1.0 / (1.0 + c.alpha / c.a);
    c.b0 = (1.0 + c.alpha * c.a) * d;
    c.b1 = -2.0 * c.cos_omega * d;
    // At 0 dB a is 1, so b1 equals a1, b2 equals a2 and b0 is 1 up to rounding: the section then
    // passes its input through.
    c.b2 = (1.0 - c.alpha * c.a) * d;
    c.a1 = -2.0 * c.cos_omega * d;
    c.a2 = (1.0 - c.alpha / c.a) * d;
    return c;
}

} // namespace

namespace fn_filter_detail {

template <int C>
PeakingTone<C>::PeakingTone(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), q(0.5), centre_hz(1200.0),
      gain_db(0.0), history{} {
    recompute();
}

template <int C> PeakingTone<C>::~PeakingTone() = default;

template <int C> void PeakingTone<C>::recompute() {
    const Coefficients c = peaking_coefficients(pi_sample_period, q, centre_hz, gain_db);
    a = c.a;
    omega = c.omega;
    alpha = c.alpha;
    cos_omega = c.cos_omega;
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

template <int C> void PeakingTone<C>::set_cutoff(double frequency_hz) {
    if (frequency_hz != centre_hz) {
        centre_hz = frequency_hz;
        recompute();
    }
}

template <int C> void PeakingTone<C>::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute();
    }
}

template <int C> void PeakingTone<C>::set_gain_db(double new_gain_db) {
    if (new_gain_db != gain_db) {
        gain_db = new_gain_db;
        recompute();
    }
}

template <int C> void PeakingTone<C>::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        recompute();
    }
    history = {};
}

// The header declares these two instantiations extern, so the member definitions above reach other
// sources only through these lines.
template class PeakingTone<1>;
template class PeakingTone<2>;

} // namespace fn_filter_detail
