// The engine's shared state under concurrency: one thread renders while
// another sets parameters with AUParameterSet, and the events are delivered
// either on the rendering thread before each block (as the LV2 plugin does)
// or on the initializing thread while the render runs. Under
// ThreadSanitizer any unsynchronised access fails the test; in every build
// the output stays finite and within ±1, and the last values set are the
// ones heard once the threads are done.
#include "tests/engine/engine_host.h"

#include "engine/PelorinParameters.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace engine_test;

namespace {

constexpr int kBlocks = 1500;
constexpr UInt32 kFrames = 64;

// A value inside the range of parameter id, varying with k.
float value_for(AudioUnitParameterID id, int k) {
    const pelorin::ParameterInfo& p = pelorin::kParameters[id];
    const float t = static_cast<float>(k % 17) / 16.0f;
    return p.min_value + t * (p.max_value - p.min_value);
}

bool bounded(const Channels& c) {
    for (const auto& ch : c)
        for (float x : ch)
            if (!(x >= -1.0f && x <= 1.0f))
                return false;
    return true;
}

void setter(AudioUnit unit, const std::vector<AudioUnitParameterID>& ids, std::atomic<bool>& stop) {
    for (int k = 0; !stop.load(std::memory_order_relaxed); ++k) {
        const AudioUnitParameterID id = ids[static_cast<std::size_t>(k) % ids.size()];
        const AudioUnitParameter p = parameter_of(unit, id);
        AUParameterSet(nullptr, nullptr, &p, value_for(id, k), 0);
        if (k % 64 == 0)
            std::this_thread::yield();
    }
}

// The final check: dry at 0 dB and wet muted pass the input exactly.
void expect_dry_only(HostedEngine& host) {
    host.set(pelorin::kDryMixLevel, 0.0f);
    host.set(pelorin::kWetMixLevel, -80.0f);
    const Channels input = noise(2, 512, 77);
    EXPECT_TRUE(same_samples(host.process(input, kFrames), input));
}

TEST(Threads, DeliveredOnTheRenderThread) {
    std::vector<AudioUnitParameterID> all;
    for (AudioUnitParameterID id = 0; id < 17; ++id)
        all.push_back(id);

    std::atomic<AudioUnit> unit{nullptr};
    std::atomic<bool> stop{false};        // the render is done: stop setting
    std::atomic<bool> setter_done{false}; // no more sets after this
    bool in_range = true;

    std::thread render([&] {
        HostedEngine host(2, 44100.0, kFrames);
        host.start(); // the listener sits on this thread's run loop
        unit.store(host.unit, std::memory_order_release);
        CFRunLoopRef loop = CFRunLoopGetCurrent();
        for (int b = 0; b < kBlocks; ++b) {
            CFRunLoopRunPending(loop, kCFRunLoopDefaultMode);
            Channels io = noise(2, kFrames, static_cast<uint32_t>(b));
            EXPECT_EQ(host.process_block(io, 0, kFrames), noErr);
            in_range = in_range && bounded(io);
        }
        stop.store(true, std::memory_order_relaxed);
        while (!setter_done.load(std::memory_order_acquire))
            std::this_thread::yield();
        deliver_events();
        expect_dry_only(host);
    });

    while (unit.load(std::memory_order_acquire) == nullptr)
        std::this_thread::yield();
    setter(unit.load(std::memory_order_acquire), all, stop);
    setter_done.store(true, std::memory_order_release);
    render.join();
    EXPECT_TRUE(in_range);
}

// Events delivered on the initializing thread while another renders: the
// engine's own state is atomic, and so are the effects' width, delay and
// depth, which the listener sets directly.
TEST(Threads, DeliveredOnTheInitializingThreadWhileRendering) {
    std::vector<AudioUnitParameterID> all;
    for (AudioUnitParameterID id = 0; id < 17; ++id)
        all.push_back(id);
    HostedEngine host(2, 44100.0, kFrames);
    host.start();
    host.set(pelorin::kForwardVibratoDepth, 2.0f);
    host.set(pelorin::kFeedbackVibratoDepth, 3.0f);

    std::atomic<bool> stop_setting{false};
    std::atomic<bool> rendering{true};
    bool in_range = true;
    std::thread render([&] {
        for (int b = 0; b < kBlocks; ++b) {
            Channels io = noise(2, kFrames, static_cast<uint32_t>(b));
            EXPECT_EQ(host.process_block(io, 0, kFrames), noErr);
            in_range = in_range && bounded(io);
        }
        rendering.store(false, std::memory_order_release);
    });
    std::thread set([&] { setter(host.unit, all, stop_setting); });

    while (rendering.load(std::memory_order_acquire))
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.001, false);
    render.join();
    stop_setting.store(true, std::memory_order_relaxed);
    set.join();
    deliver_events();
    EXPECT_TRUE(in_range);
    expect_dry_only(host);
}

} // namespace
