#pragma once

#include <cstdint>

namespace fn_lfo_values {

// The next `count` values of an effect's oscillator, for a run of frames in
// which each value is only used multiplied by `scale` (a vibrato's depth, a
// tremolo's, chopper's or panner's width). With a scale of ±0 and values that
// are certain to be finite every product is a zero whatever the value, so the
// oscillator only advances its angles and the values are written as 0; any
// other case evaluates every sine. Unipolar selects the 0..1 form of the
// oscillator's values.
template <bool Unipolar, class Oscillator>
inline void next(Oscillator& lfo, double* values, uint32_t count, double scale) {
    if (scale == 0.0 && lfo.next_values_finite(count)) {
        lfo.skip_values(count);
        for (uint32_t i = 0; i < count; ++i) {
            values[i] = 0.0;
        }
        return;
    }
    if constexpr (Unipolar) {
        lfo.fill_unipolar_values(values, count);
    } else {
        lfo.fill_values(values, count);
    }
}

} // namespace fn_lfo_values
