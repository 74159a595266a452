#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

#include <cstdint>

// Band-limited impulse train: fT · sin(Mφ) / sin(φ), one peak of height close
// to 1 per period, made of the harmonics up to (M − 1) / 2 of f. The angle φ
// runs over [0, π) once per period; where sin(φ), rounded to single
// precision, lies within ±ε of 0 the value is 1.0.
//
// M is 2n + 1 for a requested harmonic count n, or with n = 0 (automatic) the
// odd count 2 × floor(period / 2) + 1 that fills the band. Where the period in
// samples is not finite (a frequency of 0), the count saturates as
// FN_BLIT_Count.h describes and the output stays finite.
//
// Accuracy: the guard catches only |sin φ| ≤ ε. Where the accumulated angle
// stops a few ulps short of π, the ratio is formed from two tiny values and
// that peak sample carries a rounding error well above single precision
// (up to some 1e-1 for large M); the results stay bit-reproducible.
//
// The angle is kept across frequency and phase changes and restarts at 0 on
// a change of sample period and on every reset. Same units and calling rules
// as FN_Oscillator.
class FN_BLIT_Oscillator : public FN_Oscillator {
  public:
    FN_BLIT_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_BLIT_Oscillator() override;

    double next_value() override;
    // Recomputes period, increment and M; the angle carries on.
    void parameters_changed() override;
    // Restarts the angle and recomputes.
    void sample_period_changed() override;
    // Restarts the angle.
    void reset() override;

    // Requests n harmonics (0: automatic); an unchanged n changes nothing.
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
};
