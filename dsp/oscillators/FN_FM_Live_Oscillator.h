#pragma once

#include "dsp/math/Elementary_Functions.h"
#include "dsp/oscillators/AngleSteps.h"

#include <cmath>
#include <cstdint>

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
    FN_FM_Live_Oscillator(double sample_period, double frequency_hz, double phase);
    virtual ~FN_FM_Live_Oscillator();

    // Modulator frequency as a multiple of the carrier's; angles are kept.
    void set_fm_factor(double factor);
    // Modulation index in radians.
    void set_fm_index(double index);
    // Stores the carrier frequency and recomputes both increments; angles kept.
    void set_frequency(double frequency_hz);
    // Takes the new period and restarts both angles at 0. The increments are
    // kept: they follow the new period at the next set_frequency.
    void reset(double sample_period);

    // Next value in −1..1, formed from the angles before this step.
    double next_value();
    // The same step, mapped to 0..1.
    double next_unipolar_value();

    // Block forms, for a caller that takes the values ahead of the frames
    // that use them. Each leaves the oscillator exactly as `count` steps would
    // and writes what they would return. Sines that cannot change a value are
    // not evaluated: with both increments zero (angles within their wrap
    // limit) the value is constant; with an index of ±0 and a finite
    // modulator the modulator's term is a zero that leaves the carrier's
    // argument as it is (that argument is never −0, the carrier angle
    // starting at +0 and only ever summed).
    // take_values calls use(i, value) for the values of the next `count`
    // steps, in order (keep `use` light, as for FN_Live_Oscillator).
    template <class Use> void take_values(uint32_t count, Use&& use);
    void fill_values(double* out, uint32_t count);
    void fill_unipolar_values(double* out, uint32_t count);
    // Advances both angles as `count` steps would, evaluating no sine.
    void skip_values(uint32_t count);
    // True when each of the next `count` values is certain to be finite.
    bool next_values_finite(uint32_t count) const;

    // take_values in parts, for a caller that steps several oscillators in
    // one loop and evaluates their sines together (fn_lfo_values::RunValues):
    // values_constant() says whether take_values would evaluate one pair of
    // sines for the whole run, constant_value() is its value;
    // modulator_needed(count) whether the modulator's sines can change the
    // next `count` carrier arguments. modulator_steps and carrier_steps give
    // the angles by value (step i writes modulator_offset + modulator_angle
    // and carrier_offset + carrier_angle), take_steps puts them back, and
    // modulate(x, m, count) adds fm_index × m[i] to each carrier argument
    // x[i], m[i] being the sine of the modulator's argument. The sines of the
    // carrier arguments so made are the values take_values gives.
    bool values_constant() const {
        return carrier_increment == 0.0 && modulator_increment == 0.0 && carrier_angle <= two_pi &&
               modulator_angle <= two_pi;
    }
    double constant_value() const {
        const double m = pelorin::math::sin(modulator_offset + modulator_angle);
        return pelorin::math::sin((carrier_offset + carrier_angle) + fm_index * m);
    }
    bool modulator_needed(uint32_t count) const {
        return !(fm_index == 0.0 &&
                 finite_run(modulator_offset, modulator_angle, modulator_increment, count));
    }
    AngleSteps modulator_steps(double* arguments) const {
        return {modulator_offset, modulator_angle, modulator_increment, two_pi, arguments};
    }
    AngleSteps carrier_steps(double* arguments) const {
        return {carrier_offset, carrier_angle, carrier_increment, two_pi, arguments};
    }
    void take_steps(const AngleSteps& modulator, const AngleSteps& carrier) {
        modulator_angle = modulator.angle;
        carrier_angle = carrier.angle;
    }
    void modulate(double* carrier_arguments, const double* modulator_sines, uint32_t count) const {
        for (uint32_t i = 0; i < count; ++i) {
            carrier_arguments[i] = carrier_arguments[i] + fm_index * modulator_sines[i];
        }
    }

    double get_sample_period() const { return sample_period; }
    double get_frequency() const { return frequency_hz; }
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
    void advance();
    // Whether an angle, its offset and increment keep every argument on the
    // next `count` steps finite.
    static bool finite_run(double offset, double angle, double increment, uint32_t count);

    double two_pi;              // 2π: increment factor and wrap limit
    double sample_period;       // seconds per sample
    double frequency_hz;        // carrier frequency, Hz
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
inline void FN_FM_Live_Oscillator::advance() {
    carrier_angle = carrier_angle + carrier_increment;
    if (carrier_angle > two_pi) {
        carrier_angle = carrier_angle - two_pi;
    }
    modulator_angle = modulator_angle + modulator_increment;
    if (modulator_angle > two_pi) {
        modulator_angle = modulator_angle - two_pi;
    }
}

inline double FN_FM_Live_Oscillator::step() {
    const double m = pelorin::math::sin(modulator_offset + modulator_angle);
    const double y = pelorin::math::sin((carrier_offset + carrier_angle) + fm_index * m);
    advance();
    return y;
}

inline double FN_FM_Live_Oscillator::next_value() {
    return step();
}

inline double FN_FM_Live_Oscillator::next_unipolar_value() {
    return (step() + 1.0) * 0.5;
}

inline bool FN_FM_Live_Oscillator::finite_run(double offset, double angle, double increment,
                                              uint32_t count) {
    // Each angle on the way is at most |angle| + count × |increment| in size;
    // a bound far below the largest double (NaN fails the comparison) keeps
    // every sum finite.
    return std::fabs(offset) + std::fabs(angle) +
               static_cast<double>(count) * std::fabs(increment) <
           1e300;
}

inline bool FN_FM_Live_Oscillator::next_values_finite(uint32_t count) const {
    return finite_run(modulator_offset, modulator_angle, modulator_increment, count) &&
           finite_run(std::fabs(carrier_offset) + std::fabs(fm_index), carrier_angle,
                      carrier_increment, count);
}

template <class Use> inline void FN_FM_Live_Oscillator::take_values(uint32_t count, Use&& use) {
    if (values_constant()) {
        const double y = constant_value();
        for (uint32_t i = 0; i < count; ++i) {
            use(i, y);
        }
        return;
    }
    // In stretches of up to 64 steps: the modulator's sines as one block
    // (pelorin::math::sin_block), then the carrier's as another, the same
    // correctly rounded values as step's. With an index of ±0 and finite
    // modulator values the modulator cannot change a carrier argument, so
    // its sines are not evaluated.
    const bool modulated = modulator_needed(count);
    constexpr uint32_t kStretch = 64;
    double m[kStretch];
    double x[kStretch];
    for (uint32_t start = 0; start < count; start += kStretch) {
        const uint32_t n = (count - start < kStretch) ? count - start : kStretch;
        AngleSteps modulator = modulator_steps(m);
        AngleSteps carrier = carrier_steps(x);
        for (uint32_t i = 0; i < n; ++i) {
            modulator.step(i);
            carrier.step(i);
        }
        take_steps(modulator, carrier);
        if (modulated) {
            pelorin::math::sin_block(m, m, n);
            modulate(x, m, n);
        }
        pelorin::math::sin_block(x, x, n);
        for (uint32_t i = 0; i < n; ++i) {
            use(start + i, x[i]);
        }
    }
}

inline void FN_FM_Live_Oscillator::fill_values(double* out, uint32_t count) {
    take_values(count, [out](uint32_t i, double y) { out[i] = y; });
}

inline void FN_FM_Live_Oscillator::fill_unipolar_values(double* out, uint32_t count) {
    take_values(count, [out](uint32_t i, double y) { out[i] = (y + 1.0) * 0.5; });
}

inline void FN_FM_Live_Oscillator::skip_values(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        advance();
    }
}
