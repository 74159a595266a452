#pragma once

#include <cmath>

// Live sine oscillator whose carrier angle is phase-modulated by a second
// sine: y = sin((carrier offset + carrier angle) + fm_index × sin(modulator
// offset + modulator angle)), the modulator running at fm_factor times the
// carrier frequency. Frequency, factor and index may change at any moment
// without a jump in either running angle. With factor or index 0 it is a
// plain sine, bit-identical to FN_Live_Oscillator.
//
// Units: sample period in seconds per sample, frequency in Hz, phase in
// cycles, angles and fm_index in radians. No argument is checked; no setter
// compares with the stored value. The owner serialises all calls; the value
// operations run on the audio thread and never allocate.
class FN_FM_Live_Oscillator final {
  public:
    // Factor and index start at 0 (a plain sine), both angles at 0.
    FN_FM_Live_Oscillator(double sample_period, double frequency, double phase);
    virtual ~FN_FM_Live_Oscillator();

    // Modulator frequency as a multiple of the carrier's; angles are kept.
    void set_fm_factor(double factor);
    // Modulation index in radians.
    void set_fm_index(double index);
    // Stores the carrier frequency and recomputes both increments; angles kept.
    void set_frequency(double frequency);
    // Takes the new period and restarts both angles at 0. The increments are
    // kept: they follow the new period at the next set_frequency.
    void reset(double sample_period);

    // Next value in −1..1, formed from the angles before this step.
    double next_value();
    // The same step, mapped to 0..1.
    double next_unipolar_value();

    double get_sample_period() const { return sample_period; }
    double get_frequency() const { return frequency; }
    double get_carrier_angle() const { return carrier_angle; }
    double get_carrier_increment() const { return carrier_increment; }
    double get_fm_factor() const { return fm_factor; }
    double get_fm_index() const { return fm_index; }
    double get_modulator_angle() const { return modulator_angle; }
    double get_modulator_increment() const { return modulator_increment; }
    double get_carrier_offset() const { return carrier_offset; }
    double get_modulator_offset() const { return modulator_offset; }

  private:
    // One step: returns y and advances both angles.
    double step();

    double two_pi;              // 2π: increment factor and wrap limit
    double sample_period;       // seconds per sample
    double frequency;           // carrier frequency, Hz
    double carrier_angle;       // radians, 0..two_pi
    double carrier_increment;   // (frequency × two_pi) × sample_period
    double fm_factor;           // modulator frequency / carrier frequency
    double fm_index;            // radians
    double modulator_angle;     // radians, 0..two_pi
    double modulator_increment; // carrier_increment × fm_factor
    double carrier_offset;      // two_pi × phase
    double modulator_offset;    // fm_factor × carrier_offset
};

// The value operations are defined here so the per-frame work inlines.
inline double FN_FM_Live_Oscillator::step() {
    const double m = std::sin(modulator_offset + modulator_angle);
    const double y = std::sin((carrier_offset + carrier_angle) + fm_index * m);
    carrier_angle = carrier_angle + carrier_increment;
    if (carrier_angle > two_pi) {
        carrier_angle = carrier_angle - two_pi;
    }
    modulator_angle = modulator_angle + modulator_increment;
    if (modulator_angle > two_pi) {
        modulator_angle = modulator_angle - two_pi;
    }
    return y;
}

inline double FN_FM_Live_Oscillator::next_value() {
    return step();
}

inline double FN_FM_Live_Oscillator::next_unipolar_value() {
    return (step() + 1.0) * 0.5;
}
