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

uint32_t capacity_for(double sample_rate, double maximum_delay) {
    if (!(sample_rate > 0.0) || !std::isfinite(sample_rate) || !(maximum_delay > 0.0) ||
        !std::isfinite(maximum_delay)) {
        throw std::invalid_argument(
            "fractional delay line: sample rate and maximum delay must be positive and finite");
    }
    const double frames = std::ceil(sample_rate * maximum_delay);
    if (!(frames >= 1.0 && frames <= largest_capacity)) {
        throw std::invalid_argument(
            "fractional delay line: sample rate × maximum delay must give 1 to 2^30 frames");
    }
    return static_cast<uint32_t>(frames);
}

template <int C> std::unique_ptr<double[]> allocate_ring(uint32_t capacity) {
    return std::make_unique_for_overwrite<double[]>(stride<C> * 2 *
                                                    static_cast<std::size_t>(capacity));
}

template <int C> void zero_ring(double* ring, uint32_t capacity) {
    std::fill(ring, ring + stride<C> * 2 * static_cast<std::size_t>(capacity), 0.0);
}

struct Fixed_Parts {
    int32_t offset;
    double fraction;
};

// Fixed offset and fraction for a fixed delay, held like read_position.
Fixed_Parts fixed_parts_for(double sample_rate, double fixed_delay, uint32_t capacity) {
    double t = sample_rate * fixed_delay;
    if (!(t >= 1.0)) {
        t = 1.0;
    }
    double W;
    double fraction;
    if (t >= static_cast<double>(capacity)) {
        W = static_cast<double>(capacity) - 1.0;
        fraction = 1.0;
    } else {
        W = std::floor(t);
        fraction = t - W;
    }
    return {static_cast<int32_t>(capacity) - static_cast<int32_t>(W), fraction};
}

// The larger of d and two sample periods; NaN gives two sample periods.
inline double at_least_two_periods(double d, double sample_period) {
    const double two_periods = 2.0 * sample_period;
    return (d > two_periods) ? d : two_periods;
}

} // namespace

template <int C>
FractionalDelayLine<C>::FractionalDelayLine(double sample_rate, double maximum_delay) {
    capacity = capacity_for(sample_rate, maximum_delay);
    ring = allocate_ring<C>(capacity);
    zero_ring<C>(ring.get(), capacity);
    this->sample_rate = sample_rate;
    sample_period = 1.0 / sample_rate;
    this->maximum_delay = maximum_delay;
    write_index = 0;
    previous_index = capacity - 1;
    fixed_delay = 4.0 * sample_period;
    compute_fixed_parts();
}

template <int C> FractionalDelayLine<C>::~FractionalDelayLine() = default;

template <int C> void FractionalDelayLine<C>::compute_fixed_parts() {
    const Fixed_Parts parts = fixed_parts_for(sample_rate, fixed_delay, capacity);
    fixed_offset = parts.offset;
    fixed_fraction = parts.fraction;
}

template <int C> void FractionalDelayLine<C>::set_sample_rate(double sample_rate) {
    if (sample_rate != this->sample_rate) {
        // Size and allocate first, so a refusal or a failed allocation leaves
        // the line as it was.
        const uint32_t new_capacity = capacity_for(sample_rate, maximum_delay);
        std::unique_ptr<double[]> new_ring = allocate_ring<C>(new_capacity);
        this->sample_rate = sample_rate;
        sample_period = 1.0 / sample_rate;
        capacity = new_capacity;
        ring = std::move(new_ring);
        if (fixed_delay < 2.0 * sample_period) {
            fixed_delay = 2.0 * sample_period;
        }
        compute_fixed_parts();
    }
    zero_ring<C>(ring.get(), capacity);
    write_index = 0;
    previous_index = capacity - 1;
}

template <int C> void FractionalDelayLine<C>::set_fixed_delay(double delay) {
    const double d = at_least_two_periods(delay, sample_period);
    if (d == fixed_delay) {
        return;
    }
    fixed_delay = d;
    compute_fixed_parts();
}

template class FractionalDelayLine<1>;
template class FractionalDelayLine<2>;

} // namespace fn_fractional_delay_detail
