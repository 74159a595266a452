#pragma once

#include "dsp/effects/VibratoDelay.h"
#include "dsp/effects/VibratoRun.h"

// Vibrato: a fractional delay line (5.0 s) read at base delay + v × depth,
// v being the 0..1 output of an owned FM live oscillator stepped once per
// frame. The stereo twin moves both channels with one oscillator. Both are
// VibratoDelay<C> (VibratoDelay.h), which holds the state and the operations
// once.
//
// Used either as an ordinary effect (process_frame: write, then read) or as a
// split stage inside a feedback loop (read_output at the start of a frame,
// write_input at its end). Delays outside the line's range are held as the
// delay line documents: the engine's largest settings (4.5 s + 0.5 s at the
// oscillator's peak) read exactly 5.0 s back and never leave the ring.
//
// Units: seconds for the delay and depth, Hz for the rate. The setters store
// without range checks. Contexts: construction, destruction and
// set_sample_period on the owner's (host) thread while not processing;
// set_delay and set_depth may come from the engine's parameter listener (each
// stores one double); set_rate, set_fm_factor, set_fm_index, process_frame,
// process_block, read_output and write_input run on the audio thread and
// allocate nothing; so does a Run (VibratoRun.h), the vibrato for a run of
// frames whose oscillator values are taken ahead. Construction throws
// std::bad_alloc when memory runs out, and std::invalid_argument for a period
// that cannot size the delay line.

class FN_Vibrato_Delay_Effect_Mono final : public fn_vibrato_detail::VibratoDelay<1> {
  public:
    using VibratoDelay::VibratoDelay;
    using Run = fn_vibrato_detail::VibratoRun<1>;
};

class FN_Vibrato_Delay_Effect_Stereo final : public fn_vibrato_detail::VibratoDelay<2> {
  public:
    using VibratoDelay::VibratoDelay;
    using Run = fn_vibrato_detail::VibratoRun<2>;
};
