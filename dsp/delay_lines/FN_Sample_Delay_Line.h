#pragma once

#include <cstdint>
#include <memory>

// Ring of whole samples with a settable length (at most the capacity), read a
// whole number of frames back. The stereo twin keeps a left and a right
// buffer that share one write position.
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

class FN_Sample_Delay_Line_Mono {
  public:
    // capacity = length = n; n zeroed samples; write index 0.
    explicit FN_Sample_Delay_Line_Mono(uint32_t capacity);
    virtual ~FN_Sample_Delay_Line_Mono();

    // Owns its buffer: not copyable.
    FN_Sample_Delay_Line_Mono(const FN_Sample_Delay_Line_Mono&) = delete;
    FN_Sample_Delay_Line_Mono& operator=(const FN_Sample_Delay_Line_Mono&) = delete;

    // Stores the sample and advances, wrapping at the length.
    void write_frame(double sample);
    // Sets the ring length, lowered to the capacity; the write index is kept.
    void set_length(uint32_t length);
    // The sample written k writes before the next write (1 <= k <= length).
    double read_at_delay(uint32_t k) const;
    // As read_at_delay, but 0.0 for k = 0 or k above the length.
    void read_at_delay_or_zero(uint32_t k, double* out) const;
    // The sample the next write replaces: written length writes before it.
    void read_oldest(double* out) const;
    // Zeroes the buffer; length and write index are kept.
    void clear();

    uint32_t get_capacity() const { return capacity; }
    uint32_t get_length() const { return length; }
    uint32_t get_write_index() const { return write_index; }

  private:
    uint32_t index_at_delay(uint32_t k) const;

    uint32_t capacity;
    uint32_t length;
    uint32_t write_index;
    std::unique_ptr<double[]> buffer;
};

class FN_Sample_Delay_Line_Stereo {
  public:
    explicit FN_Sample_Delay_Line_Stereo(uint32_t capacity);
    virtual ~FN_Sample_Delay_Line_Stereo();

    FN_Sample_Delay_Line_Stereo(const FN_Sample_Delay_Line_Stereo&) = delete;
    FN_Sample_Delay_Line_Stereo& operator=(const FN_Sample_Delay_Line_Stereo&) = delete;

    void write_frame(double left, double right);
    void set_length(uint32_t length);
    void read_at_delay(uint32_t k, double* left, double* right) const;
    void read_at_delay_or_zero(uint32_t k, double* left, double* right) const;
    void read_oldest(double* left, double* right) const;
    void clear();

    uint32_t get_capacity() const { return capacity; }
    uint32_t get_length() const { return length; }
    uint32_t get_write_index() const { return write_index; }

  private:
    uint32_t index_at_delay(uint32_t k) const;

    uint32_t capacity;
    uint32_t length;
    uint32_t write_index;
    std::unique_ptr<double[]> left_buffer;
    std::unique_ptr<double[]> right_buffer;
};
