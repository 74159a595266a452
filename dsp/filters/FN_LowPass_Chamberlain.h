#pragma once

#include "dsp/filters/FilterForms.h"

#include <array>
#include <cstdint>

// Low-pass output of Chamberlin's state-variable filter, in a mono and a stereo
// variant. Defaults: cutoff 1000 Hz, resonance 0.5. The stereo variant filters
// left and right with the same settings and separate state.
//
// Setters store values without range checks: keeping the cutoff well below
// half the sample rate and the resonance within 0..1, where the filter is
// stable, is the caller's task.
// All operations are called by the owner, which serialises them; none
// allocates, locks or makes a system call.

namespace fn_filter_detail {

template <int C>
class LowPassChamberlain : public fn_filter_detail::FilterForms<LowPassChamberlain<C>, C> {
  public:
    // sample_period in seconds per sample; the state starts at zero.
    explicit LowPassChamberlain(double sample_period);
    virtual ~LowPassChamberlain();

    // Cutoff in Hz; an unchanged value changes nothing.
    void set_cutoff(double frequency_hz);
    // Resonance, nominally 0..1; sets the damping (1 - resonance) * 0.8.
    void set_resonance(double resonance);
    // Recomputes when the period changed; always clears the state.
    void set_sample_period(double sample_period);

    double get_sample_period() const { return sample_period; }
    double get_cutoff() const { return cutoff_hz; }
    double get_resonance() const { return resonance; }
    double get_damping() const { return damping; }

  private:
    double sample_period;
    double pi_sample_period;
    double resonance;
    double damping;
    double cutoff_hz;
    double f; // 2 * sin(cutoff * pi * sample period)
    // One channel's state.
    struct State {
        double low;
        double band;
        double high;
    };
    std::array<State, C> state;

    friend class fn_filter_detail::FilterForms<LowPassChamberlain<C>, C>;
    void step(double& x, int c) {
        State& s = state[c];
        s.low = f * s.band + s.low;
        s.high = x - s.low - damping * s.band;
        s.band = f * s.high + s.band;
        x = s.low;
    }
};

extern template class LowPassChamberlain<1>;
extern template class LowPassChamberlain<2>;

} // namespace fn_filter_detail

class FN_LowPass_Chamberlain_Mono final : public fn_filter_detail::LowPassChamberlain<1> {
  public:
    using LowPassChamberlain::LowPassChamberlain;
};

class FN_LowPass_Chamberlain_Stereo final : public fn_filter_detail::LowPassChamberlain<2> {
  public:
    using LowPassChamberlain::LowPassChamberlain;
};
