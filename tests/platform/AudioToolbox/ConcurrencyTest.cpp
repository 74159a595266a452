// The real-time rule and threads: notifying and delivering allocate
// nothing; notifiers on other threads, deliveries on another thread than the
// run loop's own, and disposing while others notify are free of races (this
// program also runs under ThreadSanitizer).
#include "tests/platform/AudioToolbox/ParameterUnit.h"
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <new>
#include <thread>
#include <vector>

using namespace toolbox_test;

namespace {

using RealTime = ToolboxFixture;

TEST_F(RealTime, NotifyingAndDeliveringAllocateNothing) {
    DeliveryLog log;
    AUEventListenerRef listener = Listen(log);
    for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
        Register(listener, nullptr, id);
    const AudioUnitParameter p0 = Parameter(unit, 0);
    const AudioUnitParameter p3 = Parameter(unit, 3);
    const AudioUnitEvent e2 = ValueChange(unit, 2);
    // One round first, so anything made on first use exists.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 0.0f, 0), noErr);
    RunTestMode();
    log.count = 0;

    // The counter sees allocations at all.
    const long probe = pelorin_test::allocation_count();
    ::operator delete(::operator new(16)); // a direct call, which cannot be left out
    ASSERT_EQ(pelorin_test::allocation_count(), probe + 1);

    const long before = pelorin_test::allocation_count();
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 1.0f, 0), noErr);
    ASSERT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p3), noErr);
    ASSERT_EQ(AUEventListenerNotify(listener, nullptr, &e2), noErr);
    const CFIndex performed = RunTestMode();
    const long after = pelorin_test::allocation_count();
    EXPECT_EQ(after, before);
    EXPECT_EQ(performed, 1);
    EXPECT_EQ(log.count, 2u); // p0 and p3; e2 came from the listener itself
}

// A notifier thread sends increasing values; the run loop's thread sees them
// coalesced, never going back, and ends with the last one.
TEST_F(RealTime, NotificationsFromAnotherThreadArriveInOrderAndEndWithTheLatest) {
    struct Seen {
        std::vector<float> values;
        static void Callback(void* refCon, void*, const AudioUnitEvent*, UInt64,
                             AudioUnitParameterValue value) {
            static_cast<Seen*>(refCon)->values.push_back(value);
        }
    } seen;
    seen.values.reserve(200000);
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(&Seen::Callback, &seen, CFRunLoopGetCurrent(), kTestMode, 0, 0,
                                    &listener),
              noErr);
    listeners.push_back(listener);
    Register(listener, nullptr, 1);

    constexpr int kCount = 20000;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const AudioUnitParameter p = Parameter(unit, 1);
        for (int i = 1; i <= kCount; ++i)
            AUParameterSet(nullptr, nullptr, &p, static_cast<float>(i), 0);
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire))
        RunTestMode();
    sender.join();
    RunTestMode();
    ASSERT_FALSE(seen.values.empty());
    for (std::size_t i = 1; i < seen.values.size(); ++i)
        ASSERT_LE(seen.values[i - 1], seen.values[i]) << i;
    EXPECT_EQ(seen.values.back(), static_cast<float>(kCount));
}

// The host's audio thread delivers a listener's events for the run loop of
// another thread with CFRunLoopRunPending, as the hosts do before rendering.
TEST_F(RealTime, ARenderingThreadMayDeliverForTheInitializingThreadsRunLoop) {
    struct Seen {
        std::thread::id thread;
        float value = 0;
        int count = 0;
        static void Callback(void* refCon, void*, const AudioUnitEvent*, UInt64,
                             AudioUnitParameterValue value) {
            auto& self = *static_cast<Seen*>(refCon);
            self.thread = std::this_thread::get_id();
            self.value = value;
            ++self.count;
        }
    } seen;
    AUEventListenerRef listener = nullptr;
    CFRunLoopRef hostLoop = CFRunLoopGetCurrent();
    ASSERT_EQ(AUEventListenerCreate(&Seen::Callback, &seen, hostLoop, kTestMode, 0, 0, &listener),
              noErr);
    listeners.push_back(listener);
    Register(listener, nullptr, 0);
    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        const AudioUnitParameter p = Parameter(unit, 0);
        for (int block = 1; block <= 100; ++block) {
            AUParameterSet(nullptr, nullptr, &p, static_cast<float>(block), 0);
            CFRunLoopRunPending(hostLoop, kTestMode);
        }
    });
    audio.join();
    EXPECT_EQ(seen.thread, audioThread);
    EXPECT_EQ(seen.value, 100.0f);
    EXPECT_EQ(seen.count, 100);
}

// Listeners come and go on one thread while another notifies without pause:
// no notifier may touch a disposed listener.
TEST_F(RealTime, DisposingWhileOthersNotifyIsSafe) {
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        const AudioUnitParameter p = Parameter(unit, 2);
        float v = 0.0f;
        while (!stop.load(std::memory_order_acquire))
            AUParameterSet(nullptr, nullptr, &p, v += 1.0f, 0);
    });
    for (int round = 0; round < 300; ++round) {
        DeliveryLog log;
        AUEventListenerRef listener = nullptr;
        ASSERT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &log, CFRunLoopGetCurrent(),
                                        kTestMode, 0, 0, &listener),
                  noErr);
        const AudioUnitEvent event = ValueChange(unit, 2);
        ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
        RunTestMode();
        ASSERT_EQ(AUListenerDispose(listener), noErr);
        RunTestMode();
    }
    stop.store(true, std::memory_order_release);
    notifier.join();
}

// Several notifier threads set parameters of a pool of units without pause
// while this thread opens listeners on them by the dozen (the index grows and
// is rebuilt under the notifiers' feet) and disposes of them again. No
// notifier may read a freed list, table or listener; a listener that stays
// through all of it hears every notifier's unit.
TEST_F(RealTime, TheIndexGrowsAndShrinksWhileOthersNotify) {
    constexpr int kUnits = 8;
    std::vector<AudioUnit> pool(kUnits, nullptr);
    for (AudioUnit& u : pool)
        ASSERT_EQ(AudioComponentInstanceNew(&ParameterUnitEntry, &kDescription, &u), noErr);
    DeliveryLog stayer;
    AUEventListenerRef staying = Listen(stayer);
    for (AudioUnit u : pool) {
        const AudioUnitEvent event = ValueChange(u, 0);
        ASSERT_EQ(AUEventListenerAddEventType(staying, u, &event), noErr);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> notifiers;
    for (int t = 0; t < 3; ++t)
        notifiers.emplace_back([&, t] {
            float v = 0.0f;
            while (!stop.load(std::memory_order_acquire))
                for (int k = 0; k < kUnits; ++k) {
                    const AudioUnitParameter p = Parameter(pool[(k + t) % kUnits], k % 4);
                    AUParameterSet(nullptr, nullptr, &p, v += 1.0f, 0);
                }
        });
    for (int round = 0; round < 20; ++round) {
        // Each listener registers the four parameters of a unit of its own
        // (new events: the table grows, and drops them again when they go)
        // and one parameter of a pool unit (a list the notifiers are reading).
        constexpr int kListeners = 40;
        std::vector<AudioUnit> fresh(kListeners, nullptr);
        std::vector<AUEventListenerRef> made;
        DeliveryLog log;
        for (int i = 0; i < kListeners; ++i) {
            ASSERT_EQ(AudioComponentInstanceNew(&ParameterUnitEntry, &kDescription, &fresh[i]),
                      noErr);
            AUEventListenerRef listener = nullptr;
            ASSERT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &log, CFRunLoopGetCurrent(),
                                            kTestMode, 0, 0, &listener),
                      noErr);
            made.push_back(listener);
            for (AudioUnitParameterID id = 0; id < kParameterCount; ++id) {
                const AudioUnitEvent event = ValueChange(fresh[i], id);
                ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
            }
            const AudioUnitEvent shared = ValueChange(pool[i % kUnits], i % 4);
            ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &shared), noErr);
        }
        RunTestMode();
        for (AUEventListenerRef listener : made)
            ASSERT_EQ(AUListenerDispose(listener), noErr);
        for (AudioUnit u : fresh)
            ASSERT_EQ(AudioComponentInstanceDispose(u), noErr);
    }
    stop.store(true, std::memory_order_release);
    for (std::thread& t : notifiers)
        t.join();
    // Drain what the notifiers left, then set each pool unit's parameter 0
    // once: the staying listener hears each once, in registration order.
    RunTestMode();
    stayer.count = 0;
    for (AudioUnit u : pool) {
        const AudioUnitParameter p = Parameter(u, 0);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, -1.0f, 0), noErr);
    }
    RunTestMode();
    ASSERT_EQ(stayer.count, static_cast<std::size_t>(kUnits));
    for (std::size_t i = 0; i < stayer.count; ++i) {
        EXPECT_EQ(stayer.entries[i].object, pool[i]);
        EXPECT_EQ(stayer.entries[i].value, -1.0f);
    }
    ASSERT_EQ(AUListenerDispose(staying), noErr);
    listeners.clear();
    for (AudioUnit u : pool)
        ASSERT_EQ(AudioComponentInstanceDispose(u), noErr);
}

} // namespace
