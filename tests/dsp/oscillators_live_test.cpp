// Live oscillator, oscillator base and toothed LFO.

#include "dsp/oscillators/FN_Live_Oscillator.h"
#include "dsp/oscillators/FN_Oscillator.h"
#include "dsp/oscillators/FN_Toothed_LFO.h"

#include "tests/dsp/lfo_reference.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using lfo_reference::two_pi;

TEST(LiveOscillator, ConstructionStoresDerivedValues) {
    FN_Live_Oscillator osc(1.0 / 48000.0, 3.0, 0.25);
    EXPECT_EQ(osc.get_sample_period(), 1.0 / 48000.0);
    EXPECT_EQ(osc.get_frequency(), 3.0);
    // The phase is kept apart from the running angle, which starts at 0 whatever the phase; the
    // two are added when the sine is taken.
    EXPECT_EQ(osc.get_angle(), 0.0);
    EXPECT_EQ(osc.get_angle_increment(), (3.0 * two_pi) * (1.0 / 48000.0));
    EXPECT_EQ(osc.get_phase_offset(), two_pi * 0.25);
}

TEST(LiveOscillator, SineSequenceFromZeroPhase) {
    const double T = 1.0 / 48000.0;
    FN_Live_Oscillator osc(T, 1.0, 0.0);
    lfo_reference::Live_Sine ref(T, 1.0, 0.0);
    const double increment = (1.0 * two_pi) * T;
    EXPECT_EQ(osc.next_value(), 0.0);
    // The reference must also draw the sample that was just checked, or it would lag one step
    // behind in the loop.
    ref.next();
    for (int k = 1; k < 100000; ++k) {
        const double v = osc.next_value();
        ASSERT_EQ(v, ref.next()) << "step " << k;
        // Closed form: the sum of increments drifts only by rounding.
        ASSERT_NEAR(v, mpfr_reference::sin(std::fmod(k * increment, two_pi)), 1e-9) << "step " << k;
        ASSERT_LE(osc.get_angle(), two_pi);
        ASSERT_GE(osc.get_angle(), 0.0);
    }
}

TEST(LiveOscillator, UnipolarStartsAtHalfAndRisesFirst) {
    FN_Live_Oscillator osc(1.0 / 44100.0, 5.0, 0.0);
    lfo_reference::Live_Sine ref(1.0 / 44100.0, 5.0, 0.0);
    EXPECT_EQ(osc.next_unipolar_value(), 0.5);
    ref.next();
    double previous = 0.5;
    for (int k = 1; k < 200; ++k) {
        const double v = osc.next_unipolar_value();
        EXPECT_EQ(v, (ref.next() + 1.0) * 0.5);
        // A quarter period is 44100 / 5 / 4 = 2205 samples, so 200 steps stay on the rising part.
        EXPECT_GT(v, previous) << "rises during the first quarter period";
        previous = v;
    }
}

TEST(LiveOscillator, PhaseOffsetsTheValues) {
    // Phase 0.25 cycles starts at the top of the sine.
    FN_Live_Oscillator osc(1.0 / 1000.0, 2.0, 0.25);
    EXPECT_EQ(osc.next_value(), mpfr_reference::sin(two_pi * 0.25));
    osc.set_phase(0.5);
    EXPECT_EQ(osc.get_phase_offset(), 0.5 * two_pi);
    // The angle already holds the one step added by the first call, and set_phase swaps the offset
    // without touching it. So the value lies at half a turn plus one increment.
    EXPECT_EQ(osc.next_value(),
              mpfr_reference::sin(0.5 * two_pi + (2.0 * two_pi) * (1.0 / 1000.0)));
}

TEST(LiveOscillator, SetFrequencyKeepsTheAngle) {
    const double T = 1.0 / 1000.0;
    FN_Live_Oscillator osc(T, 1.0, 0.0);
    for (int i = 0; i < 10; ++i) {
        osc.next_value();
    }
    const double angle = osc.get_angle();
    osc.set_frequency(4.0);
    EXPECT_EQ(osc.get_angle(), angle);
    EXPECT_EQ(osc.get_frequency(), 4.0);
    EXPECT_EQ(osc.get_angle_increment(), (4.0 * two_pi) * T);
    // next_value takes the sine first and adds the increment afterwards, so the first value after
    // the change still belongs to the old motion and the new increment shows only in the angle
    // below.
    EXPECT_EQ(osc.next_value(), mpfr_reference::sin(0.0 + angle));
    EXPECT_EQ(osc.get_angle(), angle + (4.0 * two_pi) * T);
}

TEST(LiveOscillator, ResetRestartsButKeepsIncrement) {
    const double T = 1.0 / 44100.0;
    FN_Live_Oscillator osc(T, 2.0, 0.125);
    for (int i = 0; i < 500; ++i) {
        osc.next_value();
    }
    const double old_increment = osc.get_angle_increment();
    osc.reset(1.0 / 96000.0);
    EXPECT_EQ(osc.get_angle(), 0.0);
    EXPECT_EQ(osc.get_sample_period(), 1.0 / 96000.0);
    // The increment still fits the old period, 2 Hz at 44.1 kHz. A caller who resets to another
    // period must set the frequency again to get the same pitch, as the end of this test does.
    EXPECT_EQ(osc.get_angle_increment(), old_increment);
    EXPECT_EQ(osc.next_value(), mpfr_reference::sin(two_pi * 0.125));
    EXPECT_EQ(osc.get_angle(), old_increment);
    osc.set_frequency(2.0);
    EXPECT_EQ(osc.get_angle_increment(), (2.0 * two_pi) * (1.0 / 96000.0));
}

TEST(LiveOscillator, ZeroFrequencyHoldsTheValue) {
    FN_Live_Oscillator osc(1.0 / 1000.0, 3.0, 0.0);
    for (int i = 0; i < 37; ++i) {
        osc.next_value();
    }
    osc.set_frequency(0.0);
    // Taken after the change, because this value still includes the last step at 3 Hz; from here
    // on the angle stands still.
    const double held = osc.next_value();
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(osc.next_value(), held);
    }
}

TEST(LiveOscillator, WrapsOnlyAboveTwoPi) {
    // Increment π/2: the angle reaches 2π exactly after four steps (2π is not
    // above 2π), then wraps on the fifth.
    FN_Live_Oscillator osc(1.0 / 4.0, 1.0, 0.0);
    const double quarter = (1.0 * two_pi) * 0.25;
    // Mirrors the wrap rule with > and one subtraction. After k = 3 the angle is 2π and stays; k =
    // 4 makes it 2.5π, which becomes π/2. A comparison with >= would give 0 at k = 3.
    double angle = 0.0;
    for (int k = 0; k < 12; ++k) {
        osc.next_value();
        angle += quarter;
        if (angle > two_pi) {
            angle -= two_pi;
        }
        ASSERT_EQ(osc.get_angle(), angle) << "step " << k;
        if (k == 3) {
            EXPECT_EQ(osc.get_angle(), two_pi) << "2π itself is kept";
        }
        if (k == 4) {
            EXPECT_EQ(osc.get_angle(), quarter) << "wrapped once";
        }
    }
}

namespace {

// Records which hooks the base setters call and what is stored meanwhile.
class Hook_Probe : public FN_Oscillator {
  public:
    using FN_Oscillator::FN_Oscillator;
    double next_value() override { return 0.0; }
    void parameters_changed() override {
        // Reading the members shows that the setter had stored the new values before it called the
        // hook. std::to_string prints six decimals, so 3.0 is logged as 3.000000.
        log += "P(" + std::to_string(frequency_hz) + "," + std::to_string(phase) + ")";
    }
    void sample_period_changed() override { log += "S(" + std::to_string(sample_period) + ")"; }
    void reset() override { log += "R"; }
    std::string log;
};

} // namespace

TEST(OscillatorBase, ConstructorCallsNoHook) {
    Hook_Probe probe(0.5, 2.0, 0.25);
    EXPECT_EQ(probe.get_sample_period(), 0.5);
    EXPECT_EQ(probe.get_frequency(), 2.0);
    EXPECT_EQ(probe.get_phase(), 0.25);
    EXPECT_EQ(probe.log, "");
}

TEST(OscillatorBase, SettersCallHooksOnlyOnChange) {
    struct Case {
        const char* name;
        void (*call)(FN_Oscillator&);
        const char* log;
    };
    // Frequency and phase setters call a hook only when a value differs, and the combined one
    // calls it once, with both values stored. The period setter ends in a reset either way and
    // puts sample_period_changed before it when the period is new, so derived values can be ready
    // when the wave restarts.
    const Case cases[] = {
        {"same frequency", [](FN_Oscillator& o) { o.set_frequency(2.0); }, ""},
        {"new frequency", [](FN_Oscillator& o) { o.set_frequency(3.0); }, "P(3.000000,0.250000)"},
        {"same phase", [](FN_Oscillator& o) { o.set_phase(0.25); }, ""},
        {"new phase", [](FN_Oscillator& o) { o.set_phase(0.5); }, "P(2.000000,0.500000)"},
        {"both same", [](FN_Oscillator& o) { o.set_frequency_and_phase(2.0, 0.25); }, ""},
        {"phase differs", [](FN_Oscillator& o) { o.set_frequency_and_phase(2.0, 0.75); },
         "P(2.000000,0.750000)"},
        {"frequency differs", [](FN_Oscillator& o) { o.set_frequency_and_phase(6.0, 0.25); },
         "P(6.000000,0.250000)"},
        {"same period resets", [](FN_Oscillator& o) { o.set_sample_period(0.5); }, "R"},
        {"new period", [](FN_Oscillator& o) { o.set_sample_period(0.125); }, "S(0.125000)R"},
    };
    for (const Case& c : cases) {
        // A new probe for each case, because the calls change the stored values that the next case
        // would be compared with.
        Hook_Probe probe(0.5, 2.0, 0.25);
        c.call(probe);
        EXPECT_EQ(probe.log, c.log) << c.name;
    }
}

TEST(ToothedLFO, FirstValueAndShapeOverOnePeriod) {
    const double T = 1.0 / 1000.0;
    FN_Toothed_LFO lfo(T, 1.0, 0.0);
    lfo_reference::Live_Sine sine(T, 1.0, 0.0);
    // The shape depends on the sine alone. The tests here pin it at four points: sine 0 gives 2,
    // 0.5 gives 2.25, 1 gives 2 and -1 gives 0, each times 0.44486.
    EXPECT_EQ(lfo.next_value(), 2.0 * 0.44486);
    sine.next();
    double lowest = 1.0;
    int lowest_at = -1;
    for (int k = 1; k < 1000; ++k) {
        const double v = lfo.next_value();
        ASSERT_EQ(v, lfo_reference::toothed(sine.next())) << "step " << k;
        ASSERT_GE(v, 0.0);
        ASSERT_LE(v, 0.44486 * 2.25);
        if (v < lowest) {
            lowest = v;
            lowest_at = k;
        }
    }
    // Step 750 of 1000 is 270 degrees, where the sine reaches -1.
    EXPECT_EQ(lowest_at, 750) << "the notch sits at three quarters of the period";
    EXPECT_LT(lowest, 1e-9);
}

TEST(ToothedLFO, TeethPeakAtOneTwelfthAndFiveTwelfths) {
    // 1.2 Hz at 1/1440 s: one period is 1200 steps, the teeth at 100 and 500.
    const double T = 1.0 / 1440.0;
    FN_Toothed_LFO lfo(T, 1.2, 0.0);
    std::vector<double> v(1200);
    for (double& x : v) {
        x = lfo.next_value();
    }
    for (int peak : {100, 500}) {
        // Steps 100 and 500 of 1200 are 30 and 150 degrees, where the sine passes 0.5, once rising
        // and once falling.
        EXPECT_NEAR(v[peak], 2.25 * 0.44486, 1e-9);
        EXPECT_GE(v[peak], v[peak - 1]);
        EXPECT_GE(v[peak], v[peak + 1]);
    }
    // At 90 degrees the sine is 1, at 180 it is 0; both give the factor 2.
    EXPECT_NEAR(v[300], 2.0 * 0.44486, 1e-9) << "back down between the teeth";
    EXPECT_NEAR(v[600], 2.0 * 0.44486, 1e-9) << "half a period";
}

TEST(ToothedLFO, UnchangedFrequencyChangesNothing) {
    const double T = 1.0 / 44100.0;
    FN_Toothed_LFO lfo(T, 3.0, 0.0);
    FN_Toothed_LFO twin(T, 3.0, 0.0);
    for (int i = 0; i < 321; ++i) {
        lfo.next_value();
        twin.next_value();
    }
    lfo.set_frequency(3.0);
    // The angle shows a restart at once; the samples after it would also show a changed increment.
    EXPECT_EQ(lfo.get_oscillator().get_angle(), twin.get_oscillator().get_angle());
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(lfo.next_value(), twin.next_value());
    }
}

TEST(ToothedLFO, SetFrequencyReachesTheLiveOscillator) {
    const double T = 1.0 / 44100.0;
    FN_Toothed_LFO lfo(T, 1.0, 0.0);
    for (int i = 0; i < 100; ++i) {
        lfo.next_value();
    }
    const double angle = lfo.get_oscillator().get_angle();
    lfo.set_frequency(7.5);
    EXPECT_EQ(lfo.get_oscillator().get_angle(), angle) << "a live change keeps the angle";
    EXPECT_EQ(lfo.get_oscillator().get_angle_increment(), (7.5 * two_pi) * T);
    // The phase is given in cycles and the inner oscillator holds its offset in radians, so 0.5
    // becomes π.
    lfo.set_phase(0.5);
    EXPECT_EQ(lfo.get_oscillator().get_phase_offset(), 0.5 * two_pi);
}

TEST(ToothedLFO, SamePeriodRestartsAndKeepsIncrement) {
    const double T = 1.0 / 48000.0;
    FN_Toothed_LFO lfo(T, 2.0, 0.0);
    for (int i = 0; i < 777; ++i) {
        lfo.next_value();
    }
    const double increment = lfo.get_oscillator().get_angle_increment();
    lfo.set_sample_period(T);
    EXPECT_EQ(lfo.get_oscillator().get_angle(), 0.0);
    EXPECT_EQ(lfo.get_oscillator().get_angle_increment(), increment);
    EXPECT_EQ(lfo.next_value(), 2.0 * 0.44486);
}

TEST(ToothedLFO, NewPeriodRestartsWithNewIncrement) {
    FN_Toothed_LFO lfo(1.0 / 44100.0, 2.0, 0.0);
    for (int i = 0; i < 1234; ++i) {
        lfo.next_value();
    }
    const double T = 1.0 / 96000.0;
    lfo.set_sample_period(T);
    EXPECT_EQ(lfo.get_sample_period(), T);
    EXPECT_EQ(lfo.get_oscillator().get_sample_period(), T);
    EXPECT_EQ(lfo.get_oscillator().get_angle(), 0.0);
    // FN_Live_Oscillator's own reset keeps the old increment, so the frequency has to be applied
    // again once the new period is stored. Left out, the wave would run 96000 / 44100, about 2.2
    // times, too fast.
    EXPECT_EQ(lfo.get_oscillator().get_angle_increment(), (2.0 * two_pi) * T);
    lfo_reference::Live_Sine sine(T, 2.0, 0.0);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(lfo.next_value(), lfo_reference::toothed(sine.next())) << "step " << i;
    }
}

TEST(ToothedLFO, WorksThroughTheBaseInterface) {
    const double T = 1.0 / 1000.0;
    std::unique_ptr<FN_Oscillator> lfo = std::make_unique<FN_Toothed_LFO>(T, 1.0, 0.0);
    lfo->set_frequency(4.0);
    lfo_reference::Live_Sine sine(T, 1.0, 0.0);
    // The reference is built at 1 Hz and takes the new increment directly; no sample has been
    // drawn, so both waves still start at angle 0.
    sine.increment = (4.0 * two_pi) * T;
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(lfo->next_value(), lfo_reference::toothed(sine.next()));
    }
}
