#pragma once

#include "dsp/effects/FN_LFO_Values.h"
#include "dsp/effects/FN_Pass_Effect.h"
#include "dsp/oscillators/FN_Live_Oscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Auto-panner: the left channel is scaled by 1 − width × v, the right by
// 1 − width × (1 − v), v being the 0..1 output of an owned live oscillator
// stepped once per frame; the two gains add up to 2 − width. Stereo only.
//
// Width 0..1, rate in Hz; the setters store without range checks. The width
// is an atomic double, stored and loaded relaxed, so the listener may set it
// while the audio thread reads it without a data race.
// Contexts: construction, destruction and set_sample_period on the owner's
// (host) thread; set_width may come from the engine's parameter listener;
// set_rate, process_frame and process_block on the audio thread (no
// allocation). Construction throws std::bad_alloc when memory runs out.
class FN_Panner_Effect_Stereo final : public FN_Pass_Effect_Stereo {
  public:
    explicit FN_Panner_Effect_Stereo(double sample_period);
    ~FN_Panner_Effect_Stereo() override;

    void set_width(double width);
    // Stores the rate and passes it to the oscillator.
    void set_rate(double frequency_hz);

    void process_frame(double* left, double* right) override;
    void process_block(double* left, double* right, uint32_t count) override;

    // Block use: next_gains writes the left and right gains of the next
    // `count` frames (the width taken once), and apply_gains applies one pair
    // to a frame; frame by frame this is what process_frame gives with that
    // width. With a width of ±0 both gains are exactly 1 whatever the value,
    // so the oscillator then only advances its angles; it still evaluates
    // every sine whenever a value could be NaN.
    void next_gains(double* left_gains, double* right_gains, uint32_t count);
    // next_gains in parts, for a caller that evaluates the sines of several
    // oscillators together (at most 64 frames): PanRun takes the width once
    // and starts the oscillator's values (fn_lfo_values::RunValues, whose
    // parts the caller then takes in their order), finish writes the gains:
    // what next_gains writes.
    class PanRun {
      public:
        using Values = fn_lfo_values::RunValues<true, FN_Live_Oscillator>;
        PanRun(FN_Panner_Effect_Stereo& effect, uint32_t count, SineBatch& first, SineBatch& second)
            : width(effect.width.load(std::memory_order_relaxed)),
              values(*effect.lfo, count, width, first, second) {}
        void finish(double* left_gains, double* right_gains) const {
            for (uint32_t i = 0; i < values.size(); ++i) {
                const double v = values.value(i);
                left_gains[i] = 1.0 - width * v;
                right_gains[i] = (v - 1.0) * width + 1.0;
            }
        }

        const double width;
        Values values;
    };
    static void apply_gains(double left_gain, double right_gain, double* left, double* right) {
        *left = left_gain * *left;
        *right = right_gain * *right;
    }
    // Restarts the oscillator at angle 0 on the effect's period.
    void sample_period_changed() override;

    double get_width() const { return width.load(std::memory_order_relaxed); }
    double get_rate() const { return rate_hz; }
    const FN_Live_Oscillator& get_lfo() const { return *lfo; }

  private:
    std::atomic<double> width;
    double rate_hz; // Hz
    std::unique_ptr<FN_Live_Oscillator> lfo;
};

// Defined here so they inline into the engine. The gains are 1 − w × v and
// (v − 1) × w + 1, in that order of operations.
inline void FN_Panner_Effect_Stereo::next_gains(double* left_gains, double* right_gains,
                                                uint32_t count) {
    const double w = width.load(std::memory_order_relaxed);
    // The values first, in a loop of sines alone; then the gains.
    fn_lfo_values::take<true>(*lfo, count, w,
                              [left_gains](uint32_t i, double v) { left_gains[i] = v; });
    for (uint32_t i = 0; i < count; ++i) {
        const double v = left_gains[i];
        left_gains[i] = 1.0 - w * v;
        right_gains[i] = (v - 1.0) * w + 1.0;
    }
}

inline void FN_Panner_Effect_Stereo::process_frame(double* left, double* right) {
    const double v = lfo->next_unipolar_value();
    const double w = width.load(std::memory_order_relaxed);
    apply_gains(1.0 - w * v, (v - 1.0) * w + 1.0, left, right);
}
