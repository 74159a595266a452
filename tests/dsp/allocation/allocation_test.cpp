// Allocation in the signal-processing library: the audio path allocates
// nothing, and a failed allocation throws std::bad_alloc from the constructor
// or the resize that needed it, leaving no half-built object behind.
//
// This program replaces the global allocation functions: they count every
// request and fail those above a limit.

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/delay_lines/FN_Sample_Delay_Line.h"
#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_PingPong_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"
#include "dsp/effects/FN_Vibrato_Delay_Effect.h"
#include "dsp/oscillators/FN_Toothed_LFO.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

namespace {

// Tests share one sample period and one method: objects are built first, then either the
// allocations of a lambda are counted or a scoped size limit makes large requests fail. At this
// period a five-second ring holds 44100 × 5 = 220500 frames.
constexpr double period = 1.0 / 44100.0;

} // namespace

// Every effect and buffer is built before the counted lambda, so constructor allocations stay out
// of the total.
TEST(DspAllocation, AudioPathAllocatesNothing) {
    FN_Vibrato_Delay_Effect_Mono vibrato_mono(period);
    FN_Vibrato_Delay_Effect_Stereo vibrato_stereo(period);
    FN_Tremolo_Effect_Mono tremolo_mono(period);
    FN_Tremolo_Effect_Stereo tremolo_stereo(period);
    FN_Chopper_Effect_Mono chopper_mono(period);
    FN_Chopper_Effect_Stereo chopper_stereo(period);
    FN_Panner_Effect_Stereo panner(period);
    FN_PingPong_Effect_Stereo pingpong(period);
    FN_Sample_Delay_Line_Stereo sample_line(64);
    std::vector<double> left(512, 0.25), right(512, -0.25);
    const long n = pelorin_test::allocations_during([&] {
        // Repeating the block also counts what processing does after the setters at the end of the
        // previous pass.
        for (int block = 0; block < 4; ++block) {
            // What the engine does before a block, then per frame, then the
            // listener's setters.
            vibrato_mono.set_rate(3.0);
            vibrato_mono.set_fm_factor(2.0);
            vibrato_mono.set_fm_index(1.0);
            vibrato_stereo.set_rate(3.0);
            tremolo_mono.set_rate(5.0);
            tremolo_stereo.set_rate(5.0);
            // The chopper rates change on every pass (6, 7, 8, 9), while the other rates repeat,
            // so both new and unchanged settings are covered.
            chopper_mono.set_rate(6.0 + block);
            chopper_stereo.set_rate(6.0 + block);
            panner.set_rate(7.0);
            for (size_t i = 0; i < left.size(); ++i) {
                double l = left[i], r = right[i], x = left[i];
                // Reading comes before writing, the order a feedback delay needs: the frame read
                // cannot include the one about to be stored.
                vibrato_stereo.read_output(&l, &r);
                vibrato_stereo.write_input(l, r);
                vibrato_stereo.process_frame(&l, &r);
                vibrato_mono.read_output(&x);
                vibrato_mono.write_input(x);
                vibrato_mono.process_frame(&x);
                tremolo_mono.process_frame(&x);
                chopper_mono.process_frame(&x);
                tremolo_stereo.process_frame(&l, &r);
                chopper_stereo.process_frame(&l, &r);
                panner.process_frame(&l, &r);
                pingpong.process_frame(&l, &r);
                sample_line.write_frame(l, r);
                sample_line.read_at_delay(5, &l, &r);
            }
            const uint32_t count = static_cast<uint32_t>(left.size());
            vibrato_mono.process_block(left.data(), count);
            vibrato_stereo.process_block(left.data(), right.data(), count);
            chopper_stereo.process_block(left.data(), right.data(), count);
            vibrato_mono.set_delay(0.01);
            vibrato_mono.set_depth(0.002);
            tremolo_stereo.set_width(0.5);
            chopper_mono.set_width(0.5);
            panner.set_width(0.5);
        }
    });
    EXPECT_EQ(n, 0);
}

// Passing the construction period again leaves the ring length unchanged, so the existing storage
// has to be reused.
TEST(DspAllocation, ClearingAtTheSameRateAllocatesNothing) {
    FN_Vibrato_Delay_Effect_Stereo vibrato(period);
    FN_Chopper_Effect_Mono chopper(period);
    const long n = pelorin_test::allocations_during([&] {
        vibrato.set_sample_period(period);
        chopper.set_sample_period(period);
    });
    EXPECT_EQ(n, 0);
}

TEST(DspAllocation, FailedAllocationsThrowFromConstructors) {
    {
        // Nothing at all can be allocated: every owner of a part fails.
        pelorin_test::Allocation_Size_Limit none(0);
        EXPECT_THROW(FN_Toothed_LFO(period, 1.0, 0.0), std::bad_alloc);
        // Braces matter here: as a statement, the type followed by (period) would declare a new
        // variable named period instead of constructing from the constant.
        EXPECT_THROW(FN_Chopper_Effect_Mono{period}, std::bad_alloc);
        EXPECT_THROW(FN_Chopper_Effect_Stereo{period}, std::bad_alloc);
        EXPECT_THROW(FN_Tremolo_Effect_Mono{period}, std::bad_alloc);
        EXPECT_THROW(FN_Tremolo_Effect_Stereo{period}, std::bad_alloc);
        EXPECT_THROW(FN_Panner_Effect_Stereo{period}, std::bad_alloc);
        EXPECT_THROW(FN_Sample_Delay_Line_Mono{16}, std::bad_alloc);
        EXPECT_THROW(FN_Sample_Delay_Line_Stereo{16}, std::bad_alloc);
    }
    {
        // Small parts fit, the 5-second rings (3.5 MB at 44100 Hz) do not.
        pelorin_test::Allocation_Size_Limit small(1 << 20);
        // One ring of 220500 doubles takes 1764000 bytes, above the limit of 1048576, so even the
        // mono effect must fail.
        EXPECT_THROW(FN_Vibrato_Delay_Effect_Mono{period}, std::bad_alloc);
        EXPECT_THROW(FN_Vibrato_Delay_Effect_Stereo{period}, std::bad_alloc);
        EXPECT_THROW(FN_Fractional_Delay_Line_Linear_Interpolation_Mono(44100.0, 5.0),
                     std::bad_alloc);
        EXPECT_THROW(FN_Fractional_Delay_Line_Linear_Interpolation_Stereo(44100.0, 5.0),
                     std::bad_alloc);
        // What fits is built whole.
        FN_Fractional_Delay_Line_Linear_Interpolation_Stereo line(1000.0, 5.0);
        // 1000 Hz × 5 s gives 5000 frames, or 40000 bytes of doubles per channel, well under the
        // limit.
        EXPECT_EQ(line.get_capacity(), 5000u);
        // Starting from 1.0 proves that the zeros checked below were written by the read.
        double l = 1.0, r = 1.0;
        // 4.999 s is 4999 frames back, close to the full capacity, so a zero here shows that old
        // positions start out silent.
        line.read_at_delay(&l, &r, 4.999);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 0.0);
    }
}

TEST(DspAllocation, FailedResizeKeepsTheOldRing) {
    FN_Vibrato_Delay_Effect_Mono vibrato(1.0 / 8000.0); // 40000 frames, 320 kB a ring
    // Two frames at 8000 Hz; with the depth at zero nothing modulates the delay, so the final
    // comparison can be exact.
    vibrato.set_delay(2.0 / 8000.0);
    vibrato.set_depth(0.0);
    {
        pelorin_test::Allocation_Size_Limit small(1 << 20);
        // Five seconds at 96000 Hz need 480000 frames, 3.84 MB of doubles, so the new ring cannot
        // be allocated.
        EXPECT_THROW(vibrato.set_sample_period(1.0 / 96000.0), std::bad_alloc);
    }
    // Capacity and rate must survive together: with the rate alone moved to 96000, the same delay
    // of 0.00025 s would mean 24 frames instead of 2.
    EXPECT_EQ(vibrato.get_delay_line().get_capacity(), 40000u);
    EXPECT_EQ(vibrato.get_delay_line().get_sample_rate(), 8000.0);
    // The line still works at its old rate: two frames back, exactly.
    vibrato.write_input(0.5);
    // The second write pushes 0.5 to two frames back; a delay one frame too short would return
    // 0.0.
    vibrato.write_input(0.0);
    double y = 0.0;
    vibrato.read_output(&y);
    EXPECT_EQ(y, 0.5);
}
