#pragma once

#include "dsp/oscillators/FN_Oscillator.h"

// Frequency-modulated sine: sin(fm_index · m + carrier angle), the carrier an
// angle accumulator at f from the phase p, the modulator m a recursive sine at
// fm_factor × f starting at angle 0. Every frequency, phase or period change
// and every reset restarts both; set_fm_factor restarts the modulator only.
// With fm_factor 0 (the default) the output is a plain sine at f.
//
// Same units and calling rules as FN_Oscillator; the FM index is in radians.
class FN_FM_Oscillator : public FN_Oscillator {
  public:
    FN_FM_Oscillator(double sample_period, double frequency_hz, double phase);
    ~FN_FM_Oscillator() override;

    double next_value() override;
    // All three restart carrier and modulator from the stored settings.
    void parameters_changed() override;
    void sample_period_changed() override;
    void reset() override;

    // Modulator frequency as a multiple of f; a new value restarts the
    // modulator and leaves the carrier running, an unchanged one does nothing.
    void set_fm_factor(double factor);
    // Depth of the modulation in radians; takes effect at the next value.
    void set_fm_index(double index);

    double get_fm_factor() const { return fm_factor; }
    double get_fm_index() const { return fm_index; }

  private:
    void recompute();
    void recompute_modulator();

    double two_pi;
    double fm_index;
    double fm_factor;
    double carrier_angle;
    double carrier_increment;
    double coefficient; // 2 cos(modulator omega)
    double y1;
    double y2;
    double modulator_omega;
};
