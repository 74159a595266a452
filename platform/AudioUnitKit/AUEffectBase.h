// Base of effect units: one input and one output bus, input pulled through
// the render callback (or handed over in place by AudioUnitProcess), the
// channel-configuration check at initialize, bypass, in-place processing and
// the render chain that cuts a call at scheduled parameter events into
// several ProcessBufferLists calls.
#pragma once

#include "platform/AudioUnitKit/AUBase.h"
#include "platform/AudioUnitKit/ComponentEntryPoint.h"

#include <atomic>
#include <vector>

class AUEffectBase : public AUBase {
  public:
    // inProcessesInPlace: the default of kAudioUnitProperty_InPlaceProcessing.
    // Host thread.
    explicit AUEffectBase(AudioComponentInstance instance, bool inProcessesInPlace = true);
    ~AUEffectBase() override;

    // Checks the input and output channel counts against
    // SupportedNumChannels (kAudioUnitErr_FormatNotSupported when no entry
    // matches; with no table, the two counts must be equal) and allocates the
    // kit's input and output buffers (channels x maximum frames each; a
    // failed allocation throws std::bad_alloc, which the dispatcher turns
    // into memFullErr). Derived classes call it first. Host thread.
    OSStatus Initialize() override;

    // Frees the kit's buffers. Host thread.
    void Cleanup() override;

    // Processes inNumberFrames frames from inBuffer into outBuffer (one
    // buffer per channel of each bus's format; the two lists may hold the
    // same buffers, when processing in place). The kit calls it only while
    // initialized and not bypassed, with at most the maximum frames per
    // slice. The base copies input to output. Audio thread.
    virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                        const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                        UInt32 inNumberFrames);

    // Bypass (kAudioUnitProperty_BypassEffect): while set, renders copy input
    // to output, ProcessBufferLists is not called and scheduled events still
    // reach the parameter store. Leaving bypass does not reset the unit.
    // Any thread.
    bool IsBypassEffect() const { return mBypass.load(std::memory_order_relaxed); }
    void SetBypassEffect(bool bypass) { mBypass.store(bypass, std::memory_order_relaxed); }

    // kAudioUnitProperty_InPlaceProcessing. Any thread.
    bool ProcessesInPlace() const { return mProcessInPlace.load(std::memory_order_relaxed); }
    void SetProcessesInPlace(bool inPlace) {
        mProcessInPlace.store(inPlace, std::memory_order_relaxed);
    }

    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, bool& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* inData, UInt32 inDataSize) override;

    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                      UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData) override;
    OSStatus DoProcess(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                       UInt32 inNumberFrames, AudioBufferList& ioData) override;

  private:
    // Cuts [0, frames) at the scheduled events and calls ProcessBufferLists
    // per slice, or copies while bypassed. Audio thread.
    OSStatus ProcessScheduledSlices(AudioUnitRenderActionFlags& ioActionFlags,
                                    const AudioBufferList& in, AudioBufferList& out, UInt32 frames);

    std::atomic<bool> mBypass{false};
    std::atomic<bool> mProcessInPlace;
    AURenderCallbackStruct mRenderCallback{nullptr, nullptr};
    std::vector<float> mInputMemory;  // input channels x maximum frames
    std::vector<float> mOutputMemory; // output channels x maximum frames
};
