#include "dsp/effects/FN_Vibrato_Delay_Effect.h"

namespace {
constexpr double maximum_delay_seconds = 5.0;
constexpr auto relaxed = std::memory_order_relaxed;
static_assert(std::atomic<double>::is_always_lock_free);
} // namespace

// Mono

FN_Vibrato_Delay_Effect_Mono::FN_Vibrato_Delay_Effect_Mono(double sample_period)
    : FN_Pass_Effect_Mono(sample_period) {
    depth.store(0.01, relaxed);
    rate = 1.0;
    lfo = std::make_unique<FN_FM_Live_Oscillator>(sample_period, rate, 0.0);
    lfo->set_fm_factor(0.0);
    lfo->set_fm_index(0.0);
    delay_line = std::make_unique<FN_Fractional_Delay_Line_Linear_Interpolation_Mono>(
        sample_rate, maximum_delay_seconds);
    delay.store(2.0 * scaled_period, relaxed);
}

// The oscillator goes first, then the delay line.
FN_Vibrato_Delay_Effect_Mono::~FN_Vibrato_Delay_Effect_Mono() {
    lfo.reset();
    delay_line.reset();
}

void FN_Vibrato_Delay_Effect_Mono::set_delay(double delay) {
    // One store: the audio thread never sees the unraised value.
    this->delay.store((2.0 * scaled_period > delay) ? 2.0 * scaled_period : delay, relaxed);
}

void FN_Vibrato_Delay_Effect_Mono::set_depth(double depth) {
    this->depth.store(depth, relaxed);
}

void FN_Vibrato_Delay_Effect_Mono::set_rate(double frequency) {
    rate = frequency;
    lfo->set_frequency(frequency);
}

void FN_Vibrato_Delay_Effect_Mono::set_fm_factor(double factor) {
    lfo->set_fm_factor(factor);
}

void FN_Vibrato_Delay_Effect_Mono::set_fm_index(double index) {
    lfo->set_fm_index(index);
}

void FN_Vibrato_Delay_Effect_Mono::process_block(double* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        process_frame(&samples[i]);
    }
}

void FN_Vibrato_Delay_Effect_Mono::sample_period_changed() {
    lfo->reset(sample_period);
    delay_line->set_sample_rate(sample_rate);
}

// Stereo

FN_Vibrato_Delay_Effect_Stereo::FN_Vibrato_Delay_Effect_Stereo(double sample_period)
    : FN_Pass_Effect_Stereo(sample_period) {
    depth.store(0.01, relaxed);
    rate = 1.0;
    lfo = std::make_unique<FN_FM_Live_Oscillator>(sample_period, rate, 0.0);
    lfo->set_fm_factor(0.0);
    lfo->set_fm_index(0.0);
    delay_line = std::make_unique<FN_Fractional_Delay_Line_Linear_Interpolation_Stereo>(
        sample_rate, maximum_delay_seconds);
    delay.store(2.0 * scaled_period, relaxed);
}

FN_Vibrato_Delay_Effect_Stereo::~FN_Vibrato_Delay_Effect_Stereo() {
    lfo.reset();
    delay_line.reset();
}

void FN_Vibrato_Delay_Effect_Stereo::set_delay(double delay) {
    // One store: the audio thread never sees the unraised value.
    this->delay.store((2.0 * scaled_period > delay) ? 2.0 * scaled_period : delay, relaxed);
}

void FN_Vibrato_Delay_Effect_Stereo::set_depth(double depth) {
    this->depth.store(depth, relaxed);
}

void FN_Vibrato_Delay_Effect_Stereo::set_rate(double frequency) {
    rate = frequency;
    lfo->set_frequency(frequency);
}

void FN_Vibrato_Delay_Effect_Stereo::set_fm_factor(double factor) {
    lfo->set_fm_factor(factor);
}

void FN_Vibrato_Delay_Effect_Stereo::set_fm_index(double index) {
    lfo->set_fm_index(index);
}

void FN_Vibrato_Delay_Effect_Stereo::process_block(double* left, double* right, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        process_frame(&left[i], &right[i]);
    }
}

void FN_Vibrato_Delay_Effect_Stereo::sample_period_changed() {
    lfo->reset(sample_period);
    delay_line->set_sample_rate(sample_rate);
}
