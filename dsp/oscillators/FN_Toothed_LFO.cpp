#include "dsp/oscillators/FN_Toothed_LFO.h"

FN_Toothed_LFO::FN_Toothed_LFO(double sample_period, double frequency, double phase)
    : FN_Oscillator(sample_period, frequency, phase),
      oscillator(std::make_unique<FN_Live_Oscillator>(sample_period, frequency, phase)) {
    oscillator->set_frequency(this->frequency);
    oscillator->set_phase(this->phase);
}

FN_Toothed_LFO::~FN_Toothed_LFO() = default;

double FN_Toothed_LFO::next_value() {
    const double s = oscillator->next_value();
    return 0.44486 * ((1.0 - s) * s + 2.0);
}

void FN_Toothed_LFO::parameters_changed() {
    oscillator->set_frequency(frequency);
    oscillator->set_phase(phase);
}

void FN_Toothed_LFO::sample_period_changed() {
    oscillator->reset(sample_period);
    oscillator->set_frequency(frequency);
    oscillator->set_phase(phase);
}

void FN_Toothed_LFO::reset() {
    oscillator->reset(sample_period);
}
