/*
 * Each setter compares, stores and then calls a virtual hook, in that order, so a hook reads the
 * new values from the protected fields. The hooks are pure virtual, which is why the constructor
 * leaves the first computation to the derived class.
 */
#include "dsp/oscillators/FN_Oscillator.h"

FN_Oscillator::FN_Oscillator(double sample_period, double frequency_hz, double phase)
    : sample_period(sample_period), frequency_hz(frequency_hz), phase(phase) {}

FN_Oscillator::~FN_Oscillator() = default;

void FN_Oscillator::set_frequency_and_phase(double frequency_hz, double phase) {
    // NaN differs from everything, itself included, so storing NaN again counts as a change here.
    if (frequency_hz != this->frequency_hz || phase != this->phase) {
        this->frequency_hz = frequency_hz;
        this->phase = phase;
        parameters_changed();
    }
}

void FN_Oscillator::set_frequency(double frequency_hz) {
    if (frequency_hz != this->frequency_hz) {
        this->frequency_hz = frequency_hz;
        parameters_changed();
    }
}

void FN_Oscillator::set_phase(double phase) {
    if (phase != this->phase) {
        this->phase = phase;
        parameters_changed();
    }
}

void FN_Oscillator::set_sample_period(double sample_period) {
    if (sample_period != this->sample_period) {
        this->sample_period = sample_period;
        sample_period_changed();
    }
    // Runs even for an unchanged period, so this setter also serves as a restart.
    reset();
}
