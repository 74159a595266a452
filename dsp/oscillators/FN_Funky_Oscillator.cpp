/*
 * Two sines are stepped together, mixed and squared, so the output is never negative.
 */
#include "dsp/oscillators/FN_Funky_Oscillator.h"

FN_Funky_Oscillator::FN_Funky_Oscillator(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase),
      slow(std::make_unique<FN_Sinusoidal_Oscillator>(sample_period, 0.5 * frequency_hz,
                                                      0.5 * phase)),
      fast(std::make_unique<FN_Sinusoidal_Oscillator>(sample_period, frequency_hz + frequency_hz,
                                                      0.5 * phase)) {
    parameters_changed();
}

FN_Funky_Oscillator::~FN_Funky_Oscillator() = default;

double FN_Funky_Oscillator::next_value() {
    const double a = slow->next_value();
    const double b = fast->next_value();
    const double mix = b * 0.2 + a;
    // Squaring folds negative mixes upward: a = −0.5 with b = 0 gives 0.25 × 0.76776 = 0.19194,
    // the same as a = 0.5.
    return (mix * mix) * 0.76776;
}

void FN_Funky_Oscillator::parameters_changed() {
    slow->set_frequency(frequency_hz * 0.5);
    fast->set_frequency(frequency_hz + frequency_hz);
    slow->set_phase(phase * 0.5);
    fast->set_phase(0.5 * phase);
}

// Neither the frequencies nor the phases depend on the period, so this passes on the same values;
// reset hands over the period itself.
void FN_Funky_Oscillator::sample_period_changed() {
    parameters_changed();
}

void FN_Funky_Oscillator::reset() {
    slow->set_sample_period(sample_period);
    fast->set_sample_period(sample_period);
}
