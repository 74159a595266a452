#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

// Ring-buffer delay lines read at any delay in seconds, with linear
// interpolation between the two neighbouring samples. Every sample is stored
// twice (at ring position i and i + capacity) together with its difference to
// the sample written before it, so a read takes two neighbouring positions
// without a wrap check and interpolates with one multiplication and one
// addition. The stereo twin keeps a left and a right channel that share one
// write position.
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

struct Read_Position {
    uint32_t j; // the later of the two ring positions read; j − 1 is the earlier
    double a;   // weight of the difference at j: 1 − fractional part
};

// Read position for t frames. Within 1 <= t < capacity this is the plain
// computation; below it t is held at 1, at or above it at capacity, where the
// oldest sample is read with weight 1. NaN fails the first test and reads at 1.
inline Read_Position read_position(double t, uint32_t capacity, uint32_t write_index) {
    double W;
    double a;
    if (!(t >= 1.0)) {
        t = 1.0;
    }
    if (t >= static_cast<double>(capacity)) {
        W = static_cast<double>(capacity) - 1.0;
        a = 0.0;
    } else {
        W = std::floor(t);
        a = W - t + 1.0;
    }
    const uint32_t D = static_cast<uint32_t>(W);
    return {capacity + write_index - D, a};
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

    double get_sample_rate() const { return sample_rate; }
    double get_sample_period() const { return sample_period; }
    double get_maximum_delay() const { return maximum_delay; }
    uint32_t get_capacity() const { return capacity; }
    // Elements per buffer: 2 × capacity.
    uint64_t get_buffer_length() const { return 2 * static_cast<uint64_t>(capacity); }
    uint32_t get_write_index() const { return write_index; }
    uint32_t get_previous_index() const { return previous_index; }
    double get_fixed_delay() const { return fixed_delay; }
    int32_t get_fixed_offset() const { return fixed_offset; }
    double get_fixed_fraction() const { return fixed_fraction; }

  private:
    void compute_fixed_parts();

    double sample_rate;                    // frames per second
    double sample_period;                  // 1 / sample_rate
    double maximum_delay;                  // seconds
    uint32_t capacity;                     // ring positions
    std::unique_ptr<double[]> samples;     // 2 × capacity
    std::unique_ptr<double[]> differences; // 2 × capacity
    uint32_t write_index;                  // next ring position written
    uint32_t previous_index;               // ring position written last
    double fixed_delay;                    // seconds
    int32_t fixed_offset;                  // capacity − whole part of fixed delay in frames
    double fixed_fraction;                 // fractional part of fixed delay in frames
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
    std::unique_ptr<double[]> left_samples;
    std::unique_ptr<double[]> right_samples;
    std::unique_ptr<double[]> left_differences;
    std::unique_ptr<double[]> right_differences;
    uint32_t write_index;
    uint32_t previous_index;
    double fixed_delay;
    int32_t fixed_offset;
    double fixed_fraction;
};

// The per-frame operations are defined here so they inline into their callers.

inline void FN_Fractional_Delay_Line_Linear_Interpolation_Mono::write_frame(double sample) {
    const uint32_t w = write_index;
    samples[w] = sample;
    samples[w + capacity] = sample;
    const double d = sample - samples[previous_index];
    differences[w] = d;
    differences[w + capacity] = d;
    write_index = w + 1;
    if (write_index == capacity) {
        write_index = 0;
    }
    previous_index = previous_index + 1;
    if (previous_index == capacity) {
        previous_index = 0;
    }
}

inline void FN_Fractional_Delay_Line_Linear_Interpolation_Mono::read_at_delay(double* out,
                                                                              double delay) const {
    const fn_fractional_delay_detail::Read_Position p =
        fn_fractional_delay_detail::read_position(sample_rate * delay, capacity, write_index);
    *out = p.a * differences[p.j] + samples[p.j - 1];
}

inline void FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::write_frame(double left,
                                                                              double right) {
    const uint32_t w = write_index;
    const uint32_t p = previous_index;

    left_samples[w] = left;
    left_samples[w + capacity] = left;
    const double dl = left - left_samples[p];
    left_differences[w] = dl;
    left_differences[w + capacity] = dl;

    right_samples[w] = right;
    right_samples[w + capacity] = right;
    const double dr = right - right_samples[p];
    right_differences[w] = dr;
    right_differences[w + capacity] = dr;

    write_index = w + 1;
    if (write_index == capacity) {
        write_index = 0;
    }
    previous_index = p + 1;
    if (previous_index == capacity) {
        previous_index = 0;
    }
}

inline void
FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::read_at_delay(double* left, double* right,
                                                                    double delay) const {
    const fn_fractional_delay_detail::Read_Position p =
        fn_fractional_delay_detail::read_position(sample_rate * delay, capacity, write_index);
    *left = p.a * left_differences[p.j] + left_samples[p.j - 1];
    *right = p.a * right_differences[p.j] + right_samples[p.j - 1];
}
