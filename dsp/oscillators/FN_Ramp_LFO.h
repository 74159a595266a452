#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Rising ramp in 0..1: the value climbs by fT per sample and drops by 1.0 once
// it exceeds 1.0. Phase p starts the wave at p. Every recompute (any change of
// frequency, phase or period, and every reset) restarts it there.
//
// Same units and calling rules as FN_Oscillator.
class FN_Ramp_LFO : public FN_Oscillator {
  public:
    FN_Ramp_LFO(double sample_period, double frequency_hz, double phase);
    ~FN_Ramp_LFO() override;

    // Returns the value, then advances and wraps it.
    double next_value() override;
    void parameters_changed() override;
    void sample_period_changed() override;
    void reset() override;

  private:
    void recompute();

    double value;     // 0..1
    double increment; // per sample
};
