#pragma once

#include "dsp/oscillators/AngleSteps.h"
#include "dsp/oscillators/SineBatch.h"

#include <cstdint>
#include <type_traits>

namespace fn_lfo_values {

// What an oscillator gives for a run: its steps by value, for the caller's
// loop over the run.
struct FmSteps {
    AngleSteps modulator;
    AngleSteps carrier;

    void step(uint32_t i) {
        modulator.step(i);
        carrier.step(i);
    }
};

template <class Oscillator>
concept IsFm = requires(const Oscillator& o) {
    o.modulator_steps(nullptr);
};

template <class Oscillator>
concept IsShaped = requires(double s) {
    Oscillator::shape(s);
};

// The next `count` values (at most kMaximumFrames) of an effect's oscillator
// for a run of frames in which each value is only used multiplied by `scale`
// (a vibrato's depth, a tremolo's, chopper's or panner's width), v in the
// oscillator's 0..1 form when Unipolar. With a scale of ±0 and values that
// are certain to be finite, every product is a zero whatever the value, so no
// sine is evaluated (the angles still advance) and every v is 0; any other
// case evaluates every sine (one per run when the oscillator's values are
// constant).
//
// The sines of several oscillators are evaluated together, in two batches:
// `first` for the FM modulators' sines, `second` for every other. In order:
// start (decides, reserves the places), steps() in the caller's loop over the
// run's steps and take_steps(steps) afterwards, first.evaluate(),
// modulate(), second.evaluate(); then value(i). Every value is what the
// oscillator's take_values gives, bit for bit. Audio thread; no allocation.
template <bool Unipolar, class Oscillator> class RunValues {
  public:
    static constexpr uint32_t kMaximumFrames = 64;
    using Steps = std::conditional_t<IsFm<Oscillator>, FmSteps, AngleSteps>;

    RunValues(Oscillator& lfo, uint32_t count, double scale, SineBatch& first, SineBatch& second)
        : lfo(lfo), count(count) {
        skip = scale == 0.0 && lfo.next_values_finite(count);
        constant = !skip && lfo.values_constant();
        const bool evaluated = !skip && !constant;
        sines = evaluated ? second.reserve(count) : own_sines;
        if constexpr (IsFm<Oscillator>) {
            modulated = evaluated && lfo.modulator_needed(count);
            modulator_sines = modulated ? first.reserve(count) : own_modulator_sines;
        }
    }
    RunValues(const RunValues&) = delete;
    RunValues& operator=(const RunValues&) = delete;

    Steps steps() const {
        if constexpr (IsFm<Oscillator>)
            return {lfo.modulator_steps(modulator_sines), lfo.carrier_steps(sines)};
        else
            return lfo.steps(sines);
    }
    void take_steps(const Steps& steps) {
        if constexpr (IsFm<Oscillator>)
            lfo.take_steps(steps.modulator, steps.carrier);
        else
            lfo.take_steps(steps);
    }
    // After the first batch is evaluated: the carriers' arguments made whole,
    // and a constant value in place of every sine.
    void modulate() {
        if constexpr (IsFm<Oscillator>) {
            if (modulated)
                lfo.modulate(sines, modulator_sines, count);
        }
        if (constant) {
            const double y = lfo.constant_value();
            for (uint32_t i = 0; i < count; ++i)
                own_sines[i] = y;
        }
    }
    // After the second batch is evaluated: value i of the run.
    double value(uint32_t i) const {
        if (skip)
            return 0.0;
        double v = sines[i];
        if constexpr (IsShaped<Oscillator>)
            v = Oscillator::shape(v);
        if constexpr (Unipolar)
            v = (v + 1.0) * 0.5;
        return v;
    }
    uint32_t size() const { return count; }

  private:
    Oscillator& lfo;
    uint32_t count;
    bool skip;
    bool constant;
    bool modulated = false;
    double* sines;
    double* modulator_sines = nullptr;
    double own_sines[kMaximumFrames];
    double own_modulator_sines[IsFm<Oscillator> ? kMaximumFrames : 1];
};

// The values of one oscillator alone, any number of them: RunValues for
// each stretch of up to 64 steps, every part in order, calling use(i, v) for
// each value.
template <bool Unipolar, class Oscillator, class Use>
inline void take(Oscillator& lfo, uint32_t count, double scale, Use&& use) {
    using Values = RunValues<Unipolar, Oscillator>;
    for (uint32_t start = 0; start < count; start += Values::kMaximumFrames) {
        const uint32_t n =
            (count - start < Values::kMaximumFrames) ? count - start : Values::kMaximumFrames;
        SineBatch first;
        SineBatch second;
        Values values(lfo, n, scale, first, second);
        typename Values::Steps steps = values.steps();
        for (uint32_t i = 0; i < n; ++i)
            steps.step(i);
        values.take_steps(steps);
        first.evaluate();
        values.modulate();
        second.evaluate();
        for (uint32_t i = 0; i < n; ++i)
            use(start + i, values.value(i));
    }
}

// The gains v × width + offset of the next `count` frames of an effect's
// oscillator (tremolo, chopper): the values first, then the gains.
template <bool Unipolar, class Oscillator>
inline void gains(Oscillator& lfo, double* out, uint32_t count, double width, double offset) {
    take<Unipolar>(lfo, count, width, [out](uint32_t i, double v) { out[i] = v; });
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = out[i] * width + offset;
    }
}

} // namespace fn_lfo_values
