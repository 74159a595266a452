#pragma once

#include "dsp/effects/GainEffect.h"
#include "dsp/oscillators/FN_Oscillator.h"
#include "dsp/oscillators/FN_Toothed_LFO.h"

// Chopper: every channel of a frame is multiplied by g = v × width + offset
// (offset = 1 − width), v being the output of an owned toothed LFO (0 up to
// 1.000935) stepped once per frame; its dip to 0 once per cycle cuts the
// sound. The gain moves between 1 − width and 1 + 0.000935 × width. Apart
// from the oscillator it is the tremolo: both twins are GainEffect<C>
// (GainEffect.h) with the toothed LFO.
//
// Width 0..1, rate in Hz; the setters store without range checks (the LFO
// ignores an unchanged rate). Contexts: construction, destruction and
// set_sample_period on the owner's (host) thread; set_width may come from the
// engine's parameter listener; set_rate, process_frame and process_block on
// the audio thread (no allocation). Construction throws std::bad_alloc when
// memory runs out.

namespace fn_effect_detail {

// The chopper's oscillator: the toothed LFO's value, through the operations
// of the oscillator family; a new period goes to the LFO, which restarts at
// angle 0.
struct ChopperLfo {
    using Oscillator = FN_Toothed_LFO;
    using Interface = FN_Oscillator;
    static constexpr bool kUnipolar = false;
    static double next(Oscillator& lfo) { return lfo.next_value(); }
    static void restart(Oscillator& lfo, double sample_period) {
        lfo.set_sample_period(sample_period);
    }
};

} // namespace fn_effect_detail

class FN_Chopper_Effect_Mono final
    : public fn_effect_detail::GainEffect<1, fn_effect_detail::ChopperLfo> {
  public:
    using GainEffect::GainEffect;
};

class FN_Chopper_Effect_Stereo final
    : public fn_effect_detail::GainEffect<2, fn_effect_detail::ChopperLfo> {
  public:
    using GainEffect::GainEffect;
};
