#pragma once

#include "dsp/effects/FN_Pass_Effect.h"

// Exchanges the left and the right sample of every frame; values are moved,
// so they stay bit-identical. No settings and no state. Contexts: process_frame
// and process_block on the audio thread (no allocation).
class FN_PingPong_Effect_Stereo final : public FN_Pass_Effect_Stereo {
  public:
    explicit FN_PingPong_Effect_Stereo(double sample_period)
        : FN_Pass_Effect_Stereo(sample_period) {}

    void process_frame(double* left, double* right) override {
        const double t = *right;
        *right = *left;
        *left = t;
    }
    void process_block(double* left, double* right, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            const double t = right[i];
            right[i] = left[i];
            left[i] = t;
        }
    }
    void sample_period_changed() override {}
};
