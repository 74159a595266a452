// How parameter values become engine state: truncation of the indexed
// parameters (with NaN, infinities and out-of-range values), the defaults,
// millisecond conversion, values that would poison the loop, and the latch
// that hands rates and FM settings to the oscillators at the next block.
#include "tests/engine/engine_host.h"

#include "engine/PelorinParameters.h"

#include <cmath>
#include <limits>

using namespace engine_test;

namespace {

constexpr double kRate = 32768.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// First non-zero output frame and its side, for an impulse on the left.
struct FirstEcho {
    std::size_t frame;
    bool left;
};

FirstEcho first_echo(const Channels& out) {
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        if (out[0][i] != 0.0f)
            return {i, true};
        if (out[1][i] != 0.0f)
            return {i, false};
    }
    return {out[0].size(), true};
}

struct TapCase {
    float value;
    int tap; // the tap point it selects
};

class TapTruncation : public ::testing::TestWithParam<TapCase> {};

// With "Ping Pong" each tap has its own first echo: One at frame 0 on the
// left, Two at frame 1 on the left, Three at frame 1 on the right (after the
// swap), Four at frame 3 on the right.
TEST_P(TapTruncation, SelectsTheTap) {
    const TapCase c = GetParam();
    HostedEngine host(2, kRate);
    host.start();
    host.set(pelorin::kEffectType, 3.0f);
    host.set(pelorin::kFeedbackLevel, 0.0f);
    host.set(pelorin::kTapPoint, c.value);
    const FirstEcho echo = first_echo(host.process(impulse(2, 16)));
    const FirstEcho expected[] = {{0, true}, {1, true}, {1, false}, {3, false}};
    EXPECT_EQ(echo.frame, expected[c.tap].frame) << "tap value " << c.value;
    EXPECT_EQ(echo.left, expected[c.tap].left) << "tap value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(Engine, TapTruncation,
                         ::testing::Values(TapCase{0.0f, 0}, TapCase{0.99f, 0}, TapCase{-0.5f, 0},
                                           TapCase{1.0f, 1}, TapCase{1.5f, 1}, TapCase{2.9f, 2},
                                           TapCase{3.0f, 3}, TapCase{7.0f, 3}, TapCase{-1.0f, 3},
                                           TapCase{kNaN, 3}, TapCase{kInf, 3}, TapCase{-kInf, 3},
                                           TapCase{3.0e9f, 3}, TapCase{-3.0e9f, 3}));

struct EffectCase {
    float value;
    float selects; // the effect type it stands for
};

class EffectTruncation : public ::testing::TestWithParam<std::tuple<UInt32, EffectCase>> {};

// The engine with the odd value sounds exactly like the reference with the
// effect type the value truncates to (anything outside 1..4: "None").
TEST_P(EffectTruncation, SelectsTheEffect) {
    const auto [channels, c] = GetParam();
    HostedEngine host(channels, 44100.0);
    ReferenceEngine reference(44100.0);
    host.start();
    reference.broadcast();
    for (auto [id, v] :
         {std::pair{pelorin::kTapPoint, 2.0f}, std::pair{pelorin::kEffectRate, 9.0f},
          std::pair{pelorin::kEffectWidth, 1.0f}, std::pair{pelorin::kDryMixLevel, -80.0f}}) {
        host.set(id, v);
        reference.event(id, v);
    }
    host.set(pelorin::kEffectType, c.value);
    reference.event(pelorin::kEffectType, c.selects);
    const Channels input = noise(channels, 4000);
    EXPECT_TRUE(same_samples(host.process(input), reference.process_all(input, 256)))
        << "effect value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, EffectTruncation,
    ::testing::Combine(::testing::Values(1u, 2u),
                       ::testing::Values(EffectCase{0.0f, 0}, EffectCase{1.0f, 1},
                                         EffectCase{2.0f, 2}, EffectCase{2.5f, 2},
                                         EffectCase{3.0f, 3}, EffectCase{4.0f, 4},
                                         EffectCase{4.9f, 4}, EffectCase{5.0f, 0},
                                         EffectCase{-2.0f, 0}, EffectCase{-0.5f, 0},
                                         EffectCase{kNaN, 0}, EffectCase{kInf, 0},
                                         EffectCase{1.0e10f, 0})));

// The defaults: dry muted, wet 0 dB, tap One, the panner, width 0.5, feedback
// 0.5, every vibrato and FM setting at 0; the store holds them from opening.
TEST(Defaults, StoredAndHeard) {
    const float defaults[17] = {-80, 0, 0, 1, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    HostedEngine host(2, 44100.0);
    for (UInt32 id = 0; id < 17; ++id)
        EXPECT_EQ(host.stored(id), defaults[id]) << "parameter " << id;
    host.start();

    ReferenceEngine reference(44100.0);
    for (UInt32 id = 0; id < 17; ++id)
        reference.event(id, defaults[id]);
    const Channels input = noise(2, 3000, 11);
    EXPECT_TRUE(same_samples(host.process(input), reference.process_all(input, 256)));
}

// Delays and depths arrive in seconds: 4500 ms is 4.5 s, 500 ms is 0.5 s.
// With the oscillators standing at phase 0 (rate 0) the swing adds half the
// depth. The first echo of an impulse shows the delay in frames.
struct DelayCase {
    AudioUnitParameterID id;
    float milliseconds;
    int tap;
    std::size_t first_frame;
};

class DelayConversion : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayConversion, ReachesTheVibratoInSeconds) {
    const DelayCase c = GetParam();
    HostedEngine host(1, kRate);
    host.start();
    host.set(pelorin::kEffectType, 0.0f);
    host.set(pelorin::kFeedbackLevel, 0.0f);
    host.set(pelorin::kTapPoint, static_cast<float>(c.tap));
    host.set(c.id, c.milliseconds);
    const Channels out = host.process(impulse(1, c.first_frame + 8), 512);
    for (std::size_t i = 0; i < out[0].size(); ++i)
        EXPECT_EQ(out[0][i], i == c.first_frame ? 1.0f : 0.0f) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, DelayConversion,
    ::testing::Values(
        // Feedback vibrato read before written: t frames; +1 for the forward stage.
        DelayCase{pelorin::kFeedbackVibratoDelay, 4500.0f, 3, 1 + 147456},
        DelayCase{pelorin::kFeedbackVibratoDepth, 500.0f, 3, 1 + 2 + 8192},
        // Forward vibrato written before read: t - 1 frames.
        DelayCase{pelorin::kForwardVibratoDelay, 1000.0f, 1, 32768 - 1},
        DelayCase{pelorin::kForwardVibratoDepth, 500.0f, 1, 2 + 8192 - 1}));

// Values that would put NaN or infinity into the oscillators, the delay
// lines or the loop are ignored: the previous setting stays. The gains mute.
class NonFiniteParameter
    : public ::testing::TestWithParam<std::tuple<AudioUnitParameterID, float>> {};

TEST_P(NonFiniteParameter, LeavesTheSoundFinite) {
    const auto [id, bad] = GetParam();
    HostedEngine host(2, 44100.0);
    ReferenceEngine reference(44100.0);
    host.start();
    reference.broadcast();
    for (auto [pid, v] :
         {std::pair{pelorin::kDryMixLevel, -12.0f}, std::pair{pelorin::kEffectType, 2.0f},
          std::pair{pelorin::kEffectRate, 3.0f}, std::pair{pelorin::kFeedbackLevel, 0.7f},
          std::pair{pelorin::kForwardVibratoRate, 1.0f},
          std::pair{pelorin::kForwardVibratoDepth, 2.0f},
          std::pair{pelorin::kFeedbackVibratoRate, 2.0f},
          std::pair{pelorin::kFeedbackVibratoDepth, 3.0f}}) {
        host.set(pid, v);
        reference.event(pid, v);
    }
    const Channels first = noise(2, 1000, 5);
    EXPECT_TRUE(same_samples(host.process(first), reference.process_all(first, 256)));

    host.set(id, bad);
    reference.event(id, bad);
    const Channels second = noise(2, 3000, 6);
    const Channels out = host.process(second);
    EXPECT_TRUE(same_samples(out, reference.process_all(second, 256)));
    bool any_sound = false;
    for (const auto& ch : out)
        for (float x : ch) {
            ASSERT_TRUE(std::isfinite(x));
            any_sound = any_sound || x != 0.0f;
        }
    EXPECT_TRUE(any_sound);
}

INSTANTIATE_TEST_SUITE_P(Engine, NonFiniteParameter,
                         ::testing::Combine(::testing::Range<AudioUnitParameterID>(4, 17),
                                            ::testing::Values(kNaN, kInf, -kInf)));

// Rates and FM settings are latched: delivered between two blocks, they
// reach the oscillators at the start of the next block, together.
TEST(Latch, RatesReachTheOscillatorsAtTheNextBlock) {
    for (UInt32 channels : {1u, 2u}) {
        HostedEngine host(channels, 44100.0);
        ReferenceEngine reference(44100.0);
        host.start();
        reference.broadcast();
        for (auto [id, v] :
             {std::pair{pelorin::kEffectType, 4.0f}, std::pair{pelorin::kForwardVibratoDepth, 2.0f},
              std::pair{pelorin::kFeedbackVibratoDepth, 5.0f}}) {
            host.set(id, v);
            reference.event(id, v);
        }
        const Channels a = noise(channels, 512, 1);
        EXPECT_TRUE(same_samples(host.process(a, 128), reference.process_all(a, 128)));

        for (auto [id, v] :
             {std::pair{pelorin::kEffectRate, 6.0f}, std::pair{pelorin::kForwardVibratoRate, 3.0f},
              std::pair{pelorin::kFeedbackVibratoRate, 1.5f},
              std::pair{pelorin::kForwardVibratoLfoFmFactor, 2.0f},
              std::pair{pelorin::kForwardVibratoLfoFmIndex, 1.0f},
              std::pair{pelorin::kFeedbackVibratoLfoFmFactor, 0.5f},
              std::pair{pelorin::kFeedbackVibratoLfoFmIndex, 4.0f}}) {
            host.set(id, v);
            reference.event(id, v);
        }
        const Channels b = noise(channels, 2048, 2);
        const Channels heard = host.process(b, 128);
        EXPECT_TRUE(same_samples(heard, reference.process_all(b, 128)));

        // And the change is audible: without it the block sounds different.
        ReferenceEngine unchanged(44100.0);
        unchanged.broadcast();
        for (auto [id, v] :
             {std::pair{pelorin::kEffectType, 4.0f}, std::pair{pelorin::kForwardVibratoDepth, 2.0f},
              std::pair{pelorin::kFeedbackVibratoDepth, 5.0f}})
            unchanged.event(id, v);
        unchanged.process_all(a, 128);
        EXPECT_FALSE(same_samples(heard, unchanged.process_all(b, 128)));
    }
}

// A value stored without an event (no AUParameterSet, no notification) is
// not heard; a notification afterwards makes it heard from the next block.
TEST(Latch, StoredValueIsHeardOnlyAfterANotification) {
    HostedEngine host(2, 44100.0);
    ReferenceEngine reference(44100.0);
    host.start();
    reference.broadcast();
    host.set(pelorin::kForwardVibratoDepth, 2.0f);
    reference.event(pelorin::kForwardVibratoDepth, 2.0f);

    host.store(pelorin::kForwardVibratoRate, 4.0f);
    host.store(pelorin::kWetMixLevel, -20.0f);
    reference.store(pelorin::kForwardVibratoRate, 4.0f);
    reference.store(pelorin::kWetMixLevel, -20.0f);
    deliver_events();
    const Channels a = noise(2, 1024, 4);
    EXPECT_TRUE(same_samples(host.process(a), reference.process_all(a, 256)));

    for (AudioUnitParameterID id : {pelorin::kForwardVibratoRate, pelorin::kWetMixLevel}) {
        const AudioUnitParameter p = parameter_of(host.unit, id);
        EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
    }
    deliver_events();
    reference.event(pelorin::kForwardVibratoRate, 4.0f);
    reference.event(pelorin::kWetMixLevel, -20.0f);
    const Channels b = noise(2, 1024, 5);
    EXPECT_TRUE(same_samples(host.process(b), reference.process_all(b, 256)));
}

} // namespace
