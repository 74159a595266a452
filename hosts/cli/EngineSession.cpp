#include "hosts/cli/EngineSession.h"

#include "dsp/delay_lines/RingMemory.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "hosts/cli/CliError.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <algorithm>

namespace pelorin::cli {
namespace {

AudioUnit as_unit(void* handle) {
    return static_cast<AudioUnit>(handle);
}

} // namespace

void check_engine_status(std::int32_t status, const char* what) {
    if (status != noErr)
        throw CliError::failure(std::string("the effect refused ") + what + " (status " +
                                std::to_string(status) + ")");
}

void configure_engine_unit(void* handle, int channels, double sample_rate,
                           std::uint32_t max_frames) {
    AudioUnit unit = as_unit(handle);
    const AudioStreamBasicDescription format =
        AudioStreamBasicDescriptionMakeCanonical(sample_rate, static_cast<UInt32>(channels));
    check_engine_status(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                             kAudioUnitScope_Input, 0, &format, sizeof format),
                        "the input format");
    check_engine_status(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                             kAudioUnitScope_Output, 0, &format, sizeof format),
                        "the output format");
    const UInt32 maximum_frames = max_frames;
    check_engine_status(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                             kAudioUnitScope_Global, 0, &maximum_frames,
                                             sizeof maximum_frames),
                        "the block size");
}

void* open_engine_unit(int channels, double sample_rate, std::uint32_t max_frames) {
    if (channels != 1 && channels != 2)
        throw CliError::failure("only mono and stereo can be processed, not " +
                                std::to_string(channels) + " channels");
    AudioComponentInstance unit = nullptr;
    check_engine_status(AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit),
                        "to open");
    try {
        configure_engine_unit(unit, channels, sample_rate, max_frames);
    } catch (...) {
        AudioComponentInstanceDispose(unit);
        throw;
    }
    return unit;
}

EngineSession::EngineSession(int channels, double sample_rate, const ParameterValues& values)
    : channels_(channels) {
    // Offline: no real-time thread, so the delay lines' pages are faulted
    // in as they are written rather than all at initialize. (The live host,
    // which also opens its unit with open_engine_unit, keeps them resident:
    // its first writes are on the audio thread.)
    fn_ring_memory::set_resident_when_mapped(false);
    AudioUnit unit = as_unit(open_engine_unit(channels, sample_rate, kMaxFrames));
    unit_ = unit;
    try {
        check_engine_status(AudioUnitInitialize(unit), "to initialize");
        // Set every value as a host does (store and notify), then run this
        // thread's run loop: the engine's listener sits on it, since this
        // thread initialized the unit, and takes in the values now.
        for (std::uint32_t id = 0; id < kParameterCount; ++id) {
            const AudioUnitParameter parameter{unit, id, kAudioUnitScope_Global, 0};
            check_engine_status(AUParameterSet(nullptr, nullptr, &parameter, values[id], 0),
                                "a parameter");
        }
        CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    } catch (...) {
        AudioComponentInstanceDispose(unit);
        throw;
    }
}

EngineSession::~EngineSession() {
    AudioComponentInstanceDispose(as_unit(unit_));
}

double EngineSession::tail_seconds() const {
    Float64 seconds = 0.0;
    UInt32 size = sizeof seconds;
    if (AudioUnitGetProperty(as_unit(unit_), kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                             &seconds, &size) != noErr)
        return 0.0;
    return seconds;
}

void EngineSession::process(float* const* channels, std::size_t frames) {
    CFRunLoopRef run_loop = CFRunLoopGetCurrent();
    for (std::size_t offset = 0; offset < frames;) {
        const UInt32 count =
            static_cast<UInt32>(std::min<std::size_t>(frames - offset, kMaxFrames));
        float* block[2] = {channels[0] + offset, channels_ == 2 ? channels[1] + offset : nullptr};
        AudioBufferList list = AudioBufferListMake(
            std::span<float* const>(block, static_cast<std::size_t>(channels_)), count);
        // Parameter events sent since the last block reach the engine first.
        CFRunLoopRunPending(run_loop, kCFRunLoopDefaultMode);
        AudioUnitRenderActionFlags flags = 0;
        check_engine_status(AudioUnitProcess(as_unit(unit_), &flags, nullptr, count, &list),
                            "to render");
        offset += count;
    }
}

} // namespace pelorin::cli
