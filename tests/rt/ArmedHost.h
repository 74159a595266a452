// A host that drives a unit through the host-facing API with the real-time
// guard armed around everything the audio thread does: setting parameters
// (AUParameterSet), delivering the listener's events (CFRunLoopRunPending),
// scheduling parameter events, and processing and rendering blocks.
// Opening, formats and initialize happen unarmed, on the host's thread.
#pragma once

#include "tests/rt/RealtimeGuard.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinParameters.h"

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace rt {

inline constexpr std::uint32_t kMaxFrames = 512;

class ArmedHost {
  public:
    ArmedHost(AudioComponentEntryProc entry, std::uint32_t channels, double rate = 48000.0)
        : channels_(channels) {
        EXPECT_EQ(AudioComponentInstanceNew(entry, &pelorin::kComponentDescription, &unit_), noErr);
        const auto format = AudioStreamBasicDescriptionMakeCanonical(rate, channels);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0,
                                           &format, sizeof format),
                      noErr);
        const UInt32 max_frames = kMaxFrames;
        EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitScope_Global, 0, &max_frames, sizeof max_frames),
                  noErr);
        const AURenderCallbackStruct callback{&ArmedHost::supply_input, this};
        EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback,
                                       kAudioUnitScope_Input, 0, &callback, sizeof callback),
                  noErr);
        EXPECT_EQ(AudioUnitInitialize(unit_), noErr);
        loop_ = CFRunLoopGetCurrent();
        CFRunLoopRunPending(loop_, kCFRunLoopDefaultMode);
        std::uint32_t state = 12345;
        for (auto& channel : noise_)
            for (float& x : channel) {
                state = state * 1664525u + 1013904223u;
                x = static_cast<float>(static_cast<std::int32_t>(state >> 8)) / float(1 << 23);
            }
    }
    ~ArmedHost() {
        if (unit_ != nullptr)
            AudioComponentInstanceDispose(unit_);
    }
    ArmedHost(const ArmedHost&) = delete;
    ArmedHost& operator=(const ArmedHost&) = delete;

    // Everything below runs armed and returns what the guard saw. The values
    // are set with AUParameterSet and delivered before the blocks are
    // processed in place (block sizes 1, 17 and the maximum), rendered through
    // the input callback (64 frames) and processed once more with scheduled
    // events inside the block.
    Hits audio_cycle(const std::array<float, pelorin::kParameterCount>& values) {
        Armed armed;
        for (std::uint32_t id = 0; id < pelorin::kParameterCount; ++id) {
            const AudioUnitParameter p{unit_, id, kAudioUnitScope_Global, 0};
            status_ |= AUParameterSet(nullptr, nullptr, &p, values[id], 0);
        }
        CFRunLoopRunPending(loop_, kCFRunLoopDefaultMode);
        for (UInt32 frames : {1u, 17u, kMaxFrames})
            status_ |= process(frames);
        status_ |= render(64);
        AudioUnitParameterEvent events[2] = {};
        for (int i = 0; i < 2; ++i) {
            events[i].scope = kAudioUnitScope_Global;
            events[i].parameter = i == 0 ? pelorin::kEffectRate : pelorin::kFeedbackLevel;
            events[i].eventType = kParameterEvent_Immediate;
            events[i].eventValues.immediate.bufferOffset = 100u + 200u * UInt32(i);
            events[i].eventValues.immediate.value = values[events[i].parameter];
        }
        status_ |= AudioUnitScheduleParameters(unit_, events, 2);
        status_ |= process(kMaxFrames);
        CFRunLoopRunPending(loop_, kCFRunLoopDefaultMode);
        return armed.hits();
    }

    // Armed: `seconds` of audio processed in place in blocks of the maximum
    // (every ring position of 5-second delay lines written, when longer than
    // 5 s).
    Hits run_seconds(double seconds, double rate) {
        Armed armed;
        const auto total = static_cast<std::uint64_t>(seconds * rate);
        for (std::uint64_t done = 0; done < total; done += kMaxFrames)
            status_ |= process(kMaxFrames);
        return armed.hits();
    }

    // Host thread, unarmed: a new stream format between runs, as a host
    // changes it (uninitialize, format, then reset and initialize, or
    // initialize alone), and the broadcast delivered.
    void change_format(std::uint32_t channels, double rate, bool reset_first) {
        EXPECT_EQ(AudioUnitUninitialize(unit_), noErr);
        const auto format = AudioStreamBasicDescriptionMakeCanonical(rate, channels);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            EXPECT_EQ(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0,
                                           &format, sizeof format),
                      noErr);
        if (reset_first) {
            EXPECT_EQ(AudioUnitReset(unit_, kAudioUnitScope_Global, 0), noErr);
        }
        EXPECT_EQ(AudioUnitInitialize(unit_), noErr);
        CFRunLoopRunPending(loop_, kCFRunLoopDefaultMode);
        channels_ = channels;
    }

    // Whether every call of the audio cycles so far returned noErr.
    bool all_calls_succeeded() const { return status_ == noErr; }

  private:
    OSStatus process(UInt32 frames) {
        std::array<float*, 2> pointers{};
        for (std::uint32_t c = 0; c < channels_; ++c) {
            std::memcpy(io_[c].data(), noise_[c].data(), frames * sizeof(float));
            pointers[c] = io_[c].data();
        }
        AudioBufferList list = AudioBufferListMake(std::span(pointers.data(), channels_), frames);
        AudioUnitRenderActionFlags flags = 0;
        return AudioUnitProcess(unit_, &flags, nullptr, frames, &list);
    }

    OSStatus render(UInt32 frames) {
        std::array<float*, 2> pointers{};
        for (std::uint32_t c = 0; c < channels_; ++c)
            pointers[c] = io_[c].data();
        AudioBufferList list = AudioBufferListMake(std::span(pointers.data(), channels_), frames);
        AudioUnitRenderActionFlags flags = 0;
        return AudioUnitRender(unit_, &flags, nullptr, 0, frames, &list);
    }

    static OSStatus supply_input(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                                 UInt32, UInt32 frames, AudioBufferList* data) {
        auto* host = static_cast<ArmedHost*>(self);
        for (UInt32 c = 0; c < data->mNumberBuffers && c < 2; ++c)
            if (float* out = AudioBufferListChannel(*data, c))
                std::memcpy(out, host->noise_[c].data(), frames * sizeof(float));
        return noErr;
    }

    std::uint32_t channels_;
    AudioUnit unit_ = nullptr;
    CFRunLoopRef loop_ = nullptr;
    OSStatus status_ = noErr;
    std::array<std::vector<float>, 2> noise_{std::vector<float>(kMaxFrames),
                                             std::vector<float>(kMaxFrames)};
    std::array<std::vector<float>, 2> io_{std::vector<float>(kMaxFrames),
                                          std::vector<float>(kMaxFrames)};
};

} // namespace rt
