// Filters: coefficients and recursions worked out here from the design
// formulas and compared bit for bit, measured responses against the designed
// ones, the Q limits, the recompute and state rules, and stereo against two
// monos.

#include "dsp/filters/FN_LowPass_BiQuad.h"
#include "dsp/filters/FN_LowPass_Chamberlain.h"
#include "dsp/filters/FN_LowPass_Zoelzer.h"
#include "dsp/filters/FN_Peaking_Tone.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRate = 48000.0;
// The filters take a sample period, not a rate. The references get this same rounded double, so
// both sides start from identical input.
constexpr double kPeriod = 1.0 / kRate;

// A test signal with an impulse and two partials, one of them near the top of
// the band.
std::vector<double> test_signal(std::size_t n, double scale = 1.0) {
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = scale * (mpfr_reference::sin(0.013 * double(i)) +
                        0.5 * mpfr_reference::sin(2.3 * double(i)));
    // Both sines are 0 at index 0, so the first sample is 1.0 whatever the scale: the impulse is
    // not scaled. It also means n must be at least 1.
    x[0] += 1.0;
    return x;
}

// ---- reference biquad: direct form I with normalised coefficients ----

struct BiQuad {
    // Coefficients already divided by a0, with a1 and a2 subtracted in the recursion. The
    // reference functions fill this by position, so reordering the members would silently swap
    // coefficients.
    double a1, a2, b0, b1, b2;
};

std::vector<double> run_reference(const BiQuad& c, const std::vector<double>& x) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The order of the five terms is part of the reference, because floating-point sums depend
        // on it and the results are compared exactly.
        const double y = c.b0 * x[i] + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // The older value is shifted first. Assigning y1 before y2 would leave both holding the
        // newest output.
        y2 = y1;
        y1 = y;
        x2 = x1;
        x1 = x[i];
        out[i] = y;
    }
    return out;
}

BiQuad peaking_reference(double sample_period, double centre, double q, double gain_db) {
    // This is 10^(dB / 40), the square root of the wanted gain. It multiplies alpha in the
    // numerator and divides it in the denominator, so the centre gain is a × a: 12 dB gives about
    // 1.995 squared, or 3.98.
    const double a = mpfr_reference::exp10(gain_db * 0.025);
    const double omega = 2.0 * (kPi * sample_period) * centre;
    const double alpha = mpfr_reference::sin(omega) / (2.0 * q);
    const double c = mpfr_reference::cos(omega);
    const double d = 1.0 / (1.0 + alpha / a);
    // b1 repeats the expression for a1 exactly, so the two are the same double at any gain.
    return {-2.0 * c * d, (1.0 - alpha / a) * d, (1.0 + alpha * a) * d, -2.0 * c * d,
            (1.0 - alpha * a) * d};
}

BiQuad zoelzer_reference(double sample_period, double cutoff, double q) {
    // K = tan w as the library takes it: correctly rounded sine over
    // correctly rounded cosine.
    const double w = (kPi * sample_period) * cutoff;
    const double k = mpfr_reference::sin(w) / mpfr_reference::cos(w);
    // Worked case: a cutoff of 12000 Hz at 48000 Hz gives w = π/4 and k ≈ 1. With q = 0.5 then a0
    // ≈ 4, the numerator is about 0.25, 0.5, 0.25, and a1 and a2 are near 0.
    const double k2 = k * k;
    const double a0 = 1.0 + k / q + k2;
    const double inv = 1.0 / a0;
    // Before scaling, the numerator sums to 4 k2, and so does the denominator with a0 included,
    // which gives a gain of 1 for a constant input.
    return {(2.0 * (k2 - 1.0)) * inv, (1.0 - k / q + k2) * inv, k2 * inv, (2.0 * k2) * inv,
            k2 * inv};
}

// Mathematically the same response as zoelzer_reference, but reached through sine and cosine of
// the full angle. The rounding differs, so exact comparison needs a reference for each.
BiQuad cookbook_reference(double sample_period, double cutoff, double q) {
    const double omega = cutoff * sample_period * kTwoPi;
    const double s = mpfr_reference::sin(omega);
    const double c = mpfr_reference::cos(omega);
    const double alpha = s / (2.0 * q);
    // Half of b1, and used for both b0 and b2. The numerator then sums to 2 (1 − c), the same as
    // the denominator, so a constant input passes at gain 1.
    const double b0 = 0.5 * (1.0 - c);
    const double inv = 1.0 / (1.0 + alpha);
    return {(-2.0 * c) * inv, (1.0 - alpha) * inv, b0 * inv, (1.0 - c) * inv, b0 * inv};
}

std::vector<double> chamberlain_reference(double sample_period, double cutoff, double resonance,
                                          const std::vector<double>& x) {
    const double f = 2.0 * mpfr_reference::sin(cutoff * (kPi * sample_period));
    // Resonance lowers the damping linearly: 0.0 gives 0.8, 0.5 gives 0.4, and 1.0 would leave
    // none.
    const double damping = (1.0 - resonance) * 0.8;
    double low = 0, band = 0, high = 0;
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        // The order of these three updates defines the filter. low takes the previous band, high
        // takes the new low, and band takes the new high. Moving one changes which sample's state
        // it sees and so the response.
        low = f * band + low;
        high = x[i] - low - damping * band;
        band = f * high + band;
        out[i] = low;
    }
    return out;
}

// The filter is taken by reference so its state carries on into the next call, while the signal is
// a copy, so callers can reuse their input.
template <class Filter> std::vector<double> run_mono(Filter& filter, std::vector<double> x) {
    for (double& v : x)
        filter.process_frame(v);
    return x;
}

// Compares with ==, so a NaN on either side fails. A failed ASSERT here leaves only this helper,
// and the calling test carries on.
void expect_bits_equal(const std::vector<double>& got, const std::vector<double>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "sample " << i;
}

// Magnitude of the steady-state response to a sine at `frequency`, which must
// fit a whole number of samples per period: settle, then correlate over whole
// periods.
double measured_gain(const std::function<void(double&)>& process, double frequency) {
    const double omega = kTwoPi * frequency * kPeriod;
    // Both lengths are in samples: 0.2 s to let the start-up transient die away and 0.1 s to
    // measure. At 1200 Hz a cycle takes 40 samples, so the measured part holds 120 whole cycles.
    const int settle = 9600;
    const int measure = 4800;
    std::complex<double> acc = 0.0;
    for (int n = 0; n < settle + measure; ++n) {
        double v = mpfr_reference::sin(omega * n);
        process(v);
        if (n >= settle)
            acc += v * std::polar(1.0, -omega * n);
    }
    // A sine of amplitude A correlates to A × measure / 2, hence the factor 2. The mirrored
    // frequency term cancels only over whole periods, so other frequencies would leave an error.
    return 2.0 * std::abs(acc) / measure;
}

} // namespace

// ---- bit-exact recursions ----

struct BiQuadCase {
    // Shared by three suites. Only the peaking filter has a gain, so the low-pass suites pass 0
    // there and never read it.
    double cutoff;
    double q;
    double gain_db;
};

class PeakingExact : public ::testing::TestWithParam<BiQuadCase> {};

TEST_P(PeakingExact, MatchesTheCookbookPeakingRule) {
    const BiQuadCase c = GetParam();
    FN_Peaking_Tone_Mono filter(kPeriod);
    // The setters run one at a time while the reference knows only the final values. A match shows
    // that no coefficient is left over from an intermediate combination.
    filter.set_cutoff(c.cutoff);
    filter.set_q(c.q);
    filter.set_gain_db(c.gain_db);
    const auto x = test_signal(2000);
    expect_bits_equal(run_mono(filter, x),
                      run_reference(peaking_reference(kPeriod, c.cutoff, c.q, c.gain_db), x));
}

// Covers the default settings at 0 dB, a boost and a deep cut. All q values lie within the
// filter's limits of 0.1 and 0.95, so the reference can use them as they are.
INSTANTIATE_TEST_SUITE_P(Settings, PeakingExact,
                         ::testing::Values(BiQuadCase{1200.0, 0.5, 0.0},
                                           BiQuadCase{300.0, 0.7, 9.0},
                                           BiQuadCase{5000.0, 0.2, -15.0},
                                           BiQuadCase{12000.0, 0.95, 3.5}));

class ZoelzerExact : public ::testing::TestWithParam<BiQuadCase> {};

TEST_P(ZoelzerExact, MatchesTheBilinearRule) {
    const BiQuadCase c = GetParam();
    FN_LowPass_Zoelzer_Mono filter(kPeriod);
    filter.set_cutoff(c.cutoff);
    filter.set_q(c.q);
    const auto x = test_signal(2000);
    expect_bits_equal(run_mono(filter, x),
                      run_reference(zoelzer_reference(kPeriod, c.cutoff, c.q), x));
}

// 18000 Hz lies above a quarter of the sample rate, so k is about 2.41 and k2 − 1 turns positive.
// That makes a1 positive too, unlike in the other cases. A q of 3.0 adds a resonant peak.
INSTANTIATE_TEST_SUITE_P(Settings, ZoelzerExact,
                         ::testing::Values(BiQuadCase{5000.0, 0.5, 0}, BiQuadCase{200.0, 0.707, 0},
                                           BiQuadCase{9000.0, 3.0, 0},
                                           BiQuadCase{18000.0, 0.1, 0}));

class CookbookExact : public ::testing::TestWithParam<BiQuadCase> {};

TEST_P(CookbookExact, MatchesTheCookbookLowPassRule) {
    const BiQuadCase c = GetParam();
    FN_LowPass_BiQuad_Mono filter(kPeriod);
    filter.set_cutoff(c.cutoff);
    filter.set_q(c.q);
    const auto x = test_signal(2000);
    expect_bits_equal(run_mono(filter, x),
                      run_reference(cookbook_reference(kPeriod, c.cutoff, c.q), x));
}

// At 100 Hz the cosine is close to 1 and 1 − c loses leading digits, so a differently arranged
// formula would show up here. At 20000 Hz the cosine is negative.
INSTANTIATE_TEST_SUITE_P(Settings, CookbookExact,
                         ::testing::Values(BiQuadCase{10000.0, 0.5, 0}, BiQuadCase{100.0, 0.707, 0},
                                           BiQuadCase{3000.0, 4.0, 0},
                                           BiQuadCase{20000.0, 0.3, 0}));

TEST(ChamberlainExact, MatchesTheStateVariableRecursion) {
    struct Case {
        double cutoff, resonance;
    };
    // A resonance of 0.0 uses the full damping of 0.8, and 0.9 leaves about 0.08, so the recursion
    // is checked both heavily damped and ringing.
    for (const Case c : {Case{1000.0, 0.5}, Case{250.0, 0.9}, Case{4000.0, 0.0}}) {
        FN_LowPass_Chamberlain_Mono filter(kPeriod);
        filter.set_cutoff(c.cutoff);
        filter.set_resonance(c.resonance);
        const auto x = test_signal(2000);
        expect_bits_equal(run_mono(filter, x),
                          chamberlain_reference(kPeriod, c.cutoff, c.resonance, x));
    }
}

TEST(FilterDefaults, ConstructorsUseTheDocumentedSettings) {
    // No setter is called anywhere in this test. The getters only prove what was stored, and the
    // filtered signal proves that the constructor also computed matching coefficients.
    const auto x = test_signal(1000);
    FN_Peaking_Tone_Mono peaking(kPeriod);
    EXPECT_EQ(peaking.get_cutoff(), 1200.0);
    EXPECT_EQ(peaking.get_q(), 0.5);
    EXPECT_EQ(peaking.get_gain_db(), 0.0);
    expect_bits_equal(run_mono(peaking, x),
                      run_reference(peaking_reference(kPeriod, 1200.0, 0.5, 0.0), x));

    FN_LowPass_Zoelzer_Mono zoelzer(kPeriod);
    EXPECT_EQ(zoelzer.get_cutoff(), 5000.0);
    EXPECT_EQ(zoelzer.get_q(), 0.5);
    expect_bits_equal(run_mono(zoelzer, x),
                      run_reference(zoelzer_reference(kPeriod, 5000.0, 0.5), x));

    FN_LowPass_BiQuad_Mono cookbook(kPeriod);
    EXPECT_EQ(cookbook.get_cutoff(), 10000.0);
    EXPECT_EQ(cookbook.get_q(), 0.5);
    expect_bits_equal(run_mono(cookbook, x),
                      run_reference(cookbook_reference(kPeriod, 10000.0, 0.5), x));

    FN_LowPass_Chamberlain_Mono chamberlain(kPeriod);
    EXPECT_EQ(chamberlain.get_cutoff(), 1000.0);
    EXPECT_EQ(chamberlain.get_resonance(), 0.5);
    // Derived from the resonance and not set directly: half of 0.8 is 0.4.
    EXPECT_EQ(chamberlain.get_damping(), (1.0 - 0.5) * 0.8);
    expect_bits_equal(run_mono(chamberlain, x), chamberlain_reference(kPeriod, 1000.0, 0.5, x));
}

// ---- responses ----

TEST(PeakingTone, ZeroDecibelsPassesTheSignal) {
    for (const double q : {0.1, 0.5, 0.95}) {
        FN_Peaking_Tone_Mono filter(kPeriod);
        filter.set_q(q);
        const BiQuad c = peaking_reference(kPeriod, 1200.0, q, 0.0);
        // At 0 dB A = 1, so the numerator equals the denominator.
        EXPECT_NEAR(c.b0, 1.0, 2.3e-16);
        // These pairs come from the same operations when A is 1, so they must match exactly. b0 is
        // a number times its own rounded reciprocal and may miss 1 by one last bit, about 2.2e-16.
        EXPECT_EQ(c.b1, c.a1);
        EXPECT_EQ(c.b2, c.a2);
        const auto x = test_signal(3000);
        const auto y = run_mono(filter, x);
        // That last-bit difference passes through the feedback, so the output is compared with a
        // small tolerance and not bit for bit.
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(y[i], x[i], 1e-12) << "q " << q << " sample " << i;
    }
}

TEST(PeakingTone, GainAtTheCentreIsTheRequestedGain) {
    struct Case {
        double centre, q, gain_db;
    };
    // The centres give 40, 20, 10 and 80 samples per cycle, as measured_gain requires. The cases
    // mix boosts and cuts at narrow and wide settings.
    for (const Case c : {Case{1200.0, 0.5, 6.0}, Case{2400.0, 0.9, -12.0}, Case{4800.0, 0.3, 18.0},
                         Case{600.0, 0.95, -3.0}}) {
        FN_Peaking_Tone_Mono filter(kPeriod);
        filter.set_cutoff(c.centre);
        filter.set_q(c.q);
        filter.set_gain_db(c.gain_db);
        const double gain = measured_gain([&](double& v) { filter.process_frame(v); }, c.centre);
        // Decibels to amplitude: 6 dB is about 1.995 and −12 dB about 0.251.
        EXPECT_NEAR(gain, mpfr_reference::exp10(c.gain_db / 20.0), 1e-9) << c.centre;
    }
}

TEST(LowPassBiQuad, DefaultsPassDirectCurrentAtUnityGain) {
    FN_LowPass_BiQuad_Mono filter(kPeriod);
    double v = 0.0;
    // The input is set again in each pass because process_frame overwrites it with the output.
    // After the loop v holds the last output, by then settled.
    for (int i = 0; i < 2000; ++i) {
        v = 1.0;
        filter.process_frame(v);
    }
    EXPECT_NEAR(v, 1.0, 1e-12);
}

// For the two bilinear-transform low-passes the gain at the cutoff is Q.
struct LowPassCase {
    double cutoff, q;
};

class BilinearLowPassAtCutoff : public ::testing::TestWithParam<LowPassCase> {};

// At the cutoff the bilinear transform lands on s = j, where 1 / (s² + s / Q + 1) reduces to Q /
// j, of magnitude Q. The probe frequency is therefore the cutoff itself.
TEST_P(BilinearLowPassAtCutoff, GainIsQ) {
    const LowPassCase c = GetParam();
    FN_LowPass_BiQuad_Mono cookbook(kPeriod);
    cookbook.set_cutoff(c.cutoff);
    cookbook.set_q(c.q);
    // The lambda captures the filter by reference. A copy would not be a problem for the gain, but
    // the object under test would then stay untouched.
    EXPECT_NEAR(measured_gain([&](double& v) { cookbook.process_frame(v); }, c.cutoff), c.q, 1e-9);

    FN_LowPass_Zoelzer_Mono zoelzer(kPeriod);
    zoelzer.set_cutoff(c.cutoff);
    zoelzer.set_q(c.q);
    EXPECT_NEAR(measured_gain([&](double& v) { zoelzer.process_frame(v); }, c.cutoff), c.q, 1e-9);
}

// These cutoffs double as probe frequencies, so each must divide the sample rate: they give 40,
// 20, 10 and 4 samples per cycle.
INSTANTIATE_TEST_SUITE_P(Settings, BilinearLowPassAtCutoff,
                         ::testing::Values(LowPassCase{1200.0, 0.5}, LowPassCase{2400.0, 0.707},
                                           LowPassCase{4800.0, 2.0}, LowPassCase{12000.0, 0.3}));

TEST(LowPassChamberlain, GainMatchesTheStateVariableResponse) {
    // Z-transform of the recursion: L/X = f² z⁻¹ / ((1 − z⁻¹)² + f² z⁻¹ + d f z⁻¹ (1 − z⁻¹)).
    struct Case {
        double cutoff, resonance, probe;
    };
    // The first three cases probe at the cutoff, where resonance matters most. The last one probes
    // two octaves above it, so the slope is checked as well.
    for (const Case c : {Case{1200.0, 0.5, 1200.0}, Case{1200.0, 0.0, 1200.0},
                         Case{2400.0, 0.8, 2400.0}, Case{1200.0, 0.5, 4800.0}}) {
        FN_LowPass_Chamberlain_Mono filter(kPeriod);
        filter.set_cutoff(c.cutoff);
        filter.set_resonance(c.resonance);
        const double f = 2.0 * mpfr_reference::sin(kPi * c.cutoff / kRate);
        const double d = (1.0 - c.resonance) * 0.8;
        // This is z⁻¹ on the unit circle at the probe frequency, so evaluating the formula there
        // gives the steady-state response to that sine.
        const std::complex<double> zi = std::polar(1.0, -kTwoPi * c.probe / kRate);
        const std::complex<double> h =
            f * f * zi / ((1.0 - zi) * (1.0 - zi) + f * f * zi + d * f * zi * (1.0 - zi));
        const double gain = measured_gain([&](double& v) { filter.process_frame(v); }, c.probe);
        EXPECT_NEAR(gain, std::abs(h), 1e-9) << c.cutoff << " " << c.resonance;
    }
}

// When the recursion has settled, an unchanging low needs band = 0 and an unchanging band needs
// high = 0. What remains is low = x, a gain of exactly 1 at any damping.
TEST(LowPassChamberlain, PassesDirectCurrent) {
    FN_LowPass_Chamberlain_Mono filter(kPeriod);
    double v = 0.0;
    for (int i = 0; i < 5000; ++i) {
        v = 1.0;
        filter.process_frame(v);
    }
    EXPECT_NEAR(v, 1.0, 1e-12);
}

// ---- Q limits ----

TEST(FilterQ, LimitsAreApplied) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in, peaking, zoelzer, cookbook;
    };
    // The peaking filter keeps q within 0.1 and 0.95. The low-passes have only a lower limit in
    // these cases, and 0.0005 tells them apart: one raises it to 0.001, the other keeps it. NaN
    // has to end at the lower limit in all three.
    for (const Case c :
         {Case{5.0, 0.95, 5.0, 5.0}, Case{0.0, 0.1, 0.001, 0.0001}, Case{-1.0, 0.1, 0.001, 0.0001},
          Case{0.05, 0.1, 0.05, 0.05}, Case{0.0005, 0.1, 0.001, 0.0005},
          Case{0.00001, 0.1, 0.001, 0.0001}, Case{0.1, 0.1, 0.1, 0.1}, Case{0.95, 0.95, 0.95, 0.95},
          Case{0.7, 0.7, 0.7, 0.7}, Case{nan, 0.1, 0.001, 0.0001}}) {
        FN_Peaking_Tone_Mono peaking(kPeriod);
        FN_LowPass_Zoelzer_Mono zoelzer(kPeriod);
        FN_LowPass_BiQuad_Mono cookbook(kPeriod);
        peaking.set_q(c.in);
        zoelzer.set_q(c.in);
        cookbook.set_q(c.in);
        EXPECT_EQ(peaking.get_q(), c.peaking) << c.in;
        EXPECT_EQ(zoelzer.get_q(), c.zoelzer) << c.in;
        EXPECT_EQ(cookbook.get_q(), c.cookbook) << c.in;
    }
}

// The getters could report a limited q while the coefficients used the raw one. Comparing the
// output with a reference built from the limit rules that out, including for q = 0, which would
// otherwise divide by zero in alpha.
TEST(FilterQ, LimitedQFiltersAsTheLimitItself) {
    const auto x = test_signal(500);
    FN_Peaking_Tone_Mono peaking(kPeriod);
    peaking.set_gain_db(6.0);
    peaking.set_q(5.0);
    expect_bits_equal(run_mono(peaking, x),
                      run_reference(peaking_reference(kPeriod, 1200.0, 0.95, 6.0), x));
    FN_LowPass_BiQuad_Mono cookbook(kPeriod);
    cookbook.set_q(0.0);
    expect_bits_equal(run_mono(cookbook, x),
                      run_reference(cookbook_reference(kPeriod, 10000.0, 0.0001), x));
}

// ---- recompute and state rules, for every filter ----

template <class Mono, class Stereo> struct FilterPair {
    using MonoType = Mono;
    using StereoType = Stereo;
};

// Each test below runs once for every pair in FilterTypes, so a filter added to that list has to
// keep all of these rules.
template <class Pair> class FilterRules : public ::testing::Test {};

using FilterTypes =
    ::testing::Types<FilterPair<FN_LowPass_Chamberlain_Mono, FN_LowPass_Chamberlain_Stereo>,
                     FilterPair<FN_Peaking_Tone_Mono, FN_Peaking_Tone_Stereo>,
                     FilterPair<FN_LowPass_Zoelzer_Mono, FN_LowPass_Zoelzer_Stereo>,
                     FilterPair<FN_LowPass_BiQuad_Mono, FN_LowPass_BiQuad_Stereo>>;
TYPED_TEST_SUITE(FilterRules, FilterTypes);

namespace {

// A setting that differs from every default, applied the same way to any
// variant.
template <class Filter> void retune(Filter& filter) {
    // Every filter has a cutoff, so this call is unconditional. The other setters are looked up at
    // compile time, and the call is dropped for a filter without one. This works only because the
    // function is a template.
    filter.set_cutoff(1700.0);
    if constexpr (requires { filter.set_q(0.8); })
        filter.set_q(0.8);
    if constexpr (requires { filter.set_gain_db(4.0); })
        filter.set_gain_db(4.0);
    if constexpr (requires { filter.set_resonance(0.7); })
        filter.set_resonance(0.7);
}

} // namespace

TYPED_TEST(FilterRules, UnchangedCutoffKeepsState) {
    using Mono = typename TypeParam::MonoType;
    const auto x = test_signal(600);
    Mono a(kPeriod), b(kPeriod);
    retune(a);
    retune(b);
    // The signal is cut in two so that the state left by the first half affects the second.
    std::vector<double> first(x.begin(), x.begin() + 300), second(x.begin() + 300, x.end());
    run_mono(a, first);
    run_mono(b, first);
    // Only a receives the repeated cutoff. If setting an unchanged value cleared its state, the
    // outputs of the second half would differ from those of b.
    a.set_cutoff(1700.0);
    expect_bits_equal(run_mono(a, second), run_mono(b, second));
}

TYPED_TEST(FilterRules, RetuningWhileRunningKeepsState) {
    using Mono = typename TypeParam::MonoType;
    const auto x = test_signal(600);
    Mono running(kPeriod);
    std::vector<double> first(x.begin(), x.begin() + 300), second(x.begin() + 300, x.end());
    run_mono(running, first);
    retune(running);
    Mono fresh(kPeriod);
    retune(fresh);
    // Same coefficients, but the running filter carries its state over.
    const auto from_running = run_mono(running, second);
    const auto from_fresh = run_mono(fresh, second);
    // The first sample is enough: the fresh filter starts from zero state, while the other still
    // holds the past 300 samples. Equal values here would suggest that retuning had cleared it.
    EXPECT_NE(from_running[0], from_fresh[0]);
}

TYPED_TEST(FilterRules, SamePeriodClearsStateOnly) {
    using Mono = typename TypeParam::MonoType;
    const auto x = test_signal(600);
    Mono used(kPeriod);
    retune(used);
    // The output is dropped because this run only fills the filter with state for the next call to
    // clear.
    run_mono(used, x);
    used.set_sample_period(kPeriod);
    Mono fresh(kPeriod);
    retune(fresh);
    // The fresh filter had its settings applied by retune, so a match shows both that the state is
    // gone and that the settings were kept.
    expect_bits_equal(run_mono(used, x), run_mono(fresh, x));
}

TYPED_TEST(FilterRules, NewPeriodRecomputesAndClears) {
    using Mono = typename TypeParam::MonoType;
    const double other = 1.0 / 44100.0;
    const auto x = test_signal(600);
    Mono used(kPeriod);
    retune(used);
    run_mono(used, x);
    // The settings are not applied again afterwards, so the coefficients must be recomputed from
    // the stored ones. Those for 48000 Hz would not match a filter built for 44100 Hz.
    used.set_sample_period(other);
    EXPECT_EQ(used.get_sample_period(), other);
    Mono fresh(other);
    retune(fresh);
    expect_bits_equal(run_mono(used, x), run_mono(fresh, x));
}

TYPED_TEST(FilterRules, StereoIsTwoIndependentMonos) {
    using Mono = typename TypeParam::MonoType;
    using Stereo = typename TypeParam::StereoType;
    auto left = test_signal(800);
    // Scaled and inverted, and given an extra pulse below, so the right channel differs from the
    // left and a leak or swap cannot go unnoticed.
    auto right = test_signal(800, -0.37);
    right[5] += 2.0;
    Mono mono_left(kPeriod), mono_right(kPeriod);
    Stereo stereo(kPeriod);
    retune(mono_left);
    retune(mono_right);
    retune(stereo);
    // Computed before the stereo filter runs, because that overwrites left and right in place.
    const auto want_left = run_mono(mono_left, left);
    const auto want_right = run_mono(mono_right, right);
    // Frame by frame for the first half, by block for the rest.
    for (std::size_t i = 0; i < 400; ++i)
        stereo.process_frame(left[i], right[i]);
    // Starts where the frame loop stopped, so the block call must pick up both channels' state
    // from process_frame.
    stereo.process_block(left.data() + 400, right.data() + 400, 400);
    expect_bits_equal(left, want_left);
    expect_bits_equal(right, want_right);
    // The stereo variant clears both channels on a period change.
    stereo.set_sample_period(kPeriod);
    // New signals, since the earlier buffers now hold output. The stereo filter is not retuned
    // again and must still have its settings, while the fresh monos need theirs.
    auto l2 = test_signal(100), r2 = test_signal(100, 0.5);
    stereo.process_block(l2.data(), r2.data(), 100);
    Mono fresh_left(kPeriod), fresh_right(kPeriod);
    retune(fresh_left);
    retune(fresh_right);
    expect_bits_equal(l2, run_mono(fresh_left, test_signal(100)));
    expect_bits_equal(r2, run_mono(fresh_right, test_signal(100, 0.5)));
}

TYPED_TEST(FilterRules, BlockEqualsFrames) {
    using Mono = typename TypeParam::MonoType;
    auto x = test_signal(700);
    Mono by_frame(kPeriod), by_block(kPeriod);
    retune(by_frame);
    retune(by_block);
    // Has to come before the block calls, which replace x with their output.
    const auto want = run_mono(by_frame, x);
    by_block.process_block(x.data(), 0); // an empty block does nothing
    // Two blocks of unequal length, so the state has to carry across the boundary at sample 300 to
    // equal one continuous run.
    by_block.process_block(x.data(), 300);
    by_block.process_block(x.data() + 300, 400);
    expect_bits_equal(x, want);
}
