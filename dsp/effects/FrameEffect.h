#pragma once

#include "dsp/delay_lines/FN_Frame.h"
#include "dsp/effects/FN_Pass_Effect.h"

#include <cstdint>

namespace fn_effect_detail {

// The effect interface of C channels over an effect's frame form: Derived
// has Frame process(Frame), and process_frame and process_block (each frame
// in order from index 0, without a virtual call) call it with the frame of
// one sample or of a left and a right sample. The base is the pass effect of
// that layout.
template <class Derived, int C> class FrameEffect;

template <class Derived> class FrameEffect<Derived, 1> : public FN_Pass_Effect_Mono {
  public:
    using FN_Pass_Effect_Mono::FN_Pass_Effect_Mono;

    void process_frame(double* sample) override { frame(sample); }
    void process_block(double* samples, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            frame(&samples[i]);
        }
    }

  private:
    void frame(double* sample) { *sample = static_cast<Derived&>(*this).process(*sample); }
};

template <class Derived> class FrameEffect<Derived, 2> : public FN_Pass_Effect_Stereo {
  public:
    using FN_Pass_Effect_Stereo::FN_Pass_Effect_Stereo;

    void process_frame(double* left, double* right) override { frame(left, right); }
    void process_block(double* left, double* right, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            frame(&left[i], &right[i]);
        }
    }

  private:
    void frame(double* left, double* right) {
        fn_frame::split(static_cast<Derived&>(*this).process(fn_stereo::Pair{*left, *right}), left,
                        right);
    }
};

} // namespace fn_effect_detail
