// Types, constants and status codes shared by Audio Unit components, the kit
// that implements them and the hosts that drive them. The numbers a host sees
// (status codes, property ids, scopes, flags, unit codes) are the Audio Unit
// ones, so code written against that platform reads the same here.
//
// Everything here is plain data: usable from any thread.
#pragma once

#include "platform/CoreFoundation/CFArray.h"
#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"
#include "platform/CoreFoundation/CFURL.h"

#include <cstddef>
#include <cstdint>
#include <span>

// ---- Scalar types ----

using OSStatus = std::int32_t;
using OSType = std::uint32_t; // a four-character code, first character in the top byte

using AudioUnitPropertyID = UInt32;
using AudioUnitScope = UInt32;
using AudioUnitElement = UInt32;
using AudioUnitParameterID = UInt32;
using AudioUnitParameterValue = Float32;
using AudioUnitParameterUnit = UInt32;
using AudioUnitParameterOptions = UInt32;
using AudioUnitRenderActionFlags = UInt32;
using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;

// Marks a function a component library exports to hosts (symbols are hidden
// by default): `AUDIO_COMPONENT_EXPORT OSStatus MyEntry(ComponentParameters*, void*);`
#define AUDIO_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))

// ---- Status codes ----

enum : OSStatus {
    noErr = 0,
    paramErr = -50,    // a null pointer, a wrong count or a bad argument
    fnfErr = -43,      // file (or bundle, or resource) not found
    memFullErr = -108, // out of memory

    kAudio_ParamError = -50,
    kAudio_UnimplementedError = -4,

    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_InvalidFile = -10871,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
    kAudioUnitErr_InvalidOfflineRender = -10848,
    kAudioUnitErr_Unauthorized = -10847,

    // Component dispatch: a null or closed instance, an unknown selector.
    badComponentInstance = static_cast<OSStatus>(0x80008001u),
    badComponentSelector = static_cast<OSStatus>(0x80008002u),
};

// ---- Scopes ----

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
};

// ---- Property identifiers (data type and scope of each, as this kit serves them) ----

enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,              // AUClassInfo object, global (AUClassInfo.h)
    kAudioUnitProperty_MakeConnection = 1,         // not served
    kAudioUnitProperty_SampleRate = 2,             // Float64, input/output element 0
    kAudioUnitProperty_ParameterList = 3,          // AudioUnitParameterID[], any scope
    kAudioUnitProperty_ParameterInfo = 4,          // AudioUnitParameterInfo; element = parameter id
    kAudioUnitProperty_StreamFormat = 8,           // AudioStreamBasicDescription, input/output
    kAudioUnitProperty_ElementCount = 11,          // UInt32, any scope
    kAudioUnitProperty_Latency = 12,               // Float64 seconds, global, read only
    kAudioUnitProperty_SupportedNumChannels = 13,  // AUChannelInfo[], global, read only
    kAudioUnitProperty_MaximumFramesPerSlice = 14, // UInt32, global
    kAudioUnitProperty_ParameterValueStrings = 16, // CFArrayRef (caller releases); element = id
    kAudioUnitProperty_TailTime = 20,              // Float64 seconds, global, read only
    kAudioUnitProperty_BypassEffect = 21,          // UInt32 (0 or not 0), global
    kAudioUnitProperty_LastRenderError = 22,       // not served
    kAudioUnitProperty_SetRenderCallback = 23,     // AURenderCallbackStruct, input element 0
    kAudioUnitProperty_InPlaceProcessing = 29,     // UInt32 (0 or not 0), global
    kAudioUnitProperty_CocoaUI = 31,       // AudioUnitCocoaViewInfo, global (the unit's own)
    kAudioUnitProperty_PresentPreset = 36, // not served
};

// ---- Stream formats ----

inline constexpr AudioFormatID kAudioFormatLinearPCM = 0x6C70636Du; // 'lpcm'

enum : AudioFormatFlags {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsAlignedHigh = 1u << 4,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
    kAudioFormatFlagIsNonMixable = 1u << 6,
    // Native-endian packed 32-bit float, one buffer per channel.
    kAudioFormatFlagsAudioUnitCanonical =
        kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved,
};

struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

// The only format the kit accepts: 32-bit float, non-interleaved, at any
// sample rate in the accepted range and with 1 to kAudioBufferListCapacity
// channels.
constexpr AudioStreamBasicDescription AudioStreamBasicDescriptionMakeCanonical(Float64 sampleRate,
                                                                               UInt32 channels) {
    return AudioStreamBasicDescription{sampleRate,
                                       kAudioFormatLinearPCM,
                                       kAudioFormatFlagsAudioUnitCanonical,
                                       4,
                                       1,
                                       4,
                                       channels,
                                       32,
                                       0};
}

// ---- Limits of this kit ----

// Sample rates a stream format may have (inclusive); anything else, NaN and
// infinities included, is refused with kAudioUnitErr_FormatNotSupported.
inline constexpr Float64 kAUMinimumSampleRate = 1000.0;
inline constexpr Float64 kAUMaximumSampleRate = 768000.0;
// Stream format of every bus when a unit is opened.
inline constexpr Float64 kAUDefaultSampleRate = 44100.0;
inline constexpr UInt32 kAUDefaultChannels = 2;
// Maximum frames per render call: the default, and the largest a host may
// set (0 and anything above are refused with kAudioUnitErr_InvalidPropertyValue).
inline constexpr UInt32 kAUDefaultMaxFramesPerSlice = 1156;
inline constexpr UInt32 kAUMaxFramesPerSliceLimit = 1u << 20;
// Parameter events one unit holds between two render calls.
inline constexpr UInt32 kAUMaxScheduledParameterEvents = 512;

// ---- Buffers ----

struct AudioBuffer {
    UInt32 mNumberChannels; // 1 for non-interleaved buffers
    UInt32 mDataByteSize;
    void* mData;
};

// Most buffers one list holds, and so most channels a stream format may have.
inline constexpr UInt32 kAudioBufferListCapacity = 16;

// A list of up to kAudioBufferListCapacity buffers, one per channel for the
// canonical format. Fixed capacity, so a list is a plain value that lives on
// the stack: no allocation, no variable-length trailing array.
struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[kAudioBufferListCapacity];
};

// A list of channels.size() buffers of `frames` floats each (at most
// kAudioBufferListCapacity; further channels are left out). A null pointer
// makes a buffer with no data, which a render call fills with the unit's own
// buffer. Any thread.
inline AudioBufferList AudioBufferListMake(std::span<float* const> channels, UInt32 frames) {
    AudioBufferList list{};
    const std::size_t count =
        channels.size() < kAudioBufferListCapacity ? channels.size() : kAudioBufferListCapacity;
    list.mNumberBuffers = static_cast<UInt32>(count);
    for (std::size_t i = 0; i < count; ++i)
        list.mBuffers[i] = AudioBuffer{1, static_cast<UInt32>(frames * sizeof(float)), channels[i]};
    return list;
}

// Buffer `index` of list as floats (null for an index past the list).
inline float* AudioBufferListChannel(const AudioBufferList& list, UInt32 index) {
    return index < list.mNumberBuffers && index < kAudioBufferListCapacity
               ? static_cast<float*>(list.mBuffers[index].mData)
               : nullptr;
}

// ---- Time stamps ----

enum : UInt32 {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
    kAudioTimeStampWordClockTimeValid = 1u << 3,
};

struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
};

// ---- Render ----

enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4, // 0x10
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
};

// Supplies a unit's input: fills ioData (the unit's own input buffers, whose
// mData the callback may also replace with pointers of its own, valid until
// the render call returns) with inNumberFrames frames of bus inBusNumber.
// Called on the thread that renders (the audio thread).
using AURenderCallback = OSStatus (*)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                      const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                      UInt32 inNumberFrames, AudioBufferList* ioData);

struct AURenderCallbackStruct {
    AURenderCallback inputProc; // null removes the callback
    void* inputProcRefCon;
};

// ---- Channel configurations ----

// One supported configuration. -1 on both sides: any count, the same on input
// and output; -1 on one side: any count there; -2: any count, independently.
struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

// ---- Parameters ----

enum : AudioUnitParameterUnit {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
    kAudioUnitParameterUnit_CustomUnit = 26,
};

enum : AudioUnitParameterOptions {
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4, // the host releases cfNameString
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

inline constexpr std::size_t kAudioUnitParameterNameLength = 52;

struct AudioUnitParameterInfo {
    char name[kAudioUnitParameterNameLength]; // UTF-8, null-terminated when it fits
    CFStringRef unitName;                     // only for the custom unit
    UInt32 clumpID;
    CFStringRef cfNameString; // released by the host only with CFNameRelease
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
};

// Scheduled parameter events (AudioUnitScheduleParameters).
enum AUParameterEventType : UInt32 {
    kParameterEvent_Immediate = 1, // the value changes at bufferOffset
    kParameterEvent_Ramped = 2,    // not supported by this kit (refused with paramErr)
};

struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset; // frames from the start of the next render call
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
};

// ---- Editor ----

// Answer to kAudioUnitProperty_CocoaUI: where the editor bundle is and which
// factory class in it makes the view. The host releases the URL; the class
// name is a constant. 16 bytes.
struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};

// ---- Components ----

// What a component is: type ('aufx' for effects), subtype and maker codes.
struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

inline constexpr OSType kAudioUnitType_Effect = 0x61756678u; // 'aufx'

// An open component instance: the handle a host holds and passes to every
// call, and that parameter events name (AudioUnitParameter::mAudioUnit).
// Opaque; created by AudioComponentInstanceNew.
struct ComponentInstanceRecord;
using AudioComponentInstance = ComponentInstanceRecord*;
using AudioUnit = AudioComponentInstance;

// Selectors, the `what` of a component call.
enum : SInt16 {
    kComponentOpenSelect = -1,    // params: ComponentOpenParams; storage is null
    kComponentCloseSelect = -2,   // params: none
    kComponentCanDoSelect = -3,   // params: ComponentCanDoParams; result 1 or 0
    kComponentVersionSelect = -4, // params: none; result: the version number
    kAudioUnitInitializeSelect = 1,
    kAudioUnitUninitializeSelect = 2,
    kAudioUnitGetPropertyInfoSelect = 3,
    kAudioUnitGetPropertySelect = 4,
    kAudioUnitSetPropertySelect = 5,
    kAudioUnitGetParameterSelect = 6,
    kAudioUnitSetParameterSelect = 7,
    kAudioUnitResetSelect = 9,
    kAudioUnitRenderSelect = 14,
    kAudioUnitScheduleParametersSelect = 17,
    kAudioUnitProcessSelect = 26,
};

// The block a component entry receives: the selector and a pointer to the
// selector's parameter record below (null when it has none).
struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize; // sizeof the record (0 when there is none)
    SInt16 what;
    const void* params;
};

// Parameter records, one per selector.
struct ComponentOpenParams {
    AudioComponentInstance instance; // the new instance; the entry stores its object in it
};
struct ComponentCanDoParams {
    SInt16 selector;
};
struct AudioUnitGetPropertyInfoParams {
    AudioUnitPropertyID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    UInt32* outDataSize;  // may be null
    Boolean* outWritable; // may be null
};
struct AudioUnitGetPropertyParams {
    AudioUnitPropertyID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    void* outData; // null: only *ioDataSize is set
    UInt32* ioDataSize;
};
struct AudioUnitSetPropertyParams {
    AudioUnitPropertyID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    const void* inData;
    UInt32 inDataSize;
};
struct AudioUnitGetParameterParams {
    AudioUnitParameterID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    AudioUnitParameterValue* outValue;
};
struct AudioUnitSetParameterParams {
    AudioUnitParameterID inID;
    AudioUnitScope inScope;
    AudioUnitElement inElement;
    AudioUnitParameterValue inValue;
    UInt32 inBufferOffsetInFrames;
};
struct AudioUnitResetParams {
    AudioUnitScope inScope;
    AudioUnitElement inElement;
};
struct AudioUnitScheduleParametersParams {
    const AudioUnitParameterEvent* inParameterEvent;
    UInt32 inNumParamEvents;
};
struct AudioUnitRenderParams {
    AudioUnitRenderActionFlags* ioActionFlags;
    const AudioTimeStamp* inTimeStamp;
    UInt32 inOutputBusNumber;
    UInt32 inNumberFrames;
    AudioBufferList* ioData;
};
struct AudioUnitProcessParams {
    AudioUnitRenderActionFlags* ioActionFlags;
    const AudioTimeStamp* inTimeStamp;
    UInt32 inNumberFrames;
    AudioBufferList* ioData;
};

// A component entry point, such as the engine's PelorinEntry: serves one
// call, `params->what`, for the instance whose object is `storage` (null on
// open). Returns the call's status.
using AudioComponentEntryProc = OSStatus (*)(ComponentParameters* params, void* storage);

// The object an entry stored for an instance on open (null before, and after
// close). Any thread.
void* GetComponentInstanceStorage(AudioComponentInstance instance);

// Stores an instance's object; called by the entry on open and close. Host thread.
void SetComponentInstanceStorage(AudioComponentInstance instance, void* storage);

// The description the instance was opened with. Any thread.
const AudioComponentDescription* GetComponentInstanceDescription(AudioComponentInstance instance);
