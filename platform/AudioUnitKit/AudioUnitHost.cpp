#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <new>

// The handle of an open instance: which entry serves it, what it is, and the
// object the entry stored on open.
struct ComponentInstanceRecord {
    AudioComponentEntryProc entry;
    AudioComponentDescription description;
    void* storage;
};

void* GetComponentInstanceStorage(AudioComponentInstance instance) {
    return instance != nullptr ? instance->storage : nullptr;
}

void SetComponentInstanceStorage(AudioComponentInstance instance, void* storage) {
    if (instance != nullptr)
        instance->storage = storage;
}

const AudioComponentDescription* GetComponentInstanceDescription(AudioComponentInstance instance) {
    return instance != nullptr ? &instance->description : nullptr;
}

namespace {

// One call through the instance's entry with its selector and record.
template <class Params> OSStatus Call(AudioComponentInstance unit, SInt16 what, const Params& p) {
    if (unit == nullptr || unit->storage == nullptr)
        return badComponentInstance;
    ComponentParameters params{0, static_cast<UInt8>(sizeof(Params)), what, &p};
    return unit->entry(&params, unit->storage);
}

OSStatus CallWithoutParams(AudioComponentInstance unit, SInt16 what) {
    if (unit == nullptr || unit->storage == nullptr)
        return badComponentInstance;
    ComponentParameters params{0, 0, what, nullptr};
    return unit->entry(&params, unit->storage);
}

} // namespace

OSStatus AudioComponentInstanceNew(AudioComponentEntryProc entry,
                                   const AudioComponentDescription* description,
                                   AudioComponentInstance* outInstance) {
    if (outInstance == nullptr)
        return paramErr;
    *outInstance = nullptr;
    if (entry == nullptr || description == nullptr)
        return paramErr;
    auto* record = new (std::nothrow) ComponentInstanceRecord{entry, *description, nullptr};
    if (record == nullptr)
        return memFullErr;
    ComponentOpenParams open{record};
    ComponentParameters params{0, static_cast<UInt8>(sizeof(open)), kComponentOpenSelect, &open};
    const OSStatus status = entry(&params, nullptr);
    if (status != noErr || record->storage == nullptr) {
        delete record;
        return status != noErr ? status : badComponentInstance;
    }
    *outInstance = record;
    return noErr;
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance) {
    if (instance == nullptr)
        return badComponentInstance;
    OSStatus status = noErr;
    if (instance->storage != nullptr) {
        AudioUnitUninitialize(instance);
        status = CallWithoutParams(instance, kComponentCloseSelect);
    }
    delete instance;
    return status;
}

OSStatus AudioComponentInstanceGetVersion(AudioComponentInstance instance, UInt32* outVersion) {
    if (instance == nullptr)
        return badComponentInstance;
    if (outVersion == nullptr)
        return paramErr;
    const OSStatus result = CallWithoutParams(instance, kComponentVersionSelect);
    if (result == badComponentSelector || result == badComponentInstance)
        return result;
    *outVersion = static_cast<UInt32>(result);
    return noErr;
}

OSStatus AudioComponentInstanceGetDescription(AudioComponentInstance instance,
                                              AudioComponentDescription* outDescription) {
    if (instance == nullptr)
        return badComponentInstance;
    if (outDescription == nullptr)
        return paramErr;
    *outDescription = instance->description;
    return noErr;
}

OSStatus AudioUnitInitialize(AudioUnit unit) {
    return CallWithoutParams(unit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    return CallWithoutParams(unit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return Call(unit, kAudioUnitResetSelect, AudioUnitResetParams{inScope, inElement});
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize,
                                  Boolean* outWritable) {
    return Call(unit, kAudioUnitGetPropertyInfoSelect,
                AudioUnitGetPropertyInfoParams{inID, inScope, inElement, outDataSize, outWritable});
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    return Call(unit, kAudioUnitGetPropertySelect,
                AudioUnitGetPropertyParams{inID, inScope, inElement, outData, ioDataSize});
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    return Call(unit, kAudioUnitSetPropertySelect,
                AudioUnitSetPropertyParams{inID, inScope, inElement, inData, inDataSize});
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return Call(unit, kAudioUnitGetParameterSelect,
                AudioUnitGetParameterParams{inID, inScope, inElement, outValue});
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    return Call(
        unit, kAudioUnitSetParameterSelect,
        AudioUnitSetParameterParams{inID, inScope, inElement, inValue, inBufferOffsetInFrames});
}

OSStatus AudioUnitScheduleParameters(AudioUnit unit,
                                     const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    return Call(unit, kAudioUnitScheduleParametersSelect,
                AudioUnitScheduleParametersParams{inParameterEvent, inNumParamEvents});
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData) {
    return Call(unit, kAudioUnitRenderSelect,
                AudioUnitRenderParams{ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames,
                                      ioData});
}

OSStatus AudioUnitProcess(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames,
                          AudioBufferList* ioData) {
    return Call(unit, kAudioUnitProcessSelect,
                AudioUnitProcessParams{ioActionFlags, inTimeStamp, inNumberFrames, ioData});
}
