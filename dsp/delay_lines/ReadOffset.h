#pragma once

#include <cstdint>

namespace fn_fractional_delay_detail {

// Whole frames and weight of a read t frames back: the later of the two ring
// positions read is the write position less `whole` (modulo the ring), and
// `weight` is the weight of the difference there, 1 − the fractional part.
struct ReadOffset {
    int32_t whole;
    double weight;
};

// Within 1 <= t < capacity this is the plain computation (the whole part
// taken by truncation, which equals floor(t) for these t); below it t is held
// at 1 (NaN included), at or above it at capacity, where the oldest sample is
// read with weight 0 on its difference. Written with min and max only, so a
// loop over many reads can be vectorised.
inline ReadOffset read_offset(double t, uint32_t capacity_frames) {
    const double top = static_cast<double>(capacity_frames);
    t = (1.0 < t) ? t : 1.0; // NaN gives 1
    t = (t < top) ? t : top;
    // Truncating min(t, capacity − 0.5) gives floor(t), and capacity − 1 for
    // t = capacity, whose weight then is exactly 0.
    const double below_top = top - 0.5;
    const int32_t whole = static_cast<int32_t>((t < below_top) ? t : below_top);
    return {whole, static_cast<double>(whole) - t + 1.0};
}

} // namespace fn_fractional_delay_detail
