#pragma once

// Abstract base of the oscillator family: a sample period, a frequency and a
// phase, setters that act only on a real change, and the hooks through which
// each shape brings its own state in line with them.
//
// Units: sample period in seconds per sample, frequency in Hz, phase in cycles
// (1.0 is one full period). All values are doubles. No operation checks its
// arguments; the owner keeps them in range. The owner serialises all calls on
// one object (no locks); next_value() runs on the audio thread and never
// allocates.
class FN_Oscillator {
  public:
    // Stores the three values; calls no hook. Each shape's constructor sets up
    // its own derived state.
    FN_Oscillator(double sample_period, double frequency_hz, double phase);
    virtual ~FN_Oscillator();

    // Polymorphic base: copying would slice, so it is not allowed.
    FN_Oscillator(const FN_Oscillator&) = delete;
    FN_Oscillator& operator=(const FN_Oscillator&) = delete;

    // If either value differs from the stored one (plain == on doubles), store
    // both and call parameters_changed(); otherwise nothing happens.
    virtual void set_frequency_and_phase(double frequency_hz, double phase);
    // On a change, store and call parameters_changed(); otherwise nothing.
    virtual void set_frequency(double frequency_hz);
    // On a change, store and call parameters_changed(); otherwise nothing.
    virtual void set_phase(double phase);
    // On a change, store and call sample_period_changed(); in every case then
    // call reset().
    virtual void set_sample_period(double sample_period);

    // Returns the next output value and advances the oscillator by one sample.
    virtual double next_value() = 0;
    // Brings the shape's derived state in line with the stored frequency and
    // phase.
    virtual void parameters_changed() = 0;
    // Brings the shape's derived state in line with a new sample period.
    virtual void sample_period_changed() = 0;
    // Restarts the waveform.
    virtual void reset() = 0;

    double get_sample_period() const { return sample_period; }
    double get_frequency() const { return frequency_hz; }
    double get_phase() const { return phase; }

  protected:
    double sample_period; // seconds per sample
    double frequency_hz;  // Hz
    double phase;         // cycles
};
