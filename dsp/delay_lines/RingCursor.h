#pragma once

#include "dsp/delay_lines/FN_Frame.h"
#include "dsp/delay_lines/ReadOffset.h"

#include <cstddef>
#include <cstdint>

namespace fn_fractional_delay_detail {

// Doubles per ring position for a line of C channels: each position holds
// the sample of every channel, then their differences to the samples written
// just before (mono: sample, difference; stereo: left, right, left
// difference, right difference). A frame's write thus touches one small
// block (and its mirror) and a read two neighbouring blocks, instead of a
// scattered element in each of several rings of the same size, whose equal
// alignment made the caches evict them from one another.
template <int C> inline constexpr std::size_t stride = 2 * C;

// The ring of a fractional delay line of C channels as values: the ring, its
// mirror half, the position written last (a pointer to its block: on a
// one-frame ring it is the block being written, as the write requires), the
// rate, the capacity and the write position. Every write and read of the
// line goes through here, so each formula exists once; the owner takes the
// positions back when it is done.
template <int C> class RingCursor {
  public:
    using Frame = fn_frame::Frame<C>;

    RingCursor(double* ring, double sample_rate, uint32_t capacity_frames, uint32_t write_index,
               uint32_t previous_index)
        : ring(ring), mirror(ring + stride<C> * capacity_frames),
          previous(ring + stride<C> * previous_index), sample_rate(sample_rate),
          capacity_frames(capacity_frames), write_index(write_index) {}

    // Stores one frame and its difference to the frame written before, at the
    // write position and its mirror, and moves on. The frame is stored before
    // the previous one is read, as a one-frame ring (previous == q) requires.
    void write(Frame x) {
        double* const q = ring + stride<C> * write_index;
        double* const m = mirror + stride<C> * write_index;
        fn_frame::store<C>(q, x);
        fn_frame::store<C>(m, x);
        const Frame d = x - fn_frame::load<C>(previous);
        fn_frame::store<C>(q + C, d);
        fn_frame::store<C>(m + C, d);
        previous = q;
        write_index = (write_index + 1 == capacity_frames) ? 0 : write_index + 1;
    }

    // Prefetches, for writing, the cache lines of the blocks of the next
    // `count` writes and of their mirrors (the ring's end wraps to its start).
    void prefetch_writes(uint32_t count) const {
        constexpr uint32_t kLine = 64 / sizeof(double);
        // A ring no longer than the run is in the caches after its first run
        // (and a longer one keeps each step below within one wrap).
        if (capacity_frames <= count)
            return;
        uint32_t index = write_index;
        for (uint32_t done = 0; done < count * stride<C>; done += kLine) {
            __builtin_prefetch(ring + stride<C> * index, 1);
            __builtin_prefetch(mirror + stride<C> * index, 1);
            index += kLine / stride<C>;
            if (index >= capacity_frames)
                index -= capacity_frames;
        }
    }

    // Whole frames and weight of a read at `delay` seconds.
    ReadOffset offset_at_delay(double delay_seconds) const {
        return read_offset(sample_rate * delay_seconds, capacity_frames);
    }

    // The frame interpolated at `delay` seconds.
    Frame read(double delay_seconds) const {
        const ReadOffset o = offset_at_delay(delay_seconds);
        return read(o.whole, o.weight);
    }

    // The frame read `whole` frames back with `weight`.
    Frame read(int32_t whole, double weight) const {
        return interpolate(capacity_frames + write_index - static_cast<uint32_t>(whole), weight);
    }

    // Linear interpolation between ring positions j and j − 1, with weight a
    // on the difference at j: a × difference[j] + sample[j − 1], which is
    // (1 − f) × sample[j] + f × sample[j − 1] for a = 1 − f.
    Frame interpolate(uint32_t j, double a) const {
        return fn_frame::every_lane<C>(a) * fn_frame::load<C>(ring + stride<C> * j + C) +
               fn_frame::load<C>(ring + stride<C> * (j - 1));
    }

    uint32_t get_write_index() const { return write_index; }
    uint32_t get_previous_index() const {
        return static_cast<uint32_t>((previous - ring) / static_cast<std::ptrdiff_t>(stride<C>));
    }

  private:
    double* ring;
    double* mirror;
    const double* previous;
    double sample_rate;
    uint32_t capacity_frames;
    uint32_t write_index;
};

} // namespace fn_fractional_delay_detail
