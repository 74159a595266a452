#pragma once

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/delay_lines/FN_Frame.h"
#include "dsp/effects/FrameEffect.h"
#include "dsp/oscillators/FN_FM_Live_Oscillator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace fn_vibrato_detail {

template <int C> class VibratoRun;

// The vibrato delay effect of C channels: the state and every operation of
// the mono and the stereo vibrato, written once (see FN_Vibrato_Delay_Effect.h
// for what it does). Frame forms take and give a frame of C channels as one
// value (fn_frame::Frame<C>); the sample forms wrap them, and FrameEffect
// makes process_frame and process_block of process.
template <int C> class VibratoDelay : public fn_effect_detail::FrameEffect<VibratoDelay<C>, C> {
  public:
    using Frame = fn_frame::Frame<C>;
    using DelayLine = std::conditional_t<C == 1, FN_Fractional_Delay_Line_Linear_Interpolation_Mono,
                                         FN_Fractional_Delay_Line_Linear_Interpolation_Stereo>;

    explicit VibratoDelay(double sample_period);
    // The same, with its delay line's sizes but no ring yet (make_ring): for
    // an owner that keeps the rings only of the layout it renders.
    using WithoutRing = typename DelayLine::WithoutRing;
    VibratoDelay(double sample_period, WithoutRing);
    ~VibratoDelay() override;

    // Base delay in seconds, raised to two scaled periods if smaller.
    void set_delay(double delay_seconds);
    // Depth in seconds, stored unchanged.
    void set_depth(double depth_seconds);
    // Oscillator frequency in Hz.
    void set_rate(double frequency_hz);
    void set_fm_factor(double factor);
    void set_fm_index(double index);

    // Steps the oscillator, writes the frame, reads the delayed one.
    Frame process(Frame x);
    // Steps the oscillator and reads the delayed frame; writes nothing.
    Frame read();
    // Writes one frame; does not step the oscillator.
    void write(Frame x) { delay_line->write(x); }

    void read_output(double* out) requires(C == 1) { *out = read(); }
    void read_output(double* left, double* right) requires(C == 2) {
        fn_frame::split(read(), left, right);
    }
    void write_input(double sample) requires(C == 1) { write(sample); }
    void write_input(double left, double right) requires(C == 2) {
        write(fn_stereo::Pair{left, right});
    }

    // The delay line's ring: give it back, make it (zeroed; std::bad_alloc
    // leaves the vibrato without one), whether it is there. Without a ring
    // the vibrato must not process, read or write (host thread only).
    void release_ring() noexcept { delay_line->release_ring(); }
    void make_ring() { delay_line->make_ring(); }
    bool has_ring() const { return delay_line->has_ring(); }

    // Restarts the oscillator on the new period and clears the delay line
    // (re-dimensioned for a new rate).
    void sample_period_changed() override;

    double get_depth() const { return depth_seconds.load(std::memory_order_relaxed); }
    double get_rate() const { return rate_hz; }
    double get_delay() const { return delay_seconds.load(std::memory_order_relaxed); }
    const FN_FM_Live_Oscillator& get_lfo() const { return *lfo; }
    const DelayLine& get_delay_line() const { return *delay_line; }

  private:
    friend class VibratoRun<C>;

    // Delay and depth are atomic doubles, stored and loaded relaxed (plain
    // moves on x86-64): the listener may set them while the audio thread
    // reads them, without a data race and without changing any result.
    std::atomic<double> depth_seconds; // seconds
    double rate_hz;                    // Hz
    std::atomic<double> delay_seconds; // seconds: the smallest delay of the swing
    std::unique_ptr<FN_FM_Live_Oscillator> lfo;
    std::unique_ptr<DelayLine> delay_line;
};

// The per-frame operations are defined here so they inline into the engine.
// The delay is delay + v × depth, in that order of operations.

template <int C> inline auto VibratoDelay<C>::process(Frame x) -> Frame {
    const double v = lfo->next_unipolar_value();
    const double m = v * depth_seconds.load(std::memory_order_relaxed);
    delay_line->write(x);
    const double d = delay_seconds.load(std::memory_order_relaxed) + m;
    return delay_line->read(d);
}

template <int C> inline auto VibratoDelay<C>::read() -> Frame {
    const double v = lfo->next_unipolar_value();
    const double d = delay_seconds.load(std::memory_order_relaxed) +
                     v * depth_seconds.load(std::memory_order_relaxed);
    return delay_line->read(d);
}

extern template class VibratoDelay<1>;
extern template class VibratoDelay<2>;

} // namespace fn_vibrato_detail
