// Short-time spectra of a signal for the demo's pictures, through FFTW: a
// frame of `size` samples around a given centre, under a Hann window,
// transformed and given as levels in dB per frequency bin, where a sine of
// full-scale amplitude on a bin's frequency reads 0 dB. Samples outside the
// signal count as silence. Each object owns its plan and buffers and is used
// by one thread at a time; plans are made and destroyed under a lock of
// their own, FFTW's planner being shared by the whole process.
#pragma once

#include <cstddef>
#include <vector>

namespace pelorin::cli {

class Spectrogram {
  public:
    // `size` is the frame length, even and at least 4.
    explicit Spectrogram(std::size_t size);
    ~Spectrogram();
    Spectrogram(const Spectrogram&) = delete;
    Spectrogram& operator=(const Spectrogram&) = delete;

    std::size_t size() const { return size_; }
    // Bins from 0 Hz to half the sample rate: size / 2 + 1.
    std::size_t bins() const { return size_ / 2 + 1; }

    // The power of each bin in the frame of `samples` centred on sample
    // `centre`, relative to that of a full-scale sine on a bin (1.0); bin k
    // lies at k × rate / size.
    const std::vector<double>& powers(const std::vector<float>& samples, std::size_t centre);
    // The same as levels in dB, at least kFloorDb.
    std::vector<float> levels(const std::vector<float>& samples, std::size_t centre);

    // A relative power in dB, at least kFloorDb.
    static float level_db(double power);

    static constexpr float kFloorDb = -140.0f;

  private:
    std::size_t size_;
    std::vector<double> window_;
    std::vector<double> powers_;
    double* input_ = nullptr;
    void* output_ = nullptr; // fftw_complex[bins]
    void* plan_ = nullptr;   // fftw_plan
};

} // namespace pelorin::cli
