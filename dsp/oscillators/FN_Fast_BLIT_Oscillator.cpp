/*
 * Each output is the quotient of two recursively generated sines, scaled by fT. M has to be
 * settled before tune_sines runs, because the numerator's frequency contains it.
 */
#include "dsp/oscillators/FN_Fast_BLIT_Oscillator.h"

#include "dsp/oscillators/FN_BLIT_Count.h"

#include <cmath>

namespace {
constexpr double epsilon = 2.220446049250313e-16;
}

// The initial m of 1.0 is provisional: the numerator's initialiser reads it, and the body then
// computes the real M and retunes both sines.
FN_Fast_BLIT_Oscillator::FN_Fast_BLIT_Oscillator(double sample_period, double frequency_hz,
                                                 double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), requested_harmonics(0), m(1.0),
      numerator(std::make_unique<FN_Sinusoidal_Oscillator>(sample_period, (m * frequency_hz) * 0.5,
                                                           phase)),
      denominator(
          std::make_unique<FN_Sinusoidal_Oscillator>(sample_period, frequency_hz * 0.5, phase)) {
    recompute_m();
    tune_sines();
}

FN_Fast_BLIT_Oscillator::~FN_Fast_BLIT_Oscillator() = default;

void FN_Fast_BLIT_Oscillator::recompute_m() {
    if (requested_harmonics != 0) {
        // Converting before doubling keeps a large n from wrapping in 32 bits.
        m = 2.0 * static_cast<double>(requested_harmonics) + 1.0;
    } else {
        // For fT = 1/128 this is floor(16) = 16, which makes M 33.
        const std::uint32_t half =
            FN_BLIT_half_count(std::floor(0.125 / (sample_period * frequency_hz)));
        m = 2.0 * static_cast<double>(half) + 1.0;
    }
}

void FN_Fast_BLIT_Oscillator::tune_sines() {
    numerator->set_frequency_and_phase((m * frequency_hz) * 0.5, phase);
    denominator->set_frequency_and_phase(frequency_hz * 0.5, phase);
}

double FN_Fast_BLIT_Oscillator::next_value() {
    // Both sines advance on every call, including those that return 1.0; skipping one would shift
    // it against the other.
    const double d = denominator->next_value();
    const double n = numerator->next_value();
    if (d > epsilon || d < -epsilon)
        return (frequency_hz * sample_period) * (n / d);
    return 1.0;
}

void FN_Fast_BLIT_Oscillator::parameters_changed() {
    recompute_m();
    tune_sines();
}

void FN_Fast_BLIT_Oscillator::sample_period_changed() {
    recompute_m();
    tune_sines();
}

// The sines receive the new period here; sample_period_changed passes them only frequency and
// phase.
void FN_Fast_BLIT_Oscillator::reset() {
    numerator->set_sample_period(sample_period);
    denominator->set_sample_period(sample_period);
}

void FN_Fast_BLIT_Oscillator::set_harmonics(std::uint32_t n) {
    if (n == requested_harmonics)
        return;
    requested_harmonics = n;
    recompute_m();
    numerator->set_frequency_and_phase((m * frequency_hz) * 0.5, phase);
}
