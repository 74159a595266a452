// The calls an audio thread makes (signalling a source, delivering a loop's
// pending work with CFRunLoopRunPending, retain and release, constant
// strings) allocate nothing. Allocations are counted by replacing the global
// operator new of this test program while a thread is being watched.
#include "platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

// The replacement operators below pair malloc with free; GCC, seeing them
// inlined into new and delete expressions, takes that for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool watching = false;
std::atomic<int> watched_allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (watching) {
        watched_allocations.fetch_add(1);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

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

    watching = true;
    for (auto* s : sources) {
        CFRunLoopSourceSignal(s);
    }
    const CFIndex performed = CFRunLoopRunPending(rl, kCFRunLoopDefaultMode);
    CFRetain(sources[0]);
    CFRelease(sources[0]);
    CFStringRef constant = CFSTR("audio");
    char name[8];
    const bool copied = CFStringGetCString(constant, name, sizeof name, kCFStringEncodingUTF8);
    watching = false;

    EXPECT_EQ(watched_allocations.load(), 0);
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
    const int before = watched_allocations.load();
    watching = true;
    CFStringRef s = CFStringCreateWithCString(nullptr, "made", kCFStringEncodingUTF8);
    int* plain = new int(1);
    watching = false;
    EXPECT_GT(watched_allocations.load(), before);
    delete plain;
    CFRelease(s);
}

} // namespace
