// Drives the engine the way a host does, through the host-facing API only:
// open through PelorinEntry, stream formats, initialize, AUParameterSet,
// running the run loop the engine's listener sits on, processing in place.
#pragma once

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "tests/engine/reference_engine.h"

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace engine_test {

inline AudioUnitParameter parameter_of(AudioUnit unit, AudioUnitParameterID id) {
    return AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
}

// A value change of parameter `id` of `unit`, for AUEventListenerNotify.
inline AudioUnitEvent value_change_of(AudioUnit unit, AudioUnitParameterID id) {
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = parameter_of(unit, id);
    return event;
}

// Runs one pass over the pending work of this thread's run loop, where the
// engine's listener delivers parameter events.
inline void deliver_events() {
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
}

class HostedEngine {
  public:
    explicit HostedEngine(UInt32 channels, double sample_rate = 32768.0, UInt32 max_frames = 512)
        : channels(channels) {
        EXPECT_EQ(AudioComponentInstanceNew(PelorinEntry, &pelorin::kComponentDescription, &unit),
                  noErr);
        EXPECT_EQ(set_format(channels, channels, sample_rate), noErr);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitScope_Global, 0, &max_frames, sizeof(max_frames)),
                  noErr);
    }
    ~HostedEngine() {
        if (unit != nullptr)
            AudioComponentInstanceDispose(unit);
    }
    HostedEngine(const HostedEngine&) = delete;
    HostedEngine& operator=(const HostedEngine&) = delete;

    OSStatus set_format(UInt32 in_channels, UInt32 out_channels, double sample_rate) {
        const auto in = AudioStreamBasicDescriptionMakeCanonical(sample_rate, in_channels);
        const auto out = AudioStreamBasicDescriptionMakeCanonical(sample_rate, out_channels);
        OSStatus s = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                          kAudioUnitScope_Input, 0, &in, sizeof(in));
        if (s != noErr)
            return s;
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output,
                                    0, &out, sizeof(out));
    }

    // Initializes and lets the broadcast arrive.
    void start() {
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        deliver_events();
    }

    // Stores and notifies, then lets the event arrive.
    void set(AudioUnitParameterID id, float value) {
        const AudioUnitParameter p = parameter_of(unit, id);
        EXPECT_EQ(AUParameterSet(nullptr, nullptr, &p, value, 0), noErr);
        deliver_events();
    }

    // Stores only: no listener hears it.
    void store(AudioUnitParameterID id, float value) {
        EXPECT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, value, 0), noErr);
    }

    float stored(AudioUnitParameterID id) {
        AudioUnitParameterValue v = 0.0f;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }

    // One in-place process call over [first, first + count) of io.
    OSStatus process_block(Channels& io, std::size_t first, UInt32 count) {
        std::vector<float*> pointers;
        for (auto& c : io)
            pointers.push_back(c.data() + first);
        AudioBufferList list = AudioBufferListMake(pointers, count);
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
        const OSStatus s = AudioUnitProcess(unit, &flags, nullptr, count, &list);
        last_flags = flags;
        return s;
    }

    // Processes a copy of the input in blocks of `block` frames.
    Channels process(const Channels& input, std::size_t block = 256) {
        Channels io = input;
        for (std::size_t first = 0; first < io[0].size(); first += block) {
            const auto count = static_cast<UInt32>(std::min(block, io[0].size() - first));
            EXPECT_EQ(process_block(io, first, count), noErr);
        }
        return io;
    }

    AudioUnit unit = nullptr;
    UInt32 channels;
    AudioUnitRenderActionFlags last_flags = 0;
};

// Deterministic test signals.
inline Channels impulse(std::size_t channels, std::size_t frames, std::size_t channel = 0) {
    Channels c(channels, std::vector<float>(frames, 0.0f));
    c[channel][0] = 1.0f;
    return c;
}

inline Channels noise(std::size_t channels, std::size_t frames, uint32_t seed = 1) {
    Channels c(channels, std::vector<float>(frames));
    uint32_t state = seed;
    for (auto& ch : c)
        for (float& x : ch) {
            state = state * 1664525u + 1013904223u;
            x = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) /
                static_cast<float>(1 << 24); // -0.5 .. 0.5
        }
    return c;
}

inline Channels silence(std::size_t channels, std::size_t frames) {
    return Channels(channels, std::vector<float>(frames, 0.0f));
}

// Same bits in every sample (NaN never appears in outputs, so == suffices
// except for the sign of zero, which must match too).
inline ::testing::AssertionResult same_samples(const Channels& a, const Channels& b) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "channel counts differ";
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            if (std::bit_cast<uint32_t>(a[c][i]) != std::bit_cast<uint32_t>(b[c][i]))
                return ::testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << a[c][i] << " != " << b[c][i];
    return ::testing::AssertionSuccess();
}

// Every sample is zero (of either sign).
inline ::testing::AssertionResult all_zero(const Channels& a) {
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != 0.0f)
                return ::testing::AssertionFailure()
                       << "channel " << c << " frame " << i << ": " << a[c][i];
    return ::testing::AssertionSuccess();
}

} // namespace engine_test
