#pragma once

#include "dsp/delay_lines/SampleDelayLine.h"

// Ring of whole samples with a settable length (at most the capacity), read a
// whole number of frames back. The stereo twin keeps a left and a right
// buffer that share one write position. Both are SampleDelayLine<C>
// (SampleDelayLine.h), which holds the state and the operations once.
//
// Safe behaviour outside the documented ranges:
//   - a capacity of 0 is refused with std::invalid_argument (there would be
//     nowhere to write); a failed allocation throws std::bad_alloc;
//   - read_at_delay with a delay above the length reads at the length (the
//     oldest sample of the ring); a delay of 0 reads the same sample;
//   - a length of 0 is accepted: every write lands at position 0.
// No operation ever touches memory outside the buffers.
//
// Contexts: construction and destruction on the owner's thread; the other
// operations wherever the owner runs them (they allocate nothing). No
// locking: one thread at a time.

class FN_Sample_Delay_Line_Mono final : public fn_sample_delay_detail::SampleDelayLine<1> {
  public:
    using SampleDelayLine::SampleDelayLine;
};

class FN_Sample_Delay_Line_Stereo final : public fn_sample_delay_detail::SampleDelayLine<2> {
  public:
    using SampleDelayLine::SampleDelayLine;
};
