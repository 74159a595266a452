#pragma once

#include <cmath>

// Sine oscillator whose frequency can change at any moment: a change alters
// only the per-sample angle increment, so the running angle carries on and
// the output never jumps.
//
// Units: sample period in seconds per sample, frequency in Hz, phase in
// cycles, angles in radians. No argument is checked; the angle stays within
// 0..2π while the frequency lies between 0 and the sample rate. The owner
// serialises all calls; the value operations run on the audio thread and
// never allocate.
class FN_Live_Oscillator final {
  public:
    FN_Live_Oscillator(double sample_period, double frequency, double phase);
    virtual ~FN_Live_Oscillator();

    // Stores the frequency and recomputes the increment; the angle is kept.
    void set_frequency(double frequency);
    // Sets the phase offset (phase in cycles); the angle is kept.
    void set_phase(double phase);
    // Takes the new sample period and restarts at angle 0. The increment is
    // kept: it follows the new period at the next set_frequency.
    void reset(double sample_period);

    // Next value in −1..1: the sine at the angle before this step.
    double next_value();
    // The same step, mapped to 0..1.
    double next_unipolar_value();

    double get_sample_period() const { return sample_period; }
    double get_frequency() const { return frequency; }
    double get_angle() const { return angle; }
    double get_angle_increment() const { return angle_increment; }
    double get_phase_offset() const { return phase_offset; }

  private:
    double sample_period;   // seconds per sample
    double frequency;       // Hz
    double angle;           // radians, 0..two_pi
    double angle_increment; // (frequency × two_pi) × sample_period
    double two_pi;          // 2π: increment factor and wrap limit
    double phase_offset;    // two_pi × phase, radians
};

// The value operations are defined here so the per-frame work inlines.
inline double FN_Live_Oscillator::next_value() {
    const double v = std::sin(phase_offset + angle);
    angle = angle + angle_increment;
    if (angle > two_pi) {
        angle = angle - two_pi;
    }
    return v;
}

inline double FN_Live_Oscillator::next_unipolar_value() {
    return (next_value() + 1.0) * 0.5;
}
