/*
 * Implements the host's calls on a component instance by packing their arguments into a
 * ComponentParameters block and passing it to the instance's entry function.
 * AudioComponentInstanceNew creates the record behind the handle and opens it; later calls go
 * through Call or CallWithoutParams, which need the storage that the entry set during open.
 * AudioComponentInstanceDispose notifies the observers, uninitializes and closes the unit, then
 * deletes the record. Only the observer list is guarded by a lock here.
 */
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

// Someone to tell before an instance is disposed.
struct DisposeObserver {
    AudioComponentInstanceDisposeProc proc;
    void* refCon;
    // Two registrations are equal when both proc and refCon match; adding and removing rely on
    // this to find an entry.
    bool operator==(const DisposeObserver&) const = default;
};

// The handle of an open instance: which entry serves it, what it is, the
// object the entry stored on open, and who wants to hear of its disposal.
struct ComponentInstanceRecord {
    AudioComponentEntryProc entry;
    AudioComponentDescription description;
    // Null until the open call has stored an object; calls through the helpers below are refused
    // while it is null.
    void* storage;
    std::mutex observers_mutex;
    std::vector<DisposeObserver> observers; // guarded by observers_mutex
};

void* GetComponentInstanceStorage(AudioComponentInstance instance) {
    return instance != nullptr ? instance->storage : nullptr;
}

// The entry has to reach this during open, because AudioComponentInstanceNew treats storage that
// is still null as a failed open.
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
    // The block points at the caller's params, which live only until the call returns, so an entry
    // must copy what it wants to keep. The size field is a UInt8, so a parameter struct has to
    // stay below 256 bytes.
    ComponentParameters params{0, static_cast<UInt8>(sizeof(Params)), what, &p};
    return unit->entry(&params, unit->storage);
}

OSStatus CallWithoutParams(AudioComponentInstance unit, SInt16 what) {
    if (unit == nullptr || unit->storage == nullptr)
        return badComponentInstance;
    // A selector without arguments travels with size 0 and a null parameter pointer.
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
    // The nothrow form turns a failed allocation of the record into memFullErr. The description is
    // copied, so the caller's need not outlive this call.
    auto* record = new (std::nothrow) ComponentInstanceRecord{entry, *description, nullptr, {}, {}};
    if (record == nullptr)
        return memFullErr;
    ComponentOpenParams open{record};
    ComponentParameters params{0, static_cast<UInt8>(sizeof(open)), kComponentOpenSelect, &open};
    // The entry is called directly with null storage, since no object exists yet and Call would
    // refuse the record. The open parameters carry the record so that the entry can attach its
    // object to it.
    const OSStatus status = entry(&params, nullptr);
    // Success needs both noErr and stored storage. An entry that returns noErr but stores nothing
    // yields badComponentInstance, and *outInstance stays null.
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
    // Observers are taken one at a time from the front, in order of registration. Each is erased
    // before its proc runs, so it is told once, and the list is read again every round, so changes
    // made by a proc are respected.
    for (;;) {
        DisposeObserver observer{};
        {
            // The lock ends with this block, before the proc is called. A proc that adds or
            // removes observers would otherwise lock the same mutex again and deadlock.
            std::lock_guard<std::mutex> guard(instance->observers_mutex);
            if (instance->observers.empty())
                break;
            observer = instance->observers.front();
            instance->observers.erase(instance->observers.begin());
        }
        observer.proc(observer.refCon, instance);
    }
    OSStatus status = noErr;
    if (instance->storage != nullptr) {
        // The unit is uninitialized before it is closed. The status of this step is dropped; the
        // caller gets that of the close.
        AudioUnitUninitialize(instance);
        status = CallWithoutParams(instance, kComponentCloseSelect);
    }
    // The record goes even when the close reports an error, so the handle must not be used after
    // this call whatever the status.
    delete instance;
    return status;
}

OSStatus AudioComponentInstanceAddDisposeObserver(AudioComponentInstance instance,
                                                  AudioComponentInstanceDisposeProc proc,
                                                  void* refCon) {
    if (instance == nullptr)
        return badComponentInstance;
    if (proc == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> guard(instance->observers_mutex);
    const DisposeObserver observer{proc, refCon};
    // Adding a pair that is already registered returns noErr and changes nothing, so one removal
    // is enough to undo repeated additions.
    if (std::find(instance->observers.begin(), instance->observers.end(), observer) ==
        instance->observers.end())
        instance->observers.push_back(observer);
    return noErr;
}

OSStatus AudioComponentInstanceRemoveDisposeObserver(AudioComponentInstance instance,
                                                     AudioComponentInstanceDisposeProc proc,
                                                     void* refCon) {
    if (instance == nullptr)
        return badComponentInstance;
    if (proc == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> guard(instance->observers_mutex);
    auto found = std::find(instance->observers.begin(), instance->observers.end(),
                           DisposeObserver{proc, refCon});
    // An unknown pair is reported as paramErr, which is also what a caller sees once disposal has
    // already taken the observer off the list.
    if (found == instance->observers.end())
        return paramErr;
    instance->observers.erase(found);
    return noErr;
}

OSStatus AudioComponentInstanceGetVersion(AudioComponentInstance instance, UInt32* outVersion) {
    if (instance == nullptr)
        return badComponentInstance;
    if (outVersion == nullptr)
        return paramErr;
    // The version comes back as the entry's return value, so it shares the OSStatus channel with
    // errors. Only the two codes tested below count as failures; any other result is stored as the
    // version.
    const OSStatus result = CallWithoutParams(instance, kComponentVersionSelect);
    if (result == badComponentSelector || result == badComponentInstance)
        return result;
    *outVersion = static_cast<UInt32>(result);
    return noErr;
}

// Answers from the copy in the record without calling the entry.
OSStatus AudioComponentInstanceGetDescription(AudioComponentInstance instance,
                                              AudioComponentDescription* outDescription) {
    if (instance == nullptr)
        return badComponentInstance;
    if (outDescription == nullptr)
        return paramErr;
    *outDescription = instance->description;
    return noErr;
}

// The handle is checked in CallWithoutParams, so a null unit gives badComponentInstance here and
// in the wrappers that follow.
OSStatus AudioUnitInitialize(AudioUnit unit) {
    return CallWithoutParams(unit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit unit) {
    return CallWithoutParams(unit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return Call(unit, kAudioUnitResetSelect, AudioUnitResetParams{inScope, inElement});
}

// The output pointers are handed on as they are; it is the entry that writes through them.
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

// Only the pointer and the count are passed, so the event array must stay valid until the call
// returns.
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

// Unlike AudioUnitRender this takes no bus number, and ioData carries the input in as well as the
// output back.
OSStatus AudioUnitProcess(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames,
                          AudioBufferList* ioData) {
    return Call(unit, kAudioUnitProcessSelect,
                AudioUnitProcessParams{ioActionFlags, inTimeStamp, inNumberFrames, ioData});
}
