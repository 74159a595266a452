#pragma once

#include "dsp/filters/FN_Direct_Form_I.h"
#include "dsp/filters/FilterForms.h"

#include <array>
#include <cstdint>

// Second-order low-pass from Zoelzer's bilinear-transform formulas
// (K = tan(pi * cutoff * sample period), computed as the quotient of the
// correctly rounded sine and cosine), in a mono and a stereo variant,
// direct form I. Defaults: cutoff 5000 Hz, Q 0.5. The stereo variant filters
// left and right with the same coefficients and separate state.
//
// The owner serialises all calls; none allocates, locks or makes a system
// call. Only set_q limits its argument; a cutoff at or above half the sample
// rate is not checked.

namespace fn_filter_detail {

template <int C> class LowPassZoelzer : public FilterForms<LowPassZoelzer<C>, C> {
  public:
    // sample_period in seconds per sample; the state starts at zero.
    explicit LowPassZoelzer(double sample_period);
    virtual ~LowPassZoelzer();

    // Cutoff in Hz; an unchanged value changes nothing.
    void set_cutoff(double frequency_hz);
    // Q is raised to at least 0.001 (NaN becomes 0.001); an unchanged value
    // changes nothing. K is kept, the rest recomputed.
    void set_q(double q);
    // Recomputes when the period changed; always clears the state.
    void set_sample_period(double sample_period);

    double get_sample_period() const { return sample_period; }
    double get_q() const { return q; }
    double get_cutoff() const { return cutoff_hz; }

  private:
    void recompute();        // from the cutoff on: w, K and everything after
    void recompute_from_k(); // everything after K

    double sample_period;
    double pi_sample_period;
    double q;
    double cutoff_hz;
    double w; // (pi * sample period) * cutoff
    double k; // tan(w)
    double inverse_a0;
    double raw_a0;
    double raw_a1;
    double raw_a2;
    double raw_b0;
    double raw_b1;
    double raw_b2;
    double a1;
    double a2;
    double b0;
    double b1;
    double b2;
    std::array<History, C> history; // per channel

    friend class FilterForms<LowPassZoelzer<C>, C>;
    void step(double& x, int c) {
        History& s = history[c];
        direct_form_i_step(x, a1, a2, b0, b1, b2, s.y1, s.y2, s.x1, s.x2);
    }
};

extern template class LowPassZoelzer<1>;
extern template class LowPassZoelzer<2>;

} // namespace fn_filter_detail

class FN_LowPass_Zoelzer_Mono final : public fn_filter_detail::LowPassZoelzer<1> {
  public:
    using LowPassZoelzer::LowPassZoelzer;
};

class FN_LowPass_Zoelzer_Stereo final : public fn_filter_detail::LowPassZoelzer<2> {
  public:
    using LowPassZoelzer::LowPassZoelzer;
};
