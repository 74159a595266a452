// Parameter events between a unit and those who watch it: event listeners
// that receive parameter changes on a run loop of their choosing, and
// AUParameterSet, which stores a value and tells every listener.
//
// Real-time rule: AUEventListenerNotify, AUParameterListenerNotify and
// AUParameterSet allocate nothing, take no lock and make no system call, and
// neither does the delivery on the listener's run loop; so a host may call
// them from its audio thread, and run the listener's loop there with
// CFRunLoopRunPending. A notification visits only the registrations of its
// own event (unit, parameter, scope, element), however many other units and
// listeners the process holds. Each registration of a listener keeps one slot
// (the latest value and a "changed" flag): several changes of one parameter
// before the listener's run loop runs are delivered once, with the latest
// value. Delivery happens only while that run loop runs in the listener's
// mode (the run loop looks at signalled listeners on every pass, at least
// every kCFRunLoopSourcePollInterval while it waits). Events arrive in the
// order the listener registered them, not the order they were sent. There is
// no limit on listeners or registrations but memory. Creating, adding and
// disposing may allocate, lock and wait for notifiers in progress: host
// thread.
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"
#include "platform/CoreFoundation/CFRunLoop.h"

// A parameter of a unit.
struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

// A property of a unit.
struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
};

enum AudioUnitEventType : UInt32 {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

// One event: a parameter event (types 0 to 2, mParameter) or a property
// change (type 3, mProperty). Listeners carry parameter events only; a
// listener's callback may still see the type and leave anything else alone.
struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;
        AudioUnitProperty mProperty;
    } mArgument;
};

struct AUListenerOpaque;
using AUEventListenerRef = AUListenerOpaque*;
using AUParameterListenerRef = AUEventListenerRef;

// Called on the listener's run loop with the user data given at creation,
// the object given when the event was registered, the event, a host time
// (always 0 here) and, for parameter value changes, the value (0.0 otherwise).
using AUEventListenerProc = void (*)(void* inCallbackRefCon, void* inObject,
                                     const AudioUnitEvent* inEvent, UInt64 inEventHostTime,
                                     AudioUnitParameterValue inParameterValue);

// A new listener whose events are delivered on inRunLoop (null: the calling
// thread's) while it runs in inRunLoopMode (null: kCFRunLoopDefaultMode).
// inNotificationInterval and inValueChangeGranularity (seconds, >= 0) are
// kept: every change is coalesced with later ones until the next delivery,
// which comes on the run loop's next pass. paramErr for a null proc or
// outListener, or a negative or NaN time; memFullErr when memory runs out.
// Host thread.
OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                               CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                               Float32 inValueChangeGranularity, AUEventListenerRef* outListener);

// Registers the listener for an event: a parameter event of one parameter
// (unit, id, scope, element; the any-parameter wildcard is not supported).
// inObject is handed back with each delivery and
// identifies the registration (the same event with the same object again
// does nothing). paramErr for a null listener or event, an event type other
// than a parameter event's (a property change among them), a null unit, the wildcard id or a listener that does not exist;
// memFullErr when memory runs out (nothing is registered then). Host thread.
OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent);

// Tells every listener registered for the event. For a parameter value
// change the value is read from the unit's parameter store (an error of
// AudioUnitGetParameter is returned and nobody is told). The sender is left
// out: registrations of inSendingListener (all of them when inSendingObject
// is null, else those with that object) and, without a sending listener,
// registrations whose object is inSendingObject. paramErr for a null event
// or one that is not a parameter event. Any thread, the audio thread included.
OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent);

// AUEventListenerNotify for a parameter value change of inParameter.
// Any thread, the audio thread included.
OSStatus AUParameterListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter);

// Stores inValue in the unit's parameter store (AudioUnitSetParameter; its
// error is returned and nobody is told) and tells every listener registered
// for the parameter except the sender (as AUEventListenerNotify), with
// inValue. paramErr for a null parameter. Any thread, the audio thread included.
OSStatus AUParameterSet(AUEventListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames);

// Disposes of the listener: no callback of it starts afterwards, and when a
// delivery of it is running on another thread, dispose waits for it to end
// (a callback may dispose of its own listener). Notifiers running at that
// moment are waited for too, so none uses a freed listener. paramErr for a
// null or unknown listener. Host thread.
OSStatus AUListenerDispose(AUEventListenerRef inListener);
