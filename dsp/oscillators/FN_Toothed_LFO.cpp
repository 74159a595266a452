/*
 * Holds no wave state itself: settings go to the live oscillator, and shape() turns each sine into
 * an output. A sine of −1 becomes 0 (the notch), 0.5 becomes 1.000935 (a tooth) and 1 becomes
 * 0.88972 (the dip between the teeth).
 */
#include "dsp/oscillators/FN_Toothed_LFO.h"

FN_Toothed_LFO::FN_Toothed_LFO(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase),
      oscillator(std::make_unique<FN_Live_Oscillator>(sample_period, frequency_hz, phase)) {
    oscillator->set_frequency(this->frequency_hz);
    oscillator->set_phase(this->phase);
}

FN_Toothed_LFO::~FN_Toothed_LFO() = default;

void FN_Toothed_LFO::parameters_changed() {
    oscillator->set_frequency(frequency_hz);
    oscillator->set_phase(phase);
}

void FN_Toothed_LFO::sample_period_changed() {
    oscillator->reset(sample_period);
    oscillator->set_frequency(frequency_hz);
    oscillator->set_phase(phase);
}

void FN_Toothed_LFO::reset() {
    oscillator->reset(sample_period);
}
