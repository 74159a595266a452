// A host of the engine for measurements: opens Pelorin through its entry,
// sets a stream format and the maximum block, initializes, sets parameters
// with AUParameterSet and delivers them on the initializing thread's run
// loop, then processes blocks in place with AudioUnitProcess, the way the LV2
// plugin drives it. Everything runs on the calling thread.
#pragma once

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "engine/PelorinParameters.h"

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorin::bench {

using ParameterValues = std::array<float, kParameterCount>;

// The seventeen defaults of the parameter table.
inline ParameterValues default_values() {
    ParameterValues v{};
    for (const ParameterInfo& p : kParameters)
        v[p.id] = p.default_value;
    return v;
}

// Every sine of the render in use: both vibratos swept with FM on, the
// effect moving at a non-zero width and rate.
inline ParameterValues moving_values(std::int32_t effect_type, std::int32_t tap_point) {
    ParameterValues v = default_values();
    v[kDryMixLevel] = -6.0f;
    v[kWetMixLevel] = -3.0f;
    v[kTapPoint] = static_cast<float>(tap_point);
    v[kEffectType] = static_cast<float>(effect_type);
    v[kEffectWidth] = 0.7f;
    v[kEffectRate] = 4.0f;
    v[kFeedbackLevel] = 0.5f;
    v[kForwardVibratoRate] = 3.0f;
    v[kForwardVibratoDelay] = 10.0f;
    v[kForwardVibratoDepth] = 5.0f;
    v[kFeedbackVibratoRate] = 0.7f;
    v[kFeedbackVibratoDelay] = 40.0f;
    v[kFeedbackVibratoDepth] = 8.0f;
    v[kForwardVibratoLfoFmFactor] = 2.0f;
    v[kForwardVibratoLfoFmIndex] = 1.5f;
    v[kFeedbackVibratoLfoFmFactor] = 3.0f;
    v[kFeedbackVibratoLfoFmIndex] = 2.0f;
    return v;
}

// Deterministic noise in -0.5 .. 0.5 (a linear congruential generator).
inline void fill_noise(std::vector<float>& samples, std::uint32_t seed) {
    std::uint32_t state = seed;
    for (float& x : samples) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<float>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) /
            static_cast<float>(1 << 24);
    }
}

class BenchHost {
  public:
    // Host thread. Throws std::runtime_error when the unit refuses anything.
    BenchHost(std::uint32_t channels, double sample_rate, std::uint32_t max_frames)
        : channels_(channels), max_frames_(max_frames) {
        check(AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit_), "open");
        const auto format = AudioStreamBasicDescriptionMakeCanonical(sample_rate, channels);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
            check(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                       sizeof format),
                  "stream format");
        check(AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &max_frames, sizeof max_frames),
              "maximum frames");
        check(AudioUnitInitialize(unit_), "initialize");
        deliver();
        buffers_.assign(channels, std::vector<float>(max_frames, 0.0f));
    }
    ~BenchHost() {
        if (unit_ != nullptr)
            AudioComponentInstanceDispose(unit_);
    }
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // Stores and notifies every value, then delivers the events.
    void set_all(const ParameterValues& values) {
        for (const ParameterInfo& p : kParameters) {
            const AudioUnitParameter parameter{unit_, p.id, kAudioUnitScope_Global, 0};
            AUParameterSet(nullptr, nullptr, &parameter, values[p.id], 0);
        }
        deliver();
    }

    // Runs the pending work of this thread's run loop (the engine's listener).
    static void deliver() { CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode); }

    // One in-place process call over the first `frames` samples of each
    // channel buffer.
    OSStatus process(std::uint32_t frames) {
        std::array<float*, 2> pointers{};
        for (std::uint32_t c = 0; c < channels_; ++c)
            pointers[c] = buffers_[c].data();
        AudioBufferList list = AudioBufferListMake(std::span(pointers.data(), channels_), frames);
        AudioUnitRenderActionFlags flags = 0;
        return AudioUnitProcess(unit_, &flags, nullptr, frames, &list);
    }

    std::vector<float>& channel(std::uint32_t c) { return buffers_[c]; }
    std::uint32_t channels() const { return channels_; }
    std::uint32_t max_frames() const { return max_frames_; }
    AudioUnit unit() const { return unit_; }

  private:
    static void check(OSStatus status, const char* what) {
        if (status != noErr)
            throw std::runtime_error(std::string("unit refused ") + what + ": " +
                                     std::to_string(status));
    }

    std::uint32_t channels_;
    std::uint32_t max_frames_;
    AudioUnit unit_ = nullptr;
    std::vector<std::vector<float>> buffers_;
};

} // namespace pelorin::bench
