#pragma once

#include <cstdint>
#include <limits>

// Harmonic counts of the band-limited oscillators.
//
// The automatic count is 2 × floor(0.5 × period in samples) (+ 1 for the odd
// counts), and the floor becomes an integer by truncation. Where the period is
// not a finite, representable number of samples, that conversion would be
// undefined, so it is defined here instead:
// - at a frequency of 0 or −0 (period ±infinite) or so low that the half period
//   exceeds 2147483647 samples, the half count saturates at 2147483647, the
//   count of the lowest frequency that can be represented; M is then
//   4294967295 (odd counts) or 4294967294 (the square's even count);
// - a NaN or a finite negative half period (a NaN setting, a negative
//   frequency) gives a half count of 0: M = 1 (odd counts) or 0 (even count).
// Requested counts are capped at the same 2147483647 where M is a 32-bit
// count, so that 2n + 1 cannot wrap around (the fast BLIT keeps M as a double
// and needs no cap).

// Largest half count: 2 × it + 1 is the largest 32-bit unsigned value.
inline constexpr std::uint32_t FN_BLIT_max_half_count = 2147483647u;

// floor_value is the floor of half the period in samples (the square: of the
// period; the fast BLIT: of an eighth of it).
inline std::uint32_t FN_BLIT_half_count(double floor_value) {
    if (floor_value != floor_value)
        return 0; // NaN
    if (floor_value == -std::numeric_limits<double>::infinity())
        return FN_BLIT_max_half_count; // a frequency of −0.0
    if (floor_value < 0.0)
        return 0;
    if (floor_value >= static_cast<double>(FN_BLIT_max_half_count))
        return FN_BLIT_max_half_count; // includes +infinity
    return static_cast<std::uint32_t>(floor_value);
}

inline std::uint32_t FN_BLIT_requested_half_count(std::uint32_t requested) {
    return requested < FN_BLIT_max_half_count ? requested : FN_BLIT_max_half_count;
}
