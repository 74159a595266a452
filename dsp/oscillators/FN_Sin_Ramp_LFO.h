#pragma once

#include "dsp/oscillators/FN_Oscillator.h"
#include "dsp/oscillators/FN_Ramp_LFO.h"
#include "dsp/oscillators/FN_Sinusoidal_Oscillator.h"

#include <memory>

// A ramp plus half a sine of the same frequency and phase: r + 0.5·s, in
// −0.5..1.5. Both members receive their settings through the base setters, so
// each restarts only when its own setting changes, and both restart on every
// set_sample_period.
//
// Same units and calling rules as FN_Oscillator. Construction throws
// std::bad_alloc if a member cannot be created.
class FN_Sin_Ramp_LFO : public FN_Oscillator {
  public:
    FN_Sin_Ramp_LFO(double sample_period, double frequency_hz, double phase);
    ~FN_Sin_Ramp_LFO() override;

    double next_value() override;
    // Passes the frequency, then the phase, to the ramp and to the sine.
    void parameters_changed() override;
    void sample_period_changed() override;
    // Passes the sample period to the ramp and to the sine, restarting both.
    void reset() override;

  private:
    std::unique_ptr<FN_Ramp_LFO> ramp;
    std::unique_ptr<FN_Sinusoidal_Oscillator> sine;
};
