/*
 * Does nothing beyond the base class: the setters still store their values, so the getters report
 * them while the output stays at zero.
 */
#include "dsp/oscillators/FN_NO_LFO.h"

FN_NO_LFO::FN_NO_LFO(double sample_period, double frequency_hz, double phase)
    : FN_Oscillator(sample_period, frequency_hz, phase) {}

FN_NO_LFO::~FN_NO_LFO() = default;

double FN_NO_LFO::next_value() {
    return 0.0;
}

void FN_NO_LFO::parameters_changed() {}

void FN_NO_LFO::sample_period_changed() {}

void FN_NO_LFO::reset() {}
