#pragma once

#include <cstdint>

// Peaking equaliser (the peaking-EQ biquad of the Audio EQ Cookbook), in a mono
// and a stereo variant, direct form I. Defaults: centre 1200 Hz, Q 0.5,
// gain 0 dB. The stereo variant filters left and right with the same
// coefficients and separate state.
//
// The owner serialises all calls; none allocates, locks or makes a system
// call. Only set_q limits its argument; the centre frequency is not checked.

class FN_Peaking_Tone_Mono {
  public:
    // sample_period in seconds per sample; the state starts at zero.
    explicit FN_Peaking_Tone_Mono(double sample_period);
    virtual ~FN_Peaking_Tone_Mono();

    // Centre frequency in Hz; an unchanged value changes nothing.
    void set_cutoff(double frequency);
    // Q is limited to 0.1 .. 0.95 (anything not at least 0.1, NaN included,
    // becomes 0.1); an unchanged limited value changes nothing.
    void set_q(double q);
    // Gain at the centre frequency in dB; an unchanged value changes nothing.
    void set_gain_db(double gain_db);
    // Recomputes when the period changed; always clears the state.
    void set_sample_period(double sample_period);

    void process_frame(double& x);
    void process_block(double* buffer, std::uint32_t count);

    double get_sample_period() const { return sample_period; }
    double get_q() const { return q; }
    double get_cutoff() const { return centre; }
    double get_gain_db() const { return gain_db; }

  private:
    void recompute();

    double sample_period;
    double pi_sample_period;
    double q;
    double centre;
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
    double y1;
    double y2;
    double x1;
    double x2;
};

class FN_Peaking_Tone_Stereo {
  public:
    explicit FN_Peaking_Tone_Stereo(double sample_period);
    virtual ~FN_Peaking_Tone_Stereo();

    void set_cutoff(double frequency);
    void set_q(double q);
    void set_gain_db(double gain_db);
    void set_sample_period(double sample_period);

    void process_frame(double& left, double& right);
    void process_block(double* left, double* right, std::uint32_t count);

    double get_sample_period() const { return sample_period; }
    double get_q() const { return q; }
    double get_cutoff() const { return centre; }
    double get_gain_db() const { return gain_db; }

  private:
    void recompute();

    double sample_period;
    double pi_sample_period;
    double q;
    double centre;
    double gain_db;
    double a;
    double omega;
    double alpha;
    double cos_omega;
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
