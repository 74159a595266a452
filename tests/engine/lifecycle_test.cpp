// Initialize, reset, re-initialize and close as a host drives them: the
// broadcasts of all seventeen parameters, silence before they arrive, reset
// clearing the signal but keeping the parameters, effect switching resuming
// an effect where it stopped, and layout or rate changes.
#include "tests/engine/engine_host.h"

#include "engine/PelorinParameters.h"

#include <array>

using namespace engine_test;

namespace {

// A listener of the test's own that records what it receives.
struct Recorder {
    std::array<int, 17> count{};
    std::array<float, 17> value{};
    AUEventListenerRef listener = nullptr;

    explicit Recorder(AudioUnit unit) {
        EXPECT_EQ(AUEventListenerCreate(&Recorder::callback, this, CFRunLoopGetCurrent(),
                                        kCFRunLoopDefaultMode, 0.0f, 0.0f, &listener),
                  noErr);
        for (UInt32 id = 0; id < 17; ++id) {
            AudioUnitEvent event{};
            event.mEventType = kAudioUnitEvent_ParameterValueChange;
            event.mArgument.mParameter = parameter_of(unit, id);
            EXPECT_EQ(AUEventListenerAddEventType(listener, this, &event), noErr);
        }
    }
    ~Recorder() { AUListenerDispose(listener); }

    static void callback(void* self, void*, const AudioUnitEvent* event, UInt64, float v) {
        auto* r = static_cast<Recorder*>(self);
        const UInt32 id = event->mArgument.mParameter.mParameterID;
        if (id < 17) {
            ++r->count[id];
            r->value[id] = v;
        }
    }
};

TEST(Broadcast, InitializeAndResetTellEveryListener) {
    HostedEngine host(2);
    Recorder recorder(host.unit);
    host.store(pelorin::kEffectWidth, 0.25f);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    deliver_events();
    for (UInt32 id = 0; id < 17; ++id) {
        EXPECT_EQ(recorder.count[id], 1) << id;
        EXPECT_EQ(recorder.value[id], host.stored(id)) << id;
    }
    EXPECT_EQ(recorder.value[pelorin::kEffectWidth], 0.25f);

    ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
    deliver_events();
    for (UInt32 id = 0; id < 17; ++id)
        EXPECT_EQ(recorder.count[id], 2) << id;
}

// Until the broadcast arrives both gains are 0: a host that never runs the
// initializing thread's run loop hears only silence.
TEST(Broadcast, SilentUntilTheRunLoopRuns) {
    HostedEngine host(2);
    host.store(pelorin::kDryMixLevel, 0.0f);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    const Channels out = host.process(noise(2, 1024));
    EXPECT_TRUE(all_zero(out));

    deliver_events();
    const Channels input = noise(2, 256, 9);
    const Channels heard = host.process(input);
    EXPECT_FALSE(all_zero(heard));
}

// Values stored without an event before initialize are heard after it; ones
// stored later are heard after the next reset.
TEST(Broadcast, StoredValuesAreHeardAfterInitializeOrReset) {
    HostedEngine host(1, 44100.0);
    ReferenceEngine reference(44100.0);
    host.store(pelorin::kWetMixLevel, -10.0f);
    reference.store(pelorin::kWetMixLevel, -10.0f);
    host.start();
    reference.broadcast();
    const Channels a = noise(1, 700, 1);
    EXPECT_TRUE(same_samples(host.process(a), reference.process_all(a, 256)));

    host.store(pelorin::kFeedbackLevel, -0.8f);
    reference.store(pelorin::kFeedbackLevel, -0.8f);
    deliver_events();
    const Channels b = noise(1, 700, 2);
    EXPECT_TRUE(same_samples(host.process(b), reference.process_all(b, 256)));

    ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
    deliver_events();
    reference.reset();
    const Channels c = noise(1, 700, 3);
    EXPECT_TRUE(same_samples(host.process(c), reference.process_all(c, 256)));
}

// Reset clears the delay lines and restarts the oscillators; the parameter
// values stay and are heard again.
TEST(Reset, ClearsTheSignalAndKeepsTheParameters) {
    for (UInt32 channels : {1u, 2u}) {
        HostedEngine host(channels, 44100.0);
        host.start();
        const std::vector<std::pair<AudioUnitParameterID, float>> settings = {
            {pelorin::kTapPoint, 3.0f},
            {pelorin::kEffectType, 2.0f},
            {pelorin::kEffectRate, 4.0f},
            {pelorin::kFeedbackLevel, 0.9f},
            {pelorin::kForwardVibratoRate, 2.0f},
            {pelorin::kForwardVibratoDelay, 20.0f},
            {pelorin::kFeedbackVibratoDelay, 50.0f},
            {pelorin::kFeedbackVibratoDepth, 5.0f}};
        for (const auto& [id, v] : settings)
            host.set(id, v);
        host.process(noise(channels, 4096));

        ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
        deliver_events();
        for (const auto& [id, v] : settings)
            EXPECT_EQ(host.stored(id), v) << id;

        // Nothing of the earlier signal is left: silence in, silence out.
        EXPECT_TRUE(all_zero(host.process(silence(channels, 4096))));

        // And the unit now sounds like a fresh one with the same settings.
        ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
        deliver_events();
        ReferenceEngine fresh(44100.0);
        fresh.broadcast();
        for (const auto& [id, v] : settings)
            fresh.event(id, v);
        const Channels input = noise(channels, 3000, 8);
        EXPECT_TRUE(same_samples(host.process(input), fresh.process_all(input, 256)));
    }
}

// An effect that is not current is not called: switching from "Tremolo" to
// "None" and back resumes the tremolo's oscillator where it stopped.
TEST(EffectSwitch, ResumesTheEffectsState) {
    for (UInt32 channels : {1u, 2u}) {
        HostedEngine host(channels, 44100.0);
        ReferenceEngine reference(44100.0);
        host.start();
        reference.broadcast();
        for (auto [id, v] :
             {std::pair{pelorin::kEffectType, 2.0f}, std::pair{pelorin::kEffectRate, 3.0f},
              std::pair{pelorin::kEffectWidth, 1.0f}, std::pair{pelorin::kTapPoint, 2.0f}}) {
            host.set(id, v);
            reference.event(id, v);
        }
        for (float effect : {0.0f, 2.0f, 4.0f, 2.0f}) {
            const Channels input = noise(channels, 2000, static_cast<uint32_t>(effect) + 20);
            EXPECT_TRUE(same_samples(host.process(input), reference.process_all(input, 256)))
                << "effect " << effect;
            host.set(pelorin::kEffectType, effect);
            reference.event(pelorin::kEffectType, effect);
        }

        // A tremolo restarted at phase 0 would sound different.
        ReferenceEngine restarted(44100.0);
        restarted.broadcast();
        for (auto [id, v] :
             {std::pair{pelorin::kEffectType, 2.0f}, std::pair{pelorin::kEffectRate, 3.0f},
              std::pair{pelorin::kEffectWidth, 1.0f}, std::pair{pelorin::kTapPoint, 2.0f}})
            restarted.event(id, v);
        const Channels input = noise(channels, 2000, 30);
        const Channels heard = host.process(input);
        EXPECT_TRUE(same_samples(heard, reference.process_all(input, 256)));
        EXPECT_FALSE(same_samples(heard, restarted.process_all(input, 256)));
    }
}

// A rate change heard while mono reaches the stereo objects through the
// broadcast of the initialize that switches the host to stereo.
TEST(Layout, MonoThenStereoDeliversTheRateThroughTheBroadcast) {
    HostedEngine host(1, 44100.0);
    host.start();
    host.set(pelorin::kEffectType, 2.0f);
    host.set(pelorin::kTapPoint, 2.0f);
    host.set(pelorin::kEffectRate, 5.0f);
    host.process(noise(1, 1000));

    ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
    ASSERT_EQ(host.set_format(2, 2, 44100.0), noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    deliver_events();

    ReferenceEngine reference(44100.0);
    for (auto [id, v] : {std::pair{pelorin::kEffectType, 2.0f}, std::pair{pelorin::kTapPoint, 2.0f},
                         std::pair{pelorin::kEffectRate, 5.0f}})
        reference.store(id, v);
    reference.broadcast();
    const Channels input = noise(2, 3000, 12);
    EXPECT_TRUE(same_samples(host.process(input), reference.process_all(input, 256)));
}

// A new sample rate on re-initialize re-times every effect: the plain chain's
// impulse response is again exact at the new rate (a power of two here too).
TEST(Layout, NewSampleRateRetimesTheEffects) {
    HostedEngine host(2, 32768.0, 256);
    host.start();
    host.set(pelorin::kEffectType, 0.0f);
    host.set(pelorin::kFeedbackVibratoDelay, 1000.0f);
    host.set(pelorin::kTapPoint, 3.0f);
    host.set(pelorin::kFeedbackLevel, 0.0f);
    host.process(noise(2, 2000));

    ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
    ASSERT_EQ(host.set_format(2, 2, 65536.0), noErr);
    UInt32 frames = 1024;
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &frames, sizeof(frames)),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
    deliver_events();

    // 1000 ms at 65536 Hz: 65536 frames in the feedback vibrato, plus the
    // forward vibrato's one frame.
    const std::size_t first = 1 + 65536;
    const Channels out = host.process(impulse(2, first + 4), 1024);
    for (std::size_t i = 0; i < out[0].size(); ++i) {
        ASSERT_EQ(out[0][i], i == first ? 1.0f : 0.0f) << "frame " << i;
        ASSERT_EQ(out[1][i], 0.0f) << "frame " << i;
    }
}

// Closing an initialized unit with events still waiting is safe, and so is
// opening, initializing and closing many units in a row.
TEST(Close, WithPendingEvents) {
    for (int i = 0; i < 20; ++i) {
        HostedEngine host(i % 2 == 0 ? 1u : 2u);
        ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
        host.process(noise(host.channels, 300));
        const AudioUnitParameter p = parameter_of(host.unit, pelorin::kEffectRate);
        EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, 3.0f, 0), noErr);
    }
    deliver_events();
}

} // namespace
