#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

#include <cstdint>

// Band-limited sawtooth: the impulse train sin(Mφ) / (M sin φ) minus its mean
// fT, summed by a leaky integrator (factor 0.995). φ runs over [0, π) once
// per period; where sin(φ), rounded to single precision, lies within ±ε of 0
// the impulse is 1.0, its limit there.
//
// M is 2n + 1 for a requested harmonic count n, or with n = 0 (automatic) the
// odd count 2 × floor(period / 2) + 1. Where the period in samples is not
// finite (a frequency of 0), the count saturates as FN_BLIT_Count.h describes
// and the output stays finite.
//
// Accuracy: the guard catches only |sin φ| ≤ ε. Where the accumulated angle
// stops a few ulps short of π, the ratio is formed from two tiny values and
// that peak sample carries a rounding error well above single precision
// (up to some 1e-1 for large M); the results stay bit-reproducible.
//
// The integrator and the angle carry across frequency and phase changes and
// are cleared by reset (and so by every set_sample_period). Same units and
// calling rules as FN_Oscillator.
class FN_BLIT_Sawtooth_Oscillator : public FN_Oscillator {
  public:
    FN_BLIT_Sawtooth_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_BLIT_Sawtooth_Oscillator() override;

    double next_value() override;
    // Both recompute period, fT, increment and M; angle and integrator carry
    // on.
    void parameters_changed() override;
    void sample_period_changed() override;
    // Clears the angle and the integrator.
    void reset() override;

    // Requests n harmonics (0: automatic) and sets the integrator to
    // −M·fT / 2; an unchanged n changes nothing.
    void set_harmonics(std::uint32_t n);

    std::uint32_t get_harmonics() const { return requested_harmonics; }
    std::uint32_t get_m() const { return m; }

  private:
    void recompute();
    void recompute_m();

    std::uint32_t requested_harmonics; // 0 = automatic
    std::uint32_t m;                   // odd number of terms
    double increment;                  // radians per sample, π fT
    double period;                     // samples per period
    double angle;                      // 0..π
    double f_t;                        // fT, the mean of the impulse train
    double integrator;
};
