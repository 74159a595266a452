#pragma once

#include "dsp/delay_lines/FN_Frame.h"
#include "dsp/delay_lines/RingCursor.h"
#include "dsp/delay_lines/SampleForms.h"

#include <cstddef>
#include <cstdint>

namespace fn_fractional_delay_detail {

template <int C> class LineCursor;

// The fractional delay line of C channels that share one write position:
// the state and every operation of the mono and the stereo line, written
// once (see FN_Fractional_Delay_Line_Linear_Interpolation.h for what the
// line does). Frame forms take and give a frame of C channels as one value
// (fn_frame::Frame<C>); the sample forms come from SampleForms.
template <int C> class FractionalDelayLine : public SampleForms<FractionalDelayLine<C>, C> {
  public:
    using Frame = fn_frame::Frame<C>;

    // Zeroed ring of ceil(sample_rate × maximum_delay) frames (resident, see
    // RingMemory.h); fixed delay of four sample periods. A line made
    // without_ring has its sizes but no ring until make_ring.
    FractionalDelayLine(double sample_rate, double maximum_delay_seconds);
    struct WithoutRing {};
    FractionalDelayLine(double sample_rate, double maximum_delay_seconds, WithoutRing);
    virtual ~FractionalDelayLine();

    // Owns its buffer: not copyable.
    FractionalDelayLine(const FractionalDelayLine&) = delete;
    FractionalDelayLine& operator=(const FractionalDelayLine&) = delete;

    // Stores one frame at the write position and advances: a one-frame write
    // of a cursor.
    void write(Frame x) {
        RingCursor<C> c = cursor();
        c.write(x);
        take_positions(c);
    }
    // The frame interpolated at `delay` seconds; changes no state.
    Frame read(double delay_seconds) const { return cursor().read(delay_seconds); }
    // Re-dimensions the ring for a new rate; always clears it. A line
    // without a ring takes the new sizes and stays without one.
    void set_sample_rate(double sample_rate);
    // Gives the ring back to the system; until make_ring the line must not
    // be written or read (the getters still answer).
    void release_ring() noexcept;
    // A zeroed ring for the current sizes, if the line has none; throws
    // std::bad_alloc (the line then stays without one).
    void make_ring();
    bool has_ring() const { return base != nullptr; }
    // Stores the fixed delay (seconds, at least two sample periods).
    void set_fixed_delay(double delay_seconds);
    // Reads at the stored fixed delay.
    Frame read_fixed() const {
        return cursor().interpolate(write_index + static_cast<uint32_t>(fixed_offset_frames),
                                    1.0 - fixed_fraction);
    }
    void read_at_fixed_delay(double* out) const requires(C == 1) { *out = read_fixed(); }
    void read_at_fixed_delay(double* left, double* right) const requires(C == 2) {
        fn_frame::split(read_fixed(), left, right);
    }

    double get_sample_rate() const { return sample_rate; }
    double get_sample_period() const { return sample_period; }
    double get_maximum_delay() const { return maximum_delay_seconds; }
    uint32_t get_capacity() const { return capacity_frames; }
    // Ring positions held per channel: the capacity and the guard frame.
    uint64_t get_buffer_length() const {
        return static_cast<uint64_t>(capacity_frames) + guard_frames;
    }
    // Bytes of the ring's memory (whole pages are mapped for it).
    std::size_t get_ring_bytes() const { return ring_bytes(capacity_frames); }
    uint32_t get_write_index() const { return write_index; }
    uint32_t get_previous_index() const {
        return (write_index == 0) ? capacity_frames - 1 : write_index - 1;
    }
    double get_fixed_delay() const { return fixed_delay_seconds; }
    int32_t get_fixed_offset() const { return fixed_offset_frames; }
    double get_fixed_fraction() const { return fixed_fraction; }

  private:
    friend class LineCursor<C>;

    RingCursor<C> cursor() const {
        return RingCursor<C>(base + stride<C> * guard_frames, sample_rate, capacity_frames,
                             write_index, wrapped);
    }
    void take_positions(const RingCursor<C>& c) {
        write_index = c.get_write_index();
        wrapped = c.get_wrapped();
    }
    void compute_fixed_parts();
    static std::size_t ring_bytes(uint32_t capacity_frames) {
        return sizeof(double) * stride<C> *
               (static_cast<std::size_t>(capacity_frames) + guard_frames);
    }
    // Zeroes what was written since the ring was last clear.
    void clear_written();

    double sample_rate;             // frames per second
    double sample_period;           // 1 / sample_rate
    double maximum_delay_seconds;   // seconds
    uint32_t capacity_frames;       // ring positions
    double* base = nullptr;         // guard frame, then capacity positions (RingCursor.h)
    uint32_t write_index;           // next ring position written
    bool wrapped;                   // the writes wrapped since the ring was clear
    double fixed_delay_seconds;     // seconds
    int32_t fixed_offset_frames;    // capacity − whole part of fixed delay in frames
    double fixed_fraction;          // fractional part of fixed delay in frames
};

extern template class FractionalDelayLine<1>;
extern template class FractionalDelayLine<2>;

} // namespace fn_fractional_delay_detail
