/*
 * Keeps an effect's sample timing and supplies the default block loop, alike for mono and stereo.
 * A period change stores the derived timing first and then calls the subclass hook, so the hook
 * already reads the new values.
 */
#include "dsp/effects/FN_Effect.h"

// Mono

FN_Effect_Mono::FN_Effect_Mono(double sample_period) : rate_factor(1.0) {
    // Divides by rate_factor, so that must be set first. The hook is pure virtual and can't be
    // called from here; subclasses build their own parts in their constructors.
    fn_effect_detail::derive_timing(sample_period, rate_factor, scaled_rate, scaled_period,
                                    sample_rate, this->sample_period);
}

FN_Effect_Mono::~FN_Effect_Mono() = default;

void FN_Effect_Mono::set_sample_period(double sample_period) {
    if (sample_period != this->sample_period)
        fn_effect_detail::derive_timing(sample_period, rate_factor, scaled_rate, scaled_period,
                                        sample_rate, this->sample_period);
    // Runs for an unchanged period too, so a subclass that restarts its oscillator here does so on
    // every call.
    sample_period_changed();
}

void FN_Effect_Mono::process_block(double* samples, uint32_t count) {
    fn_effect_detail::each_frame(*this, samples, count);
}

// Stereo

FN_Effect_Stereo::FN_Effect_Stereo(double sample_period) : rate_factor(1.0) {
    fn_effect_detail::derive_timing(sample_period, rate_factor, scaled_rate, scaled_period,
                                    sample_rate, this->sample_period);
}

FN_Effect_Stereo::~FN_Effect_Stereo() = default;

void FN_Effect_Stereo::set_sample_period(double sample_period) {
    if (sample_period != this->sample_period)
        fn_effect_detail::derive_timing(sample_period, rate_factor, scaled_rate, scaled_period,
                                        sample_rate, this->sample_period);
    sample_period_changed();
}

void FN_Effect_Stereo::process_block(double* left, double* right, uint32_t count) {
    fn_effect_detail::each_frame(*this, left, right, count);
}
