#pragma once

#include "dsp/math/Elementary_Functions.h"

#include <cstdint>

// The sine arguments of several oscillators for one run, evaluated by one
// pelorin::math::sin_block call: each oscillator reserves its stretch, writes
// its arguments there, and after evaluate() finds its sines in place. The
// values are those of a call per oscillator (every sine is correctly
// rounded), with fewer calls. Holds up to kCapacity arguments (three
// oscillators' runs of 64 steps). Audio thread; no allocation.
class SineBatch {
  public:
    static constexpr uint32_t kCapacity = 3 * 64;

    // The next `count` free places (count no more than what is left).
    double* reserve(uint32_t count) {
        double* const stretch = values + used;
        used += count;
        return stretch;
    }
    // Replaces every argument reserved since the last evaluate by its sine.
    void evaluate() {
        if (used > evaluated)
            pelorin::math::sin_block(values + evaluated, values + evaluated, used - evaluated);
        evaluated = used;
    }
    // Empties the batch for the next run.
    void clear() {
        used = 0;
        evaluated = 0;
    }

  private:
    double values[kCapacity];
    uint32_t used = 0;
    uint32_t evaluated = 0;
};
