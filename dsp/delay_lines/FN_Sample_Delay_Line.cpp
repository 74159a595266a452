/*
 * Keeps whole samples in one ring per channel, with all channels sharing a write index. Writes
 * store at that index and then advance it; reads turn a delay into a ring position through
 * ring_index. The length may change at any time without moving the index or the samples, so both
 * helpers also cope with an index beyond the length.
 */
#include "dsp/delay_lines/FN_Sample_Delay_Line.h"

#include <algorithm>
#include <stdexcept>

namespace fn_sample_delay_detail {

namespace {

uint32_t checked_capacity(uint32_t capacity_frames) {
    if (capacity_frames == 0) {
        throw std::invalid_argument("sample delay line: capacity must be at least 1");
    }
    return capacity_frames;
}

// Ring position of the sample written k writes before the next one, with k
// held at the length. The write index is always below the capacity, so the
// result is too.
inline uint32_t ring_index(uint32_t write_index, uint32_t length_frames, uint32_t delay_frames) {
    if (delay_frames > length_frames) {
        delay_frames = length_frames;
    }
    // With length 8 and write index 2, a delay of 3 gives 2 + 8 − 3 = 7, and a delay of 1 gives 9,
    // wrapped to 1. The sum is 64-bit because two large 32-bit values could overflow.
    uint64_t index = static_cast<uint64_t>(write_index) + length_frames - delay_frames;
    if (index >= length_frames) {
        index = index - length_frames;
    }
    return static_cast<uint32_t>(index);
}

// Next write position: wraps to 0 when it reaches the length, or lies beyond
// it after the length was lowered.
inline uint32_t advance(uint32_t write_index, uint32_t length_frames) {
    const uint64_t w = static_cast<uint64_t>(write_index) + 1;
    return (w >= length_frames) ? 0 : static_cast<uint32_t>(w);
}

} // namespace

template <int C>
SampleDelayLine<C>::SampleDelayLine(uint32_t capacity_frames)
    : capacity_frames(checked_capacity(capacity_frames)), length_frames(capacity_frames),
      write_index(0) {
    for (std::unique_ptr<double[]>& buffer : buffers)
        buffer = std::make_unique<double[]>(capacity_frames);
}

template <int C> SampleDelayLine<C>::~SampleDelayLine() = default;

template <int C> uint32_t SampleDelayLine<C>::index_at_delay(uint32_t delay_frames) const {
    return ring_index(write_index, length_frames, delay_frames);
}

template <int C> void SampleDelayLine<C>::write(const std::array<double, C>& frame) {
    for (int c = 0; c < C; ++c)
        buffers[c][write_index] = frame[c];
    write_index = advance(write_index, length_frames);
}

template <int C> void SampleDelayLine<C>::set_length(uint32_t length_frames) {
    if (length_frames == this->length_frames) {
        return;
    }
    // Samples stay where they are, so raising the length again brings back into reach what the
    // higher positions still hold.
    this->length_frames = (length_frames > capacity_frames) ? capacity_frames : length_frames;
}

template <int C>
void SampleDelayLine<C>::read_at(uint32_t index, const std::array<double*, C>& out) const {
    for (int c = 0; c < C; ++c)
        *out[c] = buffers[c][index];
}

template <int C>
void SampleDelayLine<C>::read_or_zero(uint32_t delay_frames,
                                      const std::array<double*, C>& out) const {
    // A delay of 0 must be caught here, since ring_index would map it to the oldest sample.
    if (delay_frames == 0 || delay_frames > length_frames) {
        for (double* o : out)
            *o = 0.0;
    } else {
        read_at(index_at_delay(delay_frames), out);
    }
}

template <int C> void SampleDelayLine<C>::clear() {
    // Clears up to the capacity, not just the length, so a later increase in length finds zeros.
    for (const std::unique_ptr<double[]>& buffer : buffers)
        std::fill(buffer.get(), buffer.get() + capacity_frames, 0.0);
}

template class SampleDelayLine<1>;
template class SampleDelayLine<2>;

} // namespace fn_sample_delay_detail
