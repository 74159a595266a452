#include "dsp/effects/FN_Vibrato_Delay_Effect.h"

namespace fn_vibrato_detail {

namespace {
constexpr double maximum_delay_seconds = 5.0;
constexpr auto relaxed = std::memory_order_relaxed;
static_assert(std::atomic<double>::is_always_lock_free);
} // namespace

template <int C>
VibratoDelay<C>::VibratoDelay(double sample_period) : VibratoDelay(sample_period, WithoutRing{}) {
    delay_line->make_ring();
}

template <int C>
VibratoDelay<C>::VibratoDelay(double sample_period, WithoutRing)
    : fn_effect_detail::FrameEffect<VibratoDelay<C>, C>(sample_period) {
    depth_seconds.store(0.01, relaxed);
    rate_hz = 1.0;
    lfo = std::make_unique<FN_FM_Live_Oscillator>(sample_period, rate_hz, 0.0);
    lfo->set_fm_factor(0.0);
    lfo->set_fm_index(0.0);
    delay_line = std::make_unique<DelayLine>(this->sample_rate, maximum_delay_seconds,
                                             WithoutRing{});
    delay_seconds.store(2.0 * this->scaled_period, relaxed);
}

// The oscillator goes first, then the delay line.
template <int C> VibratoDelay<C>::~VibratoDelay() {
    lfo.reset();
    delay_line.reset();
}

template <int C> void VibratoDelay<C>::set_delay(double delay_seconds) {
    // One store: the audio thread never sees the unraised value.
    const double two_periods = 2.0 * this->scaled_period;
    this->delay_seconds.store((two_periods > delay_seconds) ? two_periods : delay_seconds, relaxed);
}

template <int C> void VibratoDelay<C>::set_depth(double depth_seconds) {
    this->depth_seconds.store(depth_seconds, relaxed);
}

template <int C> void VibratoDelay<C>::set_rate(double frequency_hz) {
    rate_hz = frequency_hz;
    lfo->set_frequency(frequency_hz);
}

template <int C> void VibratoDelay<C>::set_fm_factor(double factor) {
    lfo->set_fm_factor(factor);
}

template <int C> void VibratoDelay<C>::set_fm_index(double index) {
    lfo->set_fm_index(index);
}

template <int C> void VibratoDelay<C>::sample_period_changed() {
    lfo->reset(this->sample_period);
    delay_line->set_sample_rate(this->sample_rate);
}

template class VibratoDelay<1>;
template class VibratoDelay<2>;

} // namespace fn_vibrato_detail
