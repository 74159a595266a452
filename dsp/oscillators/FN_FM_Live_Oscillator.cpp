/*
 * The setters here change increments, offsets and the index, which the inline step in the header
 * reads for each value. Both modulator terms derive from the carrier's, so a change to the carrier
 * has to be carried over to them.
 */
#include "dsp/oscillators/FN_FM_Live_Oscillator.h"

#include <cmath>

FN_FM_Live_Oscillator::FN_FM_Live_Oscillator(double sample_period, double frequency_hz,
                                             double phase) {
    // Comes first, as the increment and offset below are computed from it.
    two_pi = 6.283185307179586;
    this->sample_period = sample_period;
    this->frequency_hz = frequency_hz;
    fm_factor = 0.0;
    fm_index = 0.0;
    carrier_increment = (frequency_hz * two_pi) * sample_period;
    modulator_angle = 0.0;
    modulator_increment = 0.0;
    carrier_offset = two_pi * phase;
    modulator_offset = 0.0;
    carrier_angle = 0.0;
}

FN_FM_Live_Oscillator::~FN_FM_Live_Oscillator() = default;

void FN_FM_Live_Oscillator::set_fm_factor(double factor) {
    fm_factor = factor;
    modulator_increment = carrier_increment * factor;
    // Scaled like the increment: factor 2 at phase 0.25 turns the carrier's π/2 into π.
    modulator_offset = factor * carrier_offset;
}

void FN_FM_Live_Oscillator::set_fm_index(double index) {
    fm_index = index;
}

void FN_FM_Live_Oscillator::set_frequency(double frequency_hz) {
    this->frequency_hz = frequency_hz;
    carrier_increment = (frequency_hz * two_pi) * sample_period;
    modulator_increment = carrier_increment * fm_factor;
}

void FN_FM_Live_Oscillator::reset(double sample_period) {
    this->sample_period = sample_period;
    carrier_angle = 0.0;
    modulator_angle = 0.0;
}
