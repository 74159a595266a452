/*
 * Runs the two-value sine recursion at half the requested frequency and squares what comes out.
 * The constructor and the hooks differ only in the start phase they pass to recompute().
 */
#include "dsp/oscillators/FN_Sinusoidal_Zero_One_Oscillator.h"
#include "dsp/math/Elementary_Functions.h"

#include <cmath>

namespace {
constexpr double two_pi = 6.283185307179586;
}

FN_Sinusoidal_Zero_One_Oscillator::FN_Sinusoidal_Zero_One_Oscillator(double sample_period,
                                                                     double frequency_hz,
                                                                     double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), half_frequency(0.0), half_phase(0.0),
      coefficient(0.0), y1(0.0), y2(0.0), omega(0.0), start_angle(0.0) {
    recompute(this->phase);
}

FN_Sinusoidal_Zero_One_Oscillator::~FN_Sinusoidal_Zero_One_Oscillator() = default;

void FN_Sinusoidal_Zero_One_Oscillator::recompute(double start_phase) {
    // Squaring doubles the frequency, since sin²(a) = (1 − cos(2a)) / 2, so a sine at half the
    // frequency yields the requested one.
    half_frequency = 0.5 * frequency_hz;
    omega = (half_frequency * sample_period) * two_pi;
    start_angle = start_phase * two_pi;
    coefficient = 2.0 * pelorin::math::cos(omega);
    y1 = pelorin::math::sin(start_angle - omega);
    y2 = pelorin::math::sin((-2.0 * omega) + start_angle);
}

double FN_Sinusoidal_Zero_One_Oscillator::next_value() {
    const double y = coefficient * y1 - y2;
    y2 = y1;
    y1 = y;
    // Only the result is squared; y1 and y2 keep the signed sine, which the recursion needs for
    // its next step.
    return y * y;
}

void FN_Sinusoidal_Zero_One_Oscillator::parameters_changed() {
    // A phase of 0.5 set this way starts the sine at π/2, where the square is at its peak of 1.0.
    half_phase = 0.5 * phase;
    recompute(half_phase);
}

void FN_Sinusoidal_Zero_One_Oscillator::sample_period_changed() {
    recompute(phase);
}

void FN_Sinusoidal_Zero_One_Oscillator::reset() {
    recompute(phase);
}
