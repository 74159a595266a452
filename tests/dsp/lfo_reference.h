#pragma once

// Step-by-step references for the live oscillators, written from their
// defining recursions (angle advanced by a fixed increment, wrapped once above
// 2π, the value taken before the advance), for bit-exact comparisons; the
// sines are MPFR's correctly rounded ones.

#include "tests/support/Mpfr_Reference.h"

#include <cmath>

namespace lfo_reference {

constexpr double two_pi = 6.283185307179586;

struct Live_Sine {
    double angle = 0.0;
    double increment;
    double offset;

    Live_Sine(double sample_period, double frequency, double phase)
        : increment((frequency * two_pi) * sample_period), offset(two_pi * phase) {}

    double next() {
        const double v = mpfr_reference::sin(offset + angle);
        angle += increment;
        if (angle > two_pi) {
            angle -= two_pi;
        }
        return v;
    }
    double next_unipolar() { return (next() + 1.0) * 0.5; }
};

struct FM_Sine {
    double carrier_angle = 0.0;
    double modulator_angle = 0.0;
    double carrier_increment;
    double modulator_increment;
    double carrier_offset;
    double modulator_offset;
    double index;

    FM_Sine(double sample_period, double frequency, double phase, double factor, double index)
        : carrier_increment((frequency * two_pi) * sample_period),
          modulator_increment(carrier_increment * factor), carrier_offset(two_pi * phase),
          modulator_offset(factor * carrier_offset), index(index) {}

    double next() {
        const double m = mpfr_reference::sin(modulator_offset + modulator_angle);
        const double y = mpfr_reference::sin((carrier_offset + carrier_angle) + index * m);
        carrier_angle += carrier_increment;
        if (carrier_angle > two_pi) {
            carrier_angle -= two_pi;
        }
        modulator_angle += modulator_increment;
        if (modulator_angle > two_pi) {
            modulator_angle -= two_pi;
        }
        return y;
    }
    double next_unipolar() { return (next() + 1.0) * 0.5; }
};

// The interpolated read of a difference-storing ring, from the signal history
// h (h(k) is the sample written k writes before the next one, 0 before the
// first): weight a = W − t + 1 on the difference h(W) − h(W + 1), plus h(W + 1).
template <class History> double ring_read(const History& h, double t) {
    const double W = std::floor(t);
    const double a = W - t + 1.0;
    const double later = h(static_cast<long>(W));
    const double earlier = h(static_cast<long>(W) + 1);
    return a * (later - earlier) + earlier;
}

// The toothed wave of a sine value s.
inline double toothed(double s) {
    return 0.44486 * ((1.0 - s) * s + 2.0);
}

} // namespace lfo_reference
