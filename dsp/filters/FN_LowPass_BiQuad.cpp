#include "dsp/filters/FN_LowPass_BiQuad.h"

#include "dsp/filters/FN_Direct_Form_I.h"

#include <cmath>

namespace {

constexpr double two_pi = 6.283185307179586;

// The larger of q and 0.0001; written so that NaN also yields the floor.
inline double limit_q(double q) {
    return q > 0.0001 ? q : 0.0001;
}

} // namespace

// ---- mono ----

FN_LowPass_BiQuad_Mono::FN_LowPass_BiQuad_Mono(double sample_period)
    : sample_period(sample_period), cutoff(10000.0), q(0.5), y1(0.0), y2(0.0), x1(0.0), x2(0.0) {
    recompute();
}

FN_LowPass_BiQuad_Mono::~FN_LowPass_BiQuad_Mono() = default;

void FN_LowPass_BiQuad_Mono::recompute() {
    const double omega = cutoff * sample_period * two_pi;
    sin_omega = std::sin(omega);
    cos_omega = std::cos(omega);
    raw_b0 = 0.5 * (1.0 - cos_omega);
    raw_b1 = 1.0 - cos_omega;
    raw_b2 = raw_b0;
    raw_a1 = -2.0 * cos_omega;
    recompute_from_q();
}

void FN_LowPass_BiQuad_Mono::recompute_from_q() {
    alpha = sin_omega / (2.0 * q);
    raw_a0 = 1.0 + alpha;
    raw_a2 = 1.0 - alpha;
    inverse_a0 = 1.0 / raw_a0;
    a1 = raw_a1 * inverse_a0;
    a2 = raw_a2 * inverse_a0;
    b0 = raw_b0 * inverse_a0;
    b1 = raw_b1 * inverse_a0;
    b2 = raw_b2 * inverse_a0;
}

void FN_LowPass_BiQuad_Mono::set_cutoff(double frequency) {
    if (frequency != cutoff) {
        cutoff = frequency;
        recompute();
    }
}

void FN_LowPass_BiQuad_Mono::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute_from_q();
    }
}

void FN_LowPass_BiQuad_Mono::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        recompute();
    }
    y1 = y2 = x1 = x2 = 0.0;
}

void FN_LowPass_BiQuad_Mono::process_frame(double& x) {
    FN_direct_form_I_step(x, a1, a2, b0, b1, b2, y1, y2, x1, x2);
}

void FN_LowPass_BiQuad_Mono::process_block(double* buffer, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        FN_direct_form_I_step(buffer[i], a1, a2, b0, b1, b2, y1, y2, x1, x2);
}

// ---- stereo ----

FN_LowPass_BiQuad_Stereo::FN_LowPass_BiQuad_Stereo(double sample_period)
    : sample_period(sample_period), cutoff(10000.0), q(0.5), y1(0.0), y2(0.0), x1(0.0), x2(0.0),
      y1_right(0.0), y2_right(0.0), x1_right(0.0), x2_right(0.0) {
    recompute();
}

FN_LowPass_BiQuad_Stereo::~FN_LowPass_BiQuad_Stereo() = default;

void FN_LowPass_BiQuad_Stereo::recompute() {
    const double omega = cutoff * sample_period * two_pi;
    sin_omega = std::sin(omega);
    cos_omega = std::cos(omega);
    raw_b0 = 0.5 * (1.0 - cos_omega);
    raw_b1 = 1.0 - cos_omega;
    raw_b2 = raw_b0;
    raw_a1 = -2.0 * cos_omega;
    recompute_from_q();
}

void FN_LowPass_BiQuad_Stereo::recompute_from_q() {
    alpha = sin_omega / (2.0 * q);
    raw_a0 = 1.0 + alpha;
    raw_a2 = 1.0 - alpha;
    inverse_a0 = 1.0 / raw_a0;
    a1 = raw_a1 * inverse_a0;
    a2 = raw_a2 * inverse_a0;
    b0 = raw_b0 * inverse_a0;
    b1 = raw_b1 * inverse_a0;
    b2 = raw_b2 * inverse_a0;
}

void FN_LowPass_BiQuad_Stereo::set_cutoff(double frequency) {
    if (frequency != cutoff) {
        cutoff = frequency;
        recompute();
    }
}

void FN_LowPass_BiQuad_Stereo::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute_from_q();
    }
}

void FN_LowPass_BiQuad_Stereo::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        recompute();
    }
    y1 = y2 = x1 = x2 = 0.0;
    y1_right = y2_right = x1_right = x2_right = 0.0;
}

void FN_LowPass_BiQuad_Stereo::process_frame(double& left, double& right) {
    FN_direct_form_I_step(left, a1, a2, b0, b1, b2, y1, y2, x1, x2);
    FN_direct_form_I_step(right, a1, a2, b0, b1, b2, y1_right, y2_right, x1_right, x2_right);
}

void FN_LowPass_BiQuad_Stereo::process_block(double* left, double* right, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        FN_direct_form_I_step(left[i], a1, a2, b0, b1, b2, y1, y2, x1, x2);
        FN_direct_form_I_step(right[i], a1, a2, b0, b1, b2, y1_right, y2_right, x1_right, x2_right);
    }
}
