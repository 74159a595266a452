/*
 * The sine's argument is kept as a phase offset plus a running angle, so the setters can change
 * offset or increment without touching the angle.
 */
#include "dsp/oscillators/FN_Live_Oscillator.h"

#include <cmath>

FN_Live_Oscillator::FN_Live_Oscillator(double sample_period, double frequency_hz, double phase) {
    two_pi = 6.283185307179586;
    this->sample_period = sample_period;
    this->frequency_hz = frequency_hz;
    angle_increment = (frequency_hz * two_pi) * sample_period;
    phase_offset = two_pi * phase;
    angle = 0.0;
}

FN_Live_Oscillator::~FN_Live_Oscillator() = default;

void FN_Live_Oscillator::set_frequency(double frequency_hz) {
    this->frequency_hz = frequency_hz;
    angle_increment = (frequency_hz * two_pi) * sample_period;
}

void FN_Live_Oscillator::set_phase(double phase) {
    // Not wrapped: a phase of 1.5 gives an offset of 3π.
    phase_offset = phase * two_pi;
}

void FN_Live_Oscillator::reset(double sample_period) {
    this->sample_period = sample_period;
    angle = 0.0;
}
