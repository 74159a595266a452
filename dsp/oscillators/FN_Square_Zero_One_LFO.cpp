/*
 * Advances a hidden ramp and reports only whether it has reached zero. The ramp carries all the
 * state, and every hook rebuilds it through recompute().
 */
#include "dsp/oscillators/FN_Square_Zero_One_LFO.h"

FN_Square_Zero_One_LFO::FN_Square_Zero_One_LFO(double sample_period, double frequency_hz,
                                               double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase), value(0.0), increment(0.0) {
    recompute();
}

FN_Square_Zero_One_LFO::~FN_Square_Zero_One_LFO() = default;

void FN_Square_Zero_One_LFO::recompute() {
    increment = (frequency_hz * sample_period) + (frequency_hz * sample_period);
    // Phase 0.25 puts the ramp at −0.5, so the output starts at 0.0; phase 0.5 puts it at 0.0 and
    // the output starts at 1.0.
    value = (phase + phase) - 1.0;
}

double FN_Square_Zero_One_LFO::next_value() {
    // Written as a test for "at least 0" so that NaN also gives 0.0.
    const double out = value >= 0.0 ? 1.0 : 0.0;
    value = value + increment;
    // A ramp value of exactly 1.0 is kept for one more sample; one subtraction is enough while the
    // step is at most 2.0.
    if (value > 1.0)
        value = value - 2.0;
    return out;
}

void FN_Square_Zero_One_LFO::parameters_changed() {
    recompute();
}

void FN_Square_Zero_One_LFO::sample_period_changed() {
    recompute();
}

void FN_Square_Zero_One_LFO::reset() {
    recompute();
}
