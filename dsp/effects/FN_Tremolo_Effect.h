#pragma once

#include "dsp/effects/FN_LFO_Values.h"
#include "dsp/effects/FN_Pass_Effect.h"
#include "dsp/oscillators/FN_Live_Oscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Tremolo: every channel of a frame is multiplied by g = v × width + offset
// (offset = 1 − width), v being the 0..1 output of an owned live oscillator
// stepped once per frame. The gain moves between 1 − width and 1.
//
// Width 0..1, rate in Hz; the setters store without range checks. set_width
// stores the width before the offset. Width and offset are atomic doubles,
// stored and loaded relaxed, so the listener may set them while the audio
// thread reads them without a data race. Contexts: construction, destruction
// and set_sample_period on the owner's (host) thread; set_width may come from
// the engine's parameter listener; set_rate, process_frame and process_block
// on the audio thread (no allocation). Construction throws std::bad_alloc
// when memory runs out.

class FN_Tremolo_Effect_Mono final : public FN_Pass_Effect_Mono {
  public:
    explicit FN_Tremolo_Effect_Mono(double sample_period);
    ~FN_Tremolo_Effect_Mono() override;

    // Stores the width, then offset = 1 − width.
    void set_width(double width);
    // Stores the rate and passes it to the oscillator.
    void set_rate(double frequency);

    void process_frame(double* sample) override;
    void process_block(double* samples, uint32_t count) override;

    // Block use: next_gains writes the gains g of the next `count` frames
    // (width and offset taken once), and apply_gain applies one to a frame;
    // frame by frame this is what process_frame gives with that width and
    // offset. With a width of ±0 the oscillator's value cannot matter
    // (v × width is a zero and the offset is never −0), so the oscillator then
    // only advances its angles; it still evaluates every sine whenever a value
    // could be NaN.
    void next_gains(double* gains, uint32_t count);
    static void apply_gain(double gain, double* sample) { *sample = *sample * gain; }
    // Restarts the oscillator at angle 0 on the effect's period.
    void sample_period_changed() override;

    double get_offset() const { return offset.load(std::memory_order_relaxed); }
    double get_width() const { return width.load(std::memory_order_relaxed); }
    double get_rate() const { return rate; }
    const FN_Live_Oscillator& get_lfo() const { return *lfo; }

  private:
    std::atomic<double> offset; // 1 − width
    std::atomic<double> width;
    double rate; // Hz
    std::unique_ptr<FN_Live_Oscillator> lfo;
};

class FN_Tremolo_Effect_Stereo final : public FN_Pass_Effect_Stereo {
  public:
    explicit FN_Tremolo_Effect_Stereo(double sample_period);
    ~FN_Tremolo_Effect_Stereo() override;

    void set_width(double width);
    void set_rate(double frequency);

    // One gain for both channels.
    void process_frame(double* left, double* right) override;
    void process_block(double* left, double* right, uint32_t count) override;

    // Block use, as in the mono twin: one gain for both channels.
    void next_gains(double* gains, uint32_t count);
    static void apply_gain(double gain, double* left, double* right) {
        *left = *left * gain;
        *right = gain * *right;
    }
    void sample_period_changed() override;

    double get_offset() const { return offset.load(std::memory_order_relaxed); }
    double get_width() const { return width.load(std::memory_order_relaxed); }
    double get_rate() const { return rate; }
    const FN_Live_Oscillator& get_lfo() const { return *lfo; }

  private:
    std::atomic<double> offset;
    std::atomic<double> width;
    double rate;
    std::unique_ptr<FN_Live_Oscillator> lfo;
};

// The per-frame operations are defined here so they inline into the engine.
// The gain is v × width + offset, in that order of operations.

inline void FN_Tremolo_Effect_Mono::next_gains(double* gains, uint32_t count) {
    fn_lfo_values::gains<true>(*lfo, gains, count, width.load(std::memory_order_relaxed),
                               offset.load(std::memory_order_relaxed));
}

inline void FN_Tremolo_Effect_Mono::process_frame(double* sample) {
    const double v = lfo->next_unipolar_value();
    const double g =
        v * width.load(std::memory_order_relaxed) + offset.load(std::memory_order_relaxed);
    apply_gain(g, sample);
}

inline void FN_Tremolo_Effect_Stereo::next_gains(double* gains, uint32_t count) {
    fn_lfo_values::gains<true>(*lfo, gains, count, width.load(std::memory_order_relaxed),
                               offset.load(std::memory_order_relaxed));
}

inline void FN_Tremolo_Effect_Stereo::process_frame(double* left, double* right) {
    const double v = lfo->next_unipolar_value();
    const double g =
        v * width.load(std::memory_order_relaxed) + offset.load(std::memory_order_relaxed);
    apply_gain(g, left, right);
}
