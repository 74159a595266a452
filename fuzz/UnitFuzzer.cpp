// Fuzz target: drives a Pelorin unit through the host-facing API the way a
// careless or hostile host might. The input decides the stream formats and
// the maximum block, then a sequence of calls in any order: initialize,
// uninitialize, reset, format and block-size changes, bypass, parameter
// stores and sets (NaN, infinities, out-of-range and in-range values),
// scheduled events, run-loop deliveries, and blocks of 0 to beyond the
// maximum frames, processed in place or rendered through the input callback,
// on audio holding NaN, infinities, denormals and huge values.
//
// Checked after every block the unit accepts: no output sample still holds
// the marker the output was filled with beforehand (unwritten output), and,
// unless the unit is bypassed (then the input passes unchanged), every one is
// finite and within [-1, 1]. A violation prints
// what happened and aborts, so libFuzzer keeps the input; AddressSanitizer and
// UndefinedBehaviorSanitizer catch the rest.
#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "engine/PelorinParameters.h"

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr float kMarker = 12345.0f;     // never a valid output sample
constexpr UInt32 kLargestBuffer = 8192; // frames the fuzzer's buffers hold

const float kFloatInf = std::numeric_limits<float>::infinity();
const float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
const double kDoubleInf = std::numeric_limits<double>::infinity();

// PELORIN_FUZZ_TRACE=1 prints each call's number (replaying one input).
const bool trace = std::getenv("PELORIN_FUZZ_TRACE") != nullptr;

[[noreturn]] void fail(const char* what, UInt32 frame, UInt32 channel, float value) {
    std::fprintf(stderr, "pelorin fuzz: %s (channel %u, frame %u, value %g)\n", what, channel,
                 frame, double(value));
    std::abort();
}

struct Fuzz {
    explicit Fuzz(FuzzedDataProvider& in) : in(in) {}

    FuzzedDataProvider& in;
    AudioUnit unit = nullptr;
    bool bypassed = false;
    UInt32 in_channels = 2, out_channels = 2;
    std::array<std::vector<float>, 3> buffers; // one spare to test shape errors
    std::vector<float> source;                 // what the render callback supplies

    // Mostly low rates: an instance holds 5 s of delay line per vibrato, so
    // low rates keep each run short; the limits and refusals are all here.
    double sample_rate() {
        static const double table[] = {8000.0,
                                       1000.0,
                                       4000.0,
                                       11025.0,
                                       22050.0,
                                       44100.0,
                                       48000.0,
                                       96000.0,
                                       999.0,
                                       0.0,
                                       -8000.0,
                                       kDoubleInf,
                                       std::numeric_limits<double>::quiet_NaN(),
                                       1e-300,
                                       768000.0,
                                       768001.0};
        const std::size_t k = in.ConsumeIntegralInRange<std::size_t>(0, std::size(table));
        if (k == std::size(table))
            return in.ConsumeFloatingPointInRange<double>(1000.0, 50000.0);
        return table[k];
    }

    UInt32 channel_count() {
        static const UInt32 table[] = {2, 1, 0, 3, 16, 17};
        return table[in.ConsumeIntegralInRange<std::size_t>(0, std::size(table) - 1)];
    }

    UInt32 frame_count(UInt32 max_frames) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return max_frames;
        case 3:
            return max_frames + 1;
        case 4:
            return in.ConsumeIntegralInRange<UInt32>(0, kAUMaxFramesPerSliceLimit + 1);
        default:
            return in.ConsumeIntegralInRange<UInt32>(0, 2048);
        }
    }

    float sample() {
        switch (in.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            return kFloatNaN;
        case 1:
            return kFloatInf;
        case 2:
            return -kFloatInf;
        case 3:
            return std::numeric_limits<float>::denorm_min() * float(in.ConsumeIntegral<uint8_t>());
        case 4:
            return in.ConsumeBool() ? 3.0e38f : -3.0e38f;
        case 5:
            return 1.0f;
        default:
            return in.ConsumeFloatingPointInRange<float>(-1.5f, 1.5f);
        }
    }

    float parameter_value(AudioUnitParameterID id) {
        const pelorin::ParameterInfo& p = pelorin::kParameters[id % pelorin::kParameterCount];
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return kFloatNaN;
        case 1:
            return in.ConsumeBool() ? kFloatInf : -kFloatInf;
        case 2:
            return in.ConsumeFloatingPointInRange<float>(-1e30f, 1e30f);
        case 3:
            return in.ConsumeBool() ? p.min_value : p.max_value;
        default:
            return in.ConsumeFloatingPointInRange<float>(p.min_value, p.max_value);
        }
    }

    AudioUnitParameterID parameter_id() {
        return in.ConsumeIntegralInRange<AudioUnitParameterID>(0, 18);
    }

    void set_formats() {
        in_channels = channel_count();
        out_channels = in.ConsumeBool() ? in_channels : channel_count();
        const double rate = sample_rate();
        const auto input = AudioStreamBasicDescriptionMakeCanonical(rate, in_channels);
        const auto output = AudioStreamBasicDescriptionMakeCanonical(
            in.ConsumeBool() ? rate : sample_rate(), out_channels);
        if (trace)
            std::fprintf(stderr, "formats: %u in, %u out, %g Hz in\n", in_channels, out_channels,
                         rate);
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                             &input, sizeof input);
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                             &output, sizeof output);
    }

    void set_max_frames() {
        static const UInt32 table[] = {
            512, 64, 1, 0, 4096, 1156, kLargestBuffer, kAUMaxFramesPerSliceLimit + 1};
        const UInt32 frames =
            table[in.ConsumeIntegralInRange<std::size_t>(0, std::size(table) - 1)];
        AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                             0, &frames, sizeof frames);
    }

    UInt32 current_max_frames() {
        UInt32 frames = 0, size = sizeof frames;
        AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                             0, &frames, &size);
        return frames;
    }

    // Every initialize and reset clears the four vibrato delay lines, 5 s of
    // signal each: 192 bytes per frame of that length. The bytes an input may
    // clear are bounded, so that one input runs for seconds, not minutes.
    double clear_budget = 2e9;
    bool may_clear() {
        Float64 rate = 0.0;
        UInt32 size = sizeof rate;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                 &rate, &size) != noErr ||
            !std::isfinite(rate))
            return true;
        const double bytes = 192.0 * std::ceil(5.0 * std::fabs(rate));
        if (bytes > clear_budget)
            return false;
        clear_budget -= bytes;
        return true;
    }

    UInt32 current_output_channels() {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                 &f, &size) != noErr)
            return 0;
        return f.mChannelsPerFrame;
    }

    void schedule() {
        AudioUnitParameterEvent events[8] = {};
        const auto count = in.ConsumeIntegralInRange<UInt32>(0, 8);
        for (UInt32 i = 0; i < count; ++i) {
            events[i].scope =
                in.ConsumeIntegralInRange<AudioUnitScope>(0, 3) == 3 ? 1u : kAudioUnitScope_Global;
            events[i].parameter = parameter_id();
            events[i].eventType = in.ConsumeIntegralInRange<int>(0, 9) == 0
                                      ? kParameterEvent_Ramped
                                      : kParameterEvent_Immediate;
            events[i].eventValues.immediate.bufferOffset =
                in.ConsumeIntegralInRange<UInt32>(0, 4096);
            events[i].eventValues.immediate.value = parameter_value(events[i].parameter);
        }
        AudioUnitScheduleParameters(unit, events, count);
    }

    // One block, in place or through the callback; checked when accepted.
    void block(bool render) {
        const UInt32 max_frames = current_max_frames();
        // Past the largest maximum the kit takes, every block is refused.
        const UInt32 frames = frame_count(max_frames);
        if (frames > kLargestBuffer && frames <= max_frames)
            return;
        const UInt32 filled = std::min(frames, kLargestBuffer);
        UInt32 channels = std::min<UInt32>(current_output_channels(), 2);
        if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
            channels = in.ConsumeIntegralInRange<UInt32>(0, 3); // a wrongly shaped list
        std::array<float*, 3> pointers{};
        const float fill = in.ConsumeBool() ? sample() : 0.25f;
        for (UInt32 c = 0; c < channels; ++c) {
            std::vector<float>& b = buffers[c];
            if (render) {
                std::fill(b.begin(), b.begin() + filled, kMarker);
            } else {
                for (UInt32 i = 0; i < filled; ++i)
                    b[i] = (i % 7 == 0 && in.remaining_bytes() > 0) ? sample() : fill;
            }
            pointers[c] = b.data();
        }
        if (render)
            for (UInt32 i = 0; i < filled; ++i)
                source[i] = (i % 5 == 0 && in.remaining_bytes() > 0) ? sample() : fill;
        AudioBufferList list = AudioBufferListMake(std::span(pointers.data(), channels), frames);
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = render ? AudioUnitRender(unit, &flags, nullptr, 0, frames, &list)
                                       : AudioUnitProcess(unit, &flags, nullptr, frames, &list);
        if (status != noErr)
            return;
        if (frames > max_frames)
            fail("accepted a block longer than the maximum frames", frames, 0, 0.0f);
        for (UInt32 c = 0; c < list.mNumberBuffers; ++c) {
            const float* out = AudioBufferListChannel(list, c);
            if (out == nullptr)
                fail("accepted block without output data", 0, c, 0.0f);
            for (UInt32 i = 0; i < frames; ++i) {
                if (out[i] == kMarker)
                    fail("unwritten output", i, c, out[i]);
                if (bypassed)
                    continue; // the input passes unchanged, whatever it holds
                if (!std::isfinite(out[i]))
                    fail("output not finite", i, c, out[i]);
                if (out[i] < -1.0f || out[i] > 1.0f)
                    fail("output beyond full scale", i, c, out[i]);
            }
        }
    }

    static OSStatus supply(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* data) {
        const auto* f = static_cast<Fuzz*>(self);
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
            if (float* dst = AudioBufferListChannel(*data, c))
                std::memcpy(dst, f->source.data(),
                            std::min(frames, kLargestBuffer) * sizeof(float));
        return noErr;
    }

    void run() {
        if (AudioComponentInstanceNew(PelorinEntry, &pelorin::kComponentDescription, &unit) !=
            noErr)
            return;
        for (auto& b : buffers)
            b.assign(kLargestBuffer, 0.0f);
        source.assign(kLargestBuffer, 0.0f);
        const AURenderCallbackStruct callback{&Fuzz::supply, this};
        AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                             &callback, sizeof callback);
        set_formats();
        set_max_frames();
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        for (int op = 0; op < 64 && in.remaining_bytes() > 0; ++op) {
            const int choice = in.ConsumeIntegralInRange<int>(0, 14);
            if (trace)
                std::fprintf(stderr, "op %d: %d\n", op, choice);
            switch (choice) {
            case 0:
                if (may_clear())
                    AudioUnitInitialize(unit);
                break;
            case 1:
                AudioUnitUninitialize(unit);
                break;
            case 2:
                if (may_clear())
                    AudioUnitReset(unit, kAudioUnitScope_Global, 0);
                break;
            case 3:
                set_formats();
                break;
            case 4:
                set_max_frames();
                break;
            case 5: {
                const UInt32 on = in.ConsumeBool() ? 1 : 0;
                if (AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect,
                                         kAudioUnitScope_Global, 0, &on, sizeof on) == noErr)
                    bypassed = on != 0;
                break;
            }
            case 6: {
                const AudioUnitParameterID id = parameter_id();
                AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, parameter_value(id), 0);
                break;
            }
            case 7:
            case 8: {
                const AudioUnitParameterID id = parameter_id();
                const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
                AUParameterSet(nullptr, nullptr, &p, parameter_value(id), 0);
                break;
            }
            case 9:
                schedule();
                break;
            case 10:
                CFRunLoopRunPending(loop, kCFRunLoopDefaultMode);
                break;
            case 11:
                CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
                break;
            case 12:
                block(true);
                break;
            default:
                block(false);
                break;
            }
        }
        AudioComponentInstanceDispose(unit);
        // Whatever the listener still had queued for the closed unit runs now.
        CFRunLoopRunPending(loop, kCFRunLoopDefaultMode);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Fuzz(in).run();
    return 0;
}
