#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Square wave between 0 and 1, read from an internal sawtooth in −1..1 (the
// ramp of FN_Saw_LFO): 0.0 while the ramp is below 0 (or not a number), 1.0
// from 0 on. With phase 0 it is 0 for the first half period and 1 for the
// second. Every recompute restarts it at the phase.
//
// Same units and calling rules as FN_Oscillator.
class FN_Square_Zero_One_LFO : public FN_Oscillator {
  public:
    FN_Square_Zero_One_LFO(double sample_period, double frequency_hz, double phase);
    ~FN_Square_Zero_One_LFO() override;

    // Returns the square for the current ramp value, then advances the ramp.
    double next_value() override;
    void parameters_changed() override;
    void sample_period_changed() override;
    void reset() override;

  private:
    void recompute();

    double value;     // internal ramp, −1..1
    double increment; // per sample
};
