/*
 * Starts the auto-panner at full width and 1 Hz, forwards rate and period changes to its
 * oscillator, and runs blocks frame by frame.
 */
#include "dsp/effects/FN_Panner_Effect_Stereo.h"

FN_Panner_Effect_Stereo::FN_Panner_Effect_Stereo(double sample_period)
    : FN_Pass_Effect_Stereo(sample_period), width(1.0), rate_hz(1.0),
      lfo(std::make_unique<FN_Live_Oscillator>(sample_period, 1.0, 0.0)) {}

FN_Panner_Effect_Stereo::~FN_Panner_Effect_Stereo() = default;

void FN_Panner_Effect_Stereo::set_width(double width) {
    this->width.store(width, std::memory_order_relaxed);
}

void FN_Panner_Effect_Stereo::set_rate(double frequency_hz) {
    rate_hz = frequency_hz;
    lfo->set_frequency(frequency_hz);
}

void FN_Panner_Effect_Stereo::process_block(double* left, double* right, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Loads the width again for each frame, so a change from another thread can take effect
        // within a block.
        process_frame(&left[i], &right[i]);
    }
}

void FN_Panner_Effect_Stereo::sample_period_changed() {
    lfo->reset(sample_period);
}
