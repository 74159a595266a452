/*
 * Keeps the two numbers the state-variable step runs on, f and the damping, in line with the
 * settings. Cutoff and sample period affect only f, and resonance only the damping, so each setter
 * refreshes just its own number.
 */
#include "dsp/filters/FN_LowPass_Chamberlain.h"

#include "dsp/math/Elementary_Functions.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// At 1000 Hz and 48000 samples per second the angle is pi / 48, about 0.0654, which gives about
// 0.1308.
inline double frequency_coefficient(double cutoff_hz, double pi_sample_period) {
    return 2.0 * pelorin::math::sin(cutoff_hz * pi_sample_period);
}

// Resonance 0.5 gives 0.4; resonance 1 gives 0, which removes the damping term from the step.
inline double damping_for(double resonance) {
    return (1.0 - resonance) * 0.8;
}

} // namespace

namespace fn_filter_detail {

// The initialiser of f reads the member pi_sample_period, so that member must stay declared before
// f.
template <int C>
LowPassChamberlain<C>::LowPassChamberlain(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), resonance(0.5),
      damping(damping_for(0.5)), cutoff_hz(1000.0),
      f(frequency_coefficient(1000.0, pi_sample_period)), state{} {}

template <int C> LowPassChamberlain<C>::~LowPassChamberlain() = default;

template <int C> void LowPassChamberlain<C>::set_cutoff(double frequency_hz) {
    if (frequency_hz != cutoff_hz) {
        cutoff_hz = frequency_hz;
        f = frequency_coefficient(cutoff_hz, pi_sample_period);
    }
}

template <int C> void LowPassChamberlain<C>::set_resonance(double new_resonance) {
    if (new_resonance != resonance) {
        resonance = new_resonance;
        damping = damping_for(resonance);
    }
}

template <int C> void LowPassChamberlain<C>::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        // Must precede the next line, which reads the new product.
        pi_sample_period = pi * sample_period;
        f = frequency_coefficient(cutoff_hz, pi_sample_period);
    }
    state = {};
}

template class LowPassChamberlain<1>;
template class LowPassChamberlain<2>;

} // namespace fn_filter_detail
