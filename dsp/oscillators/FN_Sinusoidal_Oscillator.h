#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Sine produced by the second-order recursion y = 2cos(ω)·y1 − y2, without a
// sine evaluation per sample: sin(2πp), sin(2πp + ω), sin(2πp + 2ω), ... with
// ω = 2πfT. Every recompute (any change, every reset) restarts it at its start
// angle; the amplitude holds only as far as rounding allows between restarts.
//
// Same units and calling rules as FN_Oscillator.
class FN_Sinusoidal_Oscillator : public FN_Oscillator {
  public:
    FN_Sinusoidal_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_Sinusoidal_Oscillator() override;

    // Steps the recursion and returns the new value.
    double next_value() override;
    void parameters_changed() override;
    void sample_period_changed() override;
    void reset() override;

  private:
    void recompute();

    double coefficient; // 2 cos(omega)
    double y1;          // latest value
    double y2;          // the value before it
    double omega;       // radians per sample
    double start_angle; // radians
};
