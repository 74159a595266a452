#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Raised sine in 0..1 at frequency f: a recursive sine at f / 2, squared.
//
// The start angle follows the stored phase p in the constructor, in
// sample_period_changed() and in reset(), but the half phase p / 2 in
// parameters_changed(): a phase given through the setters counts in periods
// of the squared wave, a phase given at construction in periods of the sine
// below it. Every recompute restarts the wave.
//
// Same units and calling rules as FN_Oscillator.
class FN_Sinusoidal_Zero_One_Oscillator : public FN_Oscillator {
  public:
    FN_Sinusoidal_Zero_One_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_Sinusoidal_Zero_One_Oscillator() override;

    // Steps the recursion and returns the square of the new value.
    double next_value() override;
    // Recomputes with the half phase.
    void parameters_changed() override;
    // Both recompute with the full phase.
    void sample_period_changed() override;
    void reset() override;

  private:
    void recompute(double start_phase);

    double half_frequency;
    double half_phase; // set by parameters_changed() only
    double coefficient;
    double y1;
    double y2;
    double omega;
    double start_angle;
};
