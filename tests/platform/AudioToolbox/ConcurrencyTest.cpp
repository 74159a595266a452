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

} // namespace
