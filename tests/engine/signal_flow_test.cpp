// The engine's signal flow, heard through the host-facing API: the four tap
// points, the feedback loop, the dry and wet mix, the output clip, against
// impulse responses worked out by hand and against the reference chain.
//
// At 32768 Hz the sample period is a power of two, so the smallest vibrato
// delay (two periods) is exactly two frames: the forward vibrato then delays
// by one frame, the feedback vibrato (read before written) by two, and one
// trip round the loop takes three frames.
#include "tests/engine/engine_host.h"

#include "engine/PelorinParameters.h"
#include "tests/support/Mpfr_Reference.h"

#include <cmath>
#include <tuple>

using namespace engine_test;

namespace {

constexpr double kRate = 32768.0;

// Minimal-delay chain with no modulation: rates, delays and depths at 0.
void plain_chain(HostedEngine& host, float effect, float tap, float feedback) {
    host.start();
    host.set(pelorin::kEffectType, effect);
    host.set(pelorin::kTapPoint, tap);
    host.set(pelorin::kFeedbackLevel, feedback);
}

struct ImpulseCase {
    UInt32 channels;
    int tap;
    float feedback;
};

class TapImpulse : public ::testing::TestWithParam<ImpulseCase> {};

// Effect "None": the tapped signal is the feedback sum (tap One), the forward
// vibrato's output one frame later (Two and Three, the effect passing it
// unchanged), or the feedback vibrato's output three frames later (Four).
// Each trip round the loop multiplies by the feedback level.
TEST_P(TapImpulse, FollowsTheLoop) {
    const ImpulseCase c = GetParam();
    HostedEngine host(c.channels, kRate);
    plain_chain(host, 0.0f, static_cast<float>(c.tap), c.feedback);
    const std::size_t frames = 64;
    const Channels out = host.process(impulse(c.channels, frames), 16);

    const std::size_t offset = c.tap == 0 ? 0 : (c.tap == 3 ? 3 : 1);
    for (std::size_t i = 0; i < frames; ++i) {
        double expected = 0.0;
        if (i >= offset && (i - offset) % 3 == 0)
            expected =
                std::pow(static_cast<double>(c.feedback), static_cast<double>((i - offset) / 3));
        EXPECT_EQ(out[0][i], static_cast<float>(expected)) << "frame " << i;
        if (c.channels == 2) {
            EXPECT_EQ(out[1][i], 0.0f) << "frame " << i;
        }
    }
}

std::vector<ImpulseCase> impulse_cases() {
    std::vector<ImpulseCase> cases;
    for (UInt32 ch : {1u, 2u})
        for (int tap = 0; tap < 4; ++tap)
            for (float g : {0.0f, 0.5f, -1.0f, 1.0f})
                cases.push_back({ch, tap, g});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Engine, TapImpulse, ::testing::ValuesIn(impulse_cases()));

// Effect "Ping Pong" swaps the channels on every trip: the taps before the
// effect (One, Two) hear the impulse first on its own side, the taps after it
// (Three, Four) on the other side.
class PingPongTap : public ::testing::TestWithParam<int> {};

TEST_P(PingPongTap, AlternatesSides) {
    const int tap = GetParam();
    const float g = 0.5f;
    HostedEngine host(2, kRate);
    plain_chain(host, 3.0f, static_cast<float>(tap), g);
    const std::size_t frames = 40;
    const Channels out = host.process(impulse(2, frames), 7);

    const std::size_t offset = tap == 0 ? 0 : (tap == 3 ? 3 : 1);
    const bool starts_left = tap <= 1;
    for (std::size_t i = 0; i < frames; ++i) {
        float left = 0.0f, right = 0.0f;
        if (i >= offset && (i - offset) % 3 == 0) {
            const std::size_t k = (i - offset) / 3;
            const float v = static_cast<float>(std::pow(0.5, static_cast<double>(k)));
            const bool on_left = (k % 2 == 0) == starts_left;
            (on_left ? left : right) = v;
        }
        EXPECT_EQ(out[0][i], left) << "frame " << i;
        EXPECT_EQ(out[1][i], right) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, PingPongTap, ::testing::Values(0, 1, 2, 3));

// Every layout, tap and effect with all stages moving (vibrato rates, delays,
// depths, FM, effect width and rate, feedback, both gains), compared with the
// reference chain sample for sample.
struct ChainCase {
    UInt32 channels;
    int tap;
    int effect;
};

class ChainAgainstReference : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainAgainstReference, MatchesBitForBit) {
    const ChainCase c = GetParam();
    const double rate = 44100.0;
    HostedEngine host(c.channels, rate, 512);
    ReferenceEngine reference(rate);
    host.start();
    reference.broadcast();

    const std::vector<std::pair<AudioUnitParameterID, float>> settings = {
        {pelorin::kDryMixLevel, -6.0f},
        {pelorin::kWetMixLevel, -3.0f},
        {pelorin::kTapPoint, static_cast<float>(c.tap)},
        {pelorin::kEffectType, static_cast<float>(c.effect)},
        {pelorin::kEffectWidth, 0.8f},
        {pelorin::kEffectRate, 7.5f},
        {pelorin::kFeedbackLevel, -0.6f},
        {pelorin::kForwardVibratoRate, 2.5f},
        {pelorin::kForwardVibratoDelay, 3.7f},
        {pelorin::kForwardVibratoDepth, 1.3f},
        {pelorin::kFeedbackVibratoRate, 0.7f},
        {pelorin::kFeedbackVibratoDelay, 11.0f},
        {pelorin::kFeedbackVibratoDepth, 4.25f},
        {pelorin::kForwardVibratoLfoFmFactor, 1.5f},
        {pelorin::kForwardVibratoLfoFmIndex, 2.0f},
        {pelorin::kFeedbackVibratoLfoFmFactor, 3.0f},
        {pelorin::kFeedbackVibratoLfoFmIndex, 0.5f},
    };
    for (const auto& [id, v] : settings) {
        host.set(id, v);
        reference.event(id, v);
    }
    const Channels input = noise(c.channels, 6000, 7);
    EXPECT_TRUE(same_samples(host.process(input, 300), reference.process_all(input, 300)));
}

std::vector<ChainCase> chain_cases() {
    std::vector<ChainCase> cases;
    for (UInt32 ch : {1u, 2u})
        for (int tap = 0; tap < 4; ++tap)
            for (int effect = 0; effect < 5; ++effect)
                cases.push_back({ch, tap, effect});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Engine, ChainAgainstReference, ::testing::ValuesIn(chain_cases()));

// Settings under which the render may leave sines unevaluated (depths,
// widths and FM indexes of ±0, rates of 0) alternating with settings that
// need every sine, changed between blocks of uneven sizes: the output must
// stay the reference's (which evaluates every sine) bit for bit, block after
// block, so the skipped oscillators also kept their angles.
class SkippableSettings : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SkippableSettings, MatchReferenceBitForBit) {
    const ChainCase c = GetParam();
    const double rate = 48000.0;
    HostedEngine host(c.channels, rate, 512);
    ReferenceEngine reference(rate);
    host.start();
    reference.broadcast();
    auto set = [&](AudioUnitParameterID id, float v) {
        host.set(id, v);
        reference.event(id, v);
    };
    set(pelorin::kDryMixLevel, -6.0f);
    set(pelorin::kTapPoint, static_cast<float>(c.tap));
    set(pelorin::kEffectType, static_cast<float>(c.effect));
    set(pelorin::kFeedbackLevel, 0.7f);
    set(pelorin::kForwardVibratoDelay, 3.0f);
    set(pelorin::kFeedbackVibratoDelay, 9.0f);

    struct Phase {
        float depth_f, depth_b, index_f, index_b, width, rate_f, rate_b, rate_e;
        std::size_t block;
    };
    const std::vector<Phase> phases = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100},  // nothing moves
        {-0.0f, 2.0f, 0.0f, 1.5f, -0.0f, 3.0f, 0.7f, 5.0f, 37}, // forward depth −0
        {1.3f, 0.0f, -0.0f, 0.0f, 0.6f, 2.0f, 1.1f, 0.0f, 64},  // index ±0, effect at rate 0
        {1.3f, 4.0f, 2.0f, 3.0f, 0.8f, 2.5f, 0.9f, 7.5f, 300},  // every sine
        {0.0f, 4.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.9f, 7.5f, 129},  // mixed
        {500.0f, 500.0f, 20.0f, 20.0f, 1.0f, 10.0f, 10.0f, 20.0f, 512},
        {0.0f, 0.0f, 20.0f, 20.0f, 0.0f, 10.0f, 10.0f, 20.0f, 1},
    };
    const Channels input = noise(c.channels, 1500, 21);
    for (std::size_t k = 0; k < phases.size(); ++k) {
        const Phase& p = phases[k];
        set(pelorin::kForwardVibratoDepth, p.depth_f);
        set(pelorin::kFeedbackVibratoDepth, p.depth_b);
        set(pelorin::kForwardVibratoLfoFmFactor, 2.0f);
        set(pelorin::kFeedbackVibratoLfoFmFactor, 3.0f);
        set(pelorin::kForwardVibratoLfoFmIndex, p.index_f);
        set(pelorin::kFeedbackVibratoLfoFmIndex, p.index_b);
        set(pelorin::kEffectWidth, p.width);
        set(pelorin::kForwardVibratoRate, p.rate_f);
        set(pelorin::kFeedbackVibratoRate, p.rate_b);
        set(pelorin::kEffectRate, p.rate_e);
        ASSERT_TRUE(
            same_samples(host.process(input, p.block), reference.process_all(input, p.block)))
            << "phase " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Engine, SkippableSettings, ::testing::ValuesIn(chain_cases()));

// Decibels to gain: 10^(0.05 dB) above -79 dB, 0.0 at and below it and for NaN.
struct GainCase {
    float decibels;
    double gain;
};

class MixGain : public ::testing::TestWithParam<std::tuple<AudioUnitParameterID, GainCase>> {};

TEST_P(MixGain, ScalesTheSignal) {
    const auto [id, c] = GetParam();
    HostedEngine host(2, kRate);
    // Tap One with no feedback makes the wet signal the input itself.
    plain_chain(host, 0.0f, 0.0f, 0.0f);
    host.set(pelorin::kDryMixLevel, -80.0f);
    host.set(pelorin::kWetMixLevel, -80.0f);
    host.set(id, c.decibels);

    Channels input(2, std::vector<float>(32, 0.5f));
    input[1].assign(32, -0.25f);
    const Channels out = host.process(input);
    for (std::size_t i = 0; i < 32; ++i) {
        EXPECT_EQ(out[0][i], static_cast<float>(0.5 * c.gain)) << i;
        EXPECT_EQ(out[1][i], static_cast<float>(-0.25 * c.gain)) << i;
    }
}

const GainCase kGainCases[] = {
    {0.0f, 1.0},
    {-6.0f, mpfr_reference::exp10(static_cast<double>(-6.0f) * 0.05)},
    {-78.9f, mpfr_reference::exp10(static_cast<double>(-78.9f) * 0.05)},
    {-79.0f, 0.0},
    {-79.5f, 0.0},
    {-80.0f, 0.0},
    {std::numeric_limits<float>::quiet_NaN(), 0.0},
};

INSTANTIATE_TEST_SUITE_P(Engine, MixGain,
                         ::testing::Combine(::testing::Values(pelorin::kDryMixLevel,
                                                              pelorin::kWetMixLevel),
                                            ::testing::ValuesIn(kGainCases)));

TEST(MixGain, JustAboveTheMuteIsTenToTheMinus3Point945) {
    const double gain = mpfr_reference::exp10(static_cast<double>(-78.9f) * 0.05);
    EXPECT_NEAR(gain / mpfr_reference::exp10(-3.945), 1.0, 1e-6);
}

// With the wet signal muted and the dry one at 0 dB the input passes exactly,
// whatever the other settings.
TEST(Mix, DryOnlyPassesTheInput) {
    for (UInt32 ch : {1u, 2u}) {
        HostedEngine host(ch, 48000.0);
        host.start();
        host.set(pelorin::kDryMixLevel, 0.0f);
        host.set(pelorin::kWetMixLevel, -80.0f);
        host.set(pelorin::kEffectType, 4.0f);
        host.set(pelorin::kFeedbackLevel, 0.9f);
        host.set(pelorin::kForwardVibratoRate, 4.0f);
        host.set(pelorin::kForwardVibratoDepth, 3.0f);
        const Channels input = noise(ch, 2000, 3);
        EXPECT_TRUE(same_samples(host.process(input), input)) << ch << " channels";
    }
}

// Dry and wet at 0 dB, tap One, no feedback: twice the input, clipped to ±1.
TEST(Mix, FullScaleSumIsClipped) {
    HostedEngine host(2, kRate);
    plain_chain(host, 0.0f, 0.0f, 0.0f);
    host.set(pelorin::kDryMixLevel, 0.0f);
    const Channels input = {{0.75f, -0.9f, 0.25f, 1.0f, -1.0f, 0.5f},
                            {-0.75f, 0.9f, -0.25f, -1.0f, 1.0f, -0.5f}};
    const Channels out = host.process(input);
    const Channels expected = {{1.0f, -1.0f, 0.5f, 1.0f, -1.0f, 1.0f},
                               {-1.0f, 1.0f, -0.5f, -1.0f, 1.0f, -1.0f}};
    EXPECT_TRUE(same_samples(out, expected));
}

// With tap "Four" the wet signal comes out of the feedback vibrato, so it
// lags the input by at least that vibrato's delay (here 10 ms).
TEST(Taps, FourLagsByTheFeedbackDelay) {
    HostedEngine host(1, kRate);
    plain_chain(host, 0.0f, 3.0f, 0.0f);
    host.set(pelorin::kFeedbackVibratoDelay, 10.0f);
    const double delay_frames = kRate * (10.0 * 0.001);
    const Channels out = host.process(impulse(1, 1000));
    std::size_t first = out[0].size();
    for (std::size_t i = 0; i < out[0].size(); ++i)
        if (out[0][i] != 0.0f) {
            first = i;
            break;
        }
    EXPECT_GE(static_cast<double>(first), delay_frames);
    EXPECT_LT(first, out[0].size());
}

} // namespace
