#pragma once

#include "dsp/delay_lines/LineCursor.h"
#include "dsp/effects/FN_LFO_Values.h"
#include "dsp/effects/VibratoDelay.h"

#include <cstdint>

namespace fn_vibrato_detail {

// A run of frames of one vibrato on the audio thread, for a caller that takes
// the oscillator's values ahead of the frames that use them. begin(frames,
// count) takes the base delay and depth once and, for each of the next
// `count` frames (at most kMaximumFrames), the oscillator's value and from it
// the read of the delay line; read_output(frames, i) and process_frame(frames,
// i, x) then give for frame i what read and process give with that delay and
// depth, and write_input is write. With a depth of ±0 the values cannot
// matter (v × depth is a zero and the base delay is never −0), so the
// oscillator then only advances its angles; it still evaluates every sine
// whenever a value could be NaN. The delay line is used through its cursor
// while the run lives; the vibrato itself is not used meanwhile.
template <int C> class VibratoRun {
  public:
    using Frame = fn_frame::Frame<C>;
    static constexpr uint32_t kMaximumFrames = 64;
    // The reads of a run. They live in the caller's Frames, not in the run:
    // a run that no called function can see stays in registers.
    struct Frames {
        double weight[kMaximumFrames];
        int32_t whole[kMaximumFrames];
    };

    explicit VibratoRun(VibratoDelay<C>& vibrato) : vibrato(vibrato), line(*vibrato.delay_line) {}
    VibratoRun(const VibratoRun&) = delete;
    VibratoRun& operator=(const VibratoRun&) = delete;

    // begin in parts, for a caller that evaluates the sines of several
    // oscillators together: Sines takes the base delay and depth once and
    // starts the oscillator's values (fn_lfo_values::RunValues, whose parts
    // the caller then takes in their order); finish computes the reads.
    class Sines {
      public:
        using Values = fn_lfo_values::RunValues<true, FN_FM_Live_Oscillator>;
        Sines(VibratoRun& run, uint32_t count, SineBatch& first, SineBatch& second)
            : delay_seconds(run.vibrato.delay_seconds.load(std::memory_order_relaxed)),
              depth_seconds(run.vibrato.depth_seconds.load(std::memory_order_relaxed)),
              values(*run.vibrato.lfo, count, depth_seconds, first, second) {}

        const double delay_seconds;
        const double depth_seconds;
        Values values;
    };
    // For each frame of the run, the whole frames and weight of a read at
    // delay + v × depth.
    void finish(const Sines& sines, Frames& frames) const {
        for (uint32_t i = 0; i < sines.values.size(); ++i) {
            const fn_fractional_delay_detail::ReadOffset o = line.offset_at_delay(
                sines.delay_seconds + sines.values.value(i) * sines.depth_seconds);
            frames.whole[i] = o.whole;
            frames.weight[i] = o.weight;
        }
    }
    // Every part in order, for this vibrato alone.
    void begin(Frames& frames, uint32_t count) {
        SineBatch first;
        SineBatch second;
        Sines sines(*this, count, first, second);
        auto steps = sines.values.steps();
        for (uint32_t i = 0; i < count; ++i)
            steps.step(i);
        sines.values.take_steps(steps);
        first.evaluate();
        sines.values.modulate();
        second.evaluate();
        finish(sines, frames);
    }
    Frame read_output(const Frames& frames, uint32_t i) const {
        return line.read(frames.whole[i], frames.weight[i]);
    }
    Frame process_frame(const Frames& frames, uint32_t i, Frame x) {
        line.write(x);
        return line.read(frames.whole[i], frames.weight[i]);
    }
    void write_input(Frame x) { line.write(x); }
    // Prefetches the delay line's blocks the next `count` frames write.
    void prefetch_writes(uint32_t count) const { line.prefetch_writes(count); }

  private:
    VibratoDelay<C>& vibrato;
    fn_fractional_delay_detail::LineCursor<C> line;
};

} // namespace fn_vibrato_detail
