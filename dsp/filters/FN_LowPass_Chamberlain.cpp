#include "dsp/filters/FN_LowPass_Chamberlain.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

inline double frequency_coefficient(double cutoff, double pi_sample_period) {
    return 2.0 * std::sin(cutoff * pi_sample_period);
}

inline double damping_for(double resonance) {
    return (1.0 - resonance) * 0.8;
}

inline void step(double& x, double f, double damping, double& low, double& band, double& high) {
    low = f * band + low;
    high = x - low - damping * band;
    band = f * high + band;
    x = low;
}

} // namespace

// ---- mono ----

FN_LowPass_Chamberlain_Mono::FN_LowPass_Chamberlain_Mono(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), resonance(0.5),
      damping(damping_for(0.5)), cutoff(1000.0), f(frequency_coefficient(1000.0, pi_sample_period)),
      low(0.0), band(0.0), high(0.0) {}

FN_LowPass_Chamberlain_Mono::~FN_LowPass_Chamberlain_Mono() = default;

void FN_LowPass_Chamberlain_Mono::set_cutoff(double frequency) {
    if (frequency != cutoff) {
        cutoff = frequency;
        f = frequency_coefficient(cutoff, pi_sample_period);
    }
}

void FN_LowPass_Chamberlain_Mono::set_resonance(double new_resonance) {
    if (new_resonance != resonance) {
        resonance = new_resonance;
        damping = damping_for(resonance);
    }
}

void FN_LowPass_Chamberlain_Mono::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        f = frequency_coefficient(cutoff, pi_sample_period);
    }
    low = 0.0;
    band = 0.0;
    high = 0.0;
}

void FN_LowPass_Chamberlain_Mono::process_frame(double& x) {
    step(x, f, damping, low, band, high);
}

void FN_LowPass_Chamberlain_Mono::process_block(double* buffer, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        step(buffer[i], f, damping, low, band, high);
}

// ---- stereo ----

FN_LowPass_Chamberlain_Stereo::FN_LowPass_Chamberlain_Stereo(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), resonance(0.5),
      damping(damping_for(0.5)), cutoff(1000.0), f(frequency_coefficient(1000.0, pi_sample_period)),
      low(0.0), band(0.0), high(0.0), low_right(0.0), band_right(0.0), high_right(0.0) {}

FN_LowPass_Chamberlain_Stereo::~FN_LowPass_Chamberlain_Stereo() = default;

void FN_LowPass_Chamberlain_Stereo::set_cutoff(double frequency) {
    if (frequency != cutoff) {
        cutoff = frequency;
        f = frequency_coefficient(cutoff, pi_sample_period);
    }
}

void FN_LowPass_Chamberlain_Stereo::set_resonance(double new_resonance) {
    if (new_resonance != resonance) {
        resonance = new_resonance;
        damping = damping_for(resonance);
    }
}

void FN_LowPass_Chamberlain_Stereo::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        f = frequency_coefficient(cutoff, pi_sample_period);
    }
    low = 0.0;
    band = 0.0;
    high = 0.0;
    low_right = 0.0;
    band_right = 0.0;
    high_right = 0.0;
}

void FN_LowPass_Chamberlain_Stereo::process_frame(double& left, double& right) {
    step(left, f, damping, low, band, high);
    step(right, f, damping, low_right, band_right, high_right);
}

void FN_LowPass_Chamberlain_Stereo::process_block(double* left, double* right,
                                                  std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        step(left[i], f, damping, low, band, high);
        step(right[i], f, damping, low_right, band_right, high_right);
    }
}
