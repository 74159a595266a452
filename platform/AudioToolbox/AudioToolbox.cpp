#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

inline constexpr AudioUnitParameterID kAnyParameter = 0xFFFFFFFFu;

// One registered event of a listener, with its delivery slot: the latest
// value and whether it still has to be delivered.
struct Registration {
    AudioUnitEvent event;
    void* object;
    std::atomic<bool> active{true};
    std::atomic<bool> dirty{false};
    std::atomic<AudioUnitParameterValue> value{0.0f};
};

} // namespace

struct AUListenerOpaque {
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    Float32 notificationInterval = 0.0f;
    Float32 valueChangeGranularity = 0.0f;
    CFRunLoopSourceRef source = nullptr;

    // Registrations are appended (host thread) and never removed before the
    // listener is freed, so notifiers can walk them without a lock.
    std::unique_ptr<std::atomic<Registration*>[]> registrations;
    std::atomic<UInt32> registrationCount{0};

    std::atomic<int> references{1};
    std::atomic<bool> disposed{false};
    std::atomic<int> delivering{0};
    std::atomic<std::thread::id> deliveringThread{};

    ~AUListenerOpaque() {
        const UInt32 count = registrationCount.load(std::memory_order_acquire);
        for (UInt32 i = 0; i < count; ++i)
            delete registrations[i].load(std::memory_order_relaxed);
    }
};

namespace {

using Listener = AUListenerOpaque;

// The process's listeners. Notifiers read `listener` lock-free; `users`
// counts the notifiers inside a slot, so dispose can wait for them before
// freeing what they might still be reading.
struct Slot {
    std::atomic<Listener*> listener{nullptr};
    std::atomic<int> users{0};
};

std::array<Slot, kAUMaxEventListeners> gSlots;
std::atomic<UInt32> gSlotsInUse{0};                  // every live listener's slot is below this
std::array<bool, kAUMaxEventListeners> gSlotTaken{}; // under gRegistryMutex
std::mutex gRegistryMutex;                           // create, add, remove, dispose

const void* RetainListener(const void* info) {
    static_cast<Listener*>(const_cast<void*>(info))
        ->references.fetch_add(1, std::memory_order_relaxed);
    return info;
}

void ReleaseListener(const void* info) {
    auto* listener = static_cast<Listener*>(const_cast<void*>(info));
    if (listener->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete listener;
}

bool IsParameterEvent(AudioUnitEventType type) {
    return type == kAudioUnitEvent_ParameterValueChange ||
           type == kAudioUnitEvent_BeginParameterChangeGesture ||
           type == kAudioUnitEvent_EndParameterChangeGesture;
}

bool IsKnownEvent(AudioUnitEventType type) {
    return IsParameterEvent(type) || type == kAudioUnitEvent_PropertyChange;
}

bool SameEvent(const AudioUnitEvent& a, const AudioUnitEvent& b) {
    if (a.mEventType != b.mEventType)
        return false;
    if (IsParameterEvent(a.mEventType)) {
        const AudioUnitParameter& x = a.mArgument.mParameter;
        const AudioUnitParameter& y = b.mArgument.mParameter;
        return x.mAudioUnit == y.mAudioUnit && x.mParameterID == y.mParameterID &&
               x.mScope == y.mScope && x.mElement == y.mElement;
    }
    const AudioUnitProperty& x = a.mArgument.mProperty;
    const AudioUnitProperty& y = b.mArgument.mProperty;
    return x.mAudioUnit == y.mAudioUnit && x.mPropertyID == y.mPropertyID && x.mScope == y.mScope &&
           x.mElement == y.mElement;
}

// True when the registration (listener, object) is the sender of a change.
bool IsSender(const Listener* listener, const void* object, const Listener* sendingListener,
              const void* sendingObject) {
    if (sendingListener != nullptr)
        return listener == sendingListener && (sendingObject == nullptr || object == sendingObject);
    return sendingObject != nullptr && object == sendingObject;
}

// Marks every matching registration of every listener with the value and
// signals the listeners' run-loop sources. Lock-free, allocation-free.
void Broadcast(const Listener* sendingListener, const void* sendingObject,
               const AudioUnitEvent& event, AudioUnitParameterValue value) {
    const UInt32 slots = gSlotsInUse.load(std::memory_order_acquire);
    for (UInt32 s = 0; s < slots; ++s) {
        Slot& slot = gSlots[s];
        slot.users.fetch_add(1, std::memory_order_seq_cst);
        Listener* listener = slot.listener.load(std::memory_order_seq_cst);
        if (listener != nullptr) {
            bool signalled = false;
            const UInt32 count = listener->registrationCount.load(std::memory_order_acquire);
            for (UInt32 r = 0; r < count; ++r) {
                Registration* reg = listener->registrations[r].load(std::memory_order_acquire);
                if (!reg->active.load(std::memory_order_relaxed) || !SameEvent(reg->event, event) ||
                    IsSender(listener, reg->object, sendingListener, sendingObject))
                    continue;
                reg->value.store(value, std::memory_order_relaxed);
                reg->dirty.store(true, std::memory_order_release);
                signalled = true;
            }
            if (signalled)
                CFRunLoopSourceSignal(listener->source);
        }
        slot.users.fetch_sub(1, std::memory_order_seq_cst);
    }
}

// The run-loop source's perform: delivers every registration changed since
// the last delivery, with its latest value. Runs on the listener's run loop.
void Perform(void* info) {
    auto* listener = static_cast<Listener*>(info);
    listener->delivering.fetch_add(1, std::memory_order_seq_cst);
    if (listener->disposed.load(std::memory_order_seq_cst)) {
        listener->delivering.fetch_sub(1, std::memory_order_seq_cst);
        return;
    }
    const std::thread::id previous =
        listener->deliveringThread.exchange(std::this_thread::get_id(), std::memory_order_relaxed);
    const UInt32 count = listener->registrationCount.load(std::memory_order_acquire);
    for (UInt32 r = 0; r < count; ++r) {
        if (listener->disposed.load(std::memory_order_relaxed))
            break;
        Registration* reg = listener->registrations[r].load(std::memory_order_acquire);
        if (!reg->dirty.load(std::memory_order_relaxed) ||
            !reg->dirty.exchange(false, std::memory_order_acq_rel))
            continue;
        if (!reg->active.load(std::memory_order_relaxed))
            continue;
        const AudioUnitParameterValue value = reg->value.load(std::memory_order_relaxed);
        listener->proc(listener->userData, reg->object, &reg->event, 0, value);
    }
    listener->deliveringThread.store(previous, std::memory_order_relaxed);
    listener->delivering.fetch_sub(1, std::memory_order_seq_cst);
}

// The slot of a live listener; kAUMaxEventListeners when it is not one.
// Under gRegistryMutex.
UInt32 FindSlot(const Listener* listener) {
    for (UInt32 s = 0; s < kAUMaxEventListeners; ++s)
        if (gSlotTaken[s] && gSlots[s].listener.load(std::memory_order_relaxed) == listener)
            return s;
    return kAUMaxEventListeners;
}

} // namespace

OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                               CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                               Float32 inValueChangeGranularity, AUEventListenerRef* outListener) {
    if (outListener == nullptr)
        return paramErr;
    *outListener = nullptr;
    // Written so that NaN fails too.
    if (inProc == nullptr || !(inNotificationInterval >= 0.0f) ||
        !(inValueChangeGranularity >= 0.0f))
        return paramErr;
    CFRunLoopRef runLoop = inRunLoop != nullptr ? inRunLoop : CFRunLoopGetCurrent();
    CFStringRef mode = inRunLoopMode != nullptr ? inRunLoopMode : kCFRunLoopDefaultMode;

    auto* listener = new (std::nothrow) Listener;
    if (listener == nullptr)
        return memFullErr;
    listener->registrations.reset(new (std::nothrow)
                                      std::atomic<Registration*>[kAUMaxListenerRegistrations]);
    if (listener->registrations == nullptr) {
        delete listener;
        return memFullErr;
    }
    listener->proc = inProc;
    listener->userData = inUserData;
    listener->notificationInterval = inNotificationInterval;
    listener->valueChangeGranularity = inValueChangeGranularity;

    std::lock_guard<std::mutex> lock(gRegistryMutex);
    UInt32 slot = 0;
    while (slot < kAUMaxEventListeners && gSlotTaken[slot])
        ++slot;
    if (slot == kAUMaxEventListeners) {
        delete listener;
        return memFullErr;
    }
    CFRunLoopSourceContext context{0,       listener, &RetainListener, &ReleaseListener, nullptr,
                                   nullptr, nullptr,  nullptr,         nullptr,          &Perform};
    listener->source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    if (listener->source == nullptr) {
        delete listener;
        return memFullErr;
    }
    CFRunLoopAddSource(runLoop, listener->source, mode);
    gSlotTaken[slot] = true;
    gSlots[slot].listener.store(listener, std::memory_order_seq_cst);
    if (gSlotsInUse.load(std::memory_order_relaxed) < slot + 1)
        gSlotsInUse.store(slot + 1, std::memory_order_release);
    *outListener = listener;
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent) {
    if (inListener == nullptr || inEvent == nullptr || !IsKnownEvent(inEvent->mEventType))
        return paramErr;
    if (IsParameterEvent(inEvent->mEventType)) {
        if (inEvent->mArgument.mParameter.mAudioUnit == nullptr ||
            inEvent->mArgument.mParameter.mParameterID == kAnyParameter)
            return paramErr;
    } else if (inEvent->mArgument.mProperty.mAudioUnit == nullptr) {
        return paramErr;
    }
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (FindSlot(inListener) == kAUMaxEventListeners)
        return paramErr;
    Listener& listener = *inListener;
    const UInt32 count = listener.registrationCount.load(std::memory_order_relaxed);
    for (UInt32 r = 0; r < count; ++r) {
        Registration* reg = listener.registrations[r].load(std::memory_order_relaxed);
        if (reg->object == inObject && SameEvent(reg->event, *inEvent)) {
            reg->active.store(true, std::memory_order_relaxed);
            return noErr;
        }
    }
    if (count == kAUMaxListenerRegistrations)
        return memFullErr;
    auto* reg = new (std::nothrow) Registration;
    if (reg == nullptr)
        return memFullErr;
    reg->event = *inEvent;
    reg->object = inObject;
    listener.registrations[count].store(reg, std::memory_order_release);
    listener.registrationCount.store(count + 1, std::memory_order_release);
    return noErr;
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent) {
    if (inListener == nullptr || inEvent == nullptr)
        return paramErr;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (FindSlot(inListener) == kAUMaxEventListeners)
        return paramErr;
    const UInt32 count = inListener->registrationCount.load(std::memory_order_relaxed);
    for (UInt32 r = 0; r < count; ++r) {
        Registration* reg = inListener->registrations[r].load(std::memory_order_relaxed);
        if (reg->object == inObject && SameEvent(reg->event, *inEvent) &&
            reg->active.load(std::memory_order_relaxed)) {
            reg->active.store(false, std::memory_order_relaxed);
            reg->dirty.store(false, std::memory_order_relaxed);
            return noErr;
        }
    }
    return paramErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent) {
    if (inEvent == nullptr || !IsKnownEvent(inEvent->mEventType))
        return paramErr;
    AudioUnitParameterValue value = 0.0f;
    if (inEvent->mEventType == kAudioUnitEvent_ParameterValueChange) {
        const AudioUnitParameter& p = inEvent->mArgument.mParameter;
        const OSStatus status =
            AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value);
        if (status != noErr)
            return status;
    }
    Broadcast(inSendingListener, inSendingObject, *inEvent, value);
    return noErr;
}

OSStatus AUParameterListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter) {
    if (inParameter == nullptr)
        return paramErr;
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = *inParameter;
    return AUEventListenerNotify(inSendingListener, inSendingObject, &event);
}

OSStatus AUParameterSet(AUEventListenerRef inSendingListener, void* inSendingObject,
                        const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                        UInt32 inBufferOffsetInFrames) {
    if (inParameter == nullptr)
        return paramErr;
    const OSStatus status = AudioUnitSetParameter(
        inParameter->mAudioUnit, inParameter->mParameterID, inParameter->mScope,
        inParameter->mElement, inValue, inBufferOffsetInFrames);
    if (status != noErr)
        return status;
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = *inParameter;
    Broadcast(inSendingListener, inSendingObject, event, inValue);
    return noErr;
}

OSStatus AUListenerDispose(AUEventListenerRef inListener) {
    if (inListener == nullptr)
        return paramErr;
    UInt32 slot = kAUMaxEventListeners;
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        slot = FindSlot(inListener);
        if (slot == kAUMaxEventListeners)
            return paramErr;
        gSlots[slot].listener.store(nullptr, std::memory_order_seq_cst);
    }
    // No new notifier can find the listener now; wait for those inside.
    while (gSlots[slot].users.load(std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
    // No delivery starts now; wait for one running on another thread (a
    // callback disposing of its own listener is not waited for).
    inListener->disposed.store(true, std::memory_order_seq_cst);
    if (inListener->deliveringThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        while (inListener->delivering.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    CFRunLoopSourceInvalidate(inListener->source);
    CFRelease(inListener->source);
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        gSlotTaken[slot] = false;
    }
    ReleaseListener(inListener);
    return noErr;
}
