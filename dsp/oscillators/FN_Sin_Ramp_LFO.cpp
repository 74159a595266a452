/*
 * Runs two complete oscillators side by side and mixes them; the object itself holds only the
 * settings. One call to next_value() advances each by one sample, which keeps them in step.
 */
#include "dsp/oscillators/FN_Sin_Ramp_LFO.h"

FN_Sin_Ramp_LFO::FN_Sin_Ramp_LFO(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase),
      ramp(std::make_unique<FN_Ramp_LFO>(sample_period, frequency_hz, phase)),
      sine(std::make_unique<FN_Sinusoidal_Oscillator>(sample_period, frequency_hz, phase)) {
    parameters_changed();
}

FN_Sin_Ramp_LFO::~FN_Sin_Ramp_LFO() = default;

double FN_Sin_Ramp_LFO::next_value() {
    const double s = sine->next_value();
    const double r = ramp->next_value();
    // With phase 0.25 the first ramp value is 0.25 and the first sine is 1.0, giving 0.75.
    return r + 0.5 * s;
}

void FN_Sin_Ramp_LFO::parameters_changed() {
    ramp->set_frequency(frequency_hz);
    sine->set_frequency(frequency_hz);
    ramp->set_phase(phase);
    sine->set_phase(phase);
}

void FN_Sin_Ramp_LFO::sample_period_changed() {
    // The new period is not passed on here: set_sample_period() calls reset() straight afterwards,
    // and that hands it to both members.
    parameters_changed();
}

void FN_Sin_Ramp_LFO::reset() {
    ramp->set_sample_period(sample_period);
    sine->set_sample_period(sample_period);
}
