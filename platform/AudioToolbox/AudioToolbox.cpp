#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

// How a notification finds its listeners. Every registration is filed in a
// process-wide index under its event (type, unit, id, scope, element): a hash
// table whose slots point to immutable lists of registrations, one list per
// event. A notifier hashes its event, walks one probe sequence and then only
// the registrations of that event, so its cost does not depend on how many
// other units and listeners exist. Writers (create, add, dispose; host
// thread, one at a time under gRegistryMutex) never change a published list
// or table: they publish a new one, wait until every notifier that might
// still read the old one has left (WaitForNotifiers), and free it. Notifiers
// announce themselves in one of two counters per shard (see NotifierSection),
// so they take no lock and never wait for a writer.

namespace {

inline constexpr AudioUnitParameterID kAnyParameter = 0xFFFFFFFFu;

// What an event is filed under. Parameter and property events have the same
// shape (unit, id, scope, element); the type tells them apart.
struct EventKey {
    UInt32 type;
    AudioUnit unit;
    UInt32 id;
    UInt32 scope;
    UInt32 element;

    bool operator==(const EventKey&) const = default;
};

bool IsParameterEvent(AudioUnitEventType type) {
    return type == kAudioUnitEvent_ParameterValueChange ||
           type == kAudioUnitEvent_BeginParameterChangeGesture ||
           type == kAudioUnitEvent_EndParameterChangeGesture;
}

EventKey KeyOf(const AudioUnitEvent& event) {
    const AudioUnitParameter& p = event.mArgument.mParameter;
    return {event.mEventType, p.mAudioUnit, p.mParameterID, p.mScope, p.mElement};
}

std::uint64_t Mix(std::uint64_t x) {
    // The finalizer of splitmix64: every input bit reaches every output bit.
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 31;
    return x;
}

std::uint64_t UnitHash(AudioUnit unit) {
    return Mix(reinterpret_cast<std::uintptr_t>(unit));
}

std::uint64_t KeyHash(const EventKey& key) {
    std::uint64_t h = UnitHash(key.unit);
    h = Mix(h ^ (static_cast<std::uint64_t>(key.id) << 32 | key.type));
    return Mix(h ^ (static_cast<std::uint64_t>(key.scope) << 32 | key.element));
}

} // namespace

struct AUListenerOpaque;

namespace {

// One registered event of a listener, with its delivery slot: the latest
// value and whether it still has to be delivered.
struct Registration {
    AudioUnitEvent event;
    void* object;
    AUListenerOpaque* listener;
    // Set when the listener was disposed but the registration could not be
    // taken out of its event's list (no memory for the shorter list):
    // notifiers then skip it, and the index frees it with that list.
    std::atomic<bool> orphaned{false};
    std::atomic<bool> dirty{false};
    std::atomic<AudioUnitParameterValue> value{0.0f};
};

// A listener's registrations in the order they were made, for delivery. A
// chain of fixed blocks that only grows, so the run loop's thread can walk it
// while the host thread appends.
struct RegistrationBlock {
    static constexpr UInt32 kSize = 32;
    std::atomic<Registration*> entries[kSize] = {};
    std::atomic<RegistrationBlock*> next{nullptr};
};

} // namespace

struct AUListenerOpaque {
    AUEventListenerProc proc = nullptr;
    void* userData = nullptr;
    Float32 notificationInterval = 0.0f;
    Float32 valueChangeGranularity = 0.0f;
    CFRunLoopSourceRef source = nullptr;

    RegistrationBlock first;
    RegistrationBlock* last = &first; // host thread, under gRegistryMutex
    std::atomic<UInt32> registrationCount{0};

    std::atomic<int> references{1};
    std::atomic<bool> disposed{false};
    std::atomic<int> delivering{0};
    std::atomic<std::thread::id> deliveringThread{};

    // Calls f with each registration, in registration order.
    template <class F> void ForEachRegistration(F&& f) const {
        const UInt32 count = registrationCount.load(std::memory_order_acquire);
        const RegistrationBlock* block = &first;
        for (UInt32 r = 0; r < count; ++r) {
            const UInt32 i = r % RegistrationBlock::kSize;
            if (i == 0 && r != 0)
                block = block->next.load(std::memory_order_acquire);
            f(block->entries[i].load(std::memory_order_acquire));
        }
    }

    ~AUListenerOpaque() {
        // Registrations left to the index (orphaned) are not ours to free.
        ForEachRegistration([](Registration* reg) {
            if (!reg->orphaned.load(std::memory_order_relaxed))
                delete reg;
        });
        RegistrationBlock* block = first.next.load(std::memory_order_relaxed);
        while (block != nullptr) {
            RegistrationBlock* next = block->next.load(std::memory_order_relaxed);
            delete block;
            block = next;
        }
    }
};

namespace {

using Listener = AUListenerOpaque;

// The registrations of one event. Immutable once published.
struct EventList {
    EventKey key;
    std::vector<Registration*> registrations;
};

// Marks a slot whose event lost its last registration: lookups probe past
// it, inserts do not reuse it, and the next rebuild of the table drops it.
EventList gRemovedEvent{EventKey{0xFFFFFFFFu, nullptr, 0, 0, 0}, {}};

// Open addressing with linear probing, at most half full, so every probe
// sequence ends at an empty slot. Its capacity is a power of two.
struct EventTable {
    explicit EventTable(std::size_t capacity)
        : mask(capacity - 1), slots(new std::atomic<EventList*>[capacity]) {
        for (std::size_t i = 0; i < capacity; ++i)
            slots[i].store(nullptr, std::memory_order_relaxed);
    }
    std::size_t capacity() const { return mask + 1; }

    const std::size_t mask;
    std::unique_ptr<std::atomic<EventList*>[]> slots;
    std::size_t used = 0; // slots not empty, removed events included (writers)
    std::size_t live = 0; // slots with an event list (writers)
};

inline constexpr std::size_t kMinimumTableCapacity = 64;

std::atomic<EventTable*> gTable{nullptr};

std::mutex gRegistryMutex; // create, add, dispose: one writer at a time

// The live listeners, under gRegistryMutex. Never destroyed, so a listener
// disposed of while the process exits still finds it.
std::unordered_set<const Listener*>& LiveListeners() {
    static auto* listeners = new std::unordered_set<const Listener*>();
    return *listeners;
}

// Notifiers in progress, counted per shard (by unit, so that units rendering
// on different threads rarely share a counter) and per epoch parity.
inline constexpr UInt32 kNotifierShards = 16;
struct alignas(64) NotifierShard {
    std::atomic<UInt32> count[2] = {};
};
NotifierShard gNotifiers[kNotifierShards];
std::atomic<UInt32> gEpoch{0};

// A notifier's stay in the index. It counts itself in the counter of the
// current epoch's parity and checks that the epoch did not move meanwhile
// (else it tries again), so a writer that moves the epoch and then sees that
// parity's counters at zero knows that no notifier which could have seen the
// old state is still inside. No lock, no allocation, no system call.
class NotifierSection {
  public:
    explicit NotifierSection(AudioUnit unit) {
        NotifierShard& shard = gNotifiers[UnitHash(unit) % kNotifierShards];
        for (;;) {
            const UInt32 epoch = gEpoch.load(std::memory_order_seq_cst);
            counter_ = &shard.count[epoch & 1];
            counter_->fetch_add(1, std::memory_order_seq_cst);
            if (gEpoch.load(std::memory_order_seq_cst) == epoch)
                break;
            counter_->fetch_sub(1, std::memory_order_seq_cst);
        }
    }
    ~NotifierSection() { counter_->fetch_sub(1, std::memory_order_seq_cst); }
    NotifierSection(const NotifierSection&) = delete;
    NotifierSection& operator=(const NotifierSection&) = delete;

  private:
    std::atomic<UInt32>* counter_ = nullptr;
};

// Returns once every notifier that started before the call has left, so
// whatever was unpublished before it can be freed. Writers only, under
// gRegistryMutex; notifiers are short, so the wait is too.
void WaitForNotifiers() {
    const UInt32 old = gEpoch.fetch_add(1, std::memory_order_seq_cst) & 1;
    for (NotifierShard& shard : gNotifiers)
        while (shard.count[old].load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
}

// The slot holding the event's list, or the empty slot where it would go.
std::atomic<EventList*>& FindSlot(const EventTable& table, const EventKey& key) {
    for (std::size_t i = KeyHash(key) & table.mask;; i = (i + 1) & table.mask) {
        EventList* list = table.slots[i].load(std::memory_order_acquire);
        if (list == nullptr || list->key == key)
            return table.slots[i];
    }
}

// The event's list, or null. Notifiers and writers.
const EventList* FindList(const EventKey& key) {
    const EventTable* table = gTable.load(std::memory_order_acquire);
    if (table == nullptr)
        return nullptr;
    return FindSlot(*table, key).load(std::memory_order_acquire);
}

// Makes room for one more event: a table (re)built, at most half full after
// the insert, without the removed events. Under gRegistryMutex. False when
// memory runs out (nothing changed then).
bool ReserveEvent() {
    EventTable* old = gTable.load(std::memory_order_relaxed);
    if (old != nullptr && (old->used + 1) * 2 <= old->capacity())
        return true;
    const std::size_t live = old != nullptr ? old->live : 0;
    std::size_t capacity = kMinimumTableCapacity;
    while (capacity < (live + 1) * 4)
        capacity *= 2;
    EventTable* table = nullptr;
    try {
        table = new EventTable(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (old != nullptr)
        for (std::size_t i = 0; i < old->capacity(); ++i) {
            EventList* list = old->slots[i].load(std::memory_order_relaxed);
            if (list == nullptr || list == &gRemovedEvent)
                continue;
            FindSlot(*table, list->key).store(list, std::memory_order_relaxed);
            ++table->used;
            ++table->live;
        }
    gTable.store(table, std::memory_order_release);
    if (old != nullptr) {
        WaitForNotifiers();
        delete old; // the lists moved to the new table
    }
    return true;
}

// A copy of `list`'s registrations without the orphaned ones and without
// `leaving`, with `joining` at the end (either may be null).
std::vector<Registration*> Rewritten(const EventList* list, const Registration* leaving,
                                     Registration* joining) {
    std::vector<Registration*> result;
    if (list != nullptr) {
        result.reserve(list->registrations.size() + 1);
        for (Registration* reg : list->registrations)
            if (reg != leaving && !reg->orphaned.load(std::memory_order_relaxed))
                result.push_back(reg);
    }
    if (joining != nullptr)
        result.push_back(joining);
    return result;
}

// Publishes `replacement` (null: the event has no registration left) in
// place of the event's current list in `slot`, then frees the old list and
// the orphaned registrations it held. Under gRegistryMutex; no allocation.
void Replace(std::atomic<EventList*>& slot, EventList* replacement) {
    EventTable& table = *gTable.load(std::memory_order_relaxed);
    EventList* old = slot.load(std::memory_order_relaxed);
    if (old == nullptr) {
        ++table.used;
        ++table.live;
    }
    if (replacement == nullptr) {
        replacement = &gRemovedEvent;
        --table.live;
    }
    slot.store(replacement, std::memory_order_release);
    if (old == nullptr)
        return;
    WaitForNotifiers();
    for (Registration* reg : old->registrations)
        if (reg->orphaned.load(std::memory_order_relaxed))
            delete reg;
    delete old;
}

// Appends reg to the listener's delivery order. Under gRegistryMutex. False
// when memory runs out.
bool AppendToListener(Listener& listener, Registration* reg) {
    const UInt32 count = listener.registrationCount.load(std::memory_order_relaxed);
    const UInt32 i = count % RegistrationBlock::kSize;
    if (i == 0 && count != 0) {
        auto* block = new (std::nothrow) RegistrationBlock;
        if (block == nullptr)
            return false;
        block->entries[0].store(reg, std::memory_order_relaxed);
        listener.last->next.store(block, std::memory_order_release);
        listener.last = block;
    } else {
        listener.last->entries[i].store(reg, std::memory_order_release);
    }
    listener.registrationCount.store(count + 1, std::memory_order_release);
    return true;
}

// Takes reg out of its event's list. Under gRegistryMutex. Without memory
// for the shorter list it leaves reg in place, orphaned, for the list's next
// rewrite to free.
void RemoveFromIndex(Registration* reg) {
    const EventTable* table = gTable.load(std::memory_order_relaxed);
    std::atomic<EventList*>& slot = FindSlot(*table, KeyOf(reg->event));
    const EventList* list = slot.load(std::memory_order_relaxed);
    EventList* replacement = nullptr;
    try {
        std::vector<Registration*> rest = Rewritten(list, reg, nullptr);
        if (!rest.empty())
            replacement = new EventList{list->key, std::move(rest)};
    } catch (const std::bad_alloc&) {
        reg->orphaned.store(true, std::memory_order_seq_cst);
        return;
    }
    Replace(slot, replacement);
}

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

// True when the registration (listener, object) is the sender of a change.
bool IsSender(const Listener* listener, const void* object, const Listener* sendingListener,
              const void* sendingObject) {
    if (sendingListener != nullptr)
        return listener == sendingListener && (sendingObject == nullptr || object == sendingObject);
    return sendingObject != nullptr && object == sendingObject;
}

// Marks every registration of the event, except the sender's, with the value
// and signals the listeners' run-loop sources. Lock-free, allocation-free.
void Broadcast(const Listener* sendingListener, const void* sendingObject,
               const AudioUnitEvent& event, AudioUnitParameterValue value) {
    const EventKey key = KeyOf(event);
    NotifierSection section(key.unit);
    const EventList* list = FindList(key);
    if (list == nullptr)
        return;
    for (Registration* reg : list->registrations) {
        if (reg->orphaned.load(std::memory_order_acquire) ||
            IsSender(reg->listener, reg->object, sendingListener, sendingObject))
            continue;
        reg->value.store(value, std::memory_order_relaxed);
        reg->dirty.store(true, std::memory_order_release);
        CFRunLoopSourceSignal(reg->listener->source);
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
    listener->ForEachRegistration([listener](Registration* reg) {
        if (listener->disposed.load(std::memory_order_relaxed))
            return;
        if (!reg->dirty.load(std::memory_order_relaxed) ||
            !reg->dirty.exchange(false, std::memory_order_acq_rel))
            return;
        const AudioUnitParameterValue value = reg->value.load(std::memory_order_relaxed);
        listener->proc(listener->userData, reg->object, &reg->event, 0, value);
    });
    listener->deliveringThread.store(previous, std::memory_order_relaxed);
    listener->delivering.fetch_sub(1, std::memory_order_seq_cst);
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
    listener->proc = inProc;
    listener->userData = inUserData;
    listener->notificationInterval = inNotificationInterval;
    listener->valueChangeGranularity = inValueChangeGranularity;

    std::lock_guard<std::mutex> lock(gRegistryMutex);
    try {
        LiveListeners().insert(listener);
    } catch (const std::bad_alloc&) {
        delete listener;
        return memFullErr;
    }
    CFRunLoopSourceContext context{0,       listener, &RetainListener, &ReleaseListener, nullptr,
                                   nullptr, nullptr,  nullptr,         nullptr,          &Perform};
    listener->source = CFRunLoopSourceCreate(kCFAllocatorDefault, 0, &context);
    if (listener->source == nullptr) {
        LiveListeners().erase(listener);
        delete listener;
        return memFullErr;
    }
    CFRunLoopAddSource(runLoop, listener->source, mode);
    *outListener = listener;
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent) {
    if (inListener == nullptr || inEvent == nullptr || !IsParameterEvent(inEvent->mEventType))
        return paramErr;
    if (inEvent->mArgument.mParameter.mAudioUnit == nullptr ||
        inEvent->mArgument.mParameter.mParameterID == kAnyParameter)
        return paramErr;
    std::lock_guard<std::mutex> lock(gRegistryMutex);
    if (LiveListeners().count(inListener) == 0)
        return paramErr;
    const EventKey key = KeyOf(*inEvent);
    const EventList* list = FindList(key);
    if (list != nullptr)
        for (const Registration* reg : list->registrations)
            if (reg->listener == inListener && reg->object == inObject &&
                !reg->orphaned.load(std::memory_order_relaxed))
                return noErr;
    if (list == nullptr && !ReserveEvent())
        return memFullErr;

    auto* reg = new (std::nothrow) Registration;
    if (reg == nullptr)
        return memFullErr;
    reg->event = *inEvent;
    reg->object = inObject;
    reg->listener = inListener;
    std::atomic<EventList*>& slot = FindSlot(*gTable.load(std::memory_order_relaxed), key);
    EventList* replacement = nullptr;
    try {
        replacement =
            new EventList{key, Rewritten(slot.load(std::memory_order_relaxed), nullptr, reg)};
    } catch (const std::bad_alloc&) {
        delete reg;
        return memFullErr;
    }
    if (!AppendToListener(*inListener, reg)) {
        delete replacement;
        delete reg;
        return memFullErr;
    }
    Replace(slot, replacement);
    return noErr;
}

OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                               const AudioUnitEvent* inEvent) {
    if (inEvent == nullptr || !IsParameterEvent(inEvent->mEventType))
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
    {
        std::lock_guard<std::mutex> lock(gRegistryMutex);
        if (LiveListeners().erase(inListener) == 0)
            return paramErr;
        // Each list is published without the listener before the notifiers
        // that might still see the old one are waited for (in Replace).
        inListener->ForEachRegistration([](Registration* reg) { RemoveFromIndex(reg); });
        // Notifiers that saw an orphaned registration before it was marked
        // may still be signalling the listener's source.
        WaitForNotifiers();
    }
    // No notifier can reach the listener now. No delivery starts either; wait
    // for one running on another thread (a callback disposing of its own
    // listener is not waited for).
    inListener->disposed.store(true, std::memory_order_seq_cst);
    if (inListener->deliveringThread.load(std::memory_order_relaxed) != std::this_thread::get_id())
        while (inListener->delivering.load(std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    CFRunLoopSourceInvalidate(inListener->source);
    CFRelease(inListener->source);
    ReleaseListener(inListener);
    return noErr;
}
