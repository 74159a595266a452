/*
 * Opens the engine's audio unit, hands it parameter values and pushes audio through it slice by
 * slice, which gives tests a result to hold plugin output against. The constructor does the whole
 * set-up and records the outcome in ok_. After a failed set-up, set returns without effect and
 * process returns an empty result. sample_time_ and the last values sent carry over between calls,
 * so successive process calls on one object form a continuous stream.
 */
#include "tests/hosts/lv2/DirectEngine.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

namespace pelorin::lv2::test {

ParameterValues default_values() {
    ParameterValues values{};
    for (const ParameterInfo& info : kParameters)
        values[info.id] = info.default_value;
    return values;
}

DirectEngine::DirectEngine(std::uint32_t channels, double sample_rate, std::uint32_t max_frames)
    : channels_(channels), max_frames_(max_frames) {
    EXPECT_EQ(AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit_), noErr);
    if (unit_ == nullptr)
        return;
    const AudioStreamBasicDescription format =
        AudioStreamBasicDescriptionMakeCanonical(sample_rate, channels);
    const UInt32 frames = max_frames;
    // The chain stops at the first refusal. Formats and slice size come before AudioUnitInitialize
    // because the unit allocates for them when it initializes.
    ok_ = AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                               &format, sizeof format) == noErr &&
          AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                               &format, sizeof format) == noErr &&
          AudioUnitSetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice,
                               kAudioUnitScope_Global, 0, &frames, sizeof frames) == noErr &&
          AudioUnitInitialize(unit_) == noErr;
    EXPECT_TRUE(ok_) << "the kit refused the reference unit's set-up";
}

DirectEngine::~DirectEngine() {
    if (unit_ != nullptr)
        AudioComponentInstanceDispose(unit_);
}

void DirectEngine::set(const ParameterValues& values) {
    if (!ok_)
        return;
    for (const ParameterInfo& info : kParameters) {
        // On the first call last_ is still all zeros, so without set_once_ a parameter wanted at 0
        // would be skipped and keep the unit's own default.
        if (set_once_ && values[info.id] == last_[info.id])
            continue;
        const AudioUnitParameter parameter = {unit_, info.id, kAudioUnitScope_Global, 0};
        AUParameterSet(nullptr, nullptr, &parameter, values[info.id], 0);
    }
    last_ = values;
    set_once_ = true;
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
}

Channels DirectEngine::process(const Channels& input) {
    Channels output = input;
    if (!ok_ || input.size() != channels_)
        return {};
    AudioBufferList list{};
    list.mNumberBuffers = channels_;
    const std::uint32_t frames = static_cast<std::uint32_t>(input[0].size());
    for (std::uint32_t offset = 0; offset < frames;) {
        // The last slice takes what is left: 1200 frames with a maximum of 512 run as 512, 512 and
        // 176.
        const UInt32 n = std::min(max_frames_, frames - offset);
        // Each buffer holds one channel at 4 bytes a sample and points into the output copy, so
        // the unit overwrites that copy and the caller's input stays intact.
        for (UInt32 c = 0; c < channels_; ++c)
            list.mBuffers[c] = {1, n * 4u, output[c].data() + offset};
        AudioUnitRenderActionFlags flags = 0;
        AudioTimeStamp time{};
        time.mSampleTime = sample_time_;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        const OSStatus status = AudioUnitProcess(unit_, &flags, &time, n, &list);
        EXPECT_EQ(status, noErr);
        // One failed slice discards the slices already rendered, so a caller never gets partly
        // processed audio.
        if (status != noErr)
            return {};
        offset += n;
        sample_time_ += n;
    }
    return output;
}

Channels direct_engine_output(const Channels& input, double sample_rate,
                              const ParameterValues& values, std::uint32_t block) {
    DirectEngine engine(static_cast<std::uint32_t>(input.size()), sample_rate, block);
    engine.set(values);
    return engine.process(input);
}

} // namespace pelorin::lv2::test
