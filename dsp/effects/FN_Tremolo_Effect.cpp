/*
 * Holds the tremolo's settings and passes rate and period changes to its oscillator, in the same
 * way for mono and stereo. Width and offset start at 1 and 0, a matching pair, so the gain is at
 * first the oscillator's value itself.
 */
#include "dsp/effects/FN_Tremolo_Effect.h"

// Mono

FN_Tremolo_Effect_Mono::FN_Tremolo_Effect_Mono(double sample_period)
    : FN_Pass_Effect_Mono(sample_period), offset(0.0), width(1.0), rate(1.0),
      lfo(std::make_unique<FN_Live_Oscillator>(sample_period, 1.0, 0.0)) {}

FN_Tremolo_Effect_Mono::~FN_Tremolo_Effect_Mono() = default;

void FN_Tremolo_Effect_Mono::set_width(double width) {
    this->width.store(width, std::memory_order_relaxed);
    // Offset must follow every width change to keep the gain's peak at 1: width 0.25 gives offset
    // 0.75, so the gain moves between 0.75 and 1.
    offset.store(1.0 - width, std::memory_order_relaxed);
}

void FN_Tremolo_Effect_Mono::set_rate(double frequency) {
    rate = frequency;
    lfo->set_frequency(frequency);
}

void FN_Tremolo_Effect_Mono::process_block(double* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        process_frame(&samples[i]);
    }
}

void FN_Tremolo_Effect_Mono::sample_period_changed() {
    // The base stores the new period before calling this hook, so the member is already current.
    lfo->reset(sample_period);
}

// Stereo

FN_Tremolo_Effect_Stereo::FN_Tremolo_Effect_Stereo(double sample_period)
    : FN_Pass_Effect_Stereo(sample_period), offset(0.0), width(1.0), rate(1.0),
      lfo(std::make_unique<FN_Live_Oscillator>(sample_period, 1.0, 0.0)) {}

FN_Tremolo_Effect_Stereo::~FN_Tremolo_Effect_Stereo() = default;

void FN_Tremolo_Effect_Stereo::set_width(double width) {
    this->width.store(width, std::memory_order_relaxed);
    offset.store(1.0 - width, std::memory_order_relaxed);
}

void FN_Tremolo_Effect_Stereo::set_rate(double frequency) {
    rate = frequency;
    lfo->set_frequency(frequency);
}

void FN_Tremolo_Effect_Stereo::process_block(double* left, double* right, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // Both channels go through one call, so they share a single oscillator step and the same
        // gain.
        process_frame(&left[i], &right[i]);
    }
}

void FN_Tremolo_Effect_Stereo::sample_period_changed() {
    lfo->reset(sample_period);
}
