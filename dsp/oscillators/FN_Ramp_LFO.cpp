/*
 * Adds a fixed step to a stored value and hands out the value from before the step. With 1 Hz, a
 * period of 0.25 and phase 0 the output is 0, 0.25, 0.5, 0.75, 1.0, 0.25.
 */
#include "dsp/oscillators/FN_Ramp_LFO.h"

FN_Ramp_LFO::FN_Ramp_LFO(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), value(0.0), increment(0.0) {
    recompute();
}

FN_Ramp_LFO::~FN_Ramp_LFO() = default;

void FN_Ramp_LFO::recompute() {
    increment = frequency_hz * sample_period;
    value = phase;
}

double FN_Ramp_LFO::next_value() {
    const double v = value;
    value = value + increment;
    // One subtraction is enough as long as the step is no larger than 1.0, that is, up to one
    // cycle per sample.
    if (value > 1.0)
        value = value - 1.0;
    return v;
}

void FN_Ramp_LFO::parameters_changed() {
    recompute();
}

void FN_Ramp_LFO::sample_period_changed() {
    recompute();
}

void FN_Ramp_LFO::reset() {
    recompute();
}
