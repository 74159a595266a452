#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/delay_lines/FN_Stereo_Pair.h"

// Ring-buffer delay lines read at any delay in seconds, with linear
// interpolation between the two neighbouring samples. Every sample is stored
// twice (at ring position i and i + capacity) together with its difference to
// the sample written before it, so a read takes two neighbouring positions
// without a wrap check and interpolates with one multiplication and one
// addition. The stereo twin keeps a left and a right channel that share one
// write position.
//
// Layout. One buffer of 2 × capacity positions; each position holds the
// sample of every channel, then their differences (mono: sample, difference;
// stereo: left, right, left difference, right difference). A frame's write
// thus touches one small block (and its mirror) and a read two neighbouring
// blocks, instead of a scattered element in each of several rings of the
// same size, whose equal alignment made the caches evict them from one
// another.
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
// frames, is refused with std::invalid_argument; a failed allocation throws
// std::bad_alloc. Either way the line keeps its previous state (a new ring is
// allocated before the old one is freed).
//
// Contexts: construction, set_sample_rate, set_fixed_delay and destruction on
// the owner's (host) thread while the line is not in use; write_frame and the
// reads on the audio thread, without allocation, division or locks. No
// locking: one thread at a time.

namespace fn_fractional_delay_detail {

// Whole frames and weight of a read t frames back: the later of the two ring
// positions read is the write position less `whole` (modulo the ring), and
// `weight` is the weight of the difference there, 1 − the fractional part.
// Within 1 <= t < capacity this is the plain computation (the whole part
// taken by truncation, which equals floor(t) for these t); below it t is held
// at 1 (NaN included), at or above it at capacity, where the oldest sample is
// read with weight 0 on its difference. Written with min and max only, so a
// loop over many reads can be vectorised.
struct Read_Offset {
    int32_t whole;
    double weight;
};

inline Read_Offset read_offset(double t, uint32_t capacity) {
    const double top = static_cast<double>(capacity);
    t = (1.0 < t) ? t : 1.0; // NaN gives 1
    t = (t < top) ? t : top;
    // Truncating min(t, capacity − 0.5) gives floor(t), and capacity − 1 for
    // t = capacity, whose weight then is exactly 0.
    const double below_top = top - 0.5;
    const int32_t whole = static_cast<int32_t>((t < below_top) ? t : below_top);
    return {whole, static_cast<double>(whole) - t + 1.0};
}

struct Read_Position {
    uint32_t j; // the later of the two ring positions read; j − 1 is the earlier
    double a;   // weight of the difference at j: 1 − fractional part
};

inline Read_Position read_position(double t, uint32_t capacity, uint32_t write_index) {
    const Read_Offset o = read_offset(t, capacity);
    return {capacity + write_index - static_cast<uint32_t>(o.whole), o.weight};
}

// Doubles per ring position for a line of C channels.
template <int C> inline constexpr std::size_t stride = 2 * C;

// Channel c at a read position: a × difference at j + sample at j − 1.
template <int C> inline double interpolate(const double* ring, Read_Position p, int c) {
    return p.a * ring[stride<C> * p.j + C + c] + ring[stride<C> * (p.j - 1) + c];
}

// The ring of 2 × capacity positions for C channels, uninitialised.
template <int C> inline std::unique_ptr<double[]> allocate(uint32_t capacity) {
    return std::make_unique_for_overwrite<double[]>(stride<C> * 2 *
                                                    static_cast<std::size_t>(capacity));
}

} // namespace fn_fractional_delay_detail

class FN_Fractional_Delay_Line_Linear_Interpolation_Mono final {
  public:
    // Zeroed ring of ceil(sample_rate × maximum_delay) frames; fixed delay of
    // four sample periods.
    FN_Fractional_Delay_Line_Linear_Interpolation_Mono(double sample_rate, double maximum_delay);
    virtual ~FN_Fractional_Delay_Line_Linear_Interpolation_Mono();

    // Owns its buffers: not copyable.
    FN_Fractional_Delay_Line_Linear_Interpolation_Mono(
        const FN_Fractional_Delay_Line_Linear_Interpolation_Mono&) = delete;
    FN_Fractional_Delay_Line_Linear_Interpolation_Mono&
    operator=(const FN_Fractional_Delay_Line_Linear_Interpolation_Mono&) = delete;

    // Stores one sample at the write position and advances.
    void write_frame(double sample);
    // Writes the sample interpolated at the delay (seconds) to *out.
    void read_at_delay(double* out, double delay) const;
    // Re-dimensions the ring for a new rate; always clears it.
    void set_sample_rate(double sample_rate);
    // Stores the fixed delay (seconds, at least two sample periods).
    void set_fixed_delay(double delay);
    // Reads at the stored fixed delay.
    void read_at_fixed_delay(double* out) const;

    // The line for a run of frames on the audio thread: its buffer, rate and
    // positions held by value, so a loop over the frames keeps them in
    // registers (a store through a double pointer could otherwise alias the
    // line's own fields and force them to be reloaded every frame). Writes
    // and reads act as the line's own; the positions go back to the line when
    // the cursor is destroyed. While a cursor lives, the line itself is not
    // used.
    class Cursor;

    double get_sample_rate() const { return sample_rate; }
    double get_sample_period() const { return sample_period; }
    double get_maximum_delay() const { return maximum_delay; }
    uint32_t get_capacity() const { return capacity; }
    // Ring positions: 2 × capacity.
    uint64_t get_buffer_length() const { return 2 * static_cast<uint64_t>(capacity); }
    uint32_t get_write_index() const { return write_index; }
    uint32_t get_previous_index() const { return previous_index; }
    double get_fixed_delay() const { return fixed_delay; }
    int32_t get_fixed_offset() const { return fixed_offset; }
    double get_fixed_fraction() const { return fixed_fraction; }

  private:
    void compute_fixed_parts();

    double sample_rate;             // frames per second
    double sample_period;           // 1 / sample_rate
    double maximum_delay;           // seconds
    uint32_t capacity;              // ring positions
    std::unique_ptr<double[]> ring; // 2 × capacity positions: sample, difference
    uint32_t write_index;           // next ring position written
    uint32_t previous_index;        // ring position written last
    double fixed_delay;             // seconds
    int32_t fixed_offset;           // capacity − whole part of fixed delay in frames
    double fixed_fraction;          // fractional part of fixed delay in frames
};

class FN_Fractional_Delay_Line_Linear_Interpolation_Stereo final {
  public:
    FN_Fractional_Delay_Line_Linear_Interpolation_Stereo(double sample_rate, double maximum_delay);
    virtual ~FN_Fractional_Delay_Line_Linear_Interpolation_Stereo();

    FN_Fractional_Delay_Line_Linear_Interpolation_Stereo(
        const FN_Fractional_Delay_Line_Linear_Interpolation_Stereo&) = delete;
    FN_Fractional_Delay_Line_Linear_Interpolation_Stereo&
    operator=(const FN_Fractional_Delay_Line_Linear_Interpolation_Stereo&) = delete;

    void write_frame(double left, double right);
    void read_at_delay(double* left, double* right, double delay) const;
    void set_sample_rate(double sample_rate);
    void set_fixed_delay(double delay);
    void read_at_fixed_delay(double* left, double* right) const;

    // As in the mono twin.
    class Cursor;

    double get_sample_rate() const { return sample_rate; }
    double get_sample_period() const { return sample_period; }
    double get_maximum_delay() const { return maximum_delay; }
    uint32_t get_capacity() const { return capacity; }
    uint64_t get_buffer_length() const { return 2 * static_cast<uint64_t>(capacity); }
    uint32_t get_write_index() const { return write_index; }
    uint32_t get_previous_index() const { return previous_index; }
    double get_fixed_delay() const { return fixed_delay; }
    int32_t get_fixed_offset() const { return fixed_offset; }
    double get_fixed_fraction() const { return fixed_fraction; }

  private:
    void compute_fixed_parts();

    double sample_rate;
    double sample_period;
    double maximum_delay;
    uint32_t capacity;
    std::unique_ptr<double[]> ring; // 2 × capacity positions: left, right, their differences
    uint32_t write_index;
    uint32_t previous_index;
    double fixed_delay;
    int32_t fixed_offset;
    double fixed_fraction;
};

namespace fn_fractional_delay_detail {

// The cursor of a line of C channels: the ring, its mirror half and the
// position written last held by value. The position written last is kept as
// a pointer to its block (on a one-frame ring it is the block being written,
// as the line's own write requires).
template <int C> class Cursor {
  public:
    Cursor(double* ring, double sample_rate, uint32_t capacity, uint32_t write_index,
           uint32_t previous_index)
        : ring(ring), mirror(ring + stride<C> * capacity),
          previous(ring + stride<C> * previous_index), sample_rate(sample_rate), capacity(capacity),
          write_index(write_index) {}

    // Stores one frame x[0..C) with each channel's difference to the frame
    // written before, and moves on. Each channel's sample is stored before
    // its previous sample is read, as a one-frame ring (previous == q)
    // requires. A stereo frame goes through write_pair.
    void write_frame(const double* x) {
        if constexpr (C == 2) {
            write_pair(fn_stereo::load(x));
            return;
        }
        double* const q = ring + stride<C> * write_index;
        double* const m = mirror + stride<C> * write_index;
        for (int c = 0; c < C; ++c) {
            q[c] = x[c];
            m[c] = x[c];
            const double d = x[c] - previous[c];
            q[C + c] = d;
            m[C + c] = d;
        }
        previous = q;
        write_index = (write_index + 1 == capacity) ? 0 : write_index + 1;
    }

    // Whole frames and weight of a read at `delay` seconds.
    Read_Offset offset_at_delay(double delay) const {
        return read_offset(sample_rate * delay, capacity);
    }

    // Channel c of a read at `whole` frames with `weight`.
    double read(int32_t whole, double weight, int c) const {
        const uint32_t j = capacity + write_index - static_cast<uint32_t>(whole);
        return interpolate<C>(ring, {j, weight}, c);
    }

    // Both channels of a stereo ring at once, as {left, right}: the same
    // operations lane by lane as write_frame and read.
    void write_pair(fn_stereo::Pair x) requires(C == 2) {
        double* const q = ring + stride<C> * write_index;
        double* const m = mirror + stride<C> * write_index;
        fn_stereo::store(q, x);
        fn_stereo::store(m, x);
        const fn_stereo::Pair d = x - fn_stereo::load(previous);
        fn_stereo::store(q + C, d);
        fn_stereo::store(m + C, d);
        previous = q;
        write_index = (write_index + 1 == capacity) ? 0 : write_index + 1;
    }
    fn_stereo::Pair read_pair(int32_t whole, double weight) const requires(C == 2) {
        const uint32_t j = capacity + write_index - static_cast<uint32_t>(whole);
        const fn_stereo::Pair d = fn_stereo::load(ring + stride<C> * j + C);
        const fn_stereo::Pair s = fn_stereo::load(ring + stride<C> * (j - 1));
        return fn_stereo::both(weight) * d + s;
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
    uint32_t capacity;
    uint32_t write_index;
};

} // namespace fn_fractional_delay_detail

class FN_Fractional_Delay_Line_Linear_Interpolation_Mono::Cursor {
  public:
    explicit Cursor(FN_Fractional_Delay_Line_Linear_Interpolation_Mono& line)
        : line(line), cursor(line.ring.get(), line.sample_rate, line.capacity, line.write_index,
                             line.previous_index) {}
    ~Cursor() {
        line.write_index = cursor.get_write_index();
        line.previous_index = cursor.get_previous_index();
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void write_frame(double sample) { cursor.write_frame(&sample); }
    void read_at_delay(double* out, double delay) const {
        const fn_fractional_delay_detail::Read_Offset o = cursor.offset_at_delay(delay);
        *out = cursor.read(o.whole, o.weight, 0);
    }
    // For reads computed ahead: offset_at_delay gives the whole frames and
    // weight of a read at `delay` seconds, read_at then reads as
    // read_at_delay would at that delay.
    fn_fractional_delay_detail::Read_Offset offset_at_delay(double delay) const {
        return cursor.offset_at_delay(delay);
    }
    void read_at(int32_t whole, double weight, double* out) const {
        *out = cursor.read(whole, weight, 0);
    }

  private:
    FN_Fractional_Delay_Line_Linear_Interpolation_Mono& line;
    fn_fractional_delay_detail::Cursor<1> cursor;
};

class FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::Cursor {
  public:
    explicit Cursor(FN_Fractional_Delay_Line_Linear_Interpolation_Stereo& line)
        : line(line), cursor(line.ring.get(), line.sample_rate, line.capacity, line.write_index,
                             line.previous_index) {}
    ~Cursor() {
        line.write_index = cursor.get_write_index();
        line.previous_index = cursor.get_previous_index();
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    void write_frame(double left, double right) { cursor.write_pair(fn_stereo::Pair{left, right}); }
    void read_at_delay(double* left, double* right, double delay) const {
        const fn_fractional_delay_detail::Read_Offset o = cursor.offset_at_delay(delay);
        read_at(o.whole, o.weight, left, right);
    }
    fn_fractional_delay_detail::Read_Offset offset_at_delay(double delay) const {
        return cursor.offset_at_delay(delay);
    }
    void read_at(int32_t whole, double weight, double* left, double* right) const {
        const fn_stereo::Pair p = cursor.read_pair(whole, weight);
        *left = p[0];
        *right = p[1];
    }
    // The same write and read with the frame as one pair {left, right}.
    void write_pair(fn_stereo::Pair frame) { cursor.write_pair(frame); }
    fn_stereo::Pair read_pair_at(int32_t whole, double weight) const {
        return cursor.read_pair(whole, weight);
    }

  private:
    FN_Fractional_Delay_Line_Linear_Interpolation_Stereo& line;
    fn_fractional_delay_detail::Cursor<2> cursor;
};

// The per-frame operations are defined here so they inline into their callers.

// A write is a cursor's write of one frame.
inline void FN_Fractional_Delay_Line_Linear_Interpolation_Mono::write_frame(double sample) {
    Cursor(*this).write_frame(sample);
}

inline void FN_Fractional_Delay_Line_Linear_Interpolation_Mono::read_at_delay(double* out,
                                                                              double delay) const {
    const fn_fractional_delay_detail::Read_Position p =
        fn_fractional_delay_detail::read_position(sample_rate * delay, capacity, write_index);
    *out = fn_fractional_delay_detail::interpolate<1>(ring.get(), p, 0);
}

inline void FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::write_frame(double left,
                                                                              double right) {
    Cursor(*this).write_frame(left, right);
}

inline void
FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::read_at_delay(double* left, double* right,
                                                                    double delay) const {
    const fn_fractional_delay_detail::Read_Position p =
        fn_fractional_delay_detail::read_position(sample_rate * delay, capacity, write_index);
    *left = fn_fractional_delay_detail::interpolate<2>(ring.get(), p, 0);
    *right = fn_fractional_delay_detail::interpolate<2>(ring.get(), p, 1);
}
