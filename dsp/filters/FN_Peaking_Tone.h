#pragma once

#include "dsp/filters/FN_Direct_Form_I.h"
#include "dsp/filters/FilterForms.h"

#include <array>
#include <cstdint>

// Peaking equaliser (the peaking-EQ biquad of the Audio EQ Cookbook), in a mono
// and a stereo variant, direct form I. Defaults: centre 1200 Hz, Q 0.5,
// gain 0 dB. The stereo variant filters left and right with the same
// coefficients and separate state.
//
// The owner serialises all calls; none allocates, locks or makes a system
// call. Only set_q limits its argument; the centre frequency is not checked.

namespace fn_filter_detail {

template <int C> class PeakingTone : public FilterForms<PeakingTone<C>, C> {
  public:
    // sample_period in seconds per sample; the state starts at zero.
    explicit PeakingTone(double sample_period);
    virtual ~PeakingTone();

    // Centre frequency in Hz; an unchanged value changes nothing.
    void set_cutoff(double frequency_hz);
    // Q is limited to 0.1 .. 0.95 (anything not at least 0.1, NaN included,
    // becomes 0.1); an unchanged limited value changes nothing.
    void set_q(double q);
    // Gain at the centre frequency in dB; an unchanged value changes nothing.
    void set_gain_db(double gain_db);
    // Recomputes when the period changed; always clears the state.
    void set_sample_period(double sample_period);

    double get_sample_period() const { return sample_period; }
    double get_q() const { return q; }
    double get_cutoff() const { return centre_hz; }
    double get_gain_db() const { return gain_db; }

  private:
    void recompute();

    double sample_period;
    double pi_sample_period;
    double q;
    double centre_hz;
    double gain_db;
    double a;     // 10^(gain * 0.025)
    double omega; // 2 * (pi * sample period) * centre
    double alpha; // sin(omega) / (2 * q)
    double cos_omega;
    double a1;
    double a2;
    double b0;
    double b1;
    double b2;
    std::array<History, C> history; // per channel

    friend class FilterForms<PeakingTone<C>, C>;
    void step(double& x, int c) {
        History& s = history[c];
        direct_form_i_step(x, a1, a2, b0, b1, b2, s.y1, s.y2, s.x1, s.x2);
    }
};

extern template class PeakingTone<1>;
extern template class PeakingTone<2>;

} // namespace fn_filter_detail

class FN_Peaking_Tone_Mono final : public fn_filter_detail::PeakingTone<1> {
  public:
    using PeakingTone::PeakingTone;
};

class FN_Peaking_Tone_Stereo final : public fn_filter_detail::PeakingTone<2> {
  public:
    using PeakingTone::PeakingTone;
};
