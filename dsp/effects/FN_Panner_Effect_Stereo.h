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
    void set_rate(double frequency);

    void process_frame(double* left, double* right) override;
    void process_block(double* left, double* right, uint32_t count) override;

    // Block use. A caller that takes the oscillator's values ahead of the
    // frames takes the width once (get_settings), then the values for the run
    // (next_lfo_values), then processes each frame with its value; frame by
    // frame this gives what process_frame gives with the same width. With a
    // width of ±0 both gains are exactly 1 whatever the value, so the
    // oscillator then only advances and the values are 0; it still evaluates
    // every sine whenever a value could be NaN.
    struct Settings {
        double width;
    };
    Settings get_settings() const { return {width.load(std::memory_order_relaxed)}; }
    void next_lfo_values(double* values, uint32_t count, double width);
    void process_frame_at(const Settings& settings, double value, double* left,
                          double* right) const;
    // Restarts the oscillator at angle 0 on the effect's period.
    void sample_period_changed() override;

    double get_width() const { return width.load(std::memory_order_relaxed); }
    double get_rate() const { return rate; }
    const FN_Live_Oscillator& get_lfo() const { return *lfo; }

  private:
    std::atomic<double> width;
    double rate; // Hz
    std::unique_ptr<FN_Live_Oscillator> lfo;
};

// Defined here so they inline into the engine.
inline void FN_Panner_Effect_Stereo::next_lfo_values(double* values, uint32_t count, double width) {
    fn_lfo_values::next<true>(*lfo, values, count, width);
}

inline void FN_Panner_Effect_Stereo::process_frame_at(const Settings& settings, double value,
                                                      double* left, double* right) const {
    const double w = settings.width;
    *left = (1.0 - w * value) * *left;
    *right = ((value - 1.0) * w + 1.0) * *right;
}

inline void FN_Panner_Effect_Stereo::process_frame(double* left, double* right) {
    const double v = lfo->next_unipolar_value();
    process_frame_at(get_settings(), v, left, right);
}
