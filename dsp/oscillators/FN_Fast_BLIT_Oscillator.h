#pragma once

#include "dsp/oscillators/FN_Oscillator.h"
#include "dsp/oscillators/FN_Sinusoidal_Oscillator.h"

#include <cstdint>
#include <memory>

// Band-limited impulse train fT · n / d formed from two recursive sines
// instead of two sine evaluations per sample: the numerator runs at M·f / 2,
// the denominator at f / 2, both from the phase p. Where the denominator lies
// within ±ε of 0 the value is 1.0.
//
// M is 2n + 1 for a requested harmonic count n, or with n = 0 (automatic)
// 2 × floor(0.125 / fT) + 1, about a quarter of the period in samples. Where
// that is not finite (a frequency of 0), the count saturates as
// FN_BLIT_Count.h describes, so the numerator's frequency stays finite.
//
// Both sines restart whenever their settings change and on every
// set_sample_period. Same units and calling rules as FN_Oscillator.
// Construction throws std::bad_alloc if a sine cannot be created.
class FN_Fast_BLIT_Oscillator : public FN_Oscillator {
  public:
    FN_Fast_BLIT_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_Fast_BLIT_Oscillator() override;

    double next_value() override;
    // Both recompute M and pass the frequencies and phase to the two sines.
    void parameters_changed() override;
    void sample_period_changed() override;
    // Passes the sample period to the numerator, then to the denominator.
    void reset() override;

    // Requests n harmonics (0: automatic); an unchanged n changes nothing.
    void set_harmonics(std::uint32_t n);

    std::uint32_t get_harmonics() const { return requested_harmonics; }
    double get_m() const { return m; }

  private:
    void recompute_m();
    void tune_sines();

    std::uint32_t requested_harmonics; // 0 = automatic
    double m;                          // odd number of terms
    std::unique_ptr<FN_Sinusoidal_Oscillator> numerator;
    std::unique_ptr<FN_Sinusoidal_Oscillator> denominator;
};
