// The calls an audio thread makes (signalling a source, delivering a loop's
// pending work with CFRunLoopRunPending, retain and release, constant
// strings) allocate nothing. Allocations are counted by replacing the global
// operator new of this test program while a thread is being watched.
#include "platform/CoreFoundation/CoreFoundation.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

namespace {

struct Counter {
    int performs = 0;
    int fires = 0;
};

TEST(CFRealTime, SignalAndRunPendingAllocateNothing) {
    CFRunLoopRef rl = nullptr;
    std::thread([&] {
        rl = CFRunLoopGetCurrent();
        CFRetain(rl);
    }).join();

    Counter counter;
    CFRunLoopSourceContext context{};
    context.info = &counter;
    context.perform = [](void* info) { ++static_cast<Counter*>(info)->performs; };
    // More sources than one collecting round of CFRunLoopRunPending takes.
    constexpr int kSources = 150;
    CFRunLoopSourceRef sources[kSources];
    for (auto& s : sources) {
        s = CFRunLoopSourceCreate(nullptr, 0, &context);
        CFRunLoopAddSource(rl, s, kCFRunLoopDefaultMode);
    }
    CFRunLoopTimerContext timer_context{};
    timer_context.info = &counter;
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
        nullptr, CFAbsoluteTimeGetCurrent() - 10.0, 3600.0, 0, 0,
        [](CFRunLoopTimerRef, void* info) { ++static_cast<Counter*>(info)->fires; },
        &timer_context);
    CFRunLoopAddTimer(rl, timer, kCFRunLoopCommonModes);

    CFIndex performed = 0;
    bool copied = false;
    const long allocations = pelorin_test::allocations_during([&] {
        for (auto* s : sources) {
            CFRunLoopSourceSignal(s);
        }
        performed = CFRunLoopRunPending(rl, kCFRunLoopDefaultMode);
        CFRetain(sources[0]);
        CFRelease(sources[0]);
        CFStringRef constant = CFSTR("audio");
        char name[8];
        copied = CFStringGetCString(constant, name, sizeof name, kCFStringEncodingUTF8);
    });

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(performed, kSources + 1);
    EXPECT_EQ(counter.performs, kSources);
    EXPECT_EQ(counter.fires, 1);
    EXPECT_TRUE(copied);

    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
    for (auto* s : sources) {
        CFRunLoopSourceInvalidate(s);
        CFRelease(s);
    }
    CFRelease(rl);
}

TEST(CFRealTime, CountingSeesAllocations) {
    // The counter itself works: a watched allocation is counted.
    CFStringRef s = nullptr;
    int* plain = nullptr;
    EXPECT_GT(pelorin_test::allocations_during([&] {
                  s = CFStringCreateWithCString(nullptr, "made", kCFStringEncodingUTF8);
                  plain = new int(1);
              }),
              0);
    delete plain;
    CFRelease(s);
}

} // namespace
