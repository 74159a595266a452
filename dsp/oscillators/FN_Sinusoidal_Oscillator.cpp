/*
 * Generates a sine from its own last two values, so sines and a cosine are evaluated only in
 * recompute(), which the constructor and every hook call. next_value() then costs one
 * multiplication and one subtraction.
 */
#include "dsp/oscillators/FN_Sinusoidal_Oscillator.h"
#include "dsp/math/Elementary_Functions.h"

#include <cmath>

namespace {
constexpr double two_pi = 6.283185307179586;
}

FN_Sinusoidal_Oscillator::FN_Sinusoidal_Oscillator(double sample_period, double frequency_hz,
                                                   double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), coefficient(0.0), y1(0.0), y2(0.0),
      omega(0.0), start_angle(0.0) {
    recompute();
}

FN_Sinusoidal_Oscillator::~FN_Sinusoidal_Oscillator() = default;

void FN_Sinusoidal_Oscillator::recompute() {
    omega = (frequency_hz * sample_period) * two_pi;
    start_angle = two_pi * phase;
    coefficient = 2.0 * pelorin::math::cos(omega);
    // The two values before the start angle, so the first step yields it.
    y1 = pelorin::math::sin(start_angle - omega);
    // With phase 0.25 and a quarter cycle per sample, y1 is sin(0) = 0 and y2 is sin(−π/2) = −1,
    // so the first step returns 0 + 1 = sin(π/2).
    y2 = pelorin::math::sin((-2.0 * omega) + start_angle);
}

double FN_Sinusoidal_Oscillator::next_value() {
    // Follows from sin(a + ω) = 2cos(ω)·sin(a) − sin(a − ω). y2 must take over y1 before y1 is
    // overwritten.
    const double y = coefficient * y1 - y2;
    y2 = y1;
    y1 = y;
    return y;
}

void FN_Sinusoidal_Oscillator::parameters_changed() {
    recompute();
}

void FN_Sinusoidal_Oscillator::sample_period_changed() {
    recompute();
}

void FN_Sinusoidal_Oscillator::reset() {
    recompute();
}
