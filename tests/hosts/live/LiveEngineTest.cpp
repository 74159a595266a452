// The live host's engine in-process, without JACK: the mute handshake of a
// reconfiguration (silence, the unit left alone, then audio again), and a
// reconfigured engine sounding as a fresh one at the new rate and block
// size (compared with the CLI's EngineSession, bit for bit); synced
// parameters set from the host tempo and set back after another sender
// moved them.
#include "hosts/cli/EngineSession.h"
#include "hosts/live/LiveEngine.h"
#include "hosts/presets/FactoryPreset.h"

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using pelorin::live::LiveEngine;
using pelorin::live::SyncBeats;

std::vector<std::vector<float>> test_signal(std::size_t frames) {
    std::vector<std::vector<float>> s(2, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
        s[0][i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
        s[1][i] = static_cast<float>(0.4 * std::sin(0.017 * static_cast<double>(i) + 1.0));
    }
    return s;
}

// Renders `signal` through `engine` in blocks of `block`.
std::vector<std::vector<float>> render(LiveEngine& engine,
                                       const std::vector<std::vector<float>>& signal,
                                       std::uint32_t block, double tempo = 0.0) {
    std::vector<std::vector<float>> out(2, std::vector<float>(signal[0].size()));
    for (std::size_t offset = 0; offset < signal[0].size(); offset += block) {
        const float* in[2] = {signal[0].data() + offset, signal[1].data() + offset};
        float* o[2] = {out[0].data() + offset, out[1].data() + offset};
        EXPECT_TRUE(engine.process(in, o, block, tempo));
    }
    return out;
}

struct NewFormat {
    double rate;
    std::uint32_t block;
};

class LiveEngineReconfiguration : public ::testing::TestWithParam<NewFormat> {};

TEST_P(LiveEngineReconfiguration, SoundsAsAFreshEngineAtTheNewRateAndBlockSize) {
    const double rate = GetParam().rate;
    const std::uint32_t block = GetParam().block;
    const pelorin::FactoryPreset* preset = pelorin::find_factory_preset("Gentle Chorus");
    ASSERT_NE(preset, nullptr);
    const auto signal = test_signal(8192);
    LiveEngine engine(2, 48000.0, 256, preset->values, SyncBeats{}, 120.0);
    render(engine, signal, 256); // a history the reconfiguration must clear

    // A new block size and rate: silence until the audio thread has seen the
    // mute, then the main thread's reconfiguration.
    EXPECT_TRUE(engine.differs_from(rate, block));
    engine.request_mute();
    EXPECT_FALSE(engine.muted());
    std::vector<float> left(block, 1.0f), right(block, 1.0f);
    float* out[2] = {left.data(), right.data()};
    const float* in[2] = {signal[0].data(), signal[1].data()};
    EXPECT_FALSE(engine.process(in, out, block, 0.0));
    EXPECT_TRUE(engine.muted());
    for (std::size_t i = 0; i < block; ++i)
        ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << i;
    engine.reconfigure(rate, block);
    EXPECT_FALSE(engine.muted());
    EXPECT_FALSE(engine.differs_from(rate, block));
    const auto got = render(engine, signal, block);

    pelorin::cli::EngineSession fresh(2, rate, preset->values);
    auto expected = signal;
    float* channels[2] = {expected[0].data(), expected[1].data()};
    fresh.process(channels, expected[0].size());
    for (int c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < got[c].size(); ++i)
            ASSERT_EQ(std::memcmp(&got[c][i], &expected[c][i], sizeof(float)), 0)
                << "channel " << c << ", frame " << i << ": " << got[c][i] << " vs "
                << expected[c][i];
}

INSTANTIATE_TEST_SUITE_P(Formats, LiveEngineReconfiguration,
                         ::testing::Values(NewFormat{96000.0, 512}, NewFormat{48000.0, 1024},
                                           NewFormat{44100.0, 64}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
                                    std::to_string(info.param.block);
                         });

TEST(LiveEngine, ASyncedRateFollowsTheHostTempoAndComesBackAfterAnotherSender) {
    SyncBeats sync{};
    sync[0] = 0.5; // Effect Rate on eighth notes
    LiveEngine engine(2, 48000.0, 256, pelorin::cli::default_parameter_values(), sync, 96.0);
    const auto signal = test_signal(256);
    auto effect_rate = [&] {
        float value = NAN;
        AudioUnitGetParameter(engine.unit(), pelorin::kEffectRate, kAudioUnitScope_Global, 0,
                              &value);
        return value;
    };
    // The fallback tempo until the host gives one: 96 / 60 / 0.5 Hz.
    render(engine, signal, 256);
    EXPECT_EQ(effect_rate(), static_cast<float>(96.0 / 60.0 / 0.5));
    EXPECT_FALSE(engine.host_tempo_seen());
    render(engine, signal, 256, 150.0);
    EXPECT_EQ(effect_rate(), static_cast<float>(150.0 / 60.0 / 0.5));
    EXPECT_TRUE(engine.host_tempo_seen());
    EXPECT_EQ(engine.tempo(), 150.0);
    // Another sender (the editor) moves it; the next block sets it back.
    const AudioUnitParameter parameter{engine.unit(), pelorin::kEffectRate, kAudioUnitScope_Global,
                                       0};
    AUParameterSet(nullptr, nullptr, &parameter, 7.0f, 0);
    EXPECT_EQ(effect_rate(), 7.0f);
    render(engine, signal, 256); // no tempo in this block: the last one stays
    EXPECT_EQ(effect_rate(), static_cast<float>(150.0 / 60.0 / 0.5));
    // A tempo out of range is clamped, one that is not a tempo ignored.
    render(engine, signal, 256, 5000.0);
    EXPECT_EQ(engine.tempo(), pelorin::kMaxTempo);
    render(engine, signal, 256, NAN);
    EXPECT_EQ(engine.tempo(), pelorin::kMaxTempo);
}

} // namespace
