// A small effect for driving the kit through the host-facing API: output =
// input x "Gain" (read from the parameter store at the start of every
// ProcessBufferLists call), channel configurations 1->1 and 2->2, and a
// record of every call the kit makes into it.
#pragma once

#include "platform/AudioUnitKit/AUEffectBase.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace kit_test {

inline constexpr AudioComponentDescription kGainDescription{kAudioUnitType_Effect, 0x4761696Eu,
                                                            0x54657374u, 0, 0}; // 'Gain', 'Test'
inline constexpr UInt32 kGainVersion = 0x00020001;
inline constexpr AudioUnitParameterID kGainParameter = 0;
inline constexpr AudioUnitParameterID kModeParameter = 1;
inline constexpr AudioUnitParameterID kLevelParameter = 2;
// The ids run from 0 without gaps, and this count is both the size of the indexed store and the
// bound checked before names are looked up. A new parameter takes the next id, raises the count
// and needs a name in GetParameterInfo.
inline constexpr UInt32 kGainParameterCount = 3;

// The pointers serve to tell buffers apart. The record does not own the samples, and they may have
// been overwritten since the call.
struct ProcessCall {
    UInt32 frames;
    bool inPlace; // the kit passed the same buffers as input and output
    float gain;   // "Gain" in the store when the call began
    const float* in0;
    float* out0;
};

class TestGainEffect : public AUEffectBase {
  public:
    explicit TestGainEffect(AudioComponentInstance instance) : AUEffectBase(instance, true) {
        Globals()->UseIndexedParameters(kGainParameterCount);
        Globals()->SetParameter(kGainParameter, 1.0f);
        Globals()->SetParameter(kModeParameter, 0.0f);
        Globals()->SetParameter(kLevelParameter, -6.0f);
        // Together with the capacity check in ProcessBufferLists, this keeps the recording of
        // calls from allocating on the render path, which the real-time test counts.
        calls.reserve(1024);
    }

    UInt32 Version() override { return kGainVersion; }

    // The base goes first, so a refused configuration is never counted. The throw comes after the
    // count, so an attempt that fails this way counts as one and leaves a finished base part to be
    // undone.
    OSStatus Initialize() override {
        const OSStatus status = AUEffectBase::Initialize();
        if (status != noErr)
            return status;
        ++initializeCount;
        if (throwOnInitialize)
            throw std::bad_alloc();
        return noErr;
    }

    // Counts the undoing of a failed initialize as well as a normal uninitialize.
    void Cleanup() override {
        ++cleanupCount;
        AUEffectBase::Cleanup();
    }

    OSStatus Reset(AudioUnitScope, AudioUnitElement) override {
        ++resetCount;
        return noErr;
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override {
        // The id is unsigned, so one upper bound covers all bad values and keeps the index into
        // names within its three entries.
        if (scope != kAudioUnitScope_Global || id >= kGainParameterCount)
            return kAudioUnitErr_InvalidParameter;
        static const char* const names[] = {"Gain", "Mode", "Level"};
        std::snprintf(info.name, sizeof info.name, "%s", names[id]);
        info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
        info.unit = id == kModeParameter ? kAudioUnitParameterUnit_Indexed
                                         : kAudioUnitParameterUnit_LinearGain;
        info.minValue = 0.0f;
        info.maxValue = 2.0f;
        info.defaultValue = Globals()->GetParameter(id);
        return noErr;
    }

    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                      CFArrayRef* outStrings) override {
        if (scope != kAudioUnitScope_Global || id != kModeParameter)
            return kAudioUnitErr_InvalidProperty;
        // A null pointer asks only whether the parameter has strings; the answer is then the
        // status alone.
        if (outStrings != nullptr) {
            // The null callbacks mean that the array does not retain its values, which is fine for
            // constant strings. The array itself belongs to the caller.
            const void* values[] = {CFSTR("Soft"), CFSTR("Hard")};
            *outStrings = CFArrayCreate(nullptr, values, 2, nullptr);
        }
        return noErr;
    }

    Float64 GetLatency() override { return 0.25; }
    Float64 GetTailTime() override { return 1.5; }
    bool SupportsTail() override { return true; }

    // The table is static because the caller gets a pointer to it that must outlive the call. With
    // a null pointer, only the count of 2 is returned.
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override {
        static const AUChannelInfo configs[] = {{1, 1}, {2, 2}};
        if (outInfo != nullptr)
            *outInfo = configs;
        return 2;
    }

    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags&, const AudioBufferList& in,
                                AudioBufferList& out, UInt32 frames) override {
        // Read once, so the gain is constant within a call. A change in the middle of a render is
        // heard only because the kit cuts the render there and calls again.
        const float gain = Globals()->GetParameter(kGainParameter);
        // Once 1024 calls are recorded, later ones are still processed but no longer noted.
        if (calls.size() < calls.capacity())
            calls.push_back(ProcessCall{frames, in.mBuffers[0].mData == out.mBuffers[0].mData, gain,
                                        static_cast<const float*>(in.mBuffers[0].mData),
                                        static_cast<float*>(out.mBuffers[0].mData)});
        // Input and output may be the same memory: each sample is read before its own place is
        // written, and no later step reads it again.
        for (UInt32 c = 0; c < out.mNumberBuffers; ++c) {
            const auto* src = static_cast<const float*>(in.mBuffers[c].mData);
            auto* dst = static_cast<float*>(out.mBuffers[c].mData);
            for (UInt32 i = 0; i < frames; ++i)
                dst[i] = src[i] * gain;
        }
        return noErr;
    }

    std::vector<ProcessCall> calls;
    int initializeCount = 0;
    int cleanupCount = 0;
    int resetCount = 0;
    // Stays in force until a test clears it, so every initialize in between fails.
    bool throwOnInitialize = false;
};

// The entry of the test effect, as a component library exports it.
OSStatus TestGainEntry(ComponentParameters* params, void* storage);

// The object behind an open unit of the test effect.
inline TestGainEffect& EffectOf(AudioUnit unit) {
    // The cast is unchecked, so the unit must have been opened through TestGainEntry. The
    // reference ends with the unit.
    return *static_cast<TestGainEffect*>(GetComponentInstanceStorage(unit));
}

} // namespace kit_test
