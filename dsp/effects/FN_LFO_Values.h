#pragma once

#include <cstdint>

namespace fn_lfo_values {

// Takes the next `count` values of an effect's oscillator for a run of frames
// in which each value is only used multiplied by `scale` (a vibrato's depth,
// a tremolo's, chopper's or panner's width): calls use(i, v) for each, v in
// the oscillator's 0..1 form when Unipolar. With a scale of ±0 and values
// that are certain to be finite, every product is a zero whatever the value,
// so the oscillator only advances its angles and `use` gets v = 0; any other
// case evaluates every sine.
template <bool Unipolar, class Oscillator, class Use>
inline void take(Oscillator& lfo, uint32_t count, double scale, Use&& use) {
    if (scale == 0.0 && lfo.next_values_finite(count)) {
        lfo.skip_values(count);
        for (uint32_t i = 0; i < count; ++i) {
            use(i, 0.0);
        }
        return;
    }
    if constexpr (Unipolar) {
        lfo.take_values(count, [&use](uint32_t i, double y) { use(i, (y + 1.0) * 0.5); });
    } else {
        lfo.take_values(count, use);
    }
}

// The gains v × width + offset of the next `count` frames of an effect's
// oscillator (tremolo, chopper): the values first, in a loop of sines alone,
// then the gains.
template <bool Unipolar, class Oscillator>
inline void gains(Oscillator& lfo, double* out, uint32_t count, double width, double offset) {
    take<Unipolar>(lfo, count, width, [out](uint32_t i, double v) { out[i] = v; });
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = out[i] * width + offset;
    }
}

} // namespace fn_lfo_values
