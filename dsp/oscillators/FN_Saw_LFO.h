#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Rising sawtooth in −1..1: the value climbs by 2fT per sample and drops by
// 2.0 once it exceeds 1.0 (1.0 itself is still returned). Phase p starts the
// wave at 2p − 1. Every recompute (any change of frequency, phase or period,
// and every reset) restarts it at that point.
//
// Same units and calling rules as FN_Oscillator.
class FN_Saw_LFO : public FN_Oscillator {
  public:
    FN_Saw_LFO(double sample_period, double frequency_hz, double phase);
    ~FN_Saw_LFO() override;

    // Returns the value, then advances and wraps it.
    double next_value() override;
    void parameters_changed() override;
    void sample_period_changed() override;
    void reset() override;

  private:
    void recompute();

    double value;     // −1..1
    double increment; // per sample
};
