#include "dsp/delay_lines/FN_Sample_Delay_Line.h"

#include <algorithm>
#include <stdexcept>

namespace {

uint32_t checked_capacity(uint32_t capacity) {
    if (capacity == 0) {
        throw std::invalid_argument("sample delay line: capacity must be at least 1");
    }
    return capacity;
}

// Ring position of the sample written k writes before the next one, with k
// held at the length. The write index is always below the capacity, so the
// result is too.
inline uint32_t ring_index(uint32_t write_index, uint32_t length, uint32_t k) {
    if (k > length) {
        k = length;
    }
    uint64_t index = static_cast<uint64_t>(write_index) + length - k;
    if (index >= length) {
        index = index - length;
    }
    return static_cast<uint32_t>(index);
}

// Next write position: wraps to 0 when it reaches the length, or lies beyond
// it after the length was lowered.
inline uint32_t advance(uint32_t write_index, uint32_t length) {
    const uint64_t w = static_cast<uint64_t>(write_index) + 1;
    return (w >= length) ? 0 : static_cast<uint32_t>(w);
}

} // namespace

// Mono

FN_Sample_Delay_Line_Mono::FN_Sample_Delay_Line_Mono(uint32_t capacity)
    : capacity(checked_capacity(capacity)), length(capacity), write_index(0),
      buffer(std::make_unique<double[]>(capacity)) {}

FN_Sample_Delay_Line_Mono::~FN_Sample_Delay_Line_Mono() = default;

uint32_t FN_Sample_Delay_Line_Mono::index_at_delay(uint32_t k) const {
    return ring_index(write_index, length, k);
}

void FN_Sample_Delay_Line_Mono::write_frame(double sample) {
    buffer[write_index] = sample;
    write_index = advance(write_index, length);
}

void FN_Sample_Delay_Line_Mono::set_length(uint32_t length) {
    if (length == this->length) {
        return;
    }
    this->length = (length > capacity) ? capacity : length;
}

double FN_Sample_Delay_Line_Mono::read_at_delay(uint32_t k) const {
    return buffer[index_at_delay(k)];
}

void FN_Sample_Delay_Line_Mono::read_at_delay_or_zero(uint32_t k, double* out) const {
    *out = (k == 0 || k > length) ? 0.0 : read_at_delay(k);
}

void FN_Sample_Delay_Line_Mono::read_oldest(double* out) const {
    *out = buffer[write_index];
}

void FN_Sample_Delay_Line_Mono::clear() {
    std::fill(buffer.get(), buffer.get() + capacity, 0.0);
}

// Stereo

FN_Sample_Delay_Line_Stereo::FN_Sample_Delay_Line_Stereo(uint32_t capacity)
    : capacity(checked_capacity(capacity)), length(capacity), write_index(0),
      left_buffer(std::make_unique<double[]>(capacity)),
      right_buffer(std::make_unique<double[]>(capacity)) {}

FN_Sample_Delay_Line_Stereo::~FN_Sample_Delay_Line_Stereo() = default;

uint32_t FN_Sample_Delay_Line_Stereo::index_at_delay(uint32_t k) const {
    return ring_index(write_index, length, k);
}

void FN_Sample_Delay_Line_Stereo::write_frame(double left, double right) {
    left_buffer[write_index] = left;
    right_buffer[write_index] = right;
    write_index = advance(write_index, length);
}

void FN_Sample_Delay_Line_Stereo::set_length(uint32_t length) {
    if (length == this->length) {
        return;
    }
    this->length = (length > capacity) ? capacity : length;
}

void FN_Sample_Delay_Line_Stereo::read_at_delay(uint32_t k, double* left, double* right) const {
    const uint32_t index = index_at_delay(k);
    *left = left_buffer[index];
    *right = right_buffer[index];
}

void FN_Sample_Delay_Line_Stereo::read_at_delay_or_zero(uint32_t k, double* left,
                                                        double* right) const {
    if (k == 0 || k > length) {
        *left = 0.0;
        *right = 0.0;
    } else {
        read_at_delay(k, left, right);
    }
}

void FN_Sample_Delay_Line_Stereo::read_oldest(double* left, double* right) const {
    *left = left_buffer[write_index];
    *right = right_buffer[write_index];
}

void FN_Sample_Delay_Line_Stereo::clear() {
    std::fill(left_buffer.get(), left_buffer.get() + capacity, 0.0);
    std::fill(right_buffer.get(), right_buffer.get() + capacity, 0.0);
}
