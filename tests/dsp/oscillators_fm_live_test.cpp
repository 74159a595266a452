// FM live oscillator.

#include "dsp/oscillators/FN_FM_Live_Oscillator.h"
#include "dsp/oscillators/FN_Live_Oscillator.h"

#include "tests/dsp/lfo_reference.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <cmath>

using lfo_reference::two_pi;

TEST(FMLiveOscillator, ConstructionState) {
    const double T = 1.0 / 44100.0;
    FN_FM_Live_Oscillator osc(T, 2.0, 0.25);
    EXPECT_EQ(osc.get_sample_period(), T);
    EXPECT_EQ(osc.get_frequency(), 2.0);
    EXPECT_EQ(osc.get_fm_factor(), 0.0);
    EXPECT_EQ(osc.get_fm_index(), 0.0);
    // The comparisons are exact, so the order of multiplication is part of the check: (2.0 *
    // two_pi) * T can round differently from 2.0 * (two_pi * T).
    EXPECT_EQ(osc.get_carrier_increment(), (2.0 * two_pi) * T);
    // Modulator increment and offset are the carrier's times the factor, which starts at 0.
    EXPECT_EQ(osc.get_modulator_increment(), 0.0);
    EXPECT_EQ(osc.get_carrier_offset(), two_pi * 0.25);
    EXPECT_EQ(osc.get_modulator_offset(), 0.0);
    EXPECT_EQ(osc.get_carrier_angle(), 0.0);
    EXPECT_EQ(osc.get_modulator_angle(), 0.0);
}

TEST(FMLiveOscillator, WithoutModulationEqualsLiveOscillatorBitForBit) {
    struct Case {
        double factor, index, phase;
    };
    // Either zero is enough to switch modulation off: index 0 multiplies the modulator's sine
    // away, and factor 0 holds the modulator at angle 0, where its sine is 0.
    const Case cases[] = {
        {0.0, 0.0, 0.0}, {0.0, 7.0, 0.0}, {3.0, 0.0, 0.0}, {0.0, 0.0, 0.3}, {5.0, 0.0, 0.6}};
    const double T = 1.0 / 48000.0;
    for (const Case& c : cases) {
        FN_FM_Live_Oscillator fm(T, 3.0, c.phase);
        FN_Live_Oscillator live(T, 3.0, c.phase);
        fm.set_fm_factor(c.factor);
        fm.set_fm_index(c.index);
        for (int i = 0; i < 30000; ++i) {
            if (i == 10000) {
                fm.set_frequency(8.5);
                live.set_frequency(8.5);
            }
            // The two calls share one set of angles and each moves it by one step, so mixing them
            // must not upset the match.
            if (i % 2) {
                ASSERT_EQ(fm.next_value(), live.next_value()) << "step " << i;
            } else {
                ASSERT_EQ(fm.next_unipolar_value(), live.next_unipolar_value()) << "step " << i;
            }
        }
    }
}

TEST(FMLiveOscillator, FirstUnipolarValueIsHalfWhateverTheModulation) {
    for (double factor : {0.0, 1.0, 2.5, 20.0}) {
        for (double index : {0.0, 1.0, 20.0}) {
            FN_FM_Live_Oscillator osc(1.0 / 44100.0, 1.0, 0.0);
            osc.set_fm_factor(factor);
            osc.set_fm_index(index);
            osc.set_frequency(6.0);
            // Both angles and offsets are 0, so the value is sin(0 + index * sin 0) = 0, which the
            // unipolar form maps to (0 + 1) * 0.5.
            EXPECT_EQ(osc.next_unipolar_value(), 0.5) << factor << " " << index;
        }
    }
}

TEST(FMLiveOscillator, FactorBeforeOrAfterFrequencyGivesSameIncrements) {
    const double T = 1.0 / 96000.0;
    FN_FM_Live_Oscillator before(T, 1.0, 0.0);
    FN_FM_Live_Oscillator after(T, 1.0, 0.0);
    before.set_fm_factor(3.7);
    before.set_frequency(4.3);
    after.set_frequency(4.3);
    after.set_fm_factor(3.7);
    // Both setters bring the modulator increment in line with the current carrier increment, so
    // the order of the calls leaves no trace.
    EXPECT_EQ(before.get_carrier_increment(), after.get_carrier_increment());
    EXPECT_EQ(before.get_modulator_increment(), after.get_modulator_increment());
    EXPECT_EQ(before.get_modulator_increment(), ((4.3 * two_pi) * T) * 3.7);
}

TEST(FMLiveOscillator, PhaseModulationCurve) {
    const double T = 1.0 / 1000.0;
    FN_FM_Live_Oscillator osc(T, 1.0, 0.0);
    osc.set_fm_factor(2.0);
    osc.set_fm_index(1.0);
    int carrier_wraps = 0;
    int modulator_wraps = 0;
    int first_carrier_wrap = -1;
    int first_modulator_wrap = -1;
    // One carrier period is 1000 steps, and an angle of 2π itself does not wrap, so rounding
    // decides whether the wrap comes with the 1000th addition or the next. Step 1001 makes sure it
    // lies inside the loop.
    for (int n = 0; n < 1001; ++n) {
        const double theta = n * two_pi / 1000.0;
        // Read before the call, because an angle that is smaller afterwards shows a wrap.
        const double carrier = osc.get_carrier_angle();
        const double modulator = osc.get_modulator_angle();
        const double y = osc.next_value();
        ASSERT_NEAR(y, mpfr_reference::sin(theta + mpfr_reference::sin(2.0 * theta)), 1e-9)
            << "step " << n;
        if (osc.get_carrier_angle() < carrier) {
            if (carrier_wraps++ == 0) {
                first_carrier_wrap = n;
            }
        }
        if (osc.get_modulator_angle() < modulator) {
            if (modulator_wraps++ == 0) {
                first_modulator_wrap = n;
            }
        }
    }
    EXPECT_EQ(carrier_wraps, 1);
    EXPECT_EQ(modulator_wraps, 2);
    EXPECT_NEAR(first_carrier_wrap, 1000, 1);
    EXPECT_NEAR(first_modulator_wrap, 500, 1);
}

TEST(FMLiveOscillator, StepsMatchTheRecursionExactly) {
    const double T = 1.0 / 44100.0;
    FN_FM_Live_Oscillator osc(T, 0.7, 0.2);
    osc.set_fm_factor(13.0);
    osc.set_fm_index(4.5);
    lfo_reference::FM_Sine ref(T, 0.7, 0.2, 13.0, 4.5);
    for (int i = 0; i < 100000; ++i) {
        ASSERT_EQ(osc.next_unipolar_value(), ref.next_unipolar()) << "step " << i;
        ASSERT_LE(osc.get_carrier_angle(), two_pi);
        ASSERT_LE(osc.get_modulator_angle(), two_pi);
    }
    // The offset is not reduced to one turn: 13 * 0.2 gives 2.6 turns and is stored as such.
    EXPECT_EQ(osc.get_modulator_offset(), 13.0 * (two_pi * 0.2));
}

TEST(FMLiveOscillator, LiveChangesKeepBothAngles) {
    const double T = 1.0 / 44100.0;
    FN_FM_Live_Oscillator osc(T, 2.0, 0.0);
    osc.set_fm_factor(3.0);
    for (int i = 0; i < 4000; ++i) {
        osc.next_value();
    }
    const double carrier = osc.get_carrier_angle();
    const double modulator = osc.get_modulator_angle();
    osc.set_frequency(9.0);
    osc.set_fm_factor(0.5);
    osc.set_fm_index(2.0);
    EXPECT_EQ(osc.get_carrier_angle(), carrier);
    EXPECT_EQ(osc.get_modulator_angle(), modulator);
    EXPECT_EQ(osc.get_carrier_increment(), (9.0 * two_pi) * T);
    EXPECT_EQ(osc.get_modulator_increment(), osc.get_carrier_increment() * 0.5);
    // The angles are the old ones, while the index of 2.0 is already the new one. The new
    // increments count only from the following sample.
    const double m = mpfr_reference::sin(0.0 + modulator);
    EXPECT_EQ(osc.next_value(), mpfr_reference::sin((0.0 + carrier) + 2.0 * m));
}

TEST(FMLiveOscillator, ResetRestartsAnglesButKeepsIncrements) {
    FN_FM_Live_Oscillator osc(1.0 / 44100.0, 2.0, 0.0);
    osc.set_fm_factor(4.0);
    osc.set_fm_index(1.5);
    for (int i = 0; i < 999; ++i) {
        osc.next_value();
    }
    const double carrier_increment = osc.get_carrier_increment();
    const double modulator_increment = osc.get_modulator_increment();
    const double T = 1.0 / 22050.0;
    // reset stores the new period and zeroes the angles but leaves the increments. Halving the
    // sample rate would double them, yet they keep the old size until set_frequency runs.
    osc.reset(T);
    EXPECT_EQ(osc.get_sample_period(), T);
    EXPECT_EQ(osc.get_carrier_angle(), 0.0);
    EXPECT_EQ(osc.get_modulator_angle(), 0.0);
    EXPECT_EQ(osc.get_carrier_increment(), carrier_increment);
    EXPECT_EQ(osc.get_modulator_increment(), modulator_increment);
    EXPECT_EQ(osc.next_unipolar_value(), 0.5);
    // The frequency is unchanged, yet this setter recomputes; it does not skip equal values as the
    // FN_Oscillator base setters do.
    osc.set_frequency(2.0);
    EXPECT_EQ(osc.get_carrier_increment(), (2.0 * two_pi) * T);
    EXPECT_EQ(osc.get_modulator_increment(), ((2.0 * two_pi) * T) * 4.0);
}
