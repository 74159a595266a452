/*
 * Works like a phase accumulator stretched to a span of 2, which is why both the step and the
 * phase are doubled. All three hooks lead to the same recompute().
 */
#include "dsp/oscillators/FN_Saw_LFO.h"

FN_Saw_LFO::FN_Saw_LFO(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), value(0.0), increment(0.0) {
    recompute();
}

FN_Saw_LFO::~FN_Saw_LFO() = default;

void FN_Saw_LFO::recompute() {
    increment = (frequency_hz * sample_period) + (frequency_hz * sample_period);
    // Phase 0 starts at −1.0, 0.25 at −0.5 and 0.5 at 0.0.
    value = (phase + phase) - 1.0;
}

double FN_Saw_LFO::next_value() {
    const double v = value;
    value = value + increment;
    // One subtraction is enough while the step is at most 2.0.
    if (value > 1.0)
        value = value - 2.0;
    return v;
}

void FN_Saw_LFO::parameters_changed() {
    recompute();
}

void FN_Saw_LFO::sample_period_changed() {
    recompute();
}

void FN_Saw_LFO::reset() {
    recompute();
}
