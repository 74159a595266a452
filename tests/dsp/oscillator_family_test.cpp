// Oscillator family shapes: their sequences worked out from the shape rules,
// the restart rules of the change-detecting setters, and the composite shapes
// against the formulas of their members.

#include "dsp/oscillators/FN_BLIT_Oscillator.h"
#include "dsp/oscillators/FN_BLIT_Sawtooth_Oscillator.h"
#include "dsp/oscillators/FN_BLIT_Square_Oscillator.h"
#include "dsp/oscillators/FN_FM_Oscillator.h"
#include "dsp/oscillators/FN_Fast_BLIT_Oscillator.h"
#include "dsp/oscillators/FN_Funky_Oscillator.h"
#include "dsp/oscillators/FN_NO_LFO.h"
#include "dsp/oscillators/FN_Ramp_LFO.h"
#include "dsp/oscillators/FN_Saw_LFO.h"
#include "dsp/oscillators/FN_Sin_Ramp_LFO.h"
#include "dsp/oscillators/FN_Sinusoidal_Oscillator.h"
#include "dsp/oscillators/FN_Sinusoidal_Zero_One_Oscillator.h"
#include "dsp/oscillators/FN_Square_Zero_One_LFO.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kPeriod = 1.0 / 48000.0;

// Draws the next n samples. The oscillator keeps its state, so a second call carries on where the
// first stopped; the tests use this to move a wave off its start before calling a setter.
std::vector<double> run(FN_Oscillator& osc, int n) {
    std::vector<double> out(n);
    for (double& v : out)
        v = osc.next_value();
    return out;
}

// Compares with ==, so any rounding difference fails, while 0.0 and -0.0 count as equal. The size
// check comes first because it keeps the index inside want. A failed ASSERT leaves only this
// helper, not the calling test.
void expect_bits_equal(const std::vector<double>& got, const std::vector<double>& want,
                       const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << what << ", sample " << i;
}

} // namespace

// ---- accumulator shapes: exact sequences ----

// A sample period of 1/4 s and 1 Hz make fT = 0.25 exactly.
struct SequenceCase {
    std::string name;
    // A factory rather than an object, so the oscillator is built when its case runs and starts
    // from its constructor's state.
    std::function<std::unique_ptr<FN_Oscillator>()> make;
    std::vector<double> expected;
};

TEST(AccumulatorShapes, ProduceTheirSequences) {
    // The values are short binary fractions, so the sums are exact. The saw gains 0.5 per sample,
    // twice fT, and wraps only above the top: 1.0 is put out, then 1.5 - 2 = -0.5. So -1.0 appears
    // only as a start value. The ramp does the same over one unit, 1.25 - 1 = 0.25. The square is
    // 1 wherever its internal ramp is at least 0.
    const std::vector<SequenceCase> cases = {
        {"saw, phase 0",
         [] { return std::make_unique<FN_Saw_LFO>(0.25, 1.0, 0.0); },
         {-1.0, -0.5, 0.0, 0.5, 1.0, -0.5, 0.0, 0.5, 1.0, -0.5}},
        {"saw, phase 0.75",
         [] { return std::make_unique<FN_Saw_LFO>(0.25, 1.0, 0.75); },
         {0.5, 1.0, -0.5, 0.0, 0.5, 1.0, -0.5}},
        {"ramp, phase 0",
         [] { return std::make_unique<FN_Ramp_LFO>(0.25, 1.0, 0.0); },
         {0.0, 0.25, 0.5, 0.75, 1.0, 0.25, 0.5, 0.75, 1.0, 0.25}},
        {"ramp, phase 0.25",
         [] { return std::make_unique<FN_Ramp_LFO>(0.25, 1.0, 0.25); },
         {0.25, 0.5, 0.75, 1.0, 0.25, 0.5}},
        // Internal ramp −1, −0.5, 0, 0.5, 1, −0.5, 0, 0.5, 1, −0.5.
        {"square, phase 0",
         [] { return std::make_unique<FN_Square_Zero_One_LFO>(0.25, 1.0, 0.0); },
         {0.0, 0.0, 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 0.0}},
        {"square, phase 0.5",
         [] { return std::make_unique<FN_Square_Zero_One_LFO>(0.25, 1.0, 0.5); },
         {1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.0, 0.0}},
        {"silence",
         [] { return std::make_unique<FN_NO_LFO>(0.25, 1.0, 0.5); },
         {0.0, 0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        auto osc = c.make();
        expect_bits_equal(run(*osc, int(c.expected.size())), c.expected, c.name);
    }
}

TEST(AccumulatorShapes, SquareIsHalfLowHalfHighOverLongRuns) {
    // 1 Hz at 1/48000: each half period is 24000 samples, up to one sample of
    // rounding in the accumulator.
    FN_Square_Zero_One_LFO square(kPeriod, 1.0, 0.0);
    int high = 0;
    for (int i = 0; i < 48000; ++i)
        high += square.next_value() == 1.0 ? 1 : 0;
    EXPECT_NEAR(high, 24000, 1);
}

TEST(SilenceShape, StaysSilentWhateverIsSet) {
    FN_NO_LFO silence(kPeriod, 3.0, 0.25);
    // Each setter gets a new value, so none of the calls can be skipped as unchanged.
    silence.set_frequency(100.0);
    silence.set_phase(0.7);
    silence.set_sample_period(1.0 / 44100.0);
    for (double v : run(silence, 100))
        EXPECT_EQ(v, 0.0);
}

// ---- recursive sines ----

TEST(RecursiveSine, FollowsTheSineFromItsStartAngle) {
    struct Case {
        double frequency, phase;
    };
    for (const Case c : {Case{1.0, 0.0}, Case{440.0, 0.25}, Case{3.5, 0.6}, Case{12000.0, 0.1}}) {
        FN_Sinusoidal_Oscillator sine(kPeriod, c.frequency, c.phase);
        const double omega = (c.frequency * kPeriod) * kTwoPi;
        const double start = kTwoPi * c.phase;
        const auto values = run(sine, 2000);
        // The first call returns the start angle itself; stepping begins with the second, so
        // sample k lies at start + k * omega.
        EXPECT_NEAR(values[0], mpfr_reference::sin(start), 1e-15);
        // The recursion drifts by rounding, more so at low frequencies.
        for (int k = 0; k < 2000; ++k)
            ASSERT_NEAR(values[k], mpfr_reference::sin(start + k * omega), 1e-8)
                << c.frequency << " Hz, step " << k;
    }
}

TEST(RecursiveSine, NewFrequencyRestartsAtTheStartAngle) {
    FN_Sinusoidal_Oscillator sine(kPeriod, 5.0, 0.2);
    // These samples move the wave away from its start, so a frequency change that kept the angle
    // would miss the expected values.
    run(sine, 777);
    sine.set_frequency(9.0);
    const double omega = (9.0 * kPeriod) * kTwoPi;
    const auto values = run(sine, 50);
    for (int k = 0; k < 50; ++k)
        EXPECT_NEAR(values[k], mpfr_reference::sin(kTwoPi * 0.2 + k * omega), 1e-12);
}

TEST(SquaredSine, StartsAtZeroAndPeaksHalfAPeriodLater) {
    // 100 Hz at 48 kHz: 480 samples per period of the squared wave.
    FN_Sinusoidal_Zero_One_Oscillator osc(kPeriod, 100.0, 0.0);
    const auto values = run(osc, 480);
    // Squaring also squares the error: 1e-24 allows the sine underneath to be off by 1e-12.
    EXPECT_NEAR(values[0], 0.0, 1e-24);
    EXPECT_NEAR(values[240], 1.0, 1e-11);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A square cannot be negative, so the lower limit is exact; the upper one leaves room for
        // drift.
        ASSERT_GE(values[i], 0.0);
        ASSERT_LE(values[i], 1.0 + 1e-11);
        if (values[i] > values[peak])
            peak = i;
        // sin² at half the frequency.
        ASSERT_NEAR(values[i], std::pow(mpfr_reference::sin(kPi * 100.0 * kPeriod * double(i)), 2),
                    1e-11);
    }
    EXPECT_EQ(peak, 240u);
}

// One stored phase can mean two start angles, depending on which path starts the wave. The
// setter's 0.25 becomes angle π/4 and gives 0.5, the same value that the constructor gives for
// 0.125. Setting the unchanged sample period still restarts, so the stored 0.25 is then taken
// whole, as angle π/2.
TEST(SquaredSine, PhaseThroughSettersCountsInPeriodsOfTheSquare) {
    FN_Sinusoidal_Zero_One_Oscillator osc(kPeriod, 100.0, 0.0);
    // parameters_changed() starts at half the phase: sin²(2π · 0.125) = 0.5.
    osc.set_phase(0.25);
    EXPECT_NEAR(osc.next_value(), 0.5, 1e-15);
    // A restart takes the full phase: sin²(2π · 0.25) = 1.
    osc.set_sample_period(kPeriod);
    EXPECT_NEAR(osc.next_value(), 1.0, 1e-15);
    // So does construction.
    FN_Sinusoidal_Zero_One_Oscillator built(kPeriod, 100.0, 0.125);
    EXPECT_NEAR(built.next_value(), 0.5, 1e-15);
}

// ---- composite shapes ----

TEST(SinRampShape, IsRampPlusHalfSine) {
    // fT = 1/128 exactly: the ramp values are k/128 wrapped.
    const double period = 1.0 / 1024.0;
    const double frequency = 8.0;
    for (const double phase : {0.0, 0.3}) {
        FN_Sin_Ramp_LFO osc(period, frequency, phase);
        const auto values = run(osc, 400);
        for (int k = 0; k < 400; ++k) {
            // The reference ramp wraps above 1, not at 1: with phase 0, step 128 stays 1.0 and
            // step 129 becomes 1/128. The slack of 1e-12 keeps rounding from wrapping a value
            // meant to be 1.
            double r = phase + k / 128.0;
            while (r > 1.0 + 1e-12)
                r -= 1.0;
            const double s = mpfr_reference::sin(kTwoPi * phase + k * (kTwoPi / 128.0));
            ASSERT_NEAR(values[k], r + 0.5 * s, 1e-9) << "phase " << phase << ", step " << k;
            // The ramp's 0 to 1 plus half a sine's ±0.5 gives the range -0.5 to 1.5.
            ASSERT_GE(values[k], -0.5 - 1e-12);
            ASSERT_LE(values[k], 1.5 + 1e-12);
        }
    }
}

TEST(FunkyShape, MixesHalfAndDoubleFrequencySines) {
    struct Case {
        double frequency, phase;
    };
    for (const Case c : {Case{2.0, 0.0}, Case{13.0, 0.4}, Case{250.0, 0.9}}) {
        FN_Funky_Oscillator osc(kPeriod, c.frequency, c.phase);
        // One full period of the slow sine, 2 / f seconds; the recursions
        // drift by rounding over so long a run.
        const int n = int(2.0 / (c.frequency * kPeriod)) + 1;
        const auto values = run(osc, n);
        double highest = 0.0;
        for (int k = 0; k < n; ++k) {
            const double t = k * kPeriod;
            // Both sines start at π * phase, half the angle the plain sine shape takes: phase 0.4
            // starts them at 0.4π, not 0.8π.
            const double slow =
                mpfr_reference::sin(kTwoPi * (0.5 * c.frequency) * t + kPi * c.phase);
            const double fast =
                mpfr_reference::sin(kTwoPi * (2.0 * c.frequency) * t + kPi * c.phase);
            // Squaring folds negative mixes upward, so the output has the lower limit 0 without
            // any tolerance.
            const double mix = 0.2 * fast + slow;
            ASSERT_NEAR(values[k], 0.76776 * mix * mix, 1e-7) << c.frequency << ", step " << k;
            ASSERT_GE(values[k], 0.0);
            highest = std::max(highest, values[k]);
        }
        // At phase 0 the two sines line up so that the peak is about 1.0008;
        // other phases shift them against each other, up to 0.76776 × 1.2².
        EXPECT_LE(highest, c.phase == 0.0 ? 1.0009 : 0.76776 * 1.44);
        if (c.phase == 0.0) {
            EXPECT_GE(highest, 1.0007);
        }
    }
}

// ---- restart rules, for every member of the family ----

namespace {

// One row of the shared rule tests. The name becomes part of the test name, so it may hold only
// letters, digits and underscores.
struct Shape {
    std::string name;
    std::function<std::unique_ptr<FN_Oscillator>(double sample_period, double frequency,
                                                 double phase)>
        make;
    bool restarts_on_frequency; // a new frequency restarts the whole wave
};

template <class T> std::unique_ptr<FN_Oscillator> build(double sp, double f, double p) {
    return std::make_unique<T>(sp, f, p);
}

// Factor and index are not constructor arguments. With both nonzero, the shared rules run on a
// wave that is really modulated.
std::unique_ptr<FN_Oscillator> build_fm(double sp, double f, double p) {
    auto fm = std::make_unique<FN_FM_Oscillator>(sp, f, p);
    fm->set_fm_factor(1.5);
    fm->set_fm_index(2.0);
    // set_fm_factor restarts only the modulator; start the carrier afresh too.
    fm->set_sample_period(sp);
    return fm;
}

// The position in this list is the test parameter, so a new shape also needs the upper end of the
// range at the bottom raised, and a removed one needs it lowered to avoid indexing past the end.
// The list is a function-local static, built on the first call and shared after that.
const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"NO_LFO", build<FN_NO_LFO>, true},
        {"Square_Zero_One_LFO", build<FN_Square_Zero_One_LFO>, true},
        {"Saw_LFO", build<FN_Saw_LFO>, true},
        {"Ramp_LFO", build<FN_Ramp_LFO>, true},
        {"Sinusoidal_Oscillator", build<FN_Sinusoidal_Oscillator>, true},
        {"Sinusoidal_Zero_One_Oscillator", build<FN_Sinusoidal_Zero_One_Oscillator>, true},
        {"Sin_Ramp_LFO", build<FN_Sin_Ramp_LFO>, true},
        {"Funky_Oscillator", build<FN_Funky_Oscillator>, true},
        {"BLIT_Oscillator", build<FN_BLIT_Oscillator>, false},
        {"BLIT_Square_Oscillator", build<FN_BLIT_Square_Oscillator>, false},
        {"BLIT_Sawtooth_Oscillator", build<FN_BLIT_Sawtooth_Oscillator>, false},
        {"Fast_BLIT_Oscillator", build<FN_Fast_BLIT_Oscillator>, true},
        {"FM_Oscillator", build_fm, true},
    };
    return all;
}

// Phase 0 for the checks against a fresh object: the squared sine takes a
// setter's phase at half its value, so only phase 0 means the same to both.
constexpr double kFrequency = 220.0;

} // namespace

class FamilyRules : public ::testing::TestWithParam<std::size_t> {
  protected:
    const Shape& shape() const { return shapes()[GetParam()]; }
};

TEST_P(FamilyRules, UnchangedSettingsLeaveTheStateAlone) {
    // Two equal objects are aged alike and only one gets the setter calls, so a restart shows as a
    // differing sample. Phase 0.3 works for the squared sine too, because an unchanged phase is
    // not applied again.
    auto touched = shape().make(kPeriod, kFrequency, 0.3);
    auto twin = shape().make(kPeriod, kFrequency, 0.3);
    run(*touched, 313);
    run(*twin, 313);
    touched->set_frequency(kFrequency);
    touched->set_phase(0.3);
    touched->set_frequency_and_phase(kFrequency, 0.3);
    expect_bits_equal(run(*touched, 500), run(*twin, 500), shape().name);
}

TEST_P(FamilyRules, SamePeriodRestartsTheWave) {
    auto used = shape().make(kPeriod, kFrequency, 0.0);
    run(*used, 313);
    // Setting the period restarts the wave even when the value is the same, unlike the frequency
    // and phase setters.
    used->set_sample_period(kPeriod);
    auto fresh = shape().make(kPeriod, kFrequency, 0.0);
    expect_bits_equal(run(*used, 500), run(*fresh, 500), shape().name);
}

TEST_P(FamilyRules, NewPeriodEqualsAFreshObjectOnIt) {
    const double other = 1.0 / 44100.0;
    auto used = shape().make(kPeriod, kFrequency, 0.0);
    run(*used, 313);
    // Here a restart alone is not enough: increments and other values derived from the period must
    // be recomputed too, or a moving wave would differ from the fresh object's.
    used->set_sample_period(other);
    EXPECT_EQ(used->get_sample_period(), other);
    auto fresh = shape().make(other, kFrequency, 0.0);
    expect_bits_equal(run(*used, 500), run(*fresh, 500), shape().name);
}

TEST_P(FamilyRules, NewFrequencyRestartsOrCarriesOn) {
    auto used = shape().make(kPeriod, kFrequency, 0.0);
    run(*used, 313);
    used->set_frequency(330.0);
    EXPECT_EQ(used->get_frequency(), 330.0);
    auto fresh = shape().make(kPeriod, 330.0, 0.0);
    const auto got = run(*used, 500);
    const auto want = run(*fresh, 500);
    if (shape().restarts_on_frequency) {
        expect_bits_equal(got, want, shape().name);
    } else {
        // The BLITs keep their angle (and integrator) across a retune.
        bool differs = false;
        // One differing sample is enough to show that old state was kept; the kept angle itself is
        // not compared here.
        for (std::size_t i = 0; i < got.size(); ++i)
            differs = differs || got[i] != want[i];
        EXPECT_TRUE(differs) << shape().name;
    }
}

INSTANTIATE_TEST_SUITE_P(AllShapes, FamilyRules, ::testing::Range<std::size_t>(0, 13),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             // Replaces the numeric suffix gtest would use, so a failure names its
                             // shape.
                             return shapes()[info.param].name;
                         });
