#pragma once

#include "dsp/effects/FN_Effect.h"

// Identity effects: every sample leaves bit-identical. Also the common base of
// the concrete effects, and the engine's "None" effect. Contexts as in
// FN_Effect.h.

class FN_Pass_Effect_Mono : public FN_Effect_Mono {
  public:
    explicit FN_Pass_Effect_Mono(double sample_period) : FN_Effect_Mono(sample_period) {}

    void process_frame(double*) override {}
    // Leaves the block as it is, without calling process_frame.
    void process_block(double*, uint32_t) override {}
    void sample_period_changed() override {}
};

class FN_Pass_Effect_Stereo : public FN_Effect_Stereo {
  public:
    explicit FN_Pass_Effect_Stereo(double sample_period) : FN_Effect_Stereo(sample_period) {}

    void process_frame(double*, double*) override {}
    // Leaves both buffers as they are, without calling process_frame.
    void process_block(double*, double*, uint32_t) override {}
    void sample_period_changed() override {}
};
