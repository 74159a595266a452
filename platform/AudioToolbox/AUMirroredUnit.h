// A unit whose parameter store mirrors parameters that live somewhere else:
// an LV2 plugin's control ports as its UI sees them, where the UI cannot
// reach the plugin instance and trades values with the host instead. An
// editor binds to GetUnit() as to any unit:
//
// - AUParameterSet on the unit stores the value and hands it to the peer's
//   write (the host's port write) as well as to the unit's other listeners.
// - PeerValueChanged (the host's port notification) stores the peer's value
//   and notifies every listener of the unit, so the editor's controls move.
//   The echo of a value the unit wrote itself moves nothing a second time,
//   and while a gesture on a parameter is in progress (BeginGesture to
//   EndGesture) the peer's other values are held back and the latest is
//   applied when the gesture ends, so the host never fights a drag.
//   PeerValueImposed does the same for a value that is no echo (a value the
//   peer works out itself), and forgets the echoes awaited.
// - Gestures tell the peer's gesture callback (the host's touch) when a user
//   starts and stops changing a parameter: an editor notifies the unit's
//   kAudioUnitEvent_BeginParameterChangeGesture and
//   kAudioUnitEvent_EndParameterChangeGesture events (AUEventListenerNotify),
//   or its host calls BeginGesture/EndGesture. Gesture events wait in a run
//   loop mode of the mirror's own and are taken before every write to the
//   peer, so the peer hears a gesture begin before the values it brings;
//   DeliverGestures takes them at other times (a host's idle).
//
// Every call, and every call of the peer's callbacks, happens on the thread
// that created the mirror (the UI thread): the peer's write runs inside the
// editor's AUParameterSet. Listeners of the unit are the caller's to dispose
// of before the mirror goes.
#pragma once

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitTypes.h"

#include <array>
#include <memory>
#include <span>
#include <vector>

class AUMirroredUnit {
  public:
    // The side that holds the real values. write and gesture may be null.
    struct Peer {
        void* refCon = nullptr;
        void (*write)(void* refCon, AudioUnitParameterID id,
                      AudioUnitParameterValue value) = nullptr;
        void (*gesture)(void* refCon, AudioUnitParameterID id, bool began) = nullptr;
    };

    // Seconds on a monotonic scale; tests give their own clock.
    using Clock = double (*)();

    // How long a value the unit wrote waits for the peer's echo of it: an
    // echo that comes later is taken for a new value of the peer's.
    static constexpr double kEchoWindowSeconds = 1.0;
    // Writes of one parameter remembered while their echoes are awaited.
    static constexpr std::size_t kEchoCapacity = 16;

    // A mirror of parameters 0 .. parameters.size() - 1 (global scope,
    // element 0), described by `parameters` (name, unit, range, default)
    // and starting at their defaults. A null clock uses a steady clock.
    // Gesture events are taken on the calling thread's run loop.
    // memFullErr when it cannot be built; paramErr for no parameters, or a
    // range that is not finite, with minimum above maximum or a default
    // outside it. UI thread.
    static OSStatus Create(std::span<const AudioUnitParameterInfo> parameters, const Peer& peer,
                           std::unique_ptr<AUMirroredUnit>& outMirror, Clock clock = nullptr);

    // Disposes of the unit. UI thread.
    ~AUMirroredUnit();

    AUMirroredUnit(const AUMirroredUnit&) = delete;
    AUMirroredUnit& operator=(const AUMirroredUnit&) = delete;

    // The unit an editor binds to. UI thread.
    AudioUnit GetUnit() const { return mUnit; }

    // Number of mirrored parameters. UI thread.
    UInt32 GetParameterCount() const { return static_cast<UInt32>(mParameters.size()); }

    // The peer's current value of a parameter. Values outside the range are
    // stored clamped to it and NaN as the default (what the plugin applies).
    // Returns kAudioUnitErr_InvalidParameter for an id the mirror lacks.
    // UI thread.
    OSStatus PeerValueChanged(AudioUnitParameterID id, AudioUnitParameterValue value);

    // A value the peer imposes on a parameter rather than an answer to the
    // unit's writes (one it works out itself, or its refusal of the unit's
    // writes): stored and told to listeners as by PeerValueChanged, and
    // held back likewise during a gesture, but never taken for an echo; the
    // echoes awaited for the parameter are forgotten, since the peer will
    // not answer them. kAudioUnitErr_InvalidParameter for an id the mirror
    // lacks. UI thread.
    OSStatus PeerValueImposed(AudioUnitParameterID id, AudioUnitParameterValue value);

    // A user gesture on a parameter starts or stops. Gestures nest (a knob
    // and a readout bound to one parameter): the peer hears the first begin
    // and the last end. An end without a begin is ignored.
    // kAudioUnitErr_InvalidParameter for an id the mirror lacks. UI thread.
    OSStatus BeginGesture(AudioUnitParameterID id);
    OSStatus EndGesture(AudioUnitParameterID id);

    // True while a gesture on the parameter is in progress. UI thread.
    bool IsGestureActive(AudioUnitParameterID id) const;

    // Takes the gesture events editors have notified since the last time.
    // UI thread, outside a run of its run loop in the mirror's mode.
    void DeliverGestures();

    // The peer is gone (its host withdrew the write function): later writes
    // are stored and told to listeners but reach no peer, and no gesture is
    // reported. UI thread.
    void DetachPeer();

  private:
    class Component;
    friend class Component;
    // The component entry of the mirror's units.
    static OSStatus Entry(ComponentParameters* params, void* storage);

    struct Echo {
        AudioUnitParameterValue value;
        double time;
    };
    struct Mirrored {
        AudioUnitParameterInfo info;
        std::array<Echo, kEchoCapacity> echoes{}; // oldest first
        std::size_t echoCount = 0;
        int gestures = 0;
        bool held = false; // a peer value arrived during a gesture
        AudioUnitParameterValue heldValue = 0.0f;
    };

    AUMirroredUnit(std::vector<Mirrored> parameters, const Peer& peer, Clock clock);

    // The editor's AUParameterSet reached the store: remember the value for
    // its echo and hand it to the peer.
    void Written(AudioUnitParameterID id, AudioUnitParameterValue value);
    // A peer value as the store takes it: clamped to the range, NaN as the default.
    static AudioUnitParameterValue Applied(const Mirrored& p, AudioUnitParameterValue value);
    // Applies a peer value, or holds it back until the gesture in progress ends.
    void ApplyOrHold(AudioUnitParameterID id, AudioUnitParameterValue value);
    // Stores a peer value and notifies listeners when it changes the store.
    void ApplyPeerValue(AudioUnitParameterID id, AudioUnitParameterValue value);
    void DropStaleEchoes(Mirrored& p, double now);
    static void GestureEvent(void* self, void* object, const AudioUnitEvent* event, UInt64,
                             AudioUnitParameterValue);

    std::vector<Mirrored> mParameters;
    Peer mPeer;
    Clock mClock;
    AudioUnit mUnit = nullptr;
    AUEventListenerRef mGestureListener = nullptr;
    CFRunLoopRef mRunLoop = nullptr;
};
