#pragma once

#include "dsp/math/Elementary_Functions.h"
#include "dsp/oscillators/AngleSteps.h"

#include <cmath>
#include <cstdint>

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
    FN_Live_Oscillator(double sample_period, double frequency_hz, double phase);
    virtual ~FN_Live_Oscillator();

    // Stores the frequency and recomputes the increment; the angle is kept.
    void set_frequency(double frequency_hz);
    // Sets the phase offset (phase in cycles); the angle is kept.
    void set_phase(double phase);
    // Takes the new sample period and restarts at angle 0. The increment is
    // kept: it follows the new period at the next set_frequency.
    void reset(double sample_period);

    // Next value in −1..1: the sine at the angle before this step.
    double next_value();
    // The same step, mapped to 0..1.
    double next_unipolar_value();

    // Block forms, for a caller that takes an oscillator's values ahead of
    // the frames that use them. take_values calls use(i, value) for the
    // values of the next `count` steps (i = 0..count − 1, in order), leaving
    // the oscillator exactly as those steps would; keep `use` light (a
    // store, see the definition). With an increment of zero (and the angle
    // within its wrap limit) the value cannot change, so the sine is
    // evaluated once. The fill forms write the
    // values (or their 0..1 form) to out. The sines of a stretch of up to 64
    // steps are evaluated as one block (pelorin::math::sin_block), the same
    // correctly rounded values as next_value's.
    template <class Use> void take_values(uint32_t count, Use&& use);
    void fill_values(double* out, uint32_t count);
    void fill_unipolar_values(double* out, uint32_t count);
    // Advances the angle as `count` steps would, evaluating no sine.
    void skip_values(uint32_t count);
    // True when each of the next `count` values is certain to be finite: the
    // angle, its offset and increment are finite and no sum of them taken on
    // the way can overflow.
    bool next_values_finite(uint32_t count) const;

    // take_values in parts, for a caller that steps several oscillators in
    // one loop and evaluates their sines together (fn_lfo_values::RunValues):
    // values_constant() says whether take_values would evaluate one sine for
    // the whole run, constant_value() is that sine; steps(arguments) gives the
    // angle by value (step i writes the sine's argument to arguments[i]), and
    // take_steps puts the angle back. The sines of those arguments are the
    // values take_values gives.
    bool values_constant() const { return angle_increment == 0.0 && angle <= two_pi; }
    double constant_value() const { return pelorin::math::sin(phase_offset + angle); }
    AngleSteps steps(double* arguments) const {
        return {phase_offset, angle, angle_increment, two_pi, arguments};
    }
    void take_steps(const AngleSteps& steps) { angle = steps.angle; }

    double get_sample_period() const { return sample_period; }
    double get_frequency() const { return frequency_hz; }
    double get_angle() const { return angle; }
    double get_angle_increment() const { return angle_increment; }
    double get_phase_offset() const { return phase_offset; }

  private:
    double sample_period;   // seconds per sample
    double frequency_hz;    // Hz
    double angle;           // radians, 0..two_pi
    double angle_increment; // (frequency × two_pi) × sample_period
    double two_pi;          // 2π: increment factor and wrap limit
    double phase_offset;    // two_pi × phase, radians
};

// The value operations are defined here so the per-frame work inlines.
inline double FN_Live_Oscillator::next_value() {
    const double v = pelorin::math::sin(phase_offset + angle);
    angle = angle + angle_increment;
    if (angle > two_pi) {
        angle = angle - two_pi;
    }
    return v;
}

inline double FN_Live_Oscillator::next_unipolar_value() {
    return (next_value() + 1.0) * 0.5;
}

// The angle never becomes −0 (it starts at +0 and only sums are taken), so a
// step with an increment of ±0 leaves it bit for bit as it is.
// A loop holding little besides its sine calls runs fastest, as every
// floating-point register is lost across a call; the block sine is several
// times faster than a sine per step.
template <class Use> inline void FN_Live_Oscillator::take_values(uint32_t count, Use&& use) {
    if (values_constant()) {
        const double v = constant_value();
        for (uint32_t i = 0; i < count; ++i) {
            use(i, v);
        }
        return;
    }
    constexpr uint32_t kStretch = 64;
    double x[kStretch];
    for (uint32_t start = 0; start < count; start += kStretch) {
        const uint32_t n = (count - start < kStretch) ? count - start : kStretch;
        AngleSteps s = steps(x);
        for (uint32_t i = 0; i < n; ++i) {
            s.step(i);
        }
        take_steps(s);
        pelorin::math::sin_block(x, x, n);
        for (uint32_t i = 0; i < n; ++i) {
            use(start + i, x[i]);
        }
    }
}

inline void FN_Live_Oscillator::fill_values(double* out, uint32_t count) {
    take_values(count, [out](uint32_t i, double v) { out[i] = v; });
}

inline void FN_Live_Oscillator::fill_unipolar_values(double* out, uint32_t count) {
    take_values(count, [out](uint32_t i, double v) { out[i] = (v + 1.0) * 0.5; });
}

inline void FN_Live_Oscillator::skip_values(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        angle = angle + angle_increment;
        if (angle > two_pi) {
            angle = angle - two_pi;
        }
    }
}

inline bool FN_Live_Oscillator::next_values_finite(uint32_t count) const {
    // Each angle on the way is at most |angle| + count × |increment| in size;
    // a bound far below the largest double (NaN fails the comparison) keeps
    // every argument of the sine finite, and the sine of a finite angle is.
    return std::fabs(phase_offset) + std::fabs(angle) +
               static_cast<double>(count) * std::fabs(angle_increment) <
           1e300;
}
