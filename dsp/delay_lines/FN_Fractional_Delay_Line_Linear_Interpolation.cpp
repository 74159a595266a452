#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"

#include "dsp/delay_lines/RingMemory.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
FractionalDelayLine<C>::FractionalDelayLine(double sample_rate, double maximum_delay_seconds,
                                            WithoutRing) {
    capacity_frames = capacity_for(sample_rate, maximum_delay_seconds);
    this->sample_rate = sample_rate;
    sample_period = 1.0 / sample_rate;
    this->maximum_delay_seconds = maximum_delay_seconds;
    write_index = 0;
    wrapped = false;
    fixed_delay_seconds = 4.0 * sample_period;
    compute_fixed_parts();
}

template <int C>
FractionalDelayLine<C>::FractionalDelayLine(double sample_rate, double maximum_delay_seconds)
    : FractionalDelayLine(sample_rate, maximum_delay_seconds, WithoutRing{}) {
    make_ring();
}

template <int C> FractionalDelayLine<C>::~FractionalDelayLine() {
    release_ring();
}

template <int C> void FractionalDelayLine<C>::release_ring() noexcept {
    fn_ring_memory::unmap(base, ring_bytes(capacity_frames));
    base = nullptr;
    write_index = 0;
    wrapped = false;
}

template <int C> void FractionalDelayLine<C>::make_ring() {
    if (base != nullptr)
        return;
    base = fn_ring_memory::map_zeroed(ring_bytes(capacity_frames));
    write_index = 0;
    wrapped = false;
}

template <int C> void FractionalDelayLine<C>::clear_written() {
    if (base == nullptr)
        return;
    double* const ring = base + stride<C> * guard_frames;
    if (wrapped) {
        // Every position and the guard frame.
        std::fill(base, ring + stride<C> * static_cast<std::size_t>(capacity_frames), 0.0);
    } else {
        // Only positions 0 to write index − 1 were written since the ring
        // was last clear (the guard is written with the last position).
        std::fill(ring, ring + stride<C> * static_cast<std::size_t>(write_index), 0.0);
    }
    write_index = 0;
    wrapped = false;
}

template <int C> void FractionalDelayLine<C>::compute_fixed_parts() {
    const FixedParts parts = fixed_parts_for(sample_rate, fixed_delay_seconds, capacity_frames);
    fixed_offset_frames = parts.offset;
    fixed_fraction = parts.fraction;
}

template <int C> void FractionalDelayLine<C>::set_sample_rate(double sample_rate) {
    if (sample_rate != this->sample_rate) {
        // Size and map first, so a refusal or a failed allocation leaves the
        // line as it was.
        const uint32_t new_capacity = capacity_for(sample_rate, maximum_delay_seconds);
        double* const new_base =
            (base != nullptr) ? fn_ring_memory::map_zeroed(ring_bytes(new_capacity)) : nullptr;
        fn_ring_memory::unmap(base, ring_bytes(capacity_frames));
        base = new_base;
        this->sample_rate = sample_rate;
        sample_period = 1.0 / sample_rate;
        capacity_frames = new_capacity;
        if (fixed_delay_seconds < 2.0 * sample_period) {
            fixed_delay_seconds = 2.0 * sample_period;
        }
        compute_fixed_parts();
        write_index = 0;
        wrapped = false;
        return;
    }
    clear_written();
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
