#pragma once

#include "dsp/oscillators/FN_Live_Oscillator.h"
#include "dsp/oscillators/FN_Oscillator.h"

#include <memory>

// Unipolar wave with a broad top, two small teeth on it and one notch down to
// 0 per period, shaped from the sine s of an owned live oscillator:
// 0.44486 × ((1 − s) × s + 2). Values lie in 0..1.000935; the first value
// after a restart (phase 0) is 0.88972.
//
// Same units and calling rules as FN_Oscillator. Construction throws
// std::bad_alloc if the live oscillator cannot be created.
class FN_Toothed_LFO final : public FN_Oscillator {
  public:
    FN_Toothed_LFO(double sample_period, double frequency_hz, double phase);
    ~FN_Toothed_LFO() override;

    double next_value() override;
    // Block forms, as FN_Live_Oscillator has them: the values of the next
    // `count` steps handed to `use`, the same steps without evaluating, and
    // whether the next `count` values are certain to be finite.
    template <class Use> void take_values(uint32_t count, Use&& use) {
        oscillator->take_values(count, [&use](uint32_t i, double s) { use(i, shape(s)); });
    }
    void skip_values(uint32_t count) { oscillator->skip_values(count); }
    bool next_values_finite(uint32_t count) const { return oscillator->next_values_finite(count); }
    // take_values in parts, as FN_Live_Oscillator has them: the live
    // oscillator's sines s, each made a value by shape(s).
    bool values_constant() const { return oscillator->values_constant(); }
    double constant_value() const { return oscillator->constant_value(); }
    AngleSteps steps(double* arguments) const { return oscillator->steps(arguments); }
    void take_steps(const AngleSteps& steps) { oscillator->take_steps(steps); }
    static double shape(double s) { return 0.44486 * ((1.0 - s) * s + 2.0); }
    // Passes the frequency, then the phase, to the live oscillator.
    void parameters_changed() override;
    // Resets the live oscillator to the new period, then passes frequency and
    // phase, so its increment follows the new period.
    void sample_period_changed() override;
    // Restarts the live oscillator at angle 0 on the current period.
    void reset() override;

    // The owned live oscillator, for inspection.
    const FN_Live_Oscillator& get_oscillator() const { return *oscillator; }

  private:
    std::unique_ptr<FN_Live_Oscillator> oscillator;
};

// Defined here so a call through the concrete type inlines.
inline double FN_Toothed_LFO::next_value() {
    return shape(oscillator->next_value());
}
