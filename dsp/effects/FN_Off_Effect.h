#pragma once

#include "dsp/effects/FN_Effect.h"

#include <algorithm>

// Silencing effects: every sample, NaN and infinity included, becomes 0.0.
// Contexts as in FN_Effect.h.

class FN_Off_Effect_Mono : public FN_Effect_Mono {
  public:
    explicit FN_Off_Effect_Mono(double sample_period) : FN_Effect_Mono(sample_period) {}

    void process_frame(double* sample) override { *sample = 0.0; }
    // Zeroes the block in one pass.
    void process_block(double* samples, uint32_t count) override {
        std::fill(samples, samples + count, 0.0);
    }
    void sample_period_changed() override {}
};

class FN_Off_Effect_Stereo : public FN_Effect_Stereo {
  public:
    explicit FN_Off_Effect_Stereo(double sample_period) : FN_Effect_Stereo(sample_period) {}

    void process_frame(double* left, double* right) override {
        *left = 0.0;
        *right = 0.0;
    }
    // Zeroes the left block, then the right one.
    void process_block(double* left, double* right, uint32_t count) override {
        std::fill(left, left + count, 0.0);
        std::fill(right, right + count, 0.0);
    }
    void sample_period_changed() override {}
};
