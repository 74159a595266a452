/*
 * Each sample takes the modulator from a two-value recurrence, which needs no sine call, and feeds
 * it into the argument of the carrier's sine. The recurrence holds only while coefficient, y1 and
 * y2 belong to the same modulator_omega, so recompute_modulator sets them together.
 */
#include "dsp/oscillators/FN_FM_Oscillator.h"
#include "dsp/math/Elementary_Functions.h"

#include <cmath>

// Members are initialised in declaration order, so two_pi has to stay declared ahead of the
// carrier fields that use it.
FN_FM_Oscillator::FN_FM_Oscillator(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), two_pi(6.283185307179586), fm_index(0.0),
      fm_factor(0.0), carrier_angle(phase * two_pi),
      carrier_increment((two_pi * frequency_hz) * sample_period),
      coefficient(2.0 * pelorin::math::cos(0.0)), y1(-pelorin::math::sin(0.0)),
      y2(pelorin::math::sin(-0.0)), modulator_omega(0.0) {}

FN_FM_Oscillator::~FN_FM_Oscillator() = default;

void FN_FM_Oscillator::recompute_modulator() {
    modulator_omega = ((frequency_hz * fm_factor) * two_pi) * sample_period;
    coefficient = 2.0 * pelorin::math::cos(modulator_omega);
    // The two values before angle 0, so the first step yields sin(0).
    y1 = -pelorin::math::sin(modulator_omega);
    y2 = pelorin::math::sin(modulator_omega * -2.0);
}

void FN_FM_Oscillator::recompute() {
    carrier_angle = phase * two_pi;
    carrier_increment = (two_pi * frequency_hz) * sample_period;
    recompute_modulator();
}

double FN_FM_Oscillator::next_value() {
    // sin((k+1)ω) = 2 cos ω · sin(kω) − sin((k−1)ω). For ω = π/6 the seeds are −0.5 and about
    // −0.866, which give 0 first and then 0.5.
    const double m = coefficient * y1 - y2;
    y2 = y1;
    y1 = m;
    const double out = pelorin::math::sin(fm_index * m + carrier_angle);
    carrier_angle = carrier_angle + carrier_increment;
    if (carrier_angle > two_pi)
        carrier_angle = carrier_angle - two_pi;
    return out;
}

void FN_FM_Oscillator::parameters_changed() {
    recompute();
}

void FN_FM_Oscillator::sample_period_changed() {
    recompute();
}

void FN_FM_Oscillator::reset() {
    recompute();
}

void FN_FM_Oscillator::set_fm_factor(double factor) {
    if (factor == fm_factor)
        return;
    fm_factor = factor;
    recompute_modulator();
}

void FN_FM_Oscillator::set_fm_index(double index) {
    fm_index = index;
}
