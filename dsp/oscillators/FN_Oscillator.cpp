#include "dsp/oscillators/FN_Oscillator.h"

FN_Oscillator::FN_Oscillator(double sample_period, double frequency, double phase)
    : sample_period(sample_period), frequency(frequency), phase(phase) {}

FN_Oscillator::~FN_Oscillator() = default;

void FN_Oscillator::set_frequency_and_phase(double frequency, double phase) {
    if (frequency != this->frequency || phase != this->phase) {
        this->frequency = frequency;
        this->phase = phase;
        parameters_changed();
    }
}

void FN_Oscillator::set_frequency(double frequency) {
    if (frequency != this->frequency) {
        this->frequency = frequency;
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
    reset();
}
