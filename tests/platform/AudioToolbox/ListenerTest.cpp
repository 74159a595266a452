// Event listeners on a run loop: delivery only in the listener's mode, the
// sender left out, coalescing, registration order and dispose.
#include "tests/platform/AudioToolbox/ParameterUnit.h"

#include <cmath>
#include <limits>

using namespace toolbox_test;

namespace {

using Listeners = ToolboxFixture;

// Only the addresses matter, the values are never read. Three distinct variables give three
// distinct addresses, so the object in a log entry tells which registration was delivered.
int gObjectA, gObjectB, gObjectC; // addresses used as registration objects

TEST_F(Listeners, DeliverOnlyWhenTheirRunLoopRunsInTheirMode) {
    DeliveryLog log;
    AUEventListenerRef listener = Listen(log);
    Register(listener, &gObjectA, 2);
    const AudioUnitParameter p = Parameter(unit, 2);
    // Null for both listener and object means nobody is named as sender, so this registration is
    // not left out.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 0.5f, 0), noErr);

    // The store has the value at once; the listener has heard nothing yet.
    AudioUnitParameterValue stored = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, 2, kAudioUnitScope_Global, 0, &stored), noErr);
    EXPECT_EQ(stored, 0.5f);
    EXPECT_EQ(log.count, 0u);
    // Running the loop in another mode delivers nothing.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    EXPECT_EQ(log.count, 0u);
    // Its own mode does, once.
    CFRunLoopRunInMode(kTestMode, 0.0, false);
    // An assertion rather than an expectation: with nothing delivered, the checks of entries[0]
    // below would read an entry no delivery had filled.
    ASSERT_EQ(log.count, 1u);
    EXPECT_EQ(log.entries[0].object, &gObjectA);
    EXPECT_EQ(log.entries[0].type, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(log.entries[0].id, 2u);
    EXPECT_EQ(log.entries[0].value, 0.5f);
    // A second pass with no new change shows that the first one consumed the pending event.
    RunTestMode();
    EXPECT_EQ(log.count, 1u);
}

// Null for the run loop and the mode must select the creating thread's loop and
// kCFRunLoopDefaultMode. The change is sent once and stays pending through the pass in the test
// mode, so the single delivery in the default mode proves both where the listener waits and that
// the other pass lost nothing.
TEST_F(Listeners, DefaultToTheCurrentRunLoopAndTheDefaultMode) {
    DeliveryLog log;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &log, nullptr, nullptr, 0, 0, &listener),
              noErr);
    // Created directly and not through Listen, so it has to be put in the fixture's list by hand.
    listeners.push_back(listener);
    Register(listener, nullptr, 0);
    const AudioUnitParameter p = Parameter(unit, 0);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, -3.0f, 0), noErr);
    RunTestMode();
    EXPECT_EQ(log.count, 0u);
    CFRunLoopRunPending(CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
    ASSERT_EQ(log.count, 1u);
    EXPECT_EQ(log.entries[0].value, -3.0f);
}

// AUParameterListenerNotify takes no value, so the 7.0 that arrives can only have been read from
// the unit, where AudioUnitSetParameter left it.
TEST_F(Listeners, NotifyDeliversTheStoredValue) {
    DeliveryLog log;
    AUEventListenerRef listener = Listen(log);
    Register(listener, nullptr, 1);
    // A plain set notifies nobody ...
    ASSERT_EQ(AudioUnitSetParameter(unit, 1, kAudioUnitScope_Global, 0, 7.0f, 0), noErr);
    RunTestMode();
    EXPECT_EQ(log.count, 0u);
    // ... until someone notifies.
    const AudioUnitParameter p = Parameter(unit, 1);
    ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
    RunTestMode();
    ASSERT_EQ(log.count, 1u);
    EXPECT_EQ(log.entries[0].value, 7.0f);

    // A parameter the unit does not have: the unit's error, nobody told.
    const AudioUnitParameter missing = Parameter(unit, kParameterCount);
    // Ids run from 0 to kParameterCount - 1, so this one is just past the end. The unit's own
    // error comes through, while a null parameter gives paramErr.
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &missing),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, nullptr), paramErr);
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, nullptr, 1.0f, 0), paramErr);
}

// The sender is named by a listener and an object, and either may be null. Listener a registers
// the same event under two objects, so one change can reach it twice, and leaving out one
// registration can be told from leaving out the whole listener.
TEST_F(Listeners, LeaveTheSenderOut) {
    DeliveryLog logA, logB;
    AUEventListenerRef a = Listen(logA);
    AUEventListenerRef b = Listen(logB);
    Register(a, &gObjectA, 0);
    Register(a, &gObjectC, 0);
    Register(b, &gObjectB, 0);
    const AudioUnitParameter p = Parameter(unit, 0);

    struct Case {
        AUEventListenerRef sendingListener;
        void* sendingObject;
        std::size_t expectA; // deliveries to a (objects A and C)
        std::size_t expectB;
        void* onlyObjectOfA; // when expectA is 1: which of a's objects
    };
    // In the last row the object alone is enough: b's registration with object B is left out
    // although no listener is named, and both of a's registrations still hear the change.
    const Case cases[] = {
        {nullptr, nullptr, 2, 1, nullptr}, // nobody sent it: everyone hears
        {a, nullptr, 0, 1, nullptr},       // all of a's registrations left out
        {a, &gObjectA, 1, 1, &gObjectC},   // only a's registration with object A
        {nullptr, &gObjectB, 2, 0, nullptr},
    };
    // Each case sends its own value, 1 to 4, so a delivery left over from an earlier case would
    // show. It also names the case in a failure message: 3 is the third row.
    float value = 1.0f;
    for (const Case& c : cases) {
        logA.count = logB.count = 0;
        ASSERT_EQ(AUParameterSet(c.sendingListener, c.sendingObject, &p, value, 0), noErr);
        RunTestMode();
        EXPECT_EQ(logA.count, c.expectA) << value;
        EXPECT_EQ(logB.count, c.expectB) << value;
        if (c.expectA == 1) {
            EXPECT_EQ(logA.entries[0].object, c.onlyObjectOfA);
        }
        for (std::size_t i = 0; i < logA.count; ++i)
            EXPECT_EQ(logA.entries[i].value, value);
        value += 1.0f;
    }
}

TEST_F(Listeners, CoalesceChangesAndDeliverInRegistrationOrder) {
    DeliveryLog log;
    AUEventListenerRef listener = Listen(log);
    Register(listener, nullptr, 3);
    Register(listener, nullptr, 1);
    const AudioUnitParameter p1 = Parameter(unit, 1);
    const AudioUnitParameter p3 = Parameter(unit, 3);
    for (float v : {1.0f, 2.0f, 3.0f})
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p1, v, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p3, 9.0f, 0), noErr);
    // Registering the same event with the same object again changes nothing.
    Register(listener, nullptr, 1);
    RunTestMode();
    ASSERT_EQ(log.count, 2u);
    EXPECT_EQ(log.entries[0].id, 3u);
    EXPECT_EQ(log.entries[0].value, 9.0f);
    EXPECT_EQ(log.entries[1].id, 1u);
    EXPECT_EQ(log.entries[1].value, 3.0f);
}

TEST_F(Listeners, CarryGestureEvents) {
    DeliveryLog log;
    AUEventListenerRef listener = Listen(log);
    // ValueChange fills in the unit and parameter; only the type is then replaced.
    AudioUnitEvent begin = ValueChange(unit, 2);
    begin.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &begin), noErr);
    // A value change of the same parameter is another event.
    const AudioUnitParameter p = Parameter(unit, 2);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 1.0f, 0), noErr);
    RunTestMode();
    EXPECT_EQ(log.count, 0u);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &begin), noErr);
    RunTestMode();
    ASSERT_EQ(log.count, 1u);
    EXPECT_EQ(log.entries[0].type, kAudioUnitEvent_BeginParameterChangeGesture);
    // The stored value is 1.0 by now, so the 0.0 shows that a gesture event does not carry the
    // parameter's value.
    EXPECT_EQ(log.entries[0].value, 0.0f);
}

TEST_F(Listeners, RefuseBadArguments) {
    DeliveryLog log;
    AUEventListenerRef listener = nullptr;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One argument is wrong in each of these calls: no callback, nowhere to put the listener, a
    // negative interval, a NaN granularity.
    EXPECT_EQ(AUEventListenerCreate(nullptr, &log, nullptr, nullptr, 0, 0, &listener), paramErr);
    EXPECT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &log, nullptr, nullptr, 0, 0, nullptr),
              paramErr);
    EXPECT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &log, nullptr, nullptr, -1, 0, &listener),
              paramErr);
    EXPECT_EQ(
        AUEventListenerCreate(&DeliveryLog::Record, &log, nullptr, nullptr, 0, nan, &listener),
        paramErr);
    // The refused calls must leave the caller's variable untouched.
    EXPECT_EQ(listener, nullptr);

    listener = Listen(log);
    // An id with all bits set is refused, not taken to mean every parameter.
    AudioUnitEvent wildcard = ValueChange(unit, 0xFFFFFFFFu);
    AudioUnitEvent noUnit = ValueChange(nullptr, 0);
    AudioUnitEvent unknownType = ValueChange(unit, 0);
    unknownType.mEventType = static_cast<AudioUnitEventType>(9);
    // Listeners carry parameter events only.
    AudioUnitEvent property{};
    property.mEventType = kAudioUnitEvent_PropertyChange;
    // The unit and the property are filled in properly, so the event type is what gets this event
    // refused.
    property.mArgument.mProperty =
        AudioUnitProperty{unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0};
    for (const AudioUnitEvent& e : {wildcard, noUnit, unknownType, property})
        EXPECT_EQ(AUEventListenerAddEventType(listener, nullptr, &e), paramErr);
    EXPECT_EQ(AUEventListenerAddEventType(listener, nullptr, nullptr), paramErr);
    EXPECT_EQ(AUEventListenerAddEventType(nullptr, nullptr, &wildcard), paramErr);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &unknownType), paramErr);
    EXPECT_EQ(AUEventListenerNotify(nullptr, nullptr, &property), paramErr);
    EXPECT_EQ(AUListenerDispose(nullptr), paramErr);
}

// The first change is still pending when the listener is disposed of and must be dropped; the
// second is sent when no registration is left to hear it.
TEST_F(Listeners, HearNothingAfterDispose) {
    DeliveryLog log;
    AUEventListenerRef listener = Listen(log);
    Register(listener, nullptr, 0);
    const AudioUnitParameter p = Parameter(unit, 0);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 1.0f, 0), noErr);
    ASSERT_EQ(AUListenerDispose(listener), noErr);
    // The handle is already disposed of, so it must not stay in the fixture's list.
    listeners.clear();
    RunTestMode();
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 2.0f, 0), noErr);
    RunTestMode();
    EXPECT_EQ(log.count, 0u);
    EXPECT_EQ(AUListenerDispose(listener), paramErr); // no longer a listener
}

// A callback that disposes of its own listener on its first delivery.
struct SelfDisposing {
    // Filled in by AUEventListenerCreate before any event can be delivered, since the callback
    // needs the handle to dispose of.
    AUEventListenerRef listener = nullptr;
    int deliveries = 0;
    static void Callback(void* refCon, void*, const AudioUnitEvent*, UInt64,
                         AudioUnitParameterValue) {
        auto& self = *static_cast<SelfDisposing*>(refCon);
        ++self.deliveries;
        // This also catches a second delivery: disposing of the same handle again returns
        // paramErr.
        EXPECT_EQ(AUListenerDispose(self.listener), noErr);
    }
};

// The listener is not added to the fixture's list, because its callback disposes of it.
TEST_F(Listeners, MayBeDisposedFromTheirOwnCallback) {
    SelfDisposing self;
    ASSERT_EQ(AUEventListenerCreate(&SelfDisposing::Callback, &self, CFRunLoopGetCurrent(),
                                    kTestMode, 0, 0, &self.listener),
              noErr);
    // Both events must be pending before the loop runs. With only one, nothing would be left to
    // deliver after the callback disposes of the listener, and the test would not show that the
    // rest of the pass is dropped.
    for (AudioUnitParameterID id : {0u, 1u}) {
        const AudioUnitEvent event = ValueChange(unit, id);
        ASSERT_EQ(AUEventListenerAddEventType(self.listener, nullptr, &event), noErr);
        const AudioUnitParameter p = Parameter(unit, id);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 1.0f, 0), noErr);
    }
    RunTestMode();
    // The second pending event is not delivered: the listener is gone.
    EXPECT_EQ(self.deliveries, 1);
    RunTestMode();
    EXPECT_EQ(self.deliveries, 1);
}

} // namespace
