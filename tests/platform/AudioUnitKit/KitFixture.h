// An open unit of the test effect, closed at the end of each test, with
// helpers for formats and rendering.
#pragma once

#include "tests/platform/AudioUnitKit/TestGainEffect.h"

#include <gtest/gtest.h>

#include <vector>

namespace kit_test {

// Each test gets a fresh unit, so formats, parameters and the effect's counters never carry over
// from one test to the next.
class KitFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes the framework skip the test body but still run TearDown,
        // which is why TearDown checks for null.
        ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &unit), noErr);
    }
    void TearDown() override {
        if (unit != nullptr) {
            EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
        }
    }

    // The reference is good only while the unit is open. It lets a test compare the effect's own
    // state with what the host functions report.
    TestGainEffect& effect() { return EffectOf(unit); }

    // Hands the status back unchecked, so a test can expect a refusal as well as a success.
    OSStatus SetFormat(AudioUnitScope scope, Float64 rate, UInt32 channels) {
        const AudioStreamBasicDescription format =
            AudioStreamBasicDescriptionMakeCanonical(rate, channels);
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                    sizeof format);
    }

    // Both scopes are set even when the first is refused, and the input's error wins. A failure
    // can therefore leave the output format changed.
    OSStatus SetChannels(UInt32 in, UInt32 out) {
        const OSStatus a = SetFormat(kAudioUnitScope_Input, 48000.0, in);
        const OSStatus b = SetFormat(kAudioUnitScope_Output, 48000.0, out);
        return a != noErr ? a : b;
    }

    OSStatus SetMaxFrames(UInt32 frames) {
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                    kAudioUnitScope_Global, 0, &frames, sizeof frames);
    }

    AudioStreamBasicDescription GetFormat(AudioUnitScope scope) {
        // Zeroed first, so a failed read returns an empty format and not stray memory.
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof format;
        EXPECT_EQ(
            AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format, &size),
            noErr);
        return format;
    }

    OSStatus SetGain(float gain) {
        return AudioUnitSetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, gain, 0);
    }

    // Input for rendering: the render callback copies `source` (one vector
    // per channel) into the unit's input buffers.
    std::vector<std::vector<float>> source;

    // Ignores the time stamp and copies from frame 0 on each call, so two slices in a row receive
    // the same samples.
    static OSStatus PullSource(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                               UInt32, UInt32 frames, AudioBufferList* ioData) {
        auto& channels = *static_cast<std::vector<std::vector<float>>*>(refCon);
        // The buffer list decides how many channels are read. There is no bounds check: source
        // needs at least that many channels, each with at least `frames` samples.
        for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
            auto* dst = static_cast<float*>(ioData->mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                dst[i] = channels[c][i];
        }
        return noErr;
    }

    OSStatus ConnectSource() {
        // The refCon is the address of the member, not of its samples, so a test may fill or
        // replace source after connecting it.
        AURenderCallbackStruct callback{&PullSource, &source};
        return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                    kAudioUnitScope_Input, 0, &callback, sizeof callback);
    }

    // A ramp per channel: channel c, frame i holds (c + 1) * 0.01 * (i + 1).
    static std::vector<std::vector<float>> Ramp(UInt32 channels, UInt32 frames) {
        // For example, channel 1, frame 2 holds 2 * 0.01 * 3 = 0.06. Channels differ from each
        // other and no sample is zero, so swapped or silent channels show up.
        std::vector<std::vector<float>> ramp(channels, std::vector<float>(frames));
        for (UInt32 c = 0; c < channels; ++c)
            for (UInt32 i = 0; i < frames; ++i)
                ramp[c][i] = static_cast<float>(c + 1) * 0.01f * static_cast<float>(i + 1);
        return ramp;
    }

    AudioUnit unit = nullptr;
};

} // namespace kit_test
