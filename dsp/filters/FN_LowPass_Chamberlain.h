#pragma once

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

class FN_LowPass_Chamberlain_Mono {
  public:
    // sample_period in seconds per sample; the state starts at zero.
    explicit FN_LowPass_Chamberlain_Mono(double sample_period);
    virtual ~FN_LowPass_Chamberlain_Mono();

    // Cutoff in Hz; an unchanged value changes nothing.
    void set_cutoff(double frequency);
    // Resonance, nominally 0..1; sets the damping (1 - resonance) * 0.8.
    void set_resonance(double resonance);
    // Recomputes when the period changed; always clears the state.
    void set_sample_period(double sample_period);

    // Filters one sample in place.
    void process_frame(double& x);
    // Filters count samples in order, each as process_frame does.
    void process_block(double* buffer, std::uint32_t count);

    double get_sample_period() const { return sample_period; }
    double get_cutoff() const { return cutoff; }
    double get_resonance() const { return resonance; }
    double get_damping() const { return damping; }

  private:
    double sample_period;
    double pi_sample_period;
    double resonance;
    double damping;
    double cutoff;
    double f; // 2 * sin(cutoff * pi * sample period)
    double low;
    double band;
    double high;
};

class FN_LowPass_Chamberlain_Stereo {
  public:
    explicit FN_LowPass_Chamberlain_Stereo(double sample_period);
    virtual ~FN_LowPass_Chamberlain_Stereo();

    void set_cutoff(double frequency);
    void set_resonance(double resonance);
    void set_sample_period(double sample_period);

    // Filters one frame, left and right, in place.
    void process_frame(double& left, double& right);
    void process_block(double* left, double* right, std::uint32_t count);

    double get_sample_period() const { return sample_period; }
    double get_cutoff() const { return cutoff; }
    double get_resonance() const { return resonance; }
    double get_damping() const { return damping; }

  private:
    double sample_period;
    double pi_sample_period;
    double resonance;
    double damping;
    double cutoff;
    double f;
    double low;
    double band;
    double high;
    double low_right;
    double band_right;
    double high_right;
};
