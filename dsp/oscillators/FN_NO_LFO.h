#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Silence on the oscillator interface: next_value() is always 0.0, whatever is
// set. Lets an owner switch a modulation off by swapping shapes.
class FN_NO_LFO : public FN_Oscillator {
  public:
    FN_NO_LFO(double sample_period, double frequency_hz, double phase);
    ~FN_NO_LFO() override;

    double next_value() override;
    // The hooks have nothing to bring in line.
    void parameters_changed() override;
    void sample_period_changed() override;
    void reset() override;
};
