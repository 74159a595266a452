#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace fn_sample_delay_detail {

// The whole-sample delay line of C channels that share one write position:
// the state and every operation of the mono and the stereo line, written
// once (see FN_Sample_Delay_Line.h for what the line does). One buffer per
// channel, in channel order (mono: the buffer; stereo: left, then right).
template <int C> class SampleDelayLine {
  public:
    // capacity = length = n; n zeroed samples per channel; write index 0.
    explicit SampleDelayLine(uint32_t capacity_frames);
    virtual ~SampleDelayLine();

    // Owns its buffers: not copyable.
    SampleDelayLine(const SampleDelayLine&) = delete;
    SampleDelayLine& operator=(const SampleDelayLine&) = delete;

    // Stores the frame and advances, wrapping at the length.
    void write_frame(double sample) requires(C == 1) { write({sample}); }
    void write_frame(double left, double right) requires(C == 2) { write({left, right}); }
    // Sets the ring length, lowered to the capacity; the write index is kept.
    void set_length(uint32_t length_frames);
    // The frame written k writes before the next write (1 <= k <= length).
    double read_at_delay(uint32_t delay_frames) const requires(C == 1) {
        return buffers[0][index_at_delay(delay_frames)];
    }
    void read_at_delay(uint32_t delay_frames, double* left, double* right) const requires(C == 2) {
        read_at(index_at_delay(delay_frames), {left, right});
    }
    // As read_at_delay, but 0.0 for k = 0 or k above the length.
    void read_at_delay_or_zero(uint32_t delay_frames, double* out) const requires(C == 1) {
        read_or_zero(delay_frames, {out});
    }
    void read_at_delay_or_zero(uint32_t delay_frames, double* left, double* right) const
        requires(C == 2) {
        read_or_zero(delay_frames, {left, right});
    }
    // The frame the next write replaces: written length writes before it.
    void read_oldest(double* out) const requires(C == 1) { read_at(write_index, {out}); }
    void read_oldest(double* left, double* right) const requires(C == 2) {
        read_at(write_index, {left, right});
    }
    // Zeroes the buffers; length and write index are kept.
    void clear();

    uint32_t get_capacity() const { return capacity_frames; }
    uint32_t get_length() const { return length_frames; }
    uint32_t get_write_index() const { return write_index; }

  private:
    void write(const std::array<double, C>& frame);
    void read_at(uint32_t index, const std::array<double*, C>& out) const;
    void read_or_zero(uint32_t delay_frames, const std::array<double*, C>& out) const;
    uint32_t index_at_delay(uint32_t delay_frames) const;

    uint32_t capacity_frames;
    uint32_t length_frames;
    uint32_t write_index;
    std::array<std::unique_ptr<double[]>, C> buffers;
};

extern template class SampleDelayLine<1>;
extern template class SampleDelayLine<2>;

} // namespace fn_sample_delay_detail
