// Vibrato delay effect, mono and stereo.

#include "dsp/effects/FN_Vibrato_Delay_Effect.h"

#include "tests/dsp/address_space_limit.h"
#include "tests/dsp/lfo_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

// Comparing bit patterns is stricter than comparing doubles with ==: 0.0 and -0.0 count as
// different, and a NaN matches an identical NaN.
uint64_t bits(double x) {
    return std::bit_cast<uint64_t>(x);
}

// Reference record of the input that is never trimmed, so unlike a ring it cannot wrap. Reads
// before the first sample or past the last give 0.0, matching a delay line that starts out silent.
struct History {
    std::vector<double> x;
    double at(long i) const { return i >= 0 && i < static_cast<long>(x.size()) ? x[i] : 0.0; }
    // Counts from the next write position, so back(1) is the newest sample and back(0) is not
    // written yet and gives 0.0. With x = {5, 6, 7}, back(3) is 5 and back(4) is 0.0. Pushing a
    // sample moves each earlier one a step further back, so it matters whether a test pushes
    // before or after it compares.
    double back(long k) const { return at(static_cast<long>(x.size()) - k); }
    // t frames back from the next write position, linearly interpolated.
    double interpolated(double t) const {
        // The fraction weights the older neighbour: t = 551.25 gives 0.75 × back(551) + 0.25 ×
        // back(552). The casts to long need a finite t in range, so a caller with a NaN or
        // infinite delay has to sort it out first.
        const double W = std::floor(t);
        const double f = t - W;
        return (1.0 - f) * back(static_cast<long>(W)) + f * back(static_cast<long>(W) + 1);
    }
};

// A fixed seed repeats the same signal on each run, and different seeds give channels that can be
// told apart. The tests compare against references fed from the same vector, so no expected value
// is tied to particular random numbers.
std::vector<double> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) {
        x = d(rng);
    }
    return v;
}

// A template so that mono and stereo get identical settings. The delay moves between 4 ms and 7
// ms, about 176 to 309 frames at 44100 Hz. Factor and index are both nonzero so that the modulator
// takes part as well as the carrier.
template <class Effect> void configure(Effect& e) {
    e.set_delay(0.004);
    e.set_depth(0.003);
    e.set_rate(3.0);
    e.set_fm_factor(2.0);
    e.set_fm_index(1.5);
}

} // namespace

TEST(VibratoDelay, ConstructionState) {
    const double p = 1.0 / 44100.0;
    FN_Vibrato_Delay_Effect_Mono mono(p);
    FN_Vibrato_Delay_Effect_Stereo stereo(p);
    // Everything here is read before any setter runs, so these are the constructor's own values.
    // The default delay is two sample periods, which is also the smallest value set_delay will
    // store.
    EXPECT_EQ(mono.get_depth(), 0.01);
    EXPECT_EQ(mono.get_rate(), 1.0);
    EXPECT_EQ(mono.get_delay(), 2.0 * p);
    EXPECT_EQ(mono.get_lfo().get_frequency(), 1.0);
    EXPECT_EQ(mono.get_lfo().get_sample_period(), p);
    EXPECT_EQ(mono.get_lfo().get_fm_factor(), 0.0);
    EXPECT_EQ(mono.get_lfo().get_fm_index(), 0.0);
    // Expected as 1.0 / p and not as 44100.0, because the comparison is exact and the reciprocal
    // of a rounded period need not round back to the whole number.
    EXPECT_EQ(mono.get_delay_line().get_sample_rate(), 1.0 / p);
    EXPECT_EQ(mono.get_delay_line().get_maximum_delay(), 5.0);
    // Five seconds at 44100 Hz: 5 × 44100 = 220500 frames.
    EXPECT_EQ(mono.get_delay_line().get_capacity(), 220500u);
    EXPECT_EQ(stereo.get_delay(), 2.0 * p);
    EXPECT_EQ(stereo.get_delay_line().get_capacity(), 220500u);
}

TEST(VibratoDelay, SettersStoreTheirValues) {
    const double p = 1.0 / 44100.0;
    FN_Vibrato_Delay_Effect_Mono mono(p);
    FN_Vibrato_Delay_Effect_Stereo stereo(p);
    struct Case {
        double set, stored;
    };
    // Delays under two sample periods, about 4.5e-5 s here, are raised to that floor: 0.0, 1e-5
    // and -1.0 all end up there. The floor itself and longer delays are stored unchanged.
    const Case cases[] = {
        {0.0, 2.0 / 44100.0 * 1.0}, {0.25, 0.25}, {1e-5, 2.0 * p}, {-1.0, 2.0 * p},
        {2.0 * p, 2.0 * p},         {4.5, 4.5}};
    for (const Case& c : cases) {
        mono.set_delay(c.set);
        stereo.set_delay(c.set);
        EXPECT_EQ(mono.get_delay(), c.stored) << c.set;
        EXPECT_EQ(stereo.get_delay(), c.stored) << c.set;
    }
    // The first case spells the floor as a division and the others as 2.0 * p. The exact
    // comparisons above need both spellings to be the same double.
    EXPECT_EQ(2.0 / 44100.0, 2.0 * p) << "two scaled periods at 44100 Hz";
    mono.set_depth(0.0);
    EXPECT_EQ(mono.get_depth(), 0.0);
    mono.set_depth(0.5);
    EXPECT_EQ(mono.get_depth(), 0.5);
    mono.set_rate(7.0);
    EXPECT_EQ(mono.get_rate(), 7.0);
    // The rate is held in two places, so the setter has to reach the oscillator as well as the
    // effect's own getter.
    EXPECT_EQ(mono.get_lfo().get_frequency(), 7.0);
    mono.set_fm_factor(3.0);
    mono.set_fm_index(4.0);
    EXPECT_EQ(mono.get_lfo().get_fm_factor(), 3.0);
    EXPECT_EQ(mono.get_lfo().get_fm_index(), 4.0);
    // The modulator step is the carrier step times the factor. The brackets fix the order of
    // multiplication, since another grouping could round differently and fail an exact comparison.
    EXPECT_EQ(mono.get_lfo().get_modulator_increment(), ((7.0 * lfo_reference::two_pi) * p) * 3.0);
}

TEST(VibratoDelay, ZeroDepthDelaysByTheBaseDelay) {
    // At 1024 Hz a delay of D / 1024 s is exactly D frames.
    const double p = 1.0 / 1024.0;
    const std::vector<double> in = noise(3000, 3);
    // 2 is the smallest delay the setter accepts in frames, and 1000 is well inside the 3000
    // samples, so every D ends up reading real signal and not only the initial silence.
    for (int D : {2, 3, 10, 1000}) {
        FN_Vibrato_Delay_Effect_Mono forward(p);
        FN_Vibrato_Delay_Effect_Mono feedback(p);
        for (auto* e : {&forward, &feedback}) {
            e->set_delay(D / 1024.0);
            // With no depth the oscillator's value is multiplied by zero. Rate and FM are still
            // set to nonzero values to show that they then have no influence on the delay.
            e->set_depth(0.0);
            e->set_rate(9.0);
            e->set_fm_factor(5.0);
            e->set_fm_index(3.0);
        }
        History h;
        // Both uses are compared with back(D), but at different moments. For D = 2 and n = 10, the
        // feedback effect reads before the push and hears in[8], while the forward effect writes
        // first and, after the push, hears in[9].
        for (size_t n = 0; n < in.size(); ++n) {
            double y = 0.0;
            feedback.read_output(&y);
            ASSERT_NEAR(y, h.back(D), 1e-12) << "read before write: D frames, D " << D;
            feedback.write_input(in[n]);
            h.x.push_back(in[n]);
            double x = in[n];
            forward.process_frame(&x);
            ASSERT_NEAR(x, h.back(D), 1e-12) << "write before read: D − 1 frames, D " << D;
        }
    }
}

TEST(VibratoDelay, SwingsBetweenBaseDelayAndBasePlusDepth) {
    // 44100 Hz, base 10 ms, depth 5 ms, 1 Hz: 441 to 661.5 frames, 551.25 first.
    // A ramp input turns each read into the delay it was made at.
    const double p = 1.0 / 44100.0;
    FN_Vibrato_Delay_Effect_Mono vibrato(p);
    vibrato.set_delay(0.010);
    vibrato.set_depth(0.005);
    vibrato.set_rate(1.0);
    // More than the longest reach of 662 frames, so even the first reads land on the ramp and not
    // on the silence before it.
    const int prefill = 1000;
    for (int n = 0; n < prefill; ++n) {
        vibrato.write_input(n); // writing does not step the oscillator
    }
    // The reference starts at angle 0, where the unipolar sine is 0.5. That gives 10 ms + 2.5 ms =
    // 12.5 ms, or 551.25 frames, for the first read.
    lfo_reference::Live_Sine lfo(p, 1.0, 0.0);
    double lowest = 1e9, highest = -1e9;
    // 44100 frames are one full cycle at 1 Hz, so the peak a quarter of the way in and the trough
    // at three quarters both fall inside the loop.
    for (int n = prefill; n < prefill + 44100; ++n) {
        double y = 0.0;
        vibrato.read_output(&y);
        vibrato.write_input(n);
        // The read happens while n is the next value to be written, so a read t frames back
        // returns n − t. Linear interpolation keeps this true for fractional delays, because the
        // input is a straight line.
        const double t = n - y;
        const double expected = 44100.0 * (0.010 + lfo.next_unipolar() * 0.005);
        ASSERT_NEAR(t, expected, 1e-6) << "frame " << n;
        if (n == prefill) {
            EXPECT_NEAR(t, 551.25, 1e-6);
        }
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
    }
    EXPECT_NEAR(lowest, 441.0, 1e-6);
    EXPECT_NEAR(highest, 661.5, 1e-6);
}

TEST(VibratoDelay, OutputIsBitExactInBothUses) {
    // Reference: the FM oscillator's recursion, the modulated delay
    // delay + v × depth, and the ring's interpolated read.
    const double p = 1.0 / 48000.0;
    const std::vector<double> in = noise(20000, 21);
    FN_Vibrato_Delay_Effect_Mono forward(p), feedback(p);
    for (auto* e : {&forward, &feedback}) {
        // The delay ranges from 340.8 to 547.2 frames at 48000 Hz, so the reads fall mostly
        // between samples and exercise the interpolation.
        e->set_delay(0.0071);
        e->set_depth(0.0043);
        e->set_rate(2.3);
        e->set_fm_factor(3.0);
        e->set_fm_index(2.2);
    }
    // Each effect steps its own oscillator once per frame, so each needs its own reference. A
    // single shared one would advance twice per loop pass and drift away from both.
    lfo_reference::FM_Sine forward_lfo(p, 2.3, 0.0, 3.0, 2.2);
    lfo_reference::FM_Sine feedback_lfo(p, 2.3, 0.0, 3.0, 2.2);
    const double rate = 1.0 / p;
    History h;
    // Captures the history by reference, so each later push is visible to the ring reference
    // without rebuilding the lambda.
    auto back = [&](long k) { return h.back(k); };
    for (size_t n = 0; n < in.size(); ++n) {
        const double vf = feedback_lfo.next_unipolar();
        double y = 0.0;
        feedback.read_output(&y);
        // The sum is formed in seconds and then scaled by the rate. Scaling delay and depth
        // separately would be the same in theory but could round differently, which a bit
        // comparison would report.
        ASSERT_EQ(bits(y), bits(lfo_reference::ring_read(back, rate * (0.0071 + vf * 0.0043))))
            << "feedback use, frame " << n;
        feedback.write_input(in[n]);

        const double vw = forward_lfo.next_unipolar();
        const double m = vw * 0.0043;
        // Pushed before the comparison because process_frame stores its input before it reads. The
        // feedback comparison above had to come before this push for the opposite reason.
        h.x.push_back(in[n]);
        double x = in[n];
        forward.process_frame(&x);
        ASSERT_EQ(bits(x), bits(lfo_reference::ring_read(back, rate * (0.0071 + m))))
            << "forward use, frame " << n;
    }
}

TEST(VibratoDelay, FirstForwardFrameReadsAtBasePlusHalfDepth) {
    const double p = 1.0 / 44100.0;
    FN_Vibrato_Delay_Effect_Mono vibrato(p);
    // Rate is left at its default, which does not matter for the first frame: the oscillator
    // starts at angle 0 whatever its speed.
    vibrato.set_delay(0.010);
    vibrato.set_depth(0.005);
    for (int n = 0; n < 1000; ++n) {
        vibrato.write_input(n);
    }
    // Continues the ramp 0 to 999. Once it is stored the next write position would hold 1001, so
    // the expected output is 449.75.
    double x = 1000.0;
    vibrato.process_frame(&x);
    // Written first, then read 551.25 frames back from the next write.
    EXPECT_NEAR(x, 1001.0 - 551.25, 1e-9);
}

TEST(VibratoDelay, SilenceInSilenceOut) {
    FN_Vibrato_Delay_Effect_Mono mono(1.0 / 48000.0);
    FN_Vibrato_Delay_Effect_Stereo stereo(1.0 / 48000.0);
    configure(mono);
    configure(stereo);
    // 5000 frames go well past the longest delay of 7 ms, 336 frames at 48000 Hz. Early reads
    // therefore see the line's initial contents and later ones the zeros written here. The bit
    // comparison also rejects -0.0.
    for (int n = 0; n < 5000; ++n) {
        double x = 0.0, l = 0.0, r = 0.0;
        mono.process_frame(&x);
        stereo.process_frame(&l, &r);
        ASSERT_EQ(bits(x), bits(0.0));
        ASSERT_EQ(bits(l), bits(0.0));
        ASSERT_EQ(bits(r), bits(0.0));
    }
}

TEST(VibratoDelay, StereoEqualsTwoMonoRuns) {
    const double p = 1.0 / 44100.0;
    // Different seeds per channel make a swap or a leak between left and right visible.
    const std::vector<double> left = noise(4000, 5);
    const std::vector<double> right = noise(4000, 6);
    FN_Vibrato_Delay_Effect_Stereo stereo_forward(p), stereo_feedback(p);
    FN_Vibrato_Delay_Effect_Mono left_forward(p), right_forward(p), left_feedback(p),
        right_feedback(p);
    configure(stereo_forward);
    configure(stereo_feedback);
    configure(left_forward);
    configure(right_forward);
    configure(left_feedback);
    configure(right_feedback);
    for (size_t n = 0; n < left.size(); ++n) {
        double l = left[n], r = right[n], ml = left[n], mr = right[n];
        // The stereo oscillator must advance once per frame and not once per channel. Otherwise
        // its delay would run ahead of the mono effects, which step once per call.
        stereo_forward.process_frame(&l, &r);
        left_forward.process_frame(&ml);
        right_forward.process_frame(&mr);
        ASSERT_EQ(bits(l), bits(ml)) << n;
        ASSERT_EQ(bits(r), bits(mr)) << n;

        stereo_feedback.read_output(&l, &r);
        left_feedback.read_output(&ml);
        right_feedback.read_output(&mr);
        ASSERT_EQ(bits(l), bits(ml)) << n;
        ASSERT_EQ(bits(r), bits(mr)) << n;
        // The input is taken from the source vectors again because l and r now hold outputs.
        stereo_feedback.write_input(left[n], right[n]);
        left_feedback.write_input(left[n]);
        right_feedback.write_input(right[n]);
    }
}

// Equal inputs can only give equal outputs if both channels are read at the same delay, so this
// pins down that there is no phase offset between left and right.
TEST(VibratoDelay, SameSignalOnBothChannelsGivesSameOutputs) {
    FN_Vibrato_Delay_Effect_Stereo stereo(1.0 / 96000.0);
    configure(stereo);
    const std::vector<double> in = noise(3000, 8);
    for (double x : in) {
        double l = x, r = x;
        stereo.process_frame(&l, &r);
        ASSERT_EQ(bits(l), bits(r));
    }
}

TEST(VibratoDelay, BlockEqualsRepeatedFrames) {
    const double p = 1.0 / 44100.0;
    const std::vector<double> left = noise(1500, 9);
    const std::vector<double> right = noise(1500, 10);
    FN_Vibrato_Delay_Effect_Mono mono_block(p), mono_frames(p);
    FN_Vibrato_Delay_Effect_Stereo stereo_block(p), stereo_frames(p);
    configure(mono_block);
    configure(mono_frames);
    configure(stereo_block);
    configure(stereo_frames);
    // Blocks are processed in place, so they work on copies and leave the source vectors for the
    // frame-by-frame run.
    std::vector<double> mb = left, sl = left, sr = right;
    mono_block.process_block(mb.data(), static_cast<uint32_t>(mb.size()));
    stereo_block.process_block(sl.data(), sr.data(), static_cast<uint32_t>(sl.size()));
    for (size_t n = 0; n < left.size(); ++n) {
        double x = left[n], l = left[n], r = right[n];
        mono_frames.process_frame(&x);
        stereo_frames.process_frame(&l, &r);
        ASSERT_EQ(bits(mb[n]), bits(x)) << n;
        ASSERT_EQ(bits(sl[n]), bits(l)) << n;
        ASSERT_EQ(bits(sr[n]), bits(r)) << n;
    }
    // Equal outputs alone would not show what state is left behind. Equal angles and write index
    // mean that the next call would continue from the same point after either way of processing.
    EXPECT_EQ(mono_block.get_lfo().get_carrier_angle(), mono_frames.get_lfo().get_carrier_angle());
    EXPECT_EQ(mono_block.get_lfo().get_modulator_angle(),
              mono_frames.get_lfo().get_modulator_angle());
    EXPECT_EQ(mono_block.get_delay_line().get_write_index(),
              mono_frames.get_delay_line().get_write_index());
    EXPECT_EQ(stereo_block.get_lfo().get_carrier_angle(),
              stereo_frames.get_lfo().get_carrier_angle());
}

TEST(VibratoDelay, NewSamplePeriodResizesClearsAndRestarts) {
    FN_Vibrato_Delay_Effect_Mono mono(1.0 / 44100.0);
    FN_Vibrato_Delay_Effect_Stereo stereo(1.0 / 44100.0);
    configure(mono);
    configure(stereo);
    // Fills the lines with ones far beyond the longest delay, so anything that survives the period
    // change would show up as nonzero output.
    for (int n = 0; n < 2000; ++n) {
        double x = 1.0, l = 1.0, r = 1.0;
        mono.process_frame(&x);
        stereo.process_frame(&l, &r);
    }
    // Saved because changing the period restarts the angles but leaves the step as it was computed
    // for the old period.
    const double carrier_increment = mono.get_lfo().get_carrier_increment();
    const double p = 1.0 / 96000.0;
    mono.set_sample_period(p);
    stereo.set_sample_period(p);
    EXPECT_EQ(mono.get_delay_line().get_capacity(),
              static_cast<uint32_t>(std::ceil(5.0 * 96000.0)));
    EXPECT_EQ(stereo.get_delay_line().get_capacity(), 480000u);
    EXPECT_EQ(mono.get_delay_line().get_sample_rate(), 1.0 / p);
    EXPECT_EQ(mono.get_lfo().get_carrier_angle(), 0.0);
    EXPECT_EQ(mono.get_lfo().get_modulator_angle(), 0.0);
    EXPECT_EQ(mono.get_lfo().get_sample_period(), p);
    EXPECT_EQ(mono.get_lfo().get_carrier_increment(), carrier_increment)
        << "the rate takes the new period when it is set again";
    EXPECT_EQ(mono.get_delay(), 0.004) << "settings survive";
    EXPECT_EQ(mono.get_depth(), 0.003);
    EXPECT_EQ(mono.get_rate(), 3.0);
    // Nothing is written in this loop, so a nonzero result could only come from the old signal.
    // The oscillator still steps on each read, which moves the read position through the ring.
    for (int n = 0; n < 1000; ++n) {
        double x = 0.0, l = 0.0, r = 0.0;
        mono.read_output(&x);
        stereo.read_output(&l, &r);
        ASSERT_EQ(x, 0.0) << "previous signal is gone";
        ASSERT_EQ(l, 0.0);
        ASSERT_EQ(r, 0.0);
    }
}

TEST(VibratoDelay, SameSamplePeriodClearsToo) {
    const double p = 1.0 / 48000.0;
    FN_Vibrato_Delay_Effect_Mono mono(p);
    for (int n = 0; n < 1000; ++n) {
        mono.write_input(1.0);
    }
    mono.set_sample_period(p);
    EXPECT_EQ(mono.get_delay_line().get_capacity(), 240000u);
    // Starts at 1.0 so that a call that left the output alone would fail. With the default
    // settings the first read is about 242 frames back, inside the 1000 ones if they had been
    // kept.
    double y = 1.0;
    mono.read_output(&y);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(mono.get_lfo().get_carrier_angle(), mono.get_lfo().get_carrier_increment())
        << "restarted at 0, then stepped once";
}

TEST(VibratoDelay, LargestSettingsReadExactlyFiveSecondsBack) {
    // 1024 Hz and a 256 Hz rate: the oscillator steps by π/2 and reaches
    // exactly 1.0 every fourth frame, so 4.5 s + 0.5 s asks for exactly 5.0 s,
    // the length of the ring (5120 frames).
    const double p = 1.0 / 1024.0;
    FN_Vibrato_Delay_Effect_Mono feedback(p);
    FN_Vibrato_Delay_Effect_Mono forward(p);
    for (auto* e : {&feedback, &forward}) {
        e->set_delay(4.5);
        e->set_depth(0.5);
        e->set_rate(256.0);
    }
    ASSERT_EQ(feedback.get_delay_line().get_capacity(), 5120u);
    const std::vector<double> in = noise(5120 + 400, 12);
    History h;
    // Fills the whole ring without stepping the oscillator, so the oldest sample is real signal at
    // the first peak and the reference can start from angle 0.
    for (size_t n = 0; n < 5120; ++n) {
        feedback.write_input(in[n]);
        h.x.push_back(in[n]);
    }
    lfo_reference::Live_Sine lfo(p, 256.0, 0.0);
    int peaks = 0;
    for (size_t n = 5120; n < in.size(); ++n) {
        const double v = lfo.next_unipolar();
        const double t = 1024.0 * (4.5 + v * 0.5);
        double y = 0.0;
        feedback.read_output(&y);
        // At the peak the delay is exactly 5120 whole frames, so the oldest sample must come back
        // unaltered and the comparison is exact. Other frames interpolate and get a tolerance.
        if (v == 1.0) {
            ++peaks;
            ASSERT_EQ(y, h.back(5120)) << "frame " << n;
        } else {
            ASSERT_NEAR(y, h.interpolated(t), 1e-12) << "frame " << n;
        }
        feedback.write_input(in[n]);
        h.x.push_back(in[n]);
    }
    // 400 frames with a peak every fourth make about 100. Without a minimum the test could pass
    // without ever having reached the ring's full length.
    EXPECT_GE(peaks, 90);

    // The forward stage writes first: at the peak it hears 5119 frames back.
    History g;
    // A second reference is needed because the first has already advanced 400 frames, while the
    // forward effect starts at angle 0.
    lfo_reference::Live_Sine lfo2(p, 256.0, 0.0);
    for (size_t n = 0; n < in.size(); ++n) {
        const double v = lfo2.next_unipolar();
        double x = in[n];
        forward.process_frame(&x);
        g.x.push_back(in[n]);
        if (v == 1.0) {
            ASSERT_EQ(x, g.back(5120)) << "frame " << n;
        }
    }
}

TEST(VibratoDelay, UnreachableDelaysAreHeldInsideTheRing) {
    const double p = 1.0 / 1024.0;
    const double nan_value = std::numeric_limits<double>::quiet_NaN();
    const double inf_value = std::numeric_limits<double>::infinity();
    // The documented hold: below one frame (NaN included) one frame back, at
    // or past the ring's 5120 frames the oldest sample.
    struct Case {
        double delay, depth;
        bool reaches_low, reaches_high;
    };
    // The two flags say which hold a case must reach. With 4.5 and 2.0 the delay passes 5 s once v
    // reaches 0.25 and never drops below 4.5 s, so only the high hold applies. A NaN depth makes
    // every delay NaN and gives only the low one.
    const Case cases[] = {
        {4.5, 2.0, false, true},        {4.5, nan_value, true, false}, {0.01, -10.0, true, false},
        {inf_value, 0.0, false, true},  {nan_value, 0.0, true, false}, {6.0, 0.0, false, true},
        {0.0, -inf_value, true, false},
    };
    const std::vector<double> in = noise(6000, 13);
    for (const Case& c : cases) {
        FN_Vibrato_Delay_Effect_Mono vibrato(p);
        vibrato.set_delay(c.delay);
        vibrato.set_depth(c.depth);
        vibrato.set_rate(3.0);
        lfo_reference::Live_Sine lfo(p, 3.0, 0.0);
        History h;
        int low = 0, high = 0;
        for (double x : in) {
            const double v = lfo.next_unipolar();
            // Uses the stored delay because set_delay may have raised it: a request of 0.0 becomes
            // two periods. The depth is used as given.
            const double t = 1024.0 * (vibrato.get_delay() + v * c.depth);
            double expected;
            // Written as a negated >= so that NaN, which fails every comparison, is caught here.
            // Both holds must be tested before interpolated(), which cannot convert NaN or
            // infinity to an index.
            if (!(t >= 1.0)) {
                expected = h.back(1);
                ++low;
            } else if (t >= 5120.0) {
                expected = h.back(5120);
                ++high;
            } else {
                expected = h.interpolated(t);
            }
            double y = 0.0;
            vibrato.read_output(&y);
            ASSERT_NEAR(y, expected, 1e-12) << c.delay << " " << c.depth;
            vibrato.write_input(x);
            h.x.push_back(x);
        }
        // Confirms that the case really entered the expected branches and no others, since the
        // sample comparison alone would not tell which one was used.
        EXPECT_EQ(low > 0, c.reaches_low) << c.delay << " " << c.depth;
        EXPECT_EQ(high > 0, c.reaches_high) << c.delay << " " << c.depth;
    }
}

TEST(VibratoDelay, RefusesPeriodsThatCannotSizeTheLine) {
    // The reciprocal of these periods is infinite, negative or NaN, and none of them gives a
    // usable number of frames. The constructor must refuse them before a buffer is sized.
    for (double p : {0.0, -1.0 / 44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(FN_Vibrato_Delay_Effect_Mono{p}, std::invalid_argument) << p;
        EXPECT_THROW(FN_Vibrato_Delay_Effect_Stereo{p}, std::invalid_argument) << p;
    }
}

TEST(VibratoDelayDeathTest, FailedAllocationThrowsBadAlloc) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes need their own address-space reserve";
#else
    // The block runs in a child process, so the address-space limit does not touch the other
    // tests. The exit code names the step: 1 if the constructor did not throw, 2 if the resize did
    // not, 3 if the old line did not survive.
    EXPECT_EXIT(
        {
            limit_address_space(256u << 20);
            // 10^8 Hz: a ring of 5 × 10^8 frames, 8 GB per buffer.
            try {
                FN_Vibrato_Delay_Effect_Stereo e(1e-8);
                _exit(1);
            } catch (const std::bad_alloc&) {
            }
            // A failed resize keeps the delay line's old ring and rate.
            FN_Vibrato_Delay_Effect_Mono e(1.0 / 1024.0);
            try {
                // After the throw the line must still work at 1024 Hz, where 2/1024 s is two
                // frames and returns the 0.5 written before the 0.0. At the refused rate the same
                // delay would be 195312.5 frames, beyond the 5120-frame ring.
                e.set_sample_period(1e-8);
                _exit(2);
            } catch (const std::bad_alloc&) {
            }
            e.set_delay(2.0 / 1024.0);
            e.set_depth(0.0);
            e.write_input(0.5);
            double y = 0.0;
            e.write_input(0.0);
            e.read_output(&y);
            _exit(e.get_delay_line().get_capacity() == 5120u && y == 0.5 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
#endif
}
