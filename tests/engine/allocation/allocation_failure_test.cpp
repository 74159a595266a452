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
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <cmath>
#include <new>

using namespace engine_test;

namespace {

constexpr UInt32 kHugeFrames = 1u << 20;         // the kit's largest maximum
constexpr std::size_t kLimit = 6u * 1024 * 1024; // 4 MiB passes, 8 MiB fails

struct LimitedAllocations : pelorin_test::Allocation_Size_Limit {
    LimitedAllocations() : Allocation_Size_Limit(kLimit) {}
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

// Each allocation of the first initialize fails in turn, the listener's
// creation and registration among them: every such initialize reports the
// failure (memFullErr, or kAudioUnitErr_FailedInitialization when the
// listener could not be made), leaves the unit uninitialized and frees what
// it made (the leak checker sees to that), and the next initialize works.
TEST(AllocationFailure, EachAllocationOfTheFirstInitialize) {
    bool listener_failed = false;
    long index = 0;
    for (;; ++index) {
        ASSERT_LT(index, 10000) << "the first initialize never completed";
        HostedEngine host(1, 1000.0, 256);
        OSStatus status = noErr;
        bool reached = false;
        {
            pelorin_test::Allocation_Failure_At failure(index);
            status = AudioUnitInitialize(host.unit);
            reached = failure.failed();
        }
        if (!reached) {
            EXPECT_EQ(status, noErr);
            break;
        }
        ASSERT_TRUE(status == -108 || status == -10875) << index << ": " << status;
        listener_failed = listener_failed || status == -10875;
        Channels io = noise(1, 64);
        EXPECT_EQ(host.process_block(io, 0, 64), -10867) << index;
        expect_working(host);
    }
    EXPECT_TRUE(listener_failed);
    EXPECT_GT(index, 17); // at least one allocation per registration was failed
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
        const long before = pelorin_test::allocation_count();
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
        EXPECT_EQ(pelorin_test::allocation_count() - before, 0) << channels << " channels";
    }
}

} // namespace

// ---- Only the layout in use holds delay-line rings ----

namespace {

// Bytes of one vibrato ring of `channels` channels at `rate` (5 s, plus the
// guard frame): what the delay lines map for it.
std::size_t ring_bytes(UInt32 channels, double rate) {
    return 8u * channels * (static_cast<std::size_t>(std::ceil(5.0 * rate)) + 1u);
}

// The unit's vibratos work: with the wet signal at tap "Two", the forward
// vibrato at 10 ms and no depth, the output is the input 9 frames late (the
// forward stage writes before it reads), at 1000 Hz.
void expect_delayed_wet(HostedEngine& host, UInt32 channels) {
    deliver_events();
    host.set(pelorin::kDryMixLevel, -80.0f);
    host.set(pelorin::kWetMixLevel, 0.0f);
    host.set(pelorin::kTapPoint, 1.0f);
    host.set(pelorin::kFeedbackLevel, 0.0f);
    host.set(pelorin::kForwardVibratoDepth, 0.0f);
    host.set(pelorin::kForwardVibratoDelay, 10.0f);
    const Channels input = noise(channels, 300);
    const Channels output = host.process(input, 64);
    for (UInt32 c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < 300; ++i) {
            const float expected = i < 9 ? 0.0f : input[c][i - 9];
            ASSERT_NEAR(output[c][i], expected, 1e-6f) << channels << " channels, frame " << i;
        }
}

} // namespace

// An instance maps the two rings of its own layout when it is first
// initialized, none at a reset of the same format, and the two of the other
// layout (giving back its own) when the format changes, at initialize or at
// reset; the vibratos of the new layout then work.
TEST(Rings, OnlyTheLayoutInUse) {
    constexpr double kRate = 1000.0;
    for (UInt32 first : {1u, 2u}) {
        const UInt32 second = 3u - first;
        for (bool by_reset : {false, true}) {
            HostedEngine host(first, kRate, 64);
            {
                pelorin_test::Ring_Mapping_Record record;
                ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
                ASSERT_EQ(record.count(), 2);
                EXPECT_EQ(record.bytes(0), ring_bytes(first, kRate));
                EXPECT_EQ(record.bytes(1), ring_bytes(first, kRate));
            }
            expect_delayed_wet(host, first);
            {
                pelorin_test::Ring_Mapping_Record record;
                ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
                EXPECT_EQ(record.count(), 0) << "a reset of the same format clears, maps nothing";
            }
            ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
            ASSERT_EQ(host.set_format(second, second, kRate), noErr);
            {
                pelorin_test::Ring_Mapping_Record record;
                if (by_reset) {
                    ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
                }
                ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
                ASSERT_EQ(record.count(), 2) << "by reset " << by_reset;
                EXPECT_EQ(record.bytes(0), ring_bytes(second, kRate));
                EXPECT_EQ(record.bytes(1), ring_bytes(second, kRate));
            }
            expect_delayed_wet(host, second);
        }
    }
}

// Each ring mapping of a format change fails in turn, at initialize and at
// reset: the call reports memFullErr, and the next initialize (or reset and
// initialize) of the same format makes the rings and works.
TEST(AllocationFailure, EachRingOfAFormatChange) {
    constexpr double kRate = 1000.0;
    for (bool by_reset : {false, true})
        for (int ring = 0; ring < 2; ++ring) {
            HostedEngine host(1, kRate, 64);
            ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
            ASSERT_EQ(AudioUnitUninitialize(host.unit), noErr);
            ASSERT_EQ(host.set_format(2, 2, kRate), noErr);
            {
                // Fail the ring-th mapping: count allocations up to it.
                long index = -1;
                {
                    pelorin_test::Ring_Mapping_Record record;
                    const long before = pelorin_test::thread_allocation_count();
                    pelorin_test::Allocation_Size_Limit big(ring_bytes(2, kRate) - 1);
                    const OSStatus s = by_reset
                                           ? AudioUnitReset(host.unit, kAudioUnitScope_Global, 0)
                                           : AudioUnitInitialize(host.unit);
                    EXPECT_EQ(s, -108) << "by reset " << by_reset;
                    EXPECT_GE(record.count(), 1);
                    index = pelorin_test::thread_allocation_count() - before;
                }
                ASSERT_GT(index, 0);
            }
            if (ring == 1) {
                // A failure at the second ring, with the first made.
                long index = 0;
                for (;; ++index) {
                    ASSERT_LT(index, 1000);
                    pelorin_test::Ring_Mapping_Record record;
                    pelorin_test::Allocation_Failure_At failure(index);
                    const OSStatus s = by_reset
                                           ? AudioUnitReset(host.unit, kAudioUnitScope_Global, 0)
                                           : AudioUnitInitialize(host.unit);
                    if (failure.failed() && record.count() == 2) {
                        EXPECT_EQ(s, -108);
                        break;
                    }
                    if (!failure.failed()) {
                        ADD_FAILURE() << "the second ring was never mapped";
                        break;
                    }
                }
            }
            Channels io = noise(2, 64);
            if (by_reset) {
                // Reset of an uninitialized unit: rendering stays refused.
                EXPECT_EQ(host.process_block(io, 0, 64), -10867);
                ASSERT_EQ(AudioUnitReset(host.unit, kAudioUnitScope_Global, 0), noErr);
            } else {
                EXPECT_EQ(host.process_block(io, 0, 64), -10867);
            }
            ASSERT_EQ(AudioUnitInitialize(host.unit), noErr);
            expect_delayed_wet(host, 2);
        }
}
