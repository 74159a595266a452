// The kit's Audio Unit base: scopes and elements, the parameter store,
// stream formats, the maximum frames per slice, the property and parameter
// calls of hosts, initialize/uninitialize/reset, scheduled parameter events
// and presets. Effects derive from AUEffectBase, which adds the render chain.
//
// Calls arrive through the component entry (ComponentEntryPoint.h) and the
// host-facing API (AudioUnitHost.h); each virtual below names its thread.
#pragma once

#include "platform/AudioUnitKit/AUClassInfo.h"
#include "platform/AudioUnitKit/AUIOElement.h"
#include "platform/AudioUnitKit/AUScope.h"
#include "platform/AudioUnitKit/ComponentBase.h"

#include <array>
#include <string>

class AUBase : public ComponentBase {
  public:
    // A unit with numInputs input and numOutputs output buses. The elements
    // exist from construction on (a derived constructor may read their
    // formats); the global scope has one element without parameters. Host thread.
    AUBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs);
    ~AUBase() override;

    // Creates the elements if the constructor has not (it has). Host thread.
    void PostConstructor() override;

    // ---- Operations a unit overrides ----

    // Prepares rendering. The kit's base returns noErr. Host thread.
    virtual OSStatus Initialize();

    // Undoes Initialize; also called after a failed Initialize, so it must
    // cope with a half-done one. Host thread.
    virtual void Cleanup();

    // Clears rendering state. The base returns noErr. Host thread.
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element);

    // Size and writability of a property; the base serves the kit's
    // properties (see AudioUnitTypes.h) and answers kAudioUnitErr_InvalidProperty
    // for others. Host thread.
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                     AudioUnitElement element, UInt32& outDataSize,
                                     bool& outWritable);

    // Writes a property's data (as large as GetPropertyInfo said; the
    // dispatcher has checked the buffer) into outData. Host thread.
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, void* outData);

    // Sets a property from inDataSize bytes at inData (not null). Host thread.
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                                 AudioUnitElement element, const void* inData, UInt32 inDataSize);

    // Describes a parameter. The base answers kAudioUnitErr_InvalidParameter.
    // Host thread.
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& outInfo);

    // A new array of the value strings of an indexed parameter (the caller
    // releases it). outStrings null asks only whether there are any. The base
    // answers kAudioUnitErr_InvalidProperty. Host thread.
    virtual OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                              CFArrayRef* outStrings);

    // Latency and tail in seconds; the base says 0.0 and has no tail. Host thread.
    virtual Float64 GetLatency();
    virtual Float64 GetTailTime();
    virtual bool SupportsTail();

    // Supported (input, output) channel configurations: sets *outInfo (if
    // not null) to a table that outlives the call and returns its length;
    // 0 (the base) means "input and output counts equal". Host thread.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo);

    // Whether the stream format of a bus may be changed now; the base says
    // yes while the unit is not initialized. Host thread.
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element);

    // Renders through the kit's chain (AUEffectBase). The base has no render
    // and answers kAudio_UnimplementedError. Audio thread.
    virtual OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags,
                              const AudioTimeStamp& inTimeStamp, UInt32 inBusNumber,
                              UInt32 inNumberFrames, AudioBufferList& ioData);
    virtual OSStatus DoProcess(AudioUnitRenderActionFlags& ioActionFlags,
                               const AudioTimeStamp& inTimeStamp, UInt32 inNumberFrames,
                               AudioBufferList& ioData);

    // ---- State of the unit, for derived classes ----

    // True between a successful initialize and the next uninitialize. Host
    // thread, or the audio thread (which never runs at the same time as
    // initialize or uninitialize).
    bool IsInitialized() const { return mInitialized; }

    // The global scope's element: the parameter store of global parameters.
    // Any thread.
    AUElement* Globals() const { return mGlobalScope.GetElement(0); }

    // Bus elements (null for a bus the unit does not have). Any thread.
    AUIOElement* GetInput(AudioUnitElement element) const;
    AUIOElement* GetOutput(AudioUnitElement element) const;

    // The scope object, or null for a scope the unit does not have. Any thread.
    const AUScope* GetScope(AudioUnitScope scope) const;

    // The element of a scope; sets outStatus to InvalidScope / InvalidElement
    // when it does not exist. Any thread.
    AUElement* GetElement(AudioUnitScope scope, AudioUnitElement element,
                          OSStatus& outStatus) const;

    // The format of a bus (all zero for a bus the unit does not have). Host
    // thread, or the audio thread while initialized (formats are fixed then).
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope scope,
                                                       AudioUnitElement element) const;

    // Maximum frames per render call. Any thread.
    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }

    // True for the canonical float non-interleaved format with a sample rate
    // in [kAUMinimumSampleRate, kAUMaximumSampleRate] and 1 to
    // kAudioBufferListCapacity channels. Any thread.
    static bool IsFormatSupported(const AudioStreamBasicDescription& format);

    // Parameter store access for hosts and derived classes: the element of
    // (scope, element), then its value. Any thread.
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& outValue);
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value);

    // Presets (kAudioUnitProperty_ClassInfo): every global parameter into
    // outInfo; restoring checks everything before it changes anything.
    // Host thread.
    virtual OSStatus SaveState(AUClassInfo& outInfo);
    virtual OSStatus RestoreState(const AUClassInfo& info);

    // Serves the Audio Unit selectors (AudioUnitTypes.h), on the thread of
    // each selector (AudioUnitHost.h).
    OSStatus ComponentEntryDispatch(const ComponentParameters& params) override;
    bool CanDo(SInt16 selector) const override;

  protected:
    // Scheduled events of the coming render, sorted by offset when a render
    // takes them. Audio thread.
    struct ScheduledEvents {
        std::array<AudioUnitParameterEvent, kAUMaxScheduledParameterEvents> events;
        UInt32 count = 0;
    };
    ScheduledEvents& PendingParameterEvents() { return mScheduled; }

    // Stores one scheduled event's value in the parameter store. Audio thread.
    void ApplyParameterEvent(const AudioUnitParameterEvent& event);

  private:
    void CreateElements();
    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DispatchGetPropertyInfo(const AudioUnitGetPropertyInfoParams& p);
    OSStatus DispatchGetProperty(const AudioUnitGetPropertyParams& p);
    OSStatus DispatchSetProperty(const AudioUnitSetPropertyParams& p);
    OSStatus ScheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);

    AUScope mGlobalScope{kAudioUnitScope_Global};
    AUScope mInputScope{kAudioUnitScope_Input};
    AUScope mOutputScope{kAudioUnitScope_Output};
    UInt32 mInitialNumInputs;
    UInt32 mInitialNumOutputs;
    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mMaxFramesPerSlice = kAUDefaultMaxFramesPerSlice;
    std::string mPresetName = "Untitled";
    ScheduledEvents mScheduled;
};
