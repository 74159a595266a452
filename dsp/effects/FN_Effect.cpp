#include "dsp/effects/FN_Effect.h"

// Mono

FN_Effect_Mono::FN_Effect_Mono(double sample_period) {
    rate_factor = 1.0;
    this->sample_period = sample_period;
    sample_rate = 1.0 / sample_period;
    scaled_period = sample_period / rate_factor;
    scaled_rate = (1.0 / sample_period) * rate_factor;
}

FN_Effect_Mono::~FN_Effect_Mono() = default;

void FN_Effect_Mono::set_sample_period(double sample_period) {
    if (sample_period != this->sample_period) {
        this->sample_period = sample_period;
        sample_rate = 1.0 / sample_period;
        scaled_period = sample_period / rate_factor;
        scaled_rate = (1.0 / sample_period) * rate_factor;
    }
    sample_period_changed();
}

void FN_Effect_Mono::process_block(double* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        process_frame(&samples[i]);
    }
}

// Stereo

FN_Effect_Stereo::FN_Effect_Stereo(double sample_period) {
    rate_factor = 1.0;
    this->sample_period = sample_period;
    sample_rate = 1.0 / sample_period;
    scaled_period = sample_period / rate_factor;
    scaled_rate = (1.0 / sample_period) * rate_factor;
}

FN_Effect_Stereo::~FN_Effect_Stereo() = default;

void FN_Effect_Stereo::set_sample_period(double sample_period) {
    if (sample_period != this->sample_period) {
        this->sample_period = sample_period;
        sample_rate = 1.0 / sample_period;
        scaled_period = sample_period / rate_factor;
        scaled_rate = (1.0 / sample_period) * rate_factor;
    }
    sample_period_changed();
}

void FN_Effect_Stereo::process_block(double* left, double* right, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        process_frame(&left[i], &right[i]);
    }
}
