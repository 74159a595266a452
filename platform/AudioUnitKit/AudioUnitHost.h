// The host-facing API: how a host opens, configures, drives and closes an
// Audio Unit component. Every call goes through the component's entry point
// with its selector and parameter record (AudioUnitTypes.h), as on the
// platform; nothing here knows the component's class.
//
// Threads: open, close, initialize, uninitialize, reset and property calls
// belong to the host's thread (they may allocate); render, process, get/set
// parameter and schedule parameters are for the audio thread (they allocate
// nothing, take no lock and make no system call). The host never renders
// while it opens, initializes, resets, uninitializes or closes the same unit.
//
// Results: noErr or a status code of AudioUnitTypes.h. Every function returns
// badComponentInstance for a null unit.
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"

// Opens a new instance of the component served by `entry` (for example the
// engine's PelorinEntry), described by *description (required: presets are
// checked against it). On success *outInstance is the new unit. Failures of
// the component's construction come back as its entry maps them (memFullErr
// for out of memory, a thrown status code as itself, -1 for anything else)
// and leave *outInstance null. paramErr for a null entry, description or
// outInstance. Host thread.
OSStatus AudioComponentInstanceNew(AudioComponentEntryProc entry,
                                   const AudioComponentDescription* description,
                                   AudioComponentInstance* outInstance);

// Closes the instance (uninitializing it first if needed) and frees the
// handle, which must not be used again. Host thread.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance);

// EXTENSION of this platform layer: observers told that an instance is about
// to be disposed, so that whoever keeps the handle (an open editor) stops
// using it. Each observer (proc and refCon) is called once, on the thread
// that disposes, before the component is closed, and is then forgotten; it
// may remove itself or others. Adding the same observer twice keeps one.
// paramErr for a null proc; removing one not added is paramErr too. Host
// thread.
using AudioComponentInstanceDisposeProc = void (*)(void* refCon, AudioComponentInstance instance);
OSStatus AudioComponentInstanceAddDisposeObserver(AudioComponentInstance instance,
                                                  AudioComponentInstanceDisposeProc proc,
                                                  void* refCon);
OSStatus AudioComponentInstanceRemoveDisposeObserver(AudioComponentInstance instance,
                                                     AudioComponentInstanceDisposeProc proc,
                                                     void* refCon);

// The component's version number (the version selector); badComponentSelector
// when the component does not answer it. Any thread.
OSStatus AudioComponentInstanceGetVersion(AudioComponentInstance instance, UInt32* outVersion);

// Copies the description the instance was opened with. Any thread.
OSStatus AudioComponentInstanceGetDescription(AudioComponentInstance instance,
                                              AudioComponentDescription* outDescription);

// Prepares the unit to render with its current stream formats and maximum
// frames per slice. kAudioUnitErr_FormatNotSupported when the input and
// output channel counts are not a supported configuration; memFullErr when
// allocation fails (the unit stays uninitialized); any error of the
// component's own initialize. Initializing an initialized unit does nothing
// and returns noErr. Host thread.
OSStatus AudioUnitInitialize(AudioUnit unit);

// Releases what initialize prepared (the component's objects may stay, as
// the component decides); renders are refused until the next initialize.
// Always noErr. Host thread.
OSStatus AudioUnitUninitialize(AudioUnit unit);

// Clears the unit's rendering state (delay lines, oscillators); parameters
// keep their values. Host thread.
OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope inScope, AudioUnitElement inElement);

// Size of a property's data and whether it can be set (either out-pointer
// may be null). kAudioUnitErr_InvalidProperty for a property the unit does
// not have, kAudioUnitErr_InvalidScope / InvalidElement for a scope or
// element it does not have there. Host thread.
OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize,
                                  Boolean* outWritable);

// Reads a property into outData, *ioDataSize bytes large; on success
// *ioDataSize is the size written. With outData null only the size is
// returned. paramErr for a null ioDataSize or a buffer smaller than the
// property; the errors of AudioUnitGetPropertyInfo otherwise. Data handed
// out under the Create/Copy rule (value-strings arrays, the editor's URL)
// belongs to the caller. Host thread.
OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize);

// Writes a property. paramErr for null data; kAudioUnitErr_InvalidPropertyValue
// for data of the wrong size or a value out of range;
// kAudioUnitErr_FormatNotSupported for a stream format or sample rate the
// kit does not take; kAudioUnitErr_PropertyNotWritable for a read-only
// property, or for a stream format, sample rate or maximum frame count that
// differs from the current one while the unit is initialized. Host thread.
OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize);

// Reads a parameter's value from the unit's parameter store.
// kAudioUnitErr_InvalidParameter for an id the scope does not have, InvalidScope,
// InvalidElement. Any thread, the audio thread included.
OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue);

// Stores a parameter's value in the unit's parameter store and nothing else:
// no listener is notified, so a component that follows parameters through
// events (the engine) does not hear it until the next broadcast. Use
// AUParameterSet (AudioToolbox) to store and notify. Values are not clamped.
// The buffer offset is ignored (use AudioUnitScheduleParameters for changes
// inside a buffer). Errors as AudioUnitGetParameter. Any thread.
OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames);

// Schedules immediate parameter changes for the next render or process call,
// at frame offsets inside that call: the kit cuts the call at each distinct
// offset into several ProcessBufferLists calls and stores each value in the
// parameter store when its offset is reached (listeners are not notified).
// Offsets at or past the end of the call take effect after its last slice.
// Events of one call are checked first (paramErr for a null pointer with a
// count, a ramped event or more events than kAUMaxScheduledParameterEvents
// waiting; the errors of AudioUnitSetParameter for a bad scope, element or
// id) and none of them is kept when one is bad. Audio thread (or the host's
// thread between renders; never at the same time as a render).
OSStatus AudioUnitScheduleParameters(AudioUnit unit,
                                     const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents);

// Renders inNumberFrames frames of output bus inOutputBusNumber (0) into
// ioData. The unit pulls its input through the render callback set with
// kAudioUnitProperty_SetRenderCallback. ioData must hold one buffer per
// output channel of at least inNumberFrames floats; a buffer with null mData
// is pointed at the unit's own memory (the input buffer itself when the unit
// processes in place), valid until the next render. ioActionFlags and
// inTimeStamp may be null. Errors: kAudioUnitErr_Uninitialized before
// initialize, kAudioUnitErr_TooManyFramesToProcess above the maximum frames
// per slice, kAudioUnitErr_InvalidElement for another bus, paramErr for a
// null or wrongly shaped ioData (or input the callback left wrongly shaped),
// kAudioUnitErr_NoConnection without a render callback, and the callback's
// own error. A call of 0 frames pulls no input and processes nothing
// (scheduled events still take effect). Audio thread.
OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                         UInt32 inNumberFrames, AudioBufferList* ioData);

// Processes ioData in place: its buffers are the input and receive the
// output. Needs as many buffers as the unit has input and output channels
// (paramErr otherwise, and when the two counts differ). Other errors as
// AudioUnitRender (there is no callback). Audio thread.
OSStatus AudioUnitProcess(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags,
                          const AudioTimeStamp* inTimeStamp, UInt32 inNumberFrames,
                          AudioBufferList* ioData);
