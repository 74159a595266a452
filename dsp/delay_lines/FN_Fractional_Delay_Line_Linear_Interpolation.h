#pragma once

#include "dsp/delay_lines/FractionalDelayLine.h"
#include "dsp/delay_lines/LineCursor.h"

// Ring-buffer delay lines read at any delay in seconds, with linear
// interpolation between the two neighbouring samples. Every sample is stored
// once, in a ring of the capacity with one guard frame before position 0
// that repeats the last position, so a read of two neighbouring positions
// never wraps between them; the read reduces its position modulo the
// capacity with one compare and select, computes the two samples'
// difference and interpolates with one multiplication and one addition.
// That difference is the same subtraction of the same two doubles as one
// stored when the later sample was written, so every result is what a line
// keeping doubled sample and difference buffers gives, bit for bit, in a
// quarter of the memory. The stereo twin keeps a left and a right channel
// side by side in each frame, sharing one write position. Both are
// FractionalDelayLine<C> (FractionalDelayLine.h), which holds the state and
// the operations once.
//
// Memory. Rings are anonymous mappings (RingMemory.h), zero until written
// and made resident when mapped, so the audio thread never faults them in.
// Clearing at the same rate zeroes only what was written since the last
// clear. A line can give its ring back (release_ring) and make a new one
// (make_ring): an owner keeps rings only for the lines it uses.
//
// Reading. With t = sample rate × delay (frames), a read made before the
// current frame's write hears the input delayed by exactly t frames, a read
// made after it t − 1 frames. The natural range is 1 ≤ t < capacity. Outside
// it the read position is held so that no read ever leaves the buffers:
//   - t below 1 (a delay under one sample period, negative, −∞ or NaN) reads
//     at exactly t = 1;
//   - t at or above the capacity (+∞ included) reads at exactly t = capacity,
//     that is the oldest sample still in the ring, with weight 1. On a
//     5-second line a delay of exactly 5.0 s (the vibrato's largest settings
//     at the peak of its oscillator) thus reads the sample of exactly 5.0 s
//     ago before the write, and 5.0 s less one frame after it.
// Reads with 1 ≤ t < capacity are untouched and bit-exact. The fixed-delay
// mode applies the same hold.
//
// Sizing. capacity = ceil(sample rate × maximum delay). A sample rate or
// maximum delay that is not positive and finite, or a capacity above 2^30
// frames, is refused with std::invalid_argument; a failed mapping throws
// std::bad_alloc. Either way the line keeps its previous state (a new ring is
// mapped before the old one is given back).
//
// Contexts: construction, set_sample_rate, set_fixed_delay and destruction on
// the owner's (host) thread while the line is not in use; write_frame and the
// reads on the audio thread, without allocation, division or locks. No
// locking: one thread at a time. A Cursor (LineCursor.h) is the line for a run
// of frames on the audio thread.

class FN_Fractional_Delay_Line_Linear_Interpolation_Mono final
    : public fn_fractional_delay_detail::FractionalDelayLine<1> {
  public:
    using FractionalDelayLine::FractionalDelayLine;
    using Cursor = fn_fractional_delay_detail::LineCursor<1>;
};

class FN_Fractional_Delay_Line_Linear_Interpolation_Stereo final
    : public fn_fractional_delay_detail::FractionalDelayLine<2> {
  public:
    using FractionalDelayLine::FractionalDelayLine;
    using Cursor = fn_fractional_delay_detail::LineCursor<2>;
};
