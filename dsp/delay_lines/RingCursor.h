#pragma once

#include "dsp/delay_lines/FN_Frame.h"
#include "dsp/delay_lines/ReadOffset.h"

#include <cstddef>
#include <cstdint>

namespace fn_fractional_delay_detail {

// Doubles per ring position for a line of C channels: the sample of every
// channel of one frame, side by side (stereo: left, right).
template <int C> inline constexpr std::size_t stride = C;

// Ring positions before position 0: one guard frame, which always holds the
// same frame as the last position (capacity − 1), so a read of positions
// j − 1 and j never has to wrap within itself.
inline constexpr std::size_t guard_frames = 1;

// The ring of a fractional delay line of C channels as values: the ring
// (position 0; its guard frame lies just before it), the rate, the capacity,
// the write position and whether the writes have wrapped since the ring was
// last cleared. Each sample is stored once; the difference of two
// neighbouring samples that the interpolation weighs is computed on read,
// the same subtraction of the same two doubles as if it had been stored
// when the later one was written. Every write and read of the line goes
// through here, so each formula exists once; the owner takes the positions
// back when it is done.
template <int C> class RingCursor {
  public:
    using Frame = fn_frame::Frame<C>;

    RingCursor(double* ring, double sample_rate, uint32_t capacity_frames, uint32_t write_index,
               bool wrapped)
        : ring(ring), sample_rate(sample_rate), capacity_frames(capacity_frames),
          write_index(write_index), wrapped(wrapped) {}

    // Stores one frame at the write position (and in the guard frame when
    // that is the last position) and moves on.
    void write(Frame x) {
        fn_frame::store<C>(ring + stride<C> * write_index, x);
        if (write_index + 1 == capacity_frames) {
            fn_frame::store<C>(ring - stride<C>, x);
            write_index = 0;
            wrapped = true;
        } else {
            ++write_index;
        }
    }

    // Prefetches, for writing, the cache lines of the next `count` writes
    // (the ring's end wraps to its start).
    void prefetch_writes(uint32_t count) const {
        constexpr uint32_t kLine = 64 / sizeof(double);
        // A ring no longer than the run is in the caches after its first run
        // (and a longer one keeps each step below within one wrap).
        if (capacity_frames <= count)
            return;
        uint32_t index = write_index;
        for (uint32_t done = 0; done < count * stride<C>; done += kLine) {
            __builtin_prefetch(ring + stride<C> * index, 1);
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

    // Linear interpolation between ring positions j and j − 1 (j from 1 to
    // 2 × capacity − 1, taken modulo the capacity), with weight a on their
    // difference: a × (sample[j] − sample[j − 1]) + sample[j − 1], which is
    // (1 − f) × sample[j] + f × sample[j − 1] for a = 1 − f.
    Frame interpolate(uint32_t j, double a) const {
        j = (j >= capacity_frames) ? j - capacity_frames : j;
        const double* const q = ring + stride<C> * j;
        const Frame later = fn_frame::load<C>(q);
        const Frame earlier = fn_frame::load<C>(q - stride<C>);
        return fn_frame::every_lane<C>(a) * (later - earlier) + earlier;
    }

    uint32_t get_write_index() const { return write_index; }
    uint32_t get_previous_index() const {
        return (write_index == 0) ? capacity_frames - 1 : write_index - 1;
    }
    bool get_wrapped() const { return wrapped; }

  private:
    double* ring;
    double sample_rate;
    uint32_t capacity_frames;
    uint32_t write_index;
    bool wrapped;
};

} // namespace fn_fractional_delay_detail
