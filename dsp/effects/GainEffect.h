#pragma once

#include "dsp/delay_lines/FN_Frame.h"
#include "dsp/effects/FN_LFO_Values.h"
#include "dsp/effects/FrameEffect.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace fn_effect_detail {

// An effect of C channels that multiplies every channel of a frame by
// g = v × width + offset (offset = 1 − width), v being the next value of an
// owned oscillator stepped once per frame: the tremolo and the chopper, which
// differ only in their oscillator. Lfo says which oscillator it is and how it
// is used: Lfo::Oscillator, its type (constructed with the effect's period,
// 1 Hz and phase 0); Lfo::next(o), one value; Lfo::kUnipolar, whether the
// block form maps the sine to 0..1; Lfo::restart(o, period), what a new
// sample period does to it; Lfo::Interface, the type get_lfo shows.
//
// Width and offset are atomic doubles, stored and loaded relaxed, so the
// listener may set them while the audio thread reads them without a data
// race; set_width stores the width before the offset.
template <int C, class Lfo> class GainEffect : public FrameEffect<GainEffect<C, Lfo>, C> {
  public:
    using Frame = fn_frame::Frame<C>;

    explicit GainEffect(double sample_period)
        : FrameEffect<GainEffect<C, Lfo>, C>(sample_period), offset(0.0), width(1.0), rate_hz(1.0),
          lfo(std::make_unique<typename Lfo::Oscillator>(sample_period, 1.0, 0.0)) {}

    // Stores the width, then offset = 1 − width.
    void set_width(double width) {
        this->width.store(width, std::memory_order_relaxed);
        offset.store(1.0 - width, std::memory_order_relaxed);
    }
    // Stores the rate and passes it to the oscillator.
    void set_rate(double frequency_hz) {
        rate_hz = frequency_hz;
        lfo->set_frequency(frequency_hz);
    }

    // One frame: the oscillator steps once and the gain scales every channel.
    Frame process(Frame x) {
        const double v = Lfo::next(*lfo);
        const double g =
            v * width.load(std::memory_order_relaxed) + offset.load(std::memory_order_relaxed);
        return apply(g, x);
    }

    // Block use: next_gains writes the gains g of the next `count` frames
    // (width and offset taken once), and apply (or apply_gain) applies one to
    // a frame; frame by frame this is what process gives with that width and
    // offset. With a width of ±0 the oscillator's value cannot matter
    // (v × width is a zero and the offset is never −0), so the oscillator then
    // only advances its angles; it still evaluates every sine whenever a value
    // could be NaN.
    void next_gains(double* gains, uint32_t count) {
        fn_lfo_values::gains<Lfo::kUnipolar>(*lfo, gains, count,
                                             width.load(std::memory_order_relaxed),
                                             offset.load(std::memory_order_relaxed));
    }
    // next_gains in parts, for a caller that evaluates the sines of several
    // oscillators together (at most 64 frames): GainRun takes the width and
    // offset once and starts the oscillator's values (fn_lfo_values::RunValues,
    // whose parts the caller then takes in their order), finish writes the
    // gains: what next_gains writes.
    class GainRun {
      public:
        using Values = fn_lfo_values::RunValues<Lfo::kUnipolar, typename Lfo::Oscillator>;
        GainRun(GainEffect& effect, uint32_t count, SineBatch& first, SineBatch& second)
            : width(effect.width.load(std::memory_order_relaxed)),
              offset(effect.offset.load(std::memory_order_relaxed)),
              values(*effect.lfo, count, width, first, second) {}
        void finish(double* gains) const {
            for (uint32_t i = 0; i < values.size(); ++i) {
                gains[i] = values.value(i) * width + offset;
            }
        }

        const double width;
        const double offset;
        Values values;
    };
    static Frame apply(double gain, Frame x) { return x * fn_frame::every_lane<C>(gain); }
    static void apply_gain(double gain, double* sample) requires(C == 1) {
        *sample = apply(gain, *sample);
    }
    static void apply_gain(double gain, double* left, double* right) requires(C == 2) {
        fn_frame::split(apply(gain, fn_stereo::Pair{*left, *right}), left, right);
    }

    // Restarts the oscillator at angle 0 on the effect's period.
    void sample_period_changed() override { Lfo::restart(*lfo, this->sample_period); }

    double get_offset() const { return offset.load(std::memory_order_relaxed); }
    double get_width() const { return width.load(std::memory_order_relaxed); }
    double get_rate() const { return rate_hz; }
    const typename Lfo::Interface& get_lfo() const { return *lfo; }

  private:
    std::atomic<double> offset; // 1 − width
    std::atomic<double> width;
    double rate_hz; // Hz
    std::unique_ptr<typename Lfo::Oscillator> lfo;
};

} // namespace fn_effect_detail
