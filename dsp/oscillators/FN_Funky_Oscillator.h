#pragma once

#include "dsp/oscillators/FN_Oscillator.h"
#include "dsp/oscillators/FN_Sinusoidal_Oscillator.h"

#include <memory>

// A slow sine at f / 2 and a fast one at 2f, both at half the phase, mixed as
// 0.76776 · (0.2·fast + slow)², in 0..about 1.0008. Members receive their
// settings through the base setters, so each restarts only when its own
// setting changes, and both restart on every set_sample_period.
//
// Same units and calling rules as FN_Oscillator. Construction throws
// std::bad_alloc if a member cannot be created.
class FN_Funky_Oscillator : public FN_Oscillator {
  public:
    FN_Funky_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_Funky_Oscillator() override;

    double next_value() override;
    // Passes f / 2 to the slow and 2f to the fast member, then half the phase
    // to each.
    void parameters_changed() override;
    void sample_period_changed() override;
    // Passes the sample period to the slow member, then to the fast one.
    void reset() override;

  private:
    std::unique_ptr<FN_Sinusoidal_Oscillator> slow;
    std::unique_ptr<FN_Sinusoidal_Oscillator> fast;
};
