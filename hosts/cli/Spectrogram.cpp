/*
 * Measures the spectrum of a stretch of samples around a given position. The constructor prepares
 * a window, buffers and an FFTW plan once; powers reuses them on each call, and levels turns its
 * result into decibels. Because calls share those buffers, one object must not be used by two
 * threads at once.
 */
#include "hosts/cli/Spectrogram.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace pelorin::cli {
namespace {

constexpr double kPi = 3.14159265358979323846;

// FFTW's planner is not thread-safe, so creating and destroying plans takes this one lock across
// all objects. fftw_execute needs no lock.
std::mutex& planner_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace

// The size is rounded up to an even number of at least 4: 5 becomes 6 and 0 becomes 4. A real
// transform of N samples has N / 2 + 1 distinct bins.
Spectrogram::Spectrogram(std::size_t size)
    : size_(std::max<std::size_t>(4, size + (size & 1))), window_(size_), powers_(size_ / 2 + 1) {
    // Periodic Hann window: w(n) = sin²(π n / N); its sum is N / 2.
    for (std::size_t n = 0; n < size_; ++n) {
        const double s = std::sin(kPi * static_cast<double>(n) / static_cast<double>(size_));
        window_[n] = s * s;
    }
    std::lock_guard<std::mutex> lock(planner_lock());
    input_ = fftw_alloc_real(size_);
    fftw_complex* output = fftw_alloc_complex(size_ / 2 + 1);
    output_ = output;
    if (input_ != nullptr && output != nullptr)
        plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(size_), input_, output, FFTW_ESTIMATE);
    // The destructor does not run after a throw here, so the buffers are released first.
    if (plan_ == nullptr) {
        fftw_free(input_);
        fftw_free(output);
        throw std::bad_alloc();
    }
}

Spectrogram::~Spectrogram() {
    std::lock_guard<std::mutex> lock(planner_lock());
    fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    fftw_free(input_);
    fftw_free(output_);
}

// The returned reference is to a member that the next call overwrites.
const std::vector<double>& Spectrogram::powers(const std::vector<float>& samples,
                                               std::size_t centre) {
    const std::size_t half = size_ / 2;
    for (std::size_t n = 0; n < size_; ++n) {
        // Sample centre - half + n, when it exists.
        const bool inside = centre + n >= half && centre + n - half < samples.size();
        input_[n] = inside ? window_[n] * samples[centre + n - half] : 0.0;
    }
    fftw_execute(static_cast<fftw_plan>(plan_));
    const auto* output = static_cast<const fftw_complex*>(output_);
    // A sine of amplitude A on a bin gives |X| = A × (sum of the window) / 2
    // = A × N / 4 there.
    const double full_scale = static_cast<double>(size_) / 4.0;
    // Makes a full-scale sine on a bin come out as 1.0, which is 0 dB.
    const double scale = 1.0 / (full_scale * full_scale);
    for (std::size_t k = 0; k < powers_.size(); ++k)
        powers_[k] = (output[k][0] * output[k][0] + output[k][1] * output[k][1]) * scale;
    return powers_;
}

std::vector<float> Spectrogram::levels(const std::vector<float>& samples, std::size_t centre) {
    const std::vector<double>& power = powers(samples, centre);
    std::vector<float> levels(power.size());
    for (std::size_t k = 0; k < power.size(); ++k)
        levels[k] = level_db(power[k]);
    return levels;
}

// Zero has no finite logarithm and gets the floor directly; 0.25 gives about -6 dB.
float Spectrogram::level_db(double power) {
    return power > 0.0 ? std::max(kFloorDb, static_cast<float>(10.0 * std::log10(power)))
                       : kFloorDb;
}

} // namespace pelorin::cli
