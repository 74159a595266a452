#include "dsp/filters/FN_LowPass_Zoelzer.h"

#include "dsp/filters/FN_Direct_Form_I.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

// The larger of q and 0.001; written so that NaN also yields the floor.
inline double limit_q(double q) {
    return q > 0.001 ? q : 0.001;
}

struct Coefficients {
    double inverse_a0, raw_a0, raw_a1, raw_a2, raw_b0, raw_b1, raw_b2, a1, a2, b0, b1, b2;
};

// Everything that follows from K and Q, term by term.
Coefficients coefficients_from_k(double k, double q) {
    Coefficients c;
    const double k2 = k * k;
    const double k_over_q = k / q;
    c.raw_b0 = k2;
    c.raw_b1 = 2.0 * k2;
    c.raw_b2 = k2;
    c.raw_a0 = 1.0 + k_over_q + k2;
    c.raw_a1 = 2.0 * (k2 - 1.0);
    c.raw_a2 = 1.0 - k_over_q + k2;
    c.inverse_a0 = 1.0 / c.raw_a0;
    c.a1 = c.raw_a1 * c.inverse_a0;
    c.a2 = c.raw_a2 * c.inverse_a0;
    c.b0 = c.raw_b0 * c.inverse_a0;
    c.b1 = c.raw_b1 * c.inverse_a0;
    c.b2 = c.raw_b2 * c.inverse_a0;
    return c;
}

} // namespace

// ---- mono ----

FN_LowPass_Zoelzer_Mono::FN_LowPass_Zoelzer_Mono(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), q(0.5), cutoff(5000.0),
      y1(0.0), y2(0.0), x1(0.0), x2(0.0) {
    recompute();
}

FN_LowPass_Zoelzer_Mono::~FN_LowPass_Zoelzer_Mono() = default;

void FN_LowPass_Zoelzer_Mono::recompute() {
    w = pi_sample_period * cutoff;
    k = std::tan(w);
    recompute_from_k();
}

void FN_LowPass_Zoelzer_Mono::recompute_from_k() {
    const Coefficients c = coefficients_from_k(k, q);
    inverse_a0 = c.inverse_a0;
    raw_a0 = c.raw_a0;
    raw_a1 = c.raw_a1;
    raw_a2 = c.raw_a2;
    raw_b0 = c.raw_b0;
    raw_b1 = c.raw_b1;
    raw_b2 = c.raw_b2;
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

void FN_LowPass_Zoelzer_Mono::set_cutoff(double frequency) {
    if (frequency != cutoff) {
        cutoff = frequency;
        recompute();
    }
}

void FN_LowPass_Zoelzer_Mono::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute_from_k();
    }
}

void FN_LowPass_Zoelzer_Mono::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        recompute();
    }
    y1 = y2 = x1 = x2 = 0.0;
}

void FN_LowPass_Zoelzer_Mono::process_frame(double& x) {
    FN_direct_form_I_step(x, a1, a2, b0, b1, b2, y1, y2, x1, x2);
}

void FN_LowPass_Zoelzer_Mono::process_block(double* buffer, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        FN_direct_form_I_step(buffer[i], a1, a2, b0, b1, b2, y1, y2, x1, x2);
}

// ---- stereo ----

FN_LowPass_Zoelzer_Stereo::FN_LowPass_Zoelzer_Stereo(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), q(0.5), cutoff(5000.0),
      y1(0.0), y2(0.0), x1(0.0), x2(0.0), y1_right(0.0), y2_right(0.0), x1_right(0.0),
      x2_right(0.0) {
    recompute();
}

FN_LowPass_Zoelzer_Stereo::~FN_LowPass_Zoelzer_Stereo() = default;

void FN_LowPass_Zoelzer_Stereo::recompute() {
    w = pi_sample_period * cutoff;
    k = std::tan(w);
    recompute_from_k();
}

void FN_LowPass_Zoelzer_Stereo::recompute_from_k() {
    const Coefficients c = coefficients_from_k(k, q);
    inverse_a0 = c.inverse_a0;
    raw_a0 = c.raw_a0;
    raw_a1 = c.raw_a1;
    raw_a2 = c.raw_a2;
    raw_b0 = c.raw_b0;
    raw_b1 = c.raw_b1;
    raw_b2 = c.raw_b2;
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

void FN_LowPass_Zoelzer_Stereo::set_cutoff(double frequency) {
    if (frequency != cutoff) {
        cutoff = frequency;
        recompute();
    }
}

void FN_LowPass_Zoelzer_Stereo::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute_from_k();
    }
}

void FN_LowPass_Zoelzer_Stereo::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        recompute();
    }
    y1 = y2 = x1 = x2 = 0.0;
    y1_right = y2_right = x1_right = x2_right = 0.0;
}

void FN_LowPass_Zoelzer_Stereo::process_frame(double& left, double& right) {
    FN_direct_form_I_step(left, a1, a2, b0, b1, b2, y1, y2, x1, x2);
    FN_direct_form_I_step(right, a1, a2, b0, b1, b2, y1_right, y2_right, x1_right, x2_right);
}

void FN_LowPass_Zoelzer_Stereo::process_block(double* left, double* right, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        FN_direct_form_I_step(left[i], a1, a2, b0, b1, b2, y1, y2, x1, x2);
        FN_direct_form_I_step(right[i], a1, a2, b0, b1, b2, y1_right, y2_right, x1_right, x2_right);
    }
}
