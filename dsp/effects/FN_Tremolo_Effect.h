#pragma once

#include "dsp/effects/GainEffect.h"
#include "dsp/oscillators/FN_Live_Oscillator.h"

// Tremolo: every channel of a frame is multiplied by g = v × width + offset
// (offset = 1 − width), v being the 0..1 output of an owned live oscillator
// stepped once per frame. The gain moves between 1 − width and 1. Both twins
// are GainEffect<C> (GainEffect.h) with the live oscillator.
//
// Width 0..1, rate in Hz; the setters store without range checks. Contexts:
// construction, destruction and set_sample_period on the owner's (host)
// thread; set_width may come from the engine's parameter listener; set_rate,
// process_frame and process_block on the audio thread (no allocation).
// Construction throws std::bad_alloc when memory runs out.

namespace fn_effect_detail {

// The tremolo's oscillator: the live oscillator's 0..1 value; a new period
// restarts it at angle 0.
struct TremoloLfo {
    using Oscillator = FN_Live_Oscillator;
    using Interface = FN_Live_Oscillator;
    static constexpr bool kUnipolar = true;
    static double next(Oscillator& lfo) { return lfo.next_unipolar_value(); }
    static void restart(Oscillator& lfo, double sample_period) { lfo.reset(sample_period); }
};

} // namespace fn_effect_detail

class FN_Tremolo_Effect_Mono final
    : public fn_effect_detail::GainEffect<1, fn_effect_detail::TremoloLfo> {
  public:
    using GainEffect::GainEffect;
};

class FN_Tremolo_Effect_Stereo final
    : public fn_effect_detail::GainEffect<2, fn_effect_detail::TremoloLfo> {
  public:
    using GainEffect::GainEffect;
};
