// Band-limited and FM oscillators: harmonic counts and first values from the
// count and guard rules, the impulse train against its closed form, spectra
// measured by a DFT computed here, the defined behaviour where the period in
// samples is not finite, and the FM oscillator against sin(I·sin + carrier).

#include "dsp/oscillators/FN_BLIT_Count.h"
#include "dsp/oscillators/FN_BLIT_Oscillator.h"
#include "dsp/oscillators/FN_BLIT_Sawtooth_Oscillator.h"
#include "dsp/oscillators/FN_BLIT_Square_Oscillator.h"
#include "dsp/oscillators/FN_FM_Oscillator.h"
#include "dsp/oscillators/FN_Fast_BLIT_Oscillator.h"
#include "dsp/oscillators/FN_Saw_LFO.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kPeriod = 1.0 / 48000.0;
// 480 Hz at 48 kHz: T × f is the double 0.01 and 1 / (T × f) is exactly 100.
constexpr double kHundredth = 480.0;

std::vector<double> run(FN_Oscillator& osc, int n) {
    std::vector<double> out(n);
    for (double& v : out)
        v = osc.next_value();
    return out;
}

// Amplitude of each DFT bin 0 .. L/2 of x (L = x.size()).
std::vector<double> bin_amplitudes(const std::vector<double>& x) {
    const std::size_t l = x.size();
    std::vector<double> out(l / 2 + 1);
    for (std::size_t j = 0; j <= l / 2; ++j) {
        std::complex<double> acc = 0.0;
        for (std::size_t n = 0; n < l; ++n)
            acc += x[n] * std::polar(1.0, -kTwoPi * double((j * n) % l) / double(l));
        out[j] = (j == 0 ? 1.0 : 2.0) * std::abs(acc) / double(l);
    }
    return out;
}

// Share of the power (DC excluded) in bins above harmonic `highest`, for a
// signal of `periods` whole periods.
double power_above(const std::vector<double>& amplitudes, std::size_t periods,
                   std::size_t highest) {
    double above = 0.0, total = 0.0;
    for (std::size_t j = 1; j < amplitudes.size(); ++j) {
        const double p = amplitudes[j] * amplitudes[j];
        total += p;
        if (j > highest * periods || j % periods != 0)
            above += p;
    }
    return above / total;
}

} // namespace

// ---- harmonic counts ----

TEST(BLITCounts, AutomaticCountsFollowThePeriod) {
    struct Case {
        double frequency; // at 48 kHz
        std::uint32_t blit, square, sawtooth;
        double fast;
    };
    // BLIT and sawtooth: 2·floor(period / 2) + 1; square: 2·floor(period);
    // fast BLIT: 2·floor(period / 8) + 1.
    for (const Case c : {
             Case{kHundredth, 101, 200, 101, 25},  // period 100
             Case{750.0, 65, 128, 65, 17},         // period 64
             Case{48000.0 / 45.0, 45, 90, 45, 11}, // period 45 (up to rounding)
             Case{12000.0, 5, 8, 5, 1},            // period 4
             Case{20000.0, 3, 4, 3, 1},            // period 2.4
         }) {
        const double period = 1.0 / (kPeriod * c.frequency);
        // The literals are those of the rules for the exact period.
        ASSERT_EQ(2 * std::uint32_t(std::floor(0.5 * period)) + 1, c.blit);
        FN_BLIT_Oscillator blit(kPeriod, c.frequency, 0.0);
        FN_BLIT_Square_Oscillator square(kPeriod, c.frequency, 0.0);
        FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, c.frequency, 0.0);
        FN_Fast_BLIT_Oscillator fast(kPeriod, c.frequency, 0.0);
        EXPECT_EQ(blit.get_m(), c.blit) << c.frequency;
        EXPECT_EQ(square.get_m(), c.square) << c.frequency;
        EXPECT_EQ(sawtooth.get_m(), c.sawtooth) << c.frequency;
        EXPECT_EQ(fast.get_m(), c.fast) << c.frequency;
    }
}

TEST(BLITCounts, SetHarmonicsChoosesAndReturnsToAutomatic) {
    FN_BLIT_Oscillator blit(kPeriod, kHundredth, 0.0);
    FN_BLIT_Square_Oscillator square(kPeriod, kHundredth, 0.0);
    FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, kHundredth, 0.0);
    FN_Fast_BLIT_Oscillator fast(kPeriod, kHundredth, 0.0);
    struct Step {
        std::uint32_t n, blit, square, sawtooth;
        double fast;
    };
    for (const Step s :
         {Step{5, 11, 10, 11, 11}, Step{5, 11, 10, 11, 11}, Step{0, 101, 200, 101, 25},
          Step{37, 75, 74, 75, 75}, Step{0, 101, 200, 101, 25}}) {
        blit.set_harmonics(s.n);
        square.set_harmonics(s.n);
        sawtooth.set_harmonics(s.n);
        fast.set_harmonics(s.n);
        EXPECT_EQ(blit.get_harmonics(), s.n);
        EXPECT_EQ(blit.get_m(), s.blit) << s.n;
        EXPECT_EQ(square.get_m(), s.square) << s.n;
        EXPECT_EQ(square.get_dc_offset(), (double(s.square) * (0.01 + 0.01)) * -0.5 + 1.0);
        EXPECT_EQ(sawtooth.get_m(), s.sawtooth) << s.n;
        EXPECT_EQ(fast.get_m(), s.fast) << s.n;
    }
}

TEST(BLITCounts, UnchangedHarmonicsLeaveTheSawtoothRunning) {
    FN_BLIT_Sawtooth_Oscillator touched(kPeriod, kHundredth, 0.0);
    FN_BLIT_Sawtooth_Oscillator twin(kPeriod, kHundredth, 0.0);
    touched.set_harmonics(7);
    twin.set_harmonics(7);
    run(touched, 123);
    run(twin, 123);
    touched.set_harmonics(7);
    const auto a = run(touched, 300);
    const auto b = run(twin, 300);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i], b[i]) << i;
}

TEST(BLITCounts, SawtoothSetHarmonicsPresetsTheIntegrator) {
    FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, kHundredth, 0.0);
    sawtooth.set_harmonics(5);
    // Angle 0 gives the guard value 1.0; the integrator holds (M·fT)·−0.5.
    const double integrator = (11.0 * 0.01) * -0.5;
    EXPECT_EQ(sawtooth.next_value(), 1.0 + (integrator - 0.01));
}

// ---- first values ----

TEST(BLITFirstValues, FollowTheGuardsAndOffsets) {
    FN_BLIT_Oscillator blit(kPeriod, kHundredth, 0.0);
    EXPECT_EQ(blit.next_value(), 1.0);

    FN_BLIT_Square_Oscillator square(kPeriod, kHundredth, 0.0);
    // 1 − 0.5 × 200 × 0.02 = −1.
    EXPECT_NEAR(square.get_dc_offset(), -1.0, 1e-15);
    EXPECT_EQ(square.next_value(), 1.0 - square.get_dc_offset());

    FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, kHundredth, 0.0);
    EXPECT_EQ(sawtooth.next_value(), 1.0 - 0.01);
    run(sawtooth, 77);
    sawtooth.reset();
    EXPECT_EQ(sawtooth.next_value(), 1.0 - 0.01);

    for (const double f : {kHundredth, 750.0, 3.0}) {
        FN_Fast_BLIT_Oscillator fast(kPeriod, f, 0.0);
        EXPECT_EQ(fast.next_value(), 1.0) << f;
    }
}

// ---- the impulse trains against their closed forms ----

TEST(BLITOscillator, MatchesTheImpulseTrainRuleBitForBit) {
    // The rule worked through here: φ over [0, π), sin(φ) rounded to single
    // precision, the guard, fT·sin(Mφ)/s.
    for (const double f : {kHundredth, 750.0, 1234.5}) {
        FN_BLIT_Oscillator blit(kPeriod, f, 0.0);
        const double ft = kPeriod * f;
        const double m = 2.0 * std::floor(0.5 * (1.0 / ft)) + 1.0;
        const double increment = ft * kPi;
        double angle = 0.0;
        for (int k = 0; k < 1500; ++k) {
            const double phi = angle;
            const double s = double(float(mpfr_reference::sin(phi)));
            const double want = (s > kEpsilon || s < -kEpsilon)
                                    ? mpfr_reference::sin(m * phi) * (f * kPeriod) / s
                                    : 1.0;
            angle = phi + increment;
            if (angle >= kPi)
                angle -= kPi;
            ASSERT_EQ(blit.next_value(), want) << f << " Hz, step " << k;
        }
    }
}

TEST(BLITOscillator, IsCloseToTheExactDirichletKernel) {
    FN_BLIT_Oscillator blit(kPeriod, 750.0, 0.0); // 64 samples, M = 65
    const auto values = run(blit, 640);
    for (int k = 1; k < 640; ++k) {
        if (k % 64 == 0)
            continue; // the guard's samples
        const double phi = kPi * k / 64.0;
        const double exact =
            (1.0 / 64.0) * mpfr_reference::sin(65.0 * phi) / mpfr_reference::sin(phi);
        ASSERT_NEAR(values[k], exact, 1e-7) << k;
    }
}

TEST(FastBLIT, FollowsTheRatioOfItsTwoSines) {
    struct Case {
        double frequency;
        std::uint32_t harmonics;
    };
    for (const Case c : {Case{750.0, 0}, Case{750.0, 9}, Case{kHundredth, 0}}) {
        FN_Fast_BLIT_Oscillator fast(kPeriod, c.frequency, 0.0);
        fast.set_harmonics(c.harmonics);
        fast.set_sample_period(kPeriod); // restart both sines together
        const double ft = kPeriod * c.frequency;
        const double m = fast.get_m();
        const auto values = run(fast, 1000);
        for (int k = 0; k < 1000; ++k) {
            const double phi = kPi * ft * k;
            if (std::abs(mpfr_reference::sin(phi)) < 1e-3)
                continue;
            ASSERT_NEAR(values[k], ft * mpfr_reference::sin(m * phi) / mpfr_reference::sin(phi),
                        1e-8)
                << c.frequency << " Hz, step " << k;
        }
    }
}

// ---- spectra ----

namespace {

// Settles an oscillator, then returns `periods` whole periods of `samples`
// samples each.
std::vector<double> steady_periods(FN_Oscillator& osc, int samples, int periods) {
    run(osc, 20000); // the sawtooth's leak: 0.995^20000 is far below rounding
    return run(osc, samples * periods);
}

} // namespace

TEST(BLITSawtooth, HasNoEnergyAboveItsHarmonics) {
    struct Case {
        double frequency; // at 48 kHz
        int samples;      // per period
        std::uint32_t harmonics;
    };
    for (const Case c : {Case{750.0, 64, 10}, Case{960.0, 50, 20}, Case{375.0, 128, 5}}) {
        FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, c.frequency, 0.0);
        sawtooth.set_harmonics(c.harmonics);
        const std::size_t periods = 20;
        const auto amplitudes = bin_amplitudes(steady_periods(sawtooth, c.samples, int(periods)));
        // Nothing above harmonic n beyond rounding. The rounding that counts
        // is at the peaks: where the angle stops a few ulps short of π it
        // escapes the guard and the ratio is formed from two tiny values, a
        // relative error of order 1e-4 on one sample per period. A naive saw
        // has some 1e-2 of its power up there (next test).
        EXPECT_LT(power_above(amplitudes, periods, c.harmonics), 1e-6) << c.frequency;
        // Harmonics 1..n of equal strength 2/M before the leaky integrator.
        const double m = 2.0 * c.harmonics + 1.0;
        for (std::uint32_t h = 1; h <= c.harmonics; ++h) {
            const double omega = kTwoPi * h / c.samples;
            const double want = (2.0 / m) / std::abs(1.0 - 0.995 * std::polar(1.0, -omega));
            EXPECT_NEAR(amplitudes[h * periods] / want, 1.0, 1e-4) << c.frequency << " h" << h;
        }
    }
}

TEST(BLITSawtooth, SpectrumCheckSeesTheAliasesOfANaiveSaw) {
    // The same measurement on a plain sawtooth finds plenty above harmonic 10.
    FN_Saw_LFO naive(kPeriod, 750.0, 0.0);
    const auto amplitudes = bin_amplitudes(steady_periods(naive, 64, 20));
    EXPECT_GT(power_above(amplitudes, 20, 10), 1e-2);
}

TEST(BLITSquare, HoldsOnlyOddHarmonicsBelowM) {
    struct Case {
        double frequency;
        int samples;
        std::uint32_t harmonics; // M = 2n: odd harmonics 1, 3, ..., 2n − 1
    };
    for (const Case c : {Case{750.0, 64, 6}, Case{960.0, 50, 10}}) {
        FN_BLIT_Square_Oscillator square(kPeriod, c.frequency, 0.0);
        square.set_harmonics(c.harmonics);
        const std::size_t periods = 16;
        const auto amplitudes = bin_amplitudes(steady_periods(square, c.samples, int(periods)));
        const std::uint32_t top = 2 * c.harmonics - 1;
        // As for the sawtooth, rounding at the peaks limits the purity; the
        // integrator has no leak, so their errors also accumulate as drift.
        EXPECT_LT(power_above(amplitudes, periods, top), 1e-6) << c.frequency;
        const double m = 2.0 * c.harmonics;
        for (std::uint32_t h = 1; h <= top; ++h) {
            const double a = amplitudes[h * periods];
            if (h % 2 == 0) {
                EXPECT_LT(a, 1e-4 * (2.0 / m)) << "even harmonic " << h;
            } else {
                // 2/M per odd harmonic, through the integrator 1/(1 − z⁻¹).
                const double want = (2.0 / m) / (2.0 * mpfr_reference::sin(kPi * h / c.samples));
                EXPECT_NEAR(a / want, 1.0, 1e-4) << c.frequency << " h" << h;
            }
        }
    }
}

// ---- periods that are not finite ----

TEST(BLITCountRule, ConvertsEveryFloorSafely) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double floor_value;
        std::uint32_t want;
    };
    for (const Case c : {Case{0.0, 0}, Case{50.0, 50}, Case{2147483646.0, 2147483646u},
                         Case{2147483647.0, 2147483647u}, Case{2147483648.0, 2147483647u},
                         Case{1e300, 2147483647u}, Case{inf, 2147483647u}, Case{-inf, 2147483647u},
                         Case{-1.0, 0}, Case{-1e300, 0}, Case{nan, 0}}) {
        EXPECT_EQ(FN_BLIT_half_count(c.floor_value), c.want) << c.floor_value;
    }
    EXPECT_EQ(FN_BLIT_requested_half_count(5), 5u);
    EXPECT_EQ(FN_BLIT_requested_half_count(0xFFFFFFFFu), 2147483647u);
}

TEST(BLITAtZeroFrequency, CountsSaturateAndValuesStayFinite) {
    for (const double f : {0.0, -0.0, 1e-300}) {
        FN_BLIT_Oscillator blit(kPeriod, f, 0.0);
        FN_BLIT_Square_Oscillator square(kPeriod, f, 0.0);
        FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, f, 0.0);
        FN_Fast_BLIT_Oscillator fast(kPeriod, f, 0.25);
        EXPECT_EQ(blit.get_m(), 4294967295u) << f;
        EXPECT_EQ(square.get_m(), 4294967294u) << f;
        EXPECT_EQ(sawtooth.get_m(), 4294967295u) << f;
        EXPECT_EQ(fast.get_m(), 4294967295.0) << f;
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(std::isfinite(blit.next_value())) << f;
            ASSERT_TRUE(std::isfinite(square.next_value())) << f;
            ASSERT_TRUE(std::isfinite(sawtooth.next_value())) << f;
            ASSERT_TRUE(std::isfinite(fast.next_value())) << f;
        }
    }
}

TEST(BLITAtZeroFrequency, ReturnsToTheAutomaticCountWhenRetuned) {
    FN_BLIT_Oscillator blit(kPeriod, 0.0, 0.0);
    FN_Fast_BLIT_Oscillator fast(kPeriod, 0.0, 0.0);
    blit.set_frequency(kHundredth);
    fast.set_frequency(kHundredth);
    EXPECT_EQ(blit.get_m(), 101u);
    EXPECT_EQ(fast.get_m(), 25.0);
    // A sample period of 0 makes T × f zero as well.
    blit.set_sample_period(0.0);
    EXPECT_EQ(blit.get_m(), 4294967295u);
}

TEST(BLITAtOutOfRangeSettings, CountsStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double f : {-480.0, nan}) {
        FN_BLIT_Oscillator blit(kPeriod, f, 0.0);
        FN_BLIT_Square_Oscillator square(kPeriod, f, 0.0);
        FN_BLIT_Sawtooth_Oscillator sawtooth(kPeriod, f, 0.0);
        FN_Fast_BLIT_Oscillator fast(kPeriod, f, 0.0);
        EXPECT_EQ(blit.get_m(), 1u) << f;
        EXPECT_EQ(square.get_m(), 0u) << f;
        EXPECT_EQ(sawtooth.get_m(), 1u) << f;
        EXPECT_EQ(fast.get_m(), 1.0) << f;
    }
    // A requested count too large for 2n + 1 in 32 bits is capped, not wrapped.
    FN_BLIT_Oscillator blit(kPeriod, kHundredth, 0.0);
    FN_BLIT_Square_Oscillator square(kPeriod, kHundredth, 0.0);
    FN_Fast_BLIT_Oscillator fast(kPeriod, kHundredth, 0.0);
    blit.set_harmonics(0x80000000u);
    square.set_harmonics(0xFFFFFFFFu);
    fast.set_harmonics(0xFFFFFFFFu);
    EXPECT_EQ(blit.get_m(), 4294967295u);
    EXPECT_EQ(square.get_m(), 4294967294u);
    EXPECT_EQ(fast.get_m(), 8589934591.0);
}

// ---- FM oscillator ----

TEST(FMOscillator, WithoutModulationIsAPlainSine) {
    for (const double phase : {0.0, 0.3}) {
        FN_FM_Oscillator fm(kPeriod, 440.0, phase);
        fm.set_fm_index(3.0); // no effect while the factor is 0
        double angle = phase * kTwoPi;
        const double increment = (kTwoPi * 440.0) * kPeriod;
        for (int k = 0; k < 3000; ++k) {
            ASSERT_EQ(fm.next_value(), mpfr_reference::sin(angle)) << k;
            angle += increment;
            if (angle > kTwoPi)
                angle -= kTwoPi;
        }
    }
}

TEST(FMOscillator, FollowsSineOfIndexTimesModulatorPlusCarrier) {
    struct Case {
        double frequency, phase, factor, index;
    };
    for (const Case c :
         {Case{440.0, 0.0, 2.0, 1.5}, Case{100.0, 0.25, 0.5, 4.0}, Case{2000.0, 0.7, 3.5, 0.2}}) {
        FN_FM_Oscillator fm(kPeriod, c.frequency, c.phase);
        fm.set_fm_factor(c.factor);
        fm.set_fm_index(c.index);
        const double carrier = kTwoPi * c.frequency * kPeriod;
        const double modulator = kTwoPi * c.frequency * c.factor * kPeriod;
        const auto values = run(fm, 2000);
        EXPECT_NEAR(values[0], mpfr_reference::sin(kTwoPi * c.phase), 1e-15);
        for (int k = 0; k < 2000; ++k)
            ASSERT_NEAR(values[k],
                        mpfr_reference::sin(c.index * mpfr_reference::sin(k * modulator) +
                                            kTwoPi * c.phase + k * carrier),
                        1e-9)
                << c.frequency << ", step " << k;
    }
}

TEST(FMOscillator, NewFactorRestartsOnlyTheModulator) {
    FN_FM_Oscillator fm(kPeriod, 300.0, 0.1);
    fm.set_fm_factor(2.0);
    fm.set_fm_index(1.0);
    const int k0 = 517;
    run(fm, k0);
    fm.set_fm_factor(3.0);
    EXPECT_EQ(fm.get_fm_factor(), 3.0);
    const double carrier = kTwoPi * 300.0 * kPeriod;
    const double modulator = kTwoPi * 300.0 * 3.0 * kPeriod;
    const auto values = run(fm, 1000);
    for (int j = 0; j < 1000; ++j)
        ASSERT_NEAR(values[j],
                    mpfr_reference::sin(1.0 * mpfr_reference::sin(j * modulator) + kTwoPi * 0.1 +
                                        (k0 + j) * carrier),
                    1e-9)
            << j;
}

TEST(FMOscillator, UnchangedFactorAndNewIndexKeepEverythingRunning) {
    FN_FM_Oscillator fm(kPeriod, 300.0, 0.0);
    FN_FM_Oscillator twin(kPeriod, 300.0, 0.0);
    for (FN_FM_Oscillator* o : {&fm, &twin}) {
        o->set_fm_factor(1.5);
        o->set_fm_index(2.0);
        run(*o, 200);
    }
    fm.set_fm_factor(1.5);
    for (int k = 0; k < 300; ++k)
        ASSERT_EQ(fm.next_value(), twin.next_value()) << k;
    // A new index applies from the next value on, without a restart.
    fm.set_fm_index(0.5);
    EXPECT_EQ(fm.get_fm_index(), 0.5);
    const double carrier = kTwoPi * 300.0 * kPeriod;
    const double modulator = kTwoPi * 450.0 * kPeriod;
    for (int k = 500; k < 800; ++k)
        ASSERT_NEAR(fm.next_value(),
                    mpfr_reference::sin(0.5 * mpfr_reference::sin(k * modulator) + k * carrier),
                    1e-9)
            << k;
}

TEST(FMOscillator, NewPhaseRestartsCarrierAndModulator) {
    FN_FM_Oscillator fm(kPeriod, 300.0, 0.0);
    fm.set_fm_factor(2.0);
    fm.set_fm_index(1.0);
    run(fm, 345);
    fm.set_phase(0.25);
    const double carrier = kTwoPi * 300.0 * kPeriod;
    const double modulator = kTwoPi * 600.0 * kPeriod;
    for (int k = 0; k < 500; ++k)
        ASSERT_NEAR(
            fm.next_value(),
            mpfr_reference::sin(mpfr_reference::sin(k * modulator) + kTwoPi * 0.25 + k * carrier),
            1e-9)
            << k;
}
