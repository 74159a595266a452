#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

#include <cstdint>

// Band-limited square: a bipolar impulse train sin(Mφ) / (M sin φ) with an
// even M, whose impulses alternate in sign every half period, summed by an
// integrator and shifted by a DC offset 1 − M·fT. φ runs over [0, 2π) once per
// period; near the zeros of sin(φ) (single precision, within ±ε) the impulse
// is 1.0 close to φ = 0 and −1.0 close to φ = π.
//
// M is 2n for a requested harmonic count n, or with n = 0 (automatic)
// 2 × floor(period) (the period in samples). Where the period is not finite (a
// frequency of 0), the count saturates as FN_BLIT_Count.h describes; the
// integrator then keeps summing the impulse value it is held at, so the
// output drifts linearly rather than holding a level.
//
// Accuracy: the guard catches only |sin φ| ≤ ε. Where the accumulated angle
// stops a few ulps short of π (or of 2π), the ratio is formed from two tiny values and
// that peak sample carries a rounding error well above single precision
// (up to some 1e-1 for large M); the results stay bit-reproducible.
//
// The integrator and the angle carry across frequency and phase changes and
// are cleared by reset (and so by every set_sample_period). Same units and
// calling rules as FN_Oscillator.
class FN_BLIT_Square_Oscillator : public FN_Oscillator {
  public:
    FN_BLIT_Square_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_BLIT_Square_Oscillator() override;

    double next_value() override;
    // Both recompute period, increment, M and DC offset; angle and integrator
    // carry on.
    void parameters_changed() override;
    void sample_period_changed() override;
    // Clears the integrator and the angle.
    void reset() override;

    // Requests n harmonics (0: automatic) and recomputes the DC offset; an
    // unchanged n changes nothing.
    void set_harmonics(std::uint32_t n);

    std::uint32_t get_harmonics() const { return requested_harmonics; }
    std::uint32_t get_m() const { return m; }
    double get_dc_offset() const { return dc_offset; }

  private:
    void recompute();
    void recompute_m();

    std::uint32_t requested_harmonics; // 0 = automatic
    std::uint32_t m;                   // even number of terms
    double increment;                  // radians per sample, 2π fT
    double double_period;              // 2 / fT
    double angle;                      // 0..2π
    double integrator;
    double two_f_t; // 2 fT
    double dc_offset;
};
