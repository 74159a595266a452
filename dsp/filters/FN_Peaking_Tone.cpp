#include "dsp/filters/FN_Peaking_Tone.h"

#include "dsp/filters/FN_Direct_Form_I.h"

#include <cmath>

namespace {

constexpr double pi = 3.141592653589793;

inline double limit_q(double q) {
    if (!(q >= 0.1))
        return 0.1;
    if (q > 0.95)
        return 0.95;
    return q;
}

struct Coefficients {
    double a, omega, alpha, cos_omega, a1, a2, b0, b1, b2;
};

// The peaking-EQ rule, term by term, shared by both variants.
Coefficients peaking_coefficients(double pi_sample_period, double q, double centre,
                                  double gain_db) {
    Coefficients c;
    c.a = std::pow(10.0, gain_db * 0.025);
    c.omega = 2.0 * pi_sample_period * centre;
    c.alpha = std::sin(c.omega) / (2.0 * q);
    c.cos_omega = std::cos(c.omega);
    const double d = 1.0 / (1.0 + c.alpha / c.a);
    c.b0 = (1.0 + c.alpha * c.a) * d;
    c.b1 = -2.0 * c.cos_omega * d;
    c.b2 = (1.0 - c.alpha * c.a) * d;
    c.a1 = -2.0 * c.cos_omega * d;
    c.a2 = (1.0 - c.alpha / c.a) * d;
    return c;
}

} // namespace

// ---- mono ----

FN_Peaking_Tone_Mono::FN_Peaking_Tone_Mono(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), q(0.5), centre(1200.0),
      gain_db(0.0), y1(0.0), y2(0.0), x1(0.0), x2(0.0) {
    recompute();
}

FN_Peaking_Tone_Mono::~FN_Peaking_Tone_Mono() = default;

void FN_Peaking_Tone_Mono::recompute() {
    const Coefficients c = peaking_coefficients(pi_sample_period, q, centre, gain_db);
    a = c.a;
    omega = c.omega;
    alpha = c.alpha;
    cos_omega = c.cos_omega;
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

void FN_Peaking_Tone_Mono::set_cutoff(double frequency) {
    if (frequency != centre) {
        centre = frequency;
        recompute();
    }
}

void FN_Peaking_Tone_Mono::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute();
    }
}

void FN_Peaking_Tone_Mono::set_gain_db(double new_gain_db) {
    if (new_gain_db != gain_db) {
        gain_db = new_gain_db;
        recompute();
    }
}

void FN_Peaking_Tone_Mono::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        recompute();
    }
    y1 = y2 = x1 = x2 = 0.0;
}

void FN_Peaking_Tone_Mono::process_frame(double& x) {
    FN_direct_form_I_step(x, a1, a2, b0, b1, b2, y1, y2, x1, x2);
}

void FN_Peaking_Tone_Mono::process_block(double* buffer, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i)
        FN_direct_form_I_step(buffer[i], a1, a2, b0, b1, b2, y1, y2, x1, x2);
}

// ---- stereo ----

FN_Peaking_Tone_Stereo::FN_Peaking_Tone_Stereo(double sample_period)
    : sample_period(sample_period), pi_sample_period(pi * sample_period), q(0.5), centre(1200.0),
      gain_db(0.0), y1(0.0), y2(0.0), x1(0.0), x2(0.0), y1_right(0.0), y2_right(0.0), x1_right(0.0),
      x2_right(0.0) {
    recompute();
}

FN_Peaking_Tone_Stereo::~FN_Peaking_Tone_Stereo() = default;

void FN_Peaking_Tone_Stereo::recompute() {
    const Coefficients c = peaking_coefficients(pi_sample_period, q, centre, gain_db);
    a = c.a;
    omega = c.omega;
    alpha = c.alpha;
    cos_omega = c.cos_omega;
    a1 = c.a1;
    a2 = c.a2;
    b0 = c.b0;
    b1 = c.b1;
    b2 = c.b2;
}

void FN_Peaking_Tone_Stereo::set_cutoff(double frequency) {
    if (frequency != centre) {
        centre = frequency;
        recompute();
    }
}

void FN_Peaking_Tone_Stereo::set_q(double new_q) {
    const double limited = limit_q(new_q);
    if (limited != q) {
        q = limited;
        recompute();
    }
}

void FN_Peaking_Tone_Stereo::set_gain_db(double new_gain_db) {
    if (new_gain_db != gain_db) {
        gain_db = new_gain_db;
        recompute();
    }
}

void FN_Peaking_Tone_Stereo::set_sample_period(double new_sample_period) {
    if (new_sample_period != sample_period) {
        sample_period = new_sample_period;
        pi_sample_period = pi * sample_period;
        recompute();
    }
    y1 = y2 = x1 = x2 = 0.0;
    y1_right = y2_right = x1_right = x2_right = 0.0;
}

void FN_Peaking_Tone_Stereo::process_frame(double& left, double& right) {
    FN_direct_form_I_step(left, a1, a2, b0, b1, b2, y1, y2, x1, x2);
    FN_direct_form_I_step(right, a1, a2, b0, b1, b2, y1_right, y2_right, x1_right, x2_right);
}

void FN_Peaking_Tone_Stereo::process_block(double* left, double* right, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        FN_direct_form_I_step(left[i], a1, a2, b0, b1, b2, y1, y2, x1, x2);
        FN_direct_form_I_step(right[i], a1, a2, b0, b1, b2, y1_right, y2_right, x1_right, x2_right);
    }
}
