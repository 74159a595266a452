/*
 * Passes parameter values both ways between an audio unit's store and a peer reached through
 * callbacks. A set made through the component call is stored by Component, then goes to Written,
 * which notes it as an awaited echo, takes waiting gesture events and calls the peer. A value from
 * the peer is brought into range, compared with the awaited echoes unless it is imposed, and then
 * stored directly or held until a gesture ends. Both directions share the per-parameter records in
 * mParameters without a lock, so calls must stay on the creating thread.
 */
#include "platform/AudioToolbox/AUMirroredUnit.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AUBase.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/AudioUnitKit/ComponentEntryPoint.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

// The component behind the mirror's unit: a unit without buses whose global
// parameters are the mirrored ones. Sets that arrive through the component
// call (AudioUnitSetParameter, so AUParameterSet) are handed to the mirror.
class AUMirroredUnit::Component : public AUBase {
  public:
    explicit Component(AudioComponentInstance instance) : AUBase(instance, 0, 0) {}

    // Must follow instance creation, since the entry point constructs the component knowing only
    // its instance. Until then mMirror is null: parameter info is refused and sets reach no peer.
    // May throw bad_alloc, which Create catches.
    void Attach(AUMirroredUnit* mirror) {
        mMirror = mirror;
        Globals()->UseIndexedParameters(mirror->GetParameterCount());
        for (UInt32 id = 0; id < mirror->GetParameterCount(); ++id)
            Globals()->SetParameter(id, mirror->mParameters[id].info.defaultValue);
    }

    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& outInfo) override {
        if (scope != kAudioUnitScope_Global || mMirror == nullptr ||
            id >= mMirror->GetParameterCount())
            return kAudioUnitErr_InvalidParameter;
        outInfo = mMirror->mParameters[id].info;
        // The string and its flags go together: a flag left set would tell the caller to use or
        // release a null name.
        outInfo.cfNameString = nullptr; // the mirror keeps no name strings
        outInfo.flags &=
            ~(kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_CFNameRelease);
        return noErr;
    }

    OSStatus ComponentEntryDispatch(const ComponentParameters& params) override {
        if (params.what != kAudioUnitSetParameterSelect)
            return AUBase::ComponentEntryDispatch(params);
        auto* p = static_cast<const AudioUnitSetParameterParams*>(params.params);
        if (p == nullptr)
            return paramErr;
        const OSStatus status = SetParameter(p->inID, p->inScope, p->inElement, p->inValue);
        // Forward only what the store accepted, and only for global element 0, the one place where
        // ids index mParameters.
        if (status == noErr && mMirror != nullptr && p->inScope == kAudioUnitScope_Global &&
            p->inElement == 0)
            mMirror->Written(p->inID, p->inValue);
        return status;
    }

  private:
    AUMirroredUnit* mMirror = nullptr;
};

namespace {

constexpr AudioComponentDescription kMirrorDescription{kAudioUnitType_Effect,
                                                       0x4D697272u, // 'Mirr'
                                                       0x506C7466u, // 'Pltf'
                                                       0, 0};

// The run loop mode gesture events wait in until the mirror takes them.
const CFStringRef kGestureMode = CFSTR("AUMirroredUnitGestureMode");

// Only differences between readings are used, and a steady clock never runs backwards, so an
// echo's age cannot turn negative.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Applied relies on these checks: std::clamp needs minimum <= maximum, and the default is returned
// for NaN without being clamped. A range with minimum equal to maximum passes.
bool ValidInfo(const AudioUnitParameterInfo& info) {
    return std::isfinite(info.minValue) && std::isfinite(info.maxValue) &&
           std::isfinite(info.defaultValue) && info.minValue <= info.maxValue &&
           info.defaultValue >= info.minValue && info.defaultValue <= info.maxValue;
}

} // namespace

OSStatus AUMirroredUnit::Entry(ComponentParameters* params, void* storage) {
    return ComponentEntryPoint<Component>::Dispatch(params, storage);
}

OSStatus AUMirroredUnit::Create(std::span<const AudioUnitParameterInfo> parameters,
                                const Peer& peer, std::unique_ptr<AUMirroredUnit>& outMirror,
                                Clock clock) {
    // Emptied first, so every failure below leaves the caller with a null mirror.
    outMirror.reset();
    if (parameters.empty() || !std::all_of(parameters.begin(), parameters.end(), ValidInfo))
        return paramErr;
    std::vector<Mirrored> mirrored;
    try {
        mirrored.resize(parameters.size());
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
        mirrored[i].info = parameters[i];
    std::unique_ptr<AUMirroredUnit> mirror(new (std::nothrow) AUMirroredUnit(
        std::move(mirrored), peer, clock != nullptr ? clock : &SteadySeconds));
    if (mirror == nullptr)
        return memFullErr;
    AudioUnit unit = nullptr;
    const OSStatus status = AudioComponentInstanceNew(&Entry, &kMirrorDescription, &unit);
    if (status != noErr)
        return status;
    // The cast holds because Entry dispatches for Component. The raw mirror pointer given to the
    // component and the listener stays valid when outMirror takes ownership, as the object itself
    // does not move.
    auto* component = static_cast<Component*>(GetComponentInstanceStorage(unit));
    try {
        component->Attach(mirror.get());
    } catch (const std::bad_alloc&) {
        // mUnit is not set yet, so the mirror's destructor would not dispose of this unit.
        AudioComponentInstanceDispose(unit);
        return memFullErr;
    }
    mirror->mUnit = unit;
    mirror->mRunLoop = CFRunLoopGetCurrent();
    // In a mode of its own the listener hears nothing during ordinary runs of the loop; events
    // wait until DeliverGestures runs that mode.
    OSStatus listening = AUEventListenerCreate(&GestureEvent, mirror.get(), mirror->mRunLoop,
                                               kGestureMode, 0.0f, 0.0f, &mirror->mGestureListener);
    // Begins first: a begin and an end waiting together arrive in that order.
    for (AudioUnitEventType type :
         {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_EndParameterChangeGesture})
        for (UInt32 id = 0; listening == noErr && id < mirror->GetParameterCount(); ++id) {
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
            listening = AUEventListenerAddEventType(mirror->mGestureListener, nullptr, &event);
        }
    if (listening != noErr)
        return listening; // the mirror's destructor disposes of what exists
    outMirror = std::move(mirror);
    return noErr;
}

void AUMirroredUnit::GestureEvent(void* self, void*, const AudioUnitEvent* event, UInt64,
                                  AudioUnitParameterValue) {
    auto* mirror = static_cast<AUMirroredUnit*>(self);
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    if (event->mEventType == kAudioUnitEvent_BeginParameterChangeGesture)
        mirror->BeginGesture(id);
    else if (event->mEventType == kAudioUnitEvent_EndParameterChangeGesture)
        mirror->EndGesture(id);
}

void AUMirroredUnit::DeliverGestures() {
    // CFRunLoopRunInMode acts on the calling thread's loop, so another thread would run the wrong
    // one. Zero seconds handles what is ready without waiting.
    if (mGestureListener != nullptr && CFRunLoopGetCurrent() == mRunLoop)
        CFRunLoopRunInMode(kGestureMode, 0.0, false);
}

AUMirroredUnit::AUMirroredUnit(std::vector<Mirrored> parameters, const Peer& peer, Clock clock)
    : mParameters(std::move(parameters)), mPeer(peer), mClock(clock) {}

AUMirroredUnit::~AUMirroredUnit() {
    // The listener goes first, because its callback uses this object and its events name the unit.
    // Either may be null after a Create that failed midway.
    if (mGestureListener != nullptr)
        AUListenerDispose(mGestureListener);
    if (mUnit != nullptr)
        AudioComponentInstanceDispose(mUnit);
}

// Entries are oldest first, so the stale ones form a prefix. With times 0.0, 0.5 and 1.2 and now
// 1.6, the ages are 1.6, 1.1 and 0.4: two are dropped and the third moves to the front. An age of
// exactly one window is kept.
void AUMirroredUnit::DropStaleEchoes(Mirrored& p, double now) {
    std::size_t stale = 0;
    while (stale < p.echoCount && now - p.echoes[stale].time > kEchoWindowSeconds)
        ++stale;
    std::copy(p.echoes.begin() + stale, p.echoes.begin() + p.echoCount, p.echoes.begin());
    p.echoCount -= stale;
}

void AUMirroredUnit::Written(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (id >= mParameters.size())
        return;
    Mirrored& p = mParameters[id];
    const double now = mClock();
    DropStaleEchoes(p, now);
    // When full, the oldest write is forgotten; its echo, if it still comes, counts as a new peer
    // value unless it equals a remembered one.
    if (p.echoCount == kEchoCapacity) {
        std::copy(p.echoes.begin() + 1, p.echoes.end(), p.echoes.begin());
        --p.echoCount;
    }
    // Recorded before the peer is called, so an answer made from inside the write callback already
    // finds its echo.
    p.echoes[p.echoCount++] = Echo{value, now};
    DeliverGestures(); // a gesture that brings this value begins before it
    if (mPeer.write != nullptr)
        mPeer.write(mPeer.refCon, id, value);
}

OSStatus AUMirroredUnit::PeerValueChanged(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (id >= mParameters.size())
        return kAudioUnitErr_InvalidParameter;
    DeliverGestures(); // whether the value arrives during a gesture
    Mirrored& p = mParameters[id];
    const AudioUnitParameterValue applied = Applied(p, value);
    DropStaleEchoes(p, mClock());
    // An echo of one of our writes: that write and the ones before it are
    // answered, and the store already holds the latest.
    for (std::size_t i = 0; i < p.echoCount; ++i) {
        // The oldest match wins. Awaiting 0.2, 0.5, 0.7, a peer value of 0.5 clears the first two
        // and leaves 0.7 awaited. Comparing the raw value matches a write beyond the range sent
        // back unchanged; comparing the applied one matches a write of the maximum answered with
        // something above it.
        if (p.echoes[i].value == value || p.echoes[i].value == applied) {
            std::copy(p.echoes.begin() + i + 1, p.echoes.begin() + p.echoCount, p.echoes.begin());
            p.echoCount -= i + 1;
            return noErr;
        }
    }
    ApplyOrHold(id, applied);
    return noErr;
}

OSStatus AUMirroredUnit::PeerValueImposed(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (id >= mParameters.size())
        return kAudioUnitErr_InvalidParameter;
    DeliverGestures(); // whether the value arrives during a gesture
    Mirrored& p = mParameters[id];
    // Suppose 0.8 was written and the peer imposes 0.3. Were the echo kept, a genuine 0.8 from the
    // peer soon after would be swallowed and the store would stay at 0.3.
    p.echoCount = 0;
    ApplyOrHold(id, Applied(p, value));
    return noErr;
}

AudioUnitParameterValue AUMirroredUnit::Applied(const Mirrored& p, AudioUnitParameterValue value) {
    // NaN is tested first because std::clamp would return it unchanged. For a range of 0 to 1 with
    // default 0.5, NaN gives 0.5 and infinity gives 1.
    return std::isnan(value) ? p.info.defaultValue
                             : std::clamp(value, p.info.minValue, p.info.maxValue);
}

void AUMirroredUnit::ApplyOrHold(AudioUnitParameterID id, AudioUnitParameterValue value) {
    Mirrored& p = mParameters[id];
    // Each further value overwrites the held one: 0.3 then 0.6 during a drag leaves only 0.6 to
    // apply.
    if (p.gestures > 0) {
        p.held = true;
        p.heldValue = value;
        return;
    }
    ApplyPeerValue(id, value);
}

void AUMirroredUnit::ApplyPeerValue(AudioUnitParameterID id, AudioUnitParameterValue value) {
    AudioUnitParameterValue stored = 0.0f;
    // An equal value notifies nobody; if the read fails, the value is stored anyway.
    if (AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &stored) == noErr &&
        stored == value)
        return;
    // Stored directly, not through the component call, which would write it
    // back to the peer.
    auto* component = static_cast<Component*>(GetComponentInstanceStorage(mUnit));
    component->SetParameter(id, kAudioUnitScope_Global, 0, value);
    const AudioUnitParameter parameter{mUnit, id, kAudioUnitScope_Global, 0};
    // The notification reads the value back from the unit, so the store must come first. With no
    // sender named, no listener is skipped.
    AUParameterListenerNotify(nullptr, nullptr, &parameter);
}

OSStatus AUMirroredUnit::BeginGesture(AudioUnitParameterID id) {
    if (id >= mParameters.size())
        return kAudioUnitErr_InvalidParameter;
    Mirrored& p = mParameters[id];
    // The count rises even without a peer, since holding values back depends on it.
    if (p.gestures++ == 0 && mPeer.gesture != nullptr)
        mPeer.gesture(mPeer.refCon, id, true);
    return noErr;
}

OSStatus AUMirroredUnit::EndGesture(AudioUnitParameterID id) {
    if (id >= mParameters.size())
        return kAudioUnitErr_InvalidParameter;
    Mirrored& p = mParameters[id];
    // Without this check the count would fall to -1, and the next begin would not be reported to
    // the peer.
    if (p.gestures == 0)
        return noErr;
    if (--p.gestures > 0)
        return noErr;
    if (mPeer.gesture != nullptr)
        mPeer.gesture(mPeer.refCon, id, false);
    // The count is zero by now and the peer has heard the end, so the held value goes straight to
    // the store.
    if (p.held) {
        p.held = false;
        ApplyPeerValue(id, p.heldValue);
    }
    return noErr;
}

bool AUMirroredUnit::IsGestureActive(AudioUnitParameterID id) const {
    return id < mParameters.size() && mParameters[id].gestures > 0;
}

void AUMirroredUnit::DetachPeer() {
    // Clears the callbacks along with refCon; callers test them for null. Gestures are still
    // counted, so held values are still applied when one ends.
    mPeer = Peer{};
}
