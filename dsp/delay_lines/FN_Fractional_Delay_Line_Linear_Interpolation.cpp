#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>

namespace fn_fractional_delay_detail {

namespace {

// Largest ring: keeps 2 × capacity within 32-bit indexes and the fixed offset
// within a signed 32-bit integer.
constexpr double largest_capacity = 1073741824.0; // 2^30

uint32_t capacity_for(double sample_rate, double maximum_delay_seconds) {
    if (!(sample_rate > 0.0) || !std::isfinite(sample_rate) || !(maximum_delay_seconds > 0.0) ||
        !std::isfinite(maximum_delay_seconds)) {
        throw std::invalid_argument(
            "fractional delay line: sample rate and maximum delay must be positive and finite");
    }
    const double frames = std::ceil(sample_rate * maximum_delay_seconds);
    if (!(frames >= 1.0 && frames <= largest_capacity)) {
        throw std::invalid_argument(
            "fractional delay line: sample rate × maximum delay must give 1 to 2^30 frames");
    }
    return static_cast<uint32_t>(frames);
}

template <int C> std::unique_ptr<double[]> allocate_ring(uint32_t capacity_frames) {
    return std::make_unique_for_overwrite<double[]>(stride<C> * 2 *
                                                    static_cast<std::size_t>(capacity_frames));
}

template <int C> void zero_ring(double* ring, uint32_t capacity_frames) {
    std::fill(ring, ring + stride<C> * 2 * static_cast<std::size_t>(capacity_frames), 0.0);
}

struct FixedParts {
    int32_t offset;
    double fraction;
};

// Fixed offset and fraction for a fixed delay, held like read_position.
FixedParts fixed_parts_for(double sample_rate, double fixed_delay_seconds,
                           uint32_t capacity_frames) {
    double t = sample_rate * fixed_delay_seconds;
    if (!(t >= 1.0)) {
        t = 1.0;
    }
    double W;
    double fraction;
    if (t >= static_cast<double>(capacity_frames)) {
        W = static_cast<double>(capacity_frames) - 1.0;
        fraction = 1.0;
    } else {
        W = std::floor(t);
        fraction = t - W;
    }
    return {static_cast<int32_t>(capacity_frames) - static_cast<int32_t>(W), fraction};
}

// The larger of d and two sample periods; NaN gives two sample periods.
inline double at_least_two_periods(double d, double sample_period) {
    const double two_periods = 2.0 * sample_period;
    return (d > two_periods) ? d : two_periods;
}

} // namespace

template <int C>
FractionalDelayLine<C>::FractionalDelayLine(double sample_rate, double maximum_delay_seconds) {
    capacity_frames = capacity_for(sample_rate, maximum_delay_seconds);
    ring = allocate_ring<C>(capacity_frames);
    zero_ring<C>(ring.get(), capacity_frames);
    this->sample_rate = sample_rate;
    sample_period = 1.0 / sample_rate;
    this->maximum_delay_seconds = maximum_delay_seconds;
    write_index = 0;
    previous_index = capacity_frames - 1;
    fixed_delay_seconds = 4.0 * sample_period;
    compute_fixed_parts();
}

template <int C> FractionalDelayLine<C>::~FractionalDelayLine() = default;

template <int C> void FractionalDelayLine<C>::compute_fixed_parts() {
    const FixedParts parts = fixed_parts_for(sample_rate, fixed_delay_seconds, capacity_frames);
    fixed_offset_frames = parts.offset;
    fixed_fraction = parts.fraction;
}

template <int C> void FractionalDelayLine<C>::set_sample_rate(double sample_rate) {
    if (sample_rate != this->sample_rate) {
        // Size and allocate first, so a refusal or a failed allocation leaves
        // the line as it was.
        const uint32_t new_capacity = capacity_for(sample_rate, maximum_delay_seconds);
        std::unique_ptr<double[]> new_ring = allocate_ring<C>(new_capacity);
        this->sample_rate = sample_rate;
        sample_period = 1.0 / sample_rate;
        capacity_frames = new_capacity;
        ring = std::move(new_ring);
        if (fixed_delay_seconds < 2.0 * sample_period) {
            fixed_delay_seconds = 2.0 * sample_period;
        }
        compute_fixed_parts();
    }
    zero_ring<C>(ring.get(), capacity_frames);
    write_index = 0;
    previous_index = capacity_frames - 1;
}

template <int C> void FractionalDelayLine<C>::set_fixed_delay(double delay_seconds) {
    const double d = at_least_two_periods(delay_seconds, sample_period);
    if (d == fixed_delay_seconds) {
        return;
    }
    fixed_delay_seconds = d;
    compute_fixed_parts();
}

template class FractionalDelayLine<1>;
template class FractionalDelayLine<2>;

} // namespace fn_fractional_delay_detail
