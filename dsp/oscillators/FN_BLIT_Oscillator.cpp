/*
 * Generates an impulse train one sample at a time, as a ratio of two sines of a running angle. The
 * constructor and the parameter hooks go through recompute, which derives period and increment
 * before M because the automatic count reads the period. A new harmonic request redoes M alone.
 */
#include "dsp/oscillators/FN_BLIT_Oscillator.h"

#include "dsp/math/Elementary_Functions.h"
#include "dsp/oscillators/FN_BLIT_Count.h"

#include <cmath>

namespace {
constexpr double pi = 3.141592653589793;
constexpr double epsilon = 2.220446049250313e-16;
} // namespace

FN_BLIT_Oscillator::FN_BLIT_Oscillator(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), requested_harmonics(0), m(1),
      increment(0.0), period(0.0), angle(0.0) {
    recompute();
}

FN_BLIT_Oscillator::~FN_BLIT_Oscillator() = default;

void FN_BLIT_Oscillator::recompute_m() {
    const std::uint32_t half = requested_harmonics != 0
                                   ? FN_BLIT_requested_half_count(requested_harmonics)
                                   : FN_BLIT_half_count(std::floor(0.5 * period));
    // At 48000 Hz and 440 Hz the period is about 109.09, so half is 54 and M is 109.
    m = 2u * half + 1u;
}

void FN_BLIT_Oscillator::recompute() {
    period = 1.0 / (sample_period * frequency_hz);
    increment = (sample_period * frequency_hz) * pi;
    recompute_m();
}

double FN_BLIT_Oscillator::next_value() {
    const double phi = angle;
    const double s = static_cast<double>(static_cast<float>(pelorin::math::sin(phi)));
    double y;
    if (s > epsilon || s < -epsilon)
        y = pelorin::math::sin(static_cast<double>(m) * phi) * (frequency_hz * sample_period) / s;
    else
        y = 1.0;
    angle = phi + increment;
    // Wrapping by π rather than 2π is enough: M is odd, so both sines change sign and their ratio
    // stays the same.
    if (angle >= pi)
        angle = angle - pi;
    return y;
}

void FN_BLIT_Oscillator::parameters_changed() {
    recompute();
}

void FN_BLIT_Oscillator::sample_period_changed() {
    angle = 0.0;
    recompute();
}

void FN_BLIT_Oscillator::reset() {
    angle = 0.0;
}

void FN_BLIT_Oscillator::set_harmonics(std::uint32_t n) {
    if (n == requested_harmonics)
        return;
    requested_harmonics = n;
    recompute_m();
}
