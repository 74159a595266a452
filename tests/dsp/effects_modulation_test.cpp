// Panner, tremolo, ping-pong and chopper effects.

#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_PingPong_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"

#include "tests/dsp/lfo_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using lfo_reference::two_pi;

namespace {

// Checks the oscillator-driven gains of the panner, tremolo and chopper, and the channel swap of
// the ping-pong effect, against formulas fed by an independent reference oscillator. The reference
// has to advance once per processed frame, in step with the effect, and repeat its order of
// arithmetic, because many comparisons are exact to the bit. A change of sample period restarts
// the oscillators while width and rate settings survive. The last test builds effects in pairs
// from factories and compares block processing with frame-by-frame processing, including the state
// left behind.
uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// The fixed seed makes a run repeatable, and different seeds give the two channels unrelated
// samples in [-1, 1), so a gain applied to the wrong channel is noticed.
std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) {
        x = d(rng);
    }
    return v;
}

// 1024 Hz and a 256 Hz rate step the oscillators by exactly π/2: their sine
// runs 0, 1, ~0, −1, ... so the extreme gains are reached exactly.
constexpr double quarter_period = 1.0 / 1024.0;

} // namespace

// Panner

TEST(Panner, FollowsTheLinearPanLaw) {
    // Compares both channels with the closed formula for several widths and rates. The formula
    // must keep this exact shape: an algebraically equal one may round differently and fail
    // ASSERT_EQ.
    const double p = 1.0 / 44100.0;
    for (double width : {1.0, 0.6, 0.25}) {
        for (double rate : {1.0, 4.5, 20.0}) {
            FN_Panner_Effect_Stereo panner(p);
            panner.set_width(width);
            panner.set_rate(rate);
            EXPECT_EQ(panner.get_width(), width);
            EXPECT_EQ(panner.get_rate(), rate);
            lfo_reference::Live_Sine lfo(p, 1.0, 0.0);
            // Replaces the step of the reference, which was built at rate 1.0. The product is
            // taken as (rate × 2π) × p, since another grouping could round differently and let the
            // two oscillators drift apart.
            lfo.increment = (rate * two_pi) * p;
            const std::vector<double> left = noise(5000, 1), right = noise(5000, 2);
            for (size_t n = 0; n < left.size(); ++n) {
                // Exactly one value is drawn per frame, before the effect runs. Both channels use
                // the same v, so a second draw for the right side would put the reference one step
                // ahead.
                const double v = lfo.next_unipolar();
                double l = left[n], r = right[n];
                panner.process_frame(&l, &r);
                // The left gain falls while the right one rises. At width 0.6, v = 1 gives left
                // 0.4 and right 1.0, and v = 0 gives the reverse.
                ASSERT_EQ(l, (1.0 - width * v) * left[n]) << n;
                ASSERT_EQ(r, ((v - 1.0) * width + 1.0) * right[n]) << n;
            }
        }
    }
}

// In (1 − w·v) + ((v − 1)·w + 1) the oscillator value cancels and 2 − w remains, here 1.3 at any
// angle. The tolerance covers the rounding of the separate gains.
TEST(Panner, GainsAddUpToTwoMinusWidth) {
    FN_Panner_Effect_Stereo panner(1.0 / 48000.0);
    panner.set_width(0.7);
    panner.set_rate(13.0);
    for (int n = 0; n < 10000; ++n) {
        double l = 1.0, r = 1.0;
        panner.process_frame(&l, &r);
        ASSERT_NEAR(l + r, 2.0 - 0.7, 1e-15) << n;
    }
}

TEST(Panner, FullWidthSilencesEachSideOncePerCycle) {
    FN_Panner_Effect_Stereo panner(quarter_period);
    panner.set_rate(256.0);
    // The width is left at its initial full setting. The sine 0, 1, 0, −1 maps to v = 0.5, 1, 0.5,
    // 0, so left is 1 − v and right is v.
    const double expected_left[] = {0.5, 0.0, 0.5, 1.0};
    const double expected_right[] = {0.5, 1.0, 0.5, 0.0};
    for (int n = 0; n < 4; ++n) {
        double l = 1.0, r = 1.0;
        panner.process_frame(&l, &r);
        EXPECT_NEAR(l, expected_left[n], 1e-15) << n;
        EXPECT_NEAR(r, expected_right[n], 1e-15) << n;
    }
}

// Tremolo

TEST(Tremolo, GainFollowsTheOscillator) {
    // The gain swings between 1 − width and 1: from 0.7 to 1 at width 0.3, from silence to full at
    // width 1, and constantly 1 at width 0.
    const double p = 1.0 / 44100.0;
    for (double width : {1.0, 0.3, 0.0}) {
        FN_Tremolo_Effect_Mono mono(p);
        FN_Tremolo_Effect_Stereo stereo(p);
        mono.set_width(width);
        stereo.set_width(width);
        mono.set_rate(6.0);
        stereo.set_rate(6.0);
        lfo_reference::Live_Sine lfo(p, 6.0, 0.0);
        const std::vector<double> left = noise(5000, 3), right = noise(5000, 4);
        for (size_t n = 0; n < left.size(); ++n) {
            // One gain serves the mono effect and both stereo channels, which works only if each
            // effect advances its own oscillator once per frame.
            const double g = lfo.next_unipolar() * width + (1.0 - width);
            double x = left[n], l = left[n], r = right[n];
            mono.process_frame(&x);
            stereo.process_frame(&l, &r);
            ASSERT_EQ(x, left[n] * g) << n;
            ASSERT_EQ(l, left[n] * g) << n;
            ASSERT_EQ(r, g * right[n]) << n;
        }
    }
}

// The offset is derived from the width, so setting the width must update both. The checks before
// the first setter pin the initial state that other tests rely on when they leave the width alone.
TEST(Tremolo, WidthSetsTheOffset) {
    FN_Tremolo_Effect_Mono mono(1.0 / 44100.0);
    FN_Tremolo_Effect_Stereo stereo(1.0 / 44100.0);
    EXPECT_EQ(mono.get_offset(), 0.0);
    EXPECT_EQ(mono.get_width(), 1.0);
    EXPECT_EQ(mono.get_rate(), 1.0);
    mono.set_width(0.3);
    stereo.set_width(0.3);
    // The exact check repeats the subtraction and its rounding, while the next one ties the result
    // to the decimal 0.7 within a tolerance.
    EXPECT_EQ(mono.get_offset(), 1.0 - 0.3);
    EXPECT_NEAR(mono.get_offset(), 0.7, 1e-15);
    EXPECT_EQ(stereo.get_offset(), 1.0 - 0.3);
    mono.set_rate(2.5);
    EXPECT_EQ(mono.get_lfo().get_frequency(), 2.5);
}

TEST(Tremolo, FullWidthGainIsTheOscillatorValue) {
    FN_Tremolo_Effect_Mono tremolo(quarter_period);
    tremolo.set_rate(256.0);
    // Six frames at a quarter turn each run past one full cycle, so the wrap of the angle is
    // covered too.
    const double expected[] = {0.5, 1.0, 0.5, 0.0, 0.5, 1.0};
    for (int n = 0; n < 6; ++n) {
        double x = 0.8;
        tremolo.process_frame(&x);
        EXPECT_NEAR(x, 0.8 * expected[n], 1e-15) << n;
        // Near −1 the sine is flat, so a tiny angle error still rounds to exactly −1 and the gain
        // to exactly 0. At the zero crossings such an error stays visible, hence the tolerance
        // above.
        if (n == 3) {
            EXPECT_EQ(x, 0.0) << "silent where the sine is −1";
        }
    }
}

// The two mono effects stand for the two channels. One mono object could not serve both, because
// its oscillator would advance twice per frame.
TEST(Tremolo, StereoEqualsTwoMonoRunsAndSharesTheGain) {
    const double p = 1.0 / 96000.0;
    FN_Tremolo_Effect_Stereo stereo(p);
    FN_Tremolo_Effect_Mono left_mono(p), right_mono(p);
    for (auto* e : {&left_mono, &right_mono}) {
        e->set_width(0.45);
        e->set_rate(11.0);
    }
    stereo.set_width(0.45);
    stereo.set_rate(11.0);
    const std::vector<double> left = noise(4000, 5), right = noise(4000, 6);
    for (size_t n = 0; n < left.size(); ++n) {
        double l = left[n], r = right[n], ml = left[n], mr = right[n];
        stereo.process_frame(&l, &r);
        left_mono.process_frame(&ml);
        right_mono.process_frame(&mr);
        ASSERT_EQ(bits(l), bits(ml)) << n;
        ASSERT_EQ(bits(r), bits(mr)) << n;
    }
    // Identical channels must stay identical, which would fail if the oscillator moved between the
    // left and the right sample.
    FN_Tremolo_Effect_Stereo equal(p);
    equal.set_width(0.8);
    equal.set_rate(3.0);
    for (double x : left) {
        double l = x, r = x;
        equal.process_frame(&l, &r);
        ASSERT_EQ(bits(l), bits(r));
    }
}

// Shared by panner and tremolo: first frames, width 0, rate 0 after a reset.

TEST(PannerAndTremolo, FirstFrameIsScaledByOneMinusHalfWidth) {
    // A new oscillator starts at angle 0, where the sine is 0 and v is 0.5, so both effects begin
    // halfway down their range and not at full level.
    const double p = 1.0 / 44100.0;
    for (double w : {0.0, 0.3, 0.5, 1.0}) {
        FN_Panner_Effect_Stereo panner(p);
        FN_Tremolo_Effect_Mono mono(p);
        FN_Tremolo_Effect_Stereo stereo(p);
        panner.set_width(w);
        mono.set_width(w);
        stereo.set_width(w);
        double pl = 1.0, pr = 1.0, x = 1.0, l = 1.0, r = 1.0;
        panner.process_frame(&pl, &pr);
        mono.process_frame(&x);
        stereo.process_frame(&l, &r);
        // Width 0.3 gives 0.85. The panner reaches this with the same rounding and is compared
        // exactly, while the tremolo adds 0.5·w to an already rounded 1 − w and may differ in the
        // last bits.
        const double g = 1.0 - w * 0.5;
        EXPECT_EQ(pl, g) << w;
        EXPECT_EQ(pr, g) << w;
        EXPECT_NEAR(x, g, 1e-15) << w;
        EXPECT_NEAR(l, g, 1e-15) << w;
        EXPECT_NEAR(r, g, 1e-15) << w;
    }
}

// With width 0 the oscillator term is multiplied away and the gain is exactly 1, so even the bits
// must match although the oscillators keep running at 17 Hz.
TEST(PannerAndTremolo, ZeroWidthLeavesEveryFrameUnchanged) {
    const double p = 1.0 / 44100.0;
    FN_Panner_Effect_Stereo panner(p);
    FN_Tremolo_Effect_Mono mono(p);
    FN_Tremolo_Effect_Stereo stereo(p);
    panner.set_width(0.0);
    mono.set_width(0.0);
    stereo.set_width(0.0);
    panner.set_rate(17.0);
    mono.set_rate(17.0);
    stereo.set_rate(17.0);
    const std::vector<double> in = noise(3000, 7);
    for (double v : in) {
        double pl = v, pr = -v, x = v, l = v, r = -v;
        panner.process_frame(&pl, &pr);
        mono.process_frame(&x);
        stereo.process_frame(&l, &r);
        ASSERT_EQ(bits(pl), bits(v));
        ASSERT_EQ(bits(pr), bits(-v));
        ASSERT_EQ(bits(x), bits(v));
        ASSERT_EQ(bits(l), bits(v));
        ASSERT_EQ(bits(r), bits(-v));
    }
}

TEST(PannerAndTremolo, ResetRestartsTheOscillator) {
    const double p = 1.0 / 44100.0;
    FN_Panner_Effect_Stereo panner(p);
    FN_Tremolo_Effect_Stereo tremolo(p);
    panner.set_width(0.6);
    tremolo.set_width(0.6);
    panner.set_rate(5.0);
    tremolo.set_rate(5.0);
    // Only moves both oscillators away from angle 0, so that the restart below has something to
    // undo. The samples produced here are not used.
    for (int n = 0; n < 1234; ++n) {
        double l = 1.0, r = 1.0;
        panner.process_frame(&l, &r);
        tremolo.process_frame(&l, &r);
    }
    // Rate 0 and a reset: the oscillator stands at angle 0, v stays 0.5.
    panner.set_rate(0.0);
    // The zero rate has to be set as well as the restart: the restart brings the angle back to 0,
    // and the zero step then holds it there for the 500 frames below.
    tremolo.set_rate(0.0);
    panner.set_sample_period(1.0 / 48000.0);
    tremolo.set_sample_period(1.0 / 48000.0);
    EXPECT_EQ(panner.get_lfo().get_angle(), 0.0);
    EXPECT_EQ(panner.get_lfo().get_sample_period(), 1.0 / 48000.0);
    EXPECT_EQ(tremolo.get_width(), 0.6) << "settings survive";
    EXPECT_EQ(tremolo.get_offset(), 1.0 - 0.6);
    // With v fixed at 0.5 both effects have a constant gain of 1 − 0.3 = 0.7.
    const double g = 1.0 - 0.6 / 2.0;
    for (int n = 0; n < 500; ++n) {
        double pl = 1.0, pr = 1.0, l = 1.0, r = 1.0;
        panner.process_frame(&pl, &pr);
        tremolo.process_frame(&l, &r);
        ASSERT_NEAR(pl, g, 1e-15);
        ASSERT_NEAR(pr, g, 1e-15);
        ASSERT_NEAR(l, g, 1e-15);
        ASSERT_NEAR(r, g, 1e-15);
    }
}

// The step is an angle per frame, computed when the rate is set. After a change from 44100 to
// 88200 Hz the kept step would run a 4 Hz tremolo at 8 Hz, so callers must set the rate again
// after the period.
TEST(PannerAndTremolo, ResetKeepsTheIncrementUntilTheRateIsSetAgain) {
    FN_Tremolo_Effect_Mono tremolo(1.0 / 44100.0);
    tremolo.set_rate(4.0);
    const double increment = tremolo.get_lfo().get_angle_increment();
    tremolo.set_sample_period(1.0 / 88200.0);
    EXPECT_EQ(tremolo.get_lfo().get_angle_increment(), increment);
    tremolo.set_rate(4.0);
    // Setting the same rate again is not skipped: it recomputes the step from the new period,
    // which halves it here.
    EXPECT_EQ(tremolo.get_lfo().get_angle_increment(), (4.0 * two_pi) * (1.0 / 88200.0));
}

// Ping-pong

TEST(PingPong, SwapsChannelsBitForBit) {
    // The effect keeps no state between frames, so applying it twice restores the original pair.
    FN_PingPong_Effect_Stereo pingpong(1.0 / 44100.0);
    double l = 1.0, r = -2.0;
    pingpong.process_frame(&l, &r);
    EXPECT_EQ(l, -2.0);
    EXPECT_EQ(r, 1.0);
    pingpong.process_frame(&l, &r);
    EXPECT_EQ(l, 1.0);
    EXPECT_EQ(r, -2.0);
    // A NaN with an unusual payload reveals a swap done through arithmetic or one that substitutes
    // a default NaN. It has to be compared by bits, as NaN never equals itself.
    const double odd_nan = std::bit_cast<double>(0x7FF8000000012345ull);
    double a = odd_nan, b = -std::numeric_limits<double>::infinity();
    pingpong.process_frame(&a, &b);
    EXPECT_EQ(bits(b), bits(odd_nan)) << "NaN moved unchanged";
    EXPECT_EQ(a, -std::numeric_limits<double>::infinity());
}

// Covers a count of 0, which must leave the arrays alone, and a count of 3 in arrays of 4, where
// the last pair must keep its place.
TEST(PingPong, BlockSwapsCountFramesOnly) {
    FN_PingPong_Effect_Stereo pingpong(1.0 / 44100.0);
    double left[] = {1.0, 2.0, 3.0, 4.0};
    double right[] = {-1.0, -2.0, -3.0, -4.0};
    pingpong.process_block(left, right, 0);
    EXPECT_EQ(left[0], 1.0);
    EXPECT_EQ(right[0], -1.0);
    pingpong.process_block(left, right, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(left[i], -(i + 1.0));
        EXPECT_EQ(right[i], i + 1.0);
    }
    EXPECT_EQ(left[3], 4.0);
    EXPECT_EQ(right[3], -4.0);
}

// Chopper

TEST(Chopper, GainFollowsTheToothedWave) {
    // Uses the tremolo's gain formula, but with a shaped wave in place of the plain unipolar sine.
    const double p = 1.0 / 44100.0;
    for (double width : {1.0, 0.4, 0.0}) {
        FN_Chopper_Effect_Mono mono(p);
        FN_Chopper_Effect_Stereo stereo(p);
        mono.set_width(width);
        stereo.set_width(width);
        mono.set_rate(7.0);
        stereo.set_rate(7.0);
        lfo_reference::Live_Sine sine(p, 7.0, 0.0);
        const std::vector<double> left = noise(8000, 8), right = noise(8000, 9);
        for (size_t n = 0; n < left.size(); ++n) {
            // The shaping function takes the bipolar sine from −1 to 1, so next() is drawn here
            // and not next_unipolar(), which would feed it only the upper half.
            const double g = lfo_reference::toothed(sine.next()) * width + (1.0 - width);
            double x = left[n], l = left[n], r = right[n];
            mono.process_frame(&x);
            stereo.process_frame(&l, &r);
            ASSERT_EQ(x, left[n] * g) << n;
            ASSERT_EQ(l, left[n] * g) << n;
            ASSERT_EQ(r, g * right[n]) << n;
        }
    }
}

TEST(Chopper, InitialStateAndWidth) {
    FN_Chopper_Effect_Mono chopper(1.0 / 44100.0);
    EXPECT_EQ(chopper.get_offset(), 0.0);
    EXPECT_EQ(chopper.get_width(), 1.0);
    EXPECT_EQ(chopper.get_rate(), 1.0);
    EXPECT_EQ(chopper.get_lfo().get_frequency(), 1.0);
    EXPECT_EQ(chopper.get_lfo().get_phase(), 0.0);
    double x = 1.0;
    chopper.process_frame(&x);
    // At width 1 the offset is 0, so the output for an input of 1 is the wave itself: 0.88972 at
    // sine 0.
    EXPECT_EQ(x, 2.0 * 0.44486) << "first LFO value at full width";
    chopper.set_width(0.25);
    // 0.25 and 0.75 are exact in binary, so no tolerance is needed.
    EXPECT_EQ(chopper.get_offset(), 0.75);
    FN_Chopper_Effect_Stereo stereo(1.0 / 44100.0);
    stereo.set_width(0.25);
    EXPECT_EQ(stereo.get_offset(), 0.75);
}

TEST(Chopper, DipsToSilenceAndOvershootsOnlySlightly) {
    FN_Chopper_Effect_Mono exact(quarter_period);
    exact.set_rate(256.0);
    // Ideal sine values for four quarter turns. The running oscillator only comes close to 0 at
    // the half turn, which the tolerance absorbs.
    const double sine_values[] = {0.0, 1.0, 0.0, -1.0};
    for (int n = 0; n < 4; ++n) {
        double x = 1.0;
        exact.process_frame(&x);
        EXPECT_NEAR(x, lfo_reference::toothed(sine_values[n]), 1e-15) << n;
        if (n == 3) {
            EXPECT_EQ(x, 0.0) << "silent where the sine is −1";
        }
    }
    for (double width : {1.0, 0.5}) {
        // At the initial rate of 1 Hz and 1000 frames per second, the loop covers exactly one
        // cycle and passes both the peak and the trough.
        FN_Chopper_Effect_Mono chopper(1.0 / 1000.0);
        chopper.set_width(width);
        // Both start beyond the far end of the possible gains, so the first frame replaces them.
        double highest = 0.0, lowest = 2.0;
        for (int n = 0; n < 1000; ++n) {
            double x = 1.0;
            chopper.process_frame(&x);
            highest = std::max(highest, x);
            lowest = std::min(lowest, x);
        }
        // The wave peaks slightly above 1 and the width scales that excess: at width 0.5 the limit
        // is about 1.00047. The next check demands that the overshoot really occurs.
        EXPECT_LE(highest, 1.0 + 0.000935 * width + 1e-15) << width;
        EXPECT_GT(highest, 1.0) << width;
        // The wave reaches 0 at the trough and leaves the offset alone, so the lowest gain is 0 at
        // width 1 and 0.5 at width 0.5.
        EXPECT_NEAR(lowest, 1.0 - width, 1e-9) << width;
    }
}

// The gain is wave × 0 + 1, exactly 1 for any finite wave value, so the bits must survive.
TEST(Chopper, ZeroWidthLeavesEveryFrameUnchanged) {
    FN_Chopper_Effect_Stereo chopper(1.0 / 44100.0);
    chopper.set_width(0.0);
    chopper.set_rate(19.0);
    for (double v : noise(3000, 10)) {
        double l = v, r = -v;
        chopper.process_frame(&l, &r);
        ASSERT_EQ(bits(l), bits(v));
        ASSERT_EQ(bits(r), bits(-v));
    }
}

// Needs one mono effect per channel with equal settings, so that three separate oscillators stay
// in step frame by frame.
TEST(Chopper, StereoEqualsTwoMonoRuns) {
    const double p = 1.0 / 48000.0;
    FN_Chopper_Effect_Stereo stereo(p);
    FN_Chopper_Effect_Mono left_mono(p), right_mono(p);
    stereo.set_width(0.9);
    stereo.set_rate(2.0);
    left_mono.set_width(0.9);
    left_mono.set_rate(2.0);
    right_mono.set_width(0.9);
    right_mono.set_rate(2.0);
    const std::vector<double> left = noise(4000, 11), right = noise(4000, 12);
    for (size_t n = 0; n < left.size(); ++n) {
        double l = left[n], r = right[n], ml = left[n], mr = right[n];
        stereo.process_frame(&l, &r);
        left_mono.process_frame(&ml);
        right_mono.process_frame(&mr);
        ASSERT_EQ(bits(l), bits(ml)) << n;
        ASSERT_EQ(bits(r), bits(mr)) << n;
    }
}

// Here the rate is not set again after the new period, yet the output must match a fresh effect
// bit for bit. Unlike the tremolo, the chopper therefore has to renew its step as well as its
// starting angle.
TEST(Chopper, NewSamplePeriodActsLikeAFreshChopper) {
    FN_Chopper_Effect_Mono used(1.0 / 44100.0);
    used.set_width(0.7);
    used.set_rate(3.0);
    // A cycle at 3 Hz takes 14700 frames, so 999 frames stop partway through it and a missing
    // restart would show at once.
    for (int n = 0; n < 999; ++n) {
        double x = 1.0;
        used.process_frame(&x);
    }
    const double p = 1.0 / 96000.0;
    used.set_sample_period(p);
    EXPECT_EQ(used.get_lfo().get_sample_period(), p);
    FN_Chopper_Effect_Mono fresh(p);
    fresh.set_width(0.7);
    fresh.set_rate(3.0);
    for (int n = 0; n < 5000; ++n) {
        double a = 1.0, b = 1.0;
        used.process_frame(&a);
        fresh.process_frame(&b);
        ASSERT_EQ(bits(a), bits(b)) << n;
    }
}

// Every effect: process_block gives what repeated process_frame gives and
// leaves the same state behind.

namespace {

// The name only labels failure messages. Each call of make returns a new, separately owned effect
// with the same settings, so two calls give a pair in identical starting states.
struct Mono_Factory {
    std::string name;
    std::function<std::unique_ptr<FN_Effect_Mono>()> make;
};
// A separate type is needed because the stereo interface takes two channel pointers.
struct Stereo_Factory {
    std::string name;
    std::function<std::unique_ptr<FN_Effect_Stereo>()> make;
};

constexpr double block_period = 1.0 / 44100.0;

// A new mono effect gets the block test by adding an entry here. Widths and rates differ from the
// initial 1.0, so a block path that ignored the settings would be caught.
std::vector<Mono_Factory> mono_factories() {
    return {
        {"tremolo",
         [] {
             auto e = std::make_unique<FN_Tremolo_Effect_Mono>(block_period);
             e->set_width(0.6);
             e->set_rate(9.0);
             return std::unique_ptr<FN_Effect_Mono>(std::move(e));
         }},
        {"chopper",
         [] {
             auto e = std::make_unique<FN_Chopper_Effect_Mono>(block_period);
             e->set_width(0.8);
             e->set_rate(12.0);
             return std::unique_ptr<FN_Effect_Mono>(std::move(e));
         }},
    };
}

std::vector<Stereo_Factory> stereo_factories() {
    return {
        {"panner",
         [] {
             auto e = std::make_unique<FN_Panner_Effect_Stereo>(block_period);
             e->set_width(0.5);
             e->set_rate(7.0);
             return std::unique_ptr<FN_Effect_Stereo>(std::move(e));
         }},
        {"tremolo",
         [] {
             auto e = std::make_unique<FN_Tremolo_Effect_Stereo>(block_period);
             e->set_width(0.6);
             e->set_rate(9.0);
             return std::unique_ptr<FN_Effect_Stereo>(std::move(e));
         }},
        {"chopper",
         [] {
             auto e = std::make_unique<FN_Chopper_Effect_Stereo>(block_period);
             e->set_width(0.8);
             e->set_rate(12.0);
             return std::unique_ptr<FN_Effect_Stereo>(std::move(e));
         }},
        {"ping-pong",
         [] {
             // Ping-pong needs no width or rate, so it is created directly; it adds a case where
             // the channels trade places.
             return std::unique_ptr<FN_Effect_Stereo>(new FN_PingPong_Effect_Stereo(block_period));
         }},
    };
}

} // namespace

// Guards effects that process blocks in their own way: the result must be bit-identical to single
// frames, so callers may mix both calls freely.
TEST(ModulationEffects, BlockEqualsRepeatedFrames) {
    const std::vector<double> left = noise(3000, 13), right = noise(3000, 14);
    const uint32_t n = static_cast<uint32_t>(left.size());
    for (const Mono_Factory& f : mono_factories()) {
        auto block = f.make();
        auto frames = f.make();
        // The block call works in place, so it gets a copy and leaves the original input for the
        // frame-by-frame run.
        std::vector<double> b = left;
        block->process_block(b.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            double x = left[i];
            frames->process_frame(&x);
            ASSERT_EQ(bits(b[i]), bits(x)) << f.name << " frame " << i;
        }
        // Equal output alone would miss a block loop that works on a local copy of the oscillator
        // and forgets to store it back. Running both objects on by single frames exposes a
        // differing angle.
        for (int i = 0; i < 100; ++i) {
            double x = 1.0, y = 1.0;
            block->process_frame(&x);
            frames->process_frame(&y);
            ASSERT_EQ(bits(x), bits(y)) << f.name << ": same state afterwards";
        }
    }
    for (const Stereo_Factory& f : stereo_factories()) {
        auto block = f.make();
        auto frames = f.make();
        std::vector<double> bl = left, br = right;
        block->process_block(bl.data(), br.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            double l = left[i], r = right[i];
            frames->process_frame(&l, &r);
            ASSERT_EQ(bits(bl[i]), bits(l)) << f.name << " frame " << i;
            ASSERT_EQ(bits(br[i]), bits(r)) << f.name << " frame " << i;
        }
        for (int i = 0; i < 100; ++i) {
            // The unequal channel values make a swap or a mixed-up gain visible in these follow-up
            // frames too.
            double l1 = 1.0, r1 = 0.5, l2 = 1.0, r2 = 0.5;
            block->process_frame(&l1, &r1);
            frames->process_frame(&l2, &r2);
            ASSERT_EQ(bits(l1), bits(l2)) << f.name << ": same state afterwards";
            ASSERT_EQ(bits(r1), bits(r2)) << f.name;
        }
    }
}
