#pragma once

#include <cstdint>

// Abstract interfaces of every processing stage: double-precision samples,
// transformed in place. The mono and stereo twins have the same operations;
// a stereo effect always sees the left and the right sample of a frame
// together.
//
// The base keeps the sample timing for its subclasses: the plain sample
// period and rate, and the scaled ones (rate × rate_factor, period /
// rate_factor; rate_factor is 1.0 and nothing changes it).
//
// Contexts: construction, destruction and set_sample_period run on the owner's
// (host) thread while the effect is not processing; process_frame and
// process_block run on the audio thread and never allocate. There is no
// locking.

namespace fn_effect_detail {

// The timing of an effect for sample period p: the plain period and rate and
// the scaled ones (rate × rate_factor, period / rate_factor).
inline void derive_timing(double p, double rate_factor, double& scaled_rate, double& scaled_period,
                          double& sample_rate, double& sample_period) {
    sample_period = p;
    sample_rate = 1.0 / p;
    scaled_period = p / rate_factor;
    scaled_rate = (1.0 / p) * rate_factor;
}

// process_frame on every frame of a block, from index 0: one sample (mono) or
// a left and a right sample (stereo) each.
template <class Effect> inline void each_frame(Effect& effect, double* samples, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        effect.process_frame(&samples[i]);
    }
}

template <class Effect>
inline void each_frame(Effect& effect, double* left, double* right, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        effect.process_frame(&left[i], &right[i]);
    }
}

} // namespace fn_effect_detail

class FN_Effect_Mono {
  public:
    explicit FN_Effect_Mono(double sample_period);
    virtual ~FN_Effect_Mono();

    // Effects are owned and destroyed through this interface; copying would
    // slice and duplicate owned parts.
    FN_Effect_Mono(const FN_Effect_Mono&) = delete;
    FN_Effect_Mono& operator=(const FN_Effect_Mono&) = delete;

    // Stores the new timing unless the period equals the stored one, then
    // always calls sample_period_changed().
    virtual void set_sample_period(double sample_period);
    // Processes one sample in place.
    virtual void process_frame(double* sample) = 0;
    // Processes count samples in place; by default process_frame for each
    // sample, from index 0.
    virtual void process_block(double* samples, uint32_t count);
    // Hook called by set_sample_period after the timing is stored.
    virtual void sample_period_changed() = 0;

    double get_scaled_rate() const { return scaled_rate; }
    double get_scaled_period() const { return scaled_period; }
    double get_sample_rate() const { return sample_rate; }
    double get_sample_period() const { return sample_period; }
    double get_rate_factor() const { return rate_factor; }

  protected:
    double scaled_rate;   // sample_rate × rate_factor
    double scaled_period; // sample_period / rate_factor
    double sample_rate;   // frames per second
    double sample_period; // seconds per frame
    double rate_factor;   // 1.0
};

class FN_Effect_Stereo {
  public:
    explicit FN_Effect_Stereo(double sample_period);
    virtual ~FN_Effect_Stereo();

    FN_Effect_Stereo(const FN_Effect_Stereo&) = delete;
    FN_Effect_Stereo& operator=(const FN_Effect_Stereo&) = delete;

    // Stores the new timing unless the period equals the stored one, then
    // always calls sample_period_changed().
    virtual void set_sample_period(double sample_period);
    // Processes the left and the right sample of one frame in place.
    virtual void process_frame(double* left, double* right) = 0;
    // Processes count frames in place; by default process_frame for each
    // frame, from index 0.
    virtual void process_block(double* left, double* right, uint32_t count);
    // Hook called by set_sample_period after the timing is stored.
    virtual void sample_period_changed() = 0;

    double get_scaled_rate() const { return scaled_rate; }
    double get_scaled_period() const { return scaled_period; }
    double get_sample_rate() const { return sample_rate; }
    double get_sample_period() const { return sample_period; }
    double get_rate_factor() const { return rate_factor; }

  protected:
    double scaled_rate;
    double scaled_period;
    double sample_rate;
    double sample_period;
    double rate_factor;
};
