// Allocation and the engine. A failed allocation while the engine
// initializes or resets comes back as memFullErr (-108) and leaves the unit
// uninitialized, never a crash; the unit works again once the host asks for
// something that fits. Rendering, and delivering parameter events on the
// rendering thread before each block, allocate nothing.
//
// This program replaces the global allocation functions: they count every
// allocation, and requests above a limit fail. The limit sits between the kit's float buffers of
// the maximum block (4 bytes a frame) and the engine's double ones (8 bytes a frame, plus two
// frames).
#include "tests/engine/engine_host.h"

#include "engine/PelorinParameters.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<std::size_t> allocation_limit{static_cast<std::size_t>(-1)};
std::atomic<long> allocation_count{0};
} // namespace

void* operator new(std::size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (size > allocation_limit.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (...) {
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
void* operator new(std::size_t size, std::align_val_t align) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    if (size > allocation_limit.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return ::operator new(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

using namespace engine_test;

namespace {

constexpr UInt32 kHugeFrames = 1u << 20;         // the kit's largest maximum
constexpr std::size_t kLimit = 6u * 1024 * 1024; // 4 MiB passes, 8 MiB fails

struct LimitedAllocations {
    LimitedAllocations() { allocation_limit.store(kLimit); }
    ~LimitedAllocations() { allocation_limit.store(static_cast<std::size_t>(-1)); }
};

OSStatus set_max_frames(AudioUnit unit, UInt32 frames) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                kAudioUnitScope_Global, 0, &frames, sizeof(frames));
}

// The unit renders the dry signal: it works.
void expect_working(HostedEngine& host) {
    host.start();
    host.set(pelorin::kDryMixLevel, 0.0f);
    host.set(pelorin::kWetMixLevel, -80.0f);
    const Channels input = noise(1, 1000);
    EXPECT_TRUE(same_samples(host.process(input), input));
}

TEST(AllocationFailure, FirstInitialize) {
    HostedEngine host(1, 32768.0, 512);
    ASSERT_EQ(set_max_frames(host.unit, kHugeFrames), noErr);
    {
        LimitedAllocations limit;
        EXPECT_EQ(AudioUnitInitialize(host.unit), -108);
    }
    Channels io = noise(1, 64);
    EXPECT_EQ(host.process_block(io, 0, 64), -10867);

    ASSERT_EQ(set_max_frames(host.unit, 512), noErr);
    expect_working(host);
}

TEST(AllocationFailure, LaterInitialize) {
    HostedEngine host(1, 32768.0, 512);
    expect_working(host);
    ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
    ASSERT_EQ(set_max_frames(host.unit, kHugeFrames), noErr);
    {
        LimitedAllocations limit;
        EXPECT_EQ(AudioUnitInitialize(host.unit), -108);
    }
    Channels io = noise(1, 64);
    EXPECT_EQ(host.process_block(io, 0, 64), -10867);

    ASSERT_EQ(set_max_frames(host.unit, 256), noErr);
    expect_working(host);
}

TEST(AllocationFailure, ResetReportsIt) {
    HostedEngine host(1, 32768.0, 512);
    expect_working(host);
    ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
    ASSERT_EQ(set_max_frames(host.unit, kHugeFrames), noErr);
    {
        LimitedAllocations limit;
        EXPECT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), -108);
    }
    ASSERT_EQ(set_max_frames(host.unit, 512), noErr);
    expect_working(host);
}

// The render path and the listener's delivery allocate nothing: a host
// that sets parameters and runs the run loop on its audio thread stays
// real-time safe.
TEST(AudioPath, AllocatesNothing) {
    for (UInt32 channels : {1u, 2u}) {
        HostedEngine host(channels, 44100.0, 256);
        host.start();
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        std::vector<Channels> blocks;
        for (int b = 0; b < 40; ++b)
            blocks.push_back(noise(channels, 256, static_cast<uint32_t>(b)));
        std::vector<float*> pointers(channels);
        const long before = allocation_count.load();
        for (int b = 0; b < 40; ++b) {
            for (AudioUnitParameterID id = 0; id < 17; ++id) {
                const AudioUnitParameter p = parameter_of(host.unit, id);
                const pelorin::ParameterInfo& info = pelorin::kParameters[id];
                const float t = static_cast<float>((b + static_cast<int>(id)) % 5) / 4.0f;
                AUParameterSet(nullptr, nullptr, &p,
                               info.min_value + t * (info.max_value - info.min_value), 0);
            }
            CFRunLoopRunPending(loop, kCFRunLoopDefaultMode);
            for (UInt32 c = 0; c < channels; ++c)
                pointers[c] = blocks[static_cast<std::size_t>(b)][c].data();
            AudioBufferList list = AudioBufferListMake(pointers, 256);
            AudioUnitRenderActionFlags flags = 0;
            EXPECT_EQ(AudioUnitProcess(host.unit, &flags, nullptr, 256, &list), noErr);
        }
        EXPECT_EQ(allocation_count.load() - before, 0) << channels << " channels";
    }
}

} // namespace
