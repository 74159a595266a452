#pragma once

#include <cstdint>

// Second-order low-pass from Zoelzer's bilinear-transform formulas
// (K = tan(pi * cutoff * sample period)), in a mono and a stereo variant,
// direct form I. Defaults: cutoff 5000 Hz, Q 0.5. The stereo variant filters
// left and right with the same coefficients and separate state.
//
// The owner serialises all calls; none allocates, locks or makes a system
// call. Only set_q limits its argument; a cutoff at or above half the sample
// rate is not checked.

class FN_LowPass_Zoelzer_Mono {
  public:
    // sample_period in seconds per sample; the state starts at zero.
    explicit FN_LowPass_Zoelzer_Mono(double sample_period);
    virtual ~FN_LowPass_Zoelzer_Mono();

    // Cutoff in Hz; an unchanged value changes nothing.
    void set_cutoff(double frequency);
    // Q is raised to at least 0.001 (NaN becomes 0.001); an unchanged value
    // changes nothing. K is kept, the rest recomputed.
    void set_q(double q);
    // Recomputes when the period changed; always clears the state.
    void set_sample_period(double sample_period);

    void process_frame(double& x);
    void process_block(double* buffer, std::uint32_t count);

    double get_sample_period() const { return sample_period; }
    double get_q() const { return q; }
    double get_cutoff() const { return cutoff; }

  private:
    void recompute();        // from the cutoff on: w, K and everything after
    void recompute_from_k(); // everything after K

    double sample_period;
    double pi_sample_period;
    double q;
    double cutoff;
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
    double y1;
    double y2;
    double x1;
    double x2;
};

class FN_LowPass_Zoelzer_Stereo {
  public:
    explicit FN_LowPass_Zoelzer_Stereo(double sample_period);
    virtual ~FN_LowPass_Zoelzer_Stereo();

    void set_cutoff(double frequency);
    void set_q(double q);
    void set_sample_period(double sample_period);

    void process_frame(double& left, double& right);
    void process_block(double* left, double* right, std::uint32_t count);

    double get_sample_period() const { return sample_period; }
    double get_q() const { return q; }
    double get_cutoff() const { return cutoff; }

  private:
    void recompute();
    void recompute_from_k();

    double sample_period;
    double pi_sample_period;
    double q;
    double cutoff;
    double w;
    double k;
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
    double y1;
    double y2;
    double x1;
    double x2;
    double y1_right;
    double y2_right;
    double x1_right;
    double x2_right;
};
