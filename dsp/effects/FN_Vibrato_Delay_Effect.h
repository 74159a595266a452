#pragma once

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/effects/FN_LFO_Values.h"
#include "dsp/effects/FN_Pass_Effect.h"
#include "dsp/oscillators/FN_FM_Live_Oscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>

// Vibrato: a fractional delay line (5.0 s) read at base delay + v × depth,
// v being the 0..1 output of an owned FM live oscillator stepped once per
// frame. The stereo twin moves both channels with one oscillator.
//
// Used either as an ordinary effect (process_frame: write, then read) or as a
// split stage inside a feedback loop (read_output at the start of a frame,
// write_input at its end). Delays outside the line's range are held as the
// delay line documents: the engine's largest settings (4.5 s + 0.5 s at the
// oscillator's peak) read exactly 5.0 s back and never leave the ring.
//
// Units: seconds for the delay and depth, Hz for the rate. The setters store
// without range checks. Contexts: construction, destruction and
// set_sample_period on the owner's (host) thread while not processing;
// set_delay and set_depth may come from the engine's parameter listener (each
// stores one double); set_rate, set_fm_factor, set_fm_index, process_frame,
// process_block, read_output and write_input run on the audio thread and
// allocate nothing. Construction throws std::bad_alloc when memory runs out,
// and std::invalid_argument for a period that cannot size the delay line.
//
// Delay and depth are atomic doubles, stored and loaded relaxed (plain moves
// on x86-64): the listener may set them while the audio thread reads them,
// without a data race and without changing any result.

class FN_Vibrato_Delay_Effect_Mono final : public FN_Pass_Effect_Mono {
  public:
    explicit FN_Vibrato_Delay_Effect_Mono(double sample_period);
    ~FN_Vibrato_Delay_Effect_Mono() override;

    // Base delay in seconds, raised to two scaled periods if smaller.
    void set_delay(double delay);
    // Depth in seconds, stored unchanged.
    void set_depth(double depth);
    // Oscillator frequency in Hz.
    void set_rate(double frequency);
    void set_fm_factor(double factor);
    void set_fm_index(double index);

    // Steps the oscillator, writes the sample, reads the delayed one in place.
    void process_frame(double* sample) override;
    void process_block(double* samples, uint32_t count) override;
    // Steps the oscillator and reads the delayed sample; writes nothing.
    void read_output(double* out);
    // Writes one sample; does not step the oscillator.
    void write_input(double sample);

    // Block use: a run of frames whose oscillator values are taken ahead.
    class Run;
    // Restarts the oscillator on the new period and clears the delay line
    // (re-dimensioned for a new rate).
    void sample_period_changed() override;

    double get_depth() const { return depth.load(std::memory_order_relaxed); }
    double get_rate() const { return rate; }
    double get_delay() const { return delay.load(std::memory_order_relaxed); }
    const FN_FM_Live_Oscillator& get_lfo() const { return *lfo; }
    const FN_Fractional_Delay_Line_Linear_Interpolation_Mono& get_delay_line() const {
        return *delay_line;
    }

  private:
    std::atomic<double> depth; // seconds
    double rate;               // Hz
    std::atomic<double> delay; // seconds: the smallest delay of the swing
    std::unique_ptr<FN_FM_Live_Oscillator> lfo;
    std::unique_ptr<FN_Fractional_Delay_Line_Linear_Interpolation_Mono> delay_line;
};

class FN_Vibrato_Delay_Effect_Stereo final : public FN_Pass_Effect_Stereo {
  public:
    explicit FN_Vibrato_Delay_Effect_Stereo(double sample_period);
    ~FN_Vibrato_Delay_Effect_Stereo() override;

    void set_delay(double delay);
    void set_depth(double depth);
    void set_rate(double frequency);
    void set_fm_factor(double factor);
    void set_fm_index(double index);

    void process_frame(double* left, double* right) override;
    void process_block(double* left, double* right, uint32_t count) override;
    void read_output(double* left, double* right);
    void write_input(double left, double right);

    // Block use, as in the mono twin.
    class Run;
    void sample_period_changed() override;

    double get_depth() const { return depth.load(std::memory_order_relaxed); }
    double get_rate() const { return rate; }
    double get_delay() const { return delay.load(std::memory_order_relaxed); }
    const FN_FM_Live_Oscillator& get_lfo() const { return *lfo; }
    const FN_Fractional_Delay_Line_Linear_Interpolation_Stereo& get_delay_line() const {
        return *delay_line;
    }

  private:
    std::atomic<double> depth;
    double rate;
    std::atomic<double> delay;
    std::unique_ptr<FN_FM_Live_Oscillator> lfo;
    std::unique_ptr<FN_Fractional_Delay_Line_Linear_Interpolation_Stereo> delay_line;
};

namespace fn_vibrato_detail {

// The reads of the next `count` frames of a run: the oscillator's values
// first, in a loop of sines alone, then for each the whole frames and weight
// of a read at delay + v × depth.
template <class Oscillator, class Cursor>
inline void begin_run(Oscillator& lfo, const Cursor& line, double delay, double depth,
                      double* weight, int32_t* whole, uint32_t count) {
    fn_lfo_values::take<true>(lfo, count, depth, [weight](uint32_t i, double v) { weight[i] = v; });
    for (uint32_t i = 0; i < count; ++i) {
        const fn_fractional_delay_detail::Read_Offset o =
            line.offset_at_delay(delay + weight[i] * depth);
        whole[i] = o.whole;
        weight[i] = o.weight;
    }
}

} // namespace fn_vibrato_detail

// A run of frames of one vibrato on the audio thread, for a caller that takes
// the oscillator's values ahead of the frames that use them. begin(frames,
// count) takes the base delay and depth once and, for each of the next
// `count` frames (at most kMaximumFrames), the oscillator's value and from it
// the read of the delay line; read_output(frames, i) and process_frame(frames,
// i) then give for frame i what read_output and process_frame give with that
// delay and depth, and write_input is write_input. (The frames live in the
// caller's Frames, not in the run: a run that no called function can see
// stays in registers.) With a depth of ±0 the values cannot matter (v × depth
// is a zero and the base delay is never −0), so the oscillator then only
// advances its angles; it still evaluates every sine whenever a value could
// be NaN. The delay line is used through its cursor while the run lives; the
// vibrato itself is not used meanwhile.
class FN_Vibrato_Delay_Effect_Mono::Run {
  public:
    static constexpr uint32_t kMaximumFrames = 64;
    struct Frames {
        double weight[kMaximumFrames];
        int32_t whole[kMaximumFrames];
    };

    explicit Run(FN_Vibrato_Delay_Effect_Mono& vibrato)
        : vibrato(vibrato), line(*vibrato.delay_line) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void begin(Frames& frames, uint32_t count) {
        fn_vibrato_detail::begin_run(
            *vibrato.lfo, line, vibrato.delay.load(std::memory_order_relaxed),
            vibrato.depth.load(std::memory_order_relaxed), frames.weight, frames.whole, count);
    }
    double read_output(const Frames& frames, uint32_t i) const {
        double out;
        line.read_at(frames.whole[i], frames.weight[i], &out);
        return out;
    }
    double process_frame(const Frames& frames, uint32_t i, double sample) {
        line.write_frame(sample);
        double out;
        line.read_at(frames.whole[i], frames.weight[i], &out);
        return out;
    }
    void write_input(double sample) { line.write_frame(sample); }

  private:
    FN_Vibrato_Delay_Effect_Mono& vibrato;
    FN_Fractional_Delay_Line_Linear_Interpolation_Mono::Cursor line;
};

class FN_Vibrato_Delay_Effect_Stereo::Run {
  public:
    static constexpr uint32_t kMaximumFrames = 64;
    struct Frames {
        double weight[kMaximumFrames];
        int32_t whole[kMaximumFrames];
    };

    explicit Run(FN_Vibrato_Delay_Effect_Stereo& vibrato)
        : vibrato(vibrato), line(*vibrato.delay_line) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void begin(Frames& frames, uint32_t count) {
        fn_vibrato_detail::begin_run(
            *vibrato.lfo, line, vibrato.delay.load(std::memory_order_relaxed),
            vibrato.depth.load(std::memory_order_relaxed), frames.weight, frames.whole, count);
    }
    // The frame is one pair {left, right}.
    fn_stereo::Pair read_output(const Frames& frames, uint32_t i) const {
        return line.read_pair_at(frames.whole[i], frames.weight[i]);
    }
    fn_stereo::Pair process_frame(const Frames& frames, uint32_t i, fn_stereo::Pair frame) {
        line.write_pair(frame);
        return line.read_pair_at(frames.whole[i], frames.weight[i]);
    }
    void write_input(fn_stereo::Pair frame) { line.write_pair(frame); }

  private:
    FN_Vibrato_Delay_Effect_Stereo& vibrato;
    FN_Fractional_Delay_Line_Linear_Interpolation_Stereo::Cursor line;
};

// The per-frame operations are defined here so they inline into the engine.
// The delay is delay + v × depth, in that order of operations.

inline void FN_Vibrato_Delay_Effect_Mono::process_frame(double* sample) {
    const double v = lfo->next_unipolar_value();
    const double m = v * depth.load(std::memory_order_relaxed);
    delay_line->write_frame(*sample);
    const double d = delay.load(std::memory_order_relaxed) + m;
    delay_line->read_at_delay(sample, d);
}

inline void FN_Vibrato_Delay_Effect_Mono::read_output(double* out) {
    const double v = lfo->next_unipolar_value();
    const double d =
        delay.load(std::memory_order_relaxed) + v * depth.load(std::memory_order_relaxed);
    delay_line->read_at_delay(out, d);
}

inline void FN_Vibrato_Delay_Effect_Mono::write_input(double sample) {
    delay_line->write_frame(sample);
}

inline void FN_Vibrato_Delay_Effect_Stereo::process_frame(double* left, double* right) {
    const double v = lfo->next_unipolar_value();
    const double m = v * depth.load(std::memory_order_relaxed);
    delay_line->write_frame(*left, *right);
    const double d = delay.load(std::memory_order_relaxed) + m;
    delay_line->read_at_delay(left, right, d);
}

inline void FN_Vibrato_Delay_Effect_Stereo::read_output(double* left, double* right) {
    const double v = lfo->next_unipolar_value();
    const double d =
        delay.load(std::memory_order_relaxed) + v * depth.load(std::memory_order_relaxed);
    delay_line->read_at_delay(left, right, d);
}

inline void FN_Vibrato_Delay_Effect_Stereo::write_input(double left, double right) {
    delay_line->write_frame(left, right);
}
