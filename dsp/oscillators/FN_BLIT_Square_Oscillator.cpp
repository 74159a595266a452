/*
 * Each sample divides sin(Mφ) by M sin φ, adds the quotient to a running sum and returns that sum
 * less dc_offset. Setting changes go through recompute, which derives the period terms before
 * calling recompute_m, because M and the offset are computed from them. Past construction, the
 * code here moves the angle and the sum only in next_value and reset.
 */
#include "dsp/oscillators/FN_BLIT_Square_Oscillator.h"

#include "dsp/math/Elementary_Functions.h"
#include "dsp/oscillators/FN_BLIT_Count.h"

#include <cmath>

namespace {
constexpr double pi = 3.141592653589793;
constexpr double two_pi = 6.283185307179586;
constexpr double epsilon = 2.220446049250313e-16;
// Limits of the guard's neighbourhood of φ = 0: 0.1 and 2π − 0.1.
constexpr double near_zero = 0.1;
constexpr double near_two_pi = 6.183185307179587;
} // namespace

FN_BLIT_Square_Oscillator::FN_BLIT_Square_Oscillator(double sample_period, double frequency_hz,
                                                     double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), requested_harmonics(0), m(0),
      increment(0.0), double_period(0.0), angle(0.0), integrator(0.0), two_f_t(0.0),
      dc_offset(0.0) {
    recompute();
}

FN_BLIT_Square_Oscillator::~FN_BLIT_Square_Oscillator() = default;

void FN_BLIT_Square_Oscillator::recompute_m() {
    const std::uint32_t half = requested_harmonics != 0
                                   ? FN_BLIT_requested_half_count(requested_harmonics)
                                   : FN_BLIT_half_count(std::floor(0.5 * double_period));
    m = 2u * half;
    // For fT = 1/128 with automatic M, double_period is 256, M is 256 and two_f_t is 1/64, so the
    // offset is 4 × −0.5 + 1 = −1 and next_value adds 1 to the sum.
    dc_offset = (static_cast<double>(m) * two_f_t) * -0.5 + 1.0;
}

void FN_BLIT_Square_Oscillator::recompute() {
    double_period = 2.0 / (sample_period * frequency_hz);
    two_f_t = (sample_period * frequency_hz) + (sample_period * frequency_hz);
    increment = pi * two_f_t;
    recompute_m();
}

double FN_BLIT_Square_Oscillator::next_value() {
    const double phi = angle;
    const float s1 = static_cast<float>(pelorin::math::sin(phi));
    const double s = static_cast<double>(s1);
    double y;
    // The guard tests the same rounded sine that forms the denominator, so a sine that rounds to 0
    // is never divided by.
    if (s > epsilon || s < -epsilon) {
        const float denominator = static_cast<float>(m) * s1;
        y = pelorin::math::sin(static_cast<double>(m) * phi) / static_cast<double>(denominator);
    } else {
        // With M even the ratio tends to 1 at φ = 0 and 2π but to −1 at π.
        y = (phi < near_zero || phi > near_two_pi) ? 1.0 : -1.0;
    }
    angle = phi + increment;
    // One subtraction is enough only while the increment does not exceed 2π.
    if (angle >= two_pi)
        angle = angle - two_pi;
    integrator = y + integrator;
    return integrator - dc_offset;
}

void FN_BLIT_Square_Oscillator::parameters_changed() {
    recompute();
}

void FN_BLIT_Square_Oscillator::sample_period_changed() {
    recompute();
}

void FN_BLIT_Square_Oscillator::reset() {
    integrator = 0.0;
    angle = 0.0;
}

void FN_BLIT_Square_Oscillator::set_harmonics(std::uint32_t n) {
    if (n == requested_harmonics)
        return;
    requested_harmonics = n;
    recompute_m();
}
