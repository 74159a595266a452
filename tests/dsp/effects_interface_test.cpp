// Effect interfaces, pass and off effects.

#include "dsp/effects/FN_Effect.h"
#include "dsp/effects/FN_Off_Effect.h"
#include "dsp/effects/FN_Pass_Effect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Exercises the timing base of the mono and stereo effects and their two simplest subclasses, one
// that leaves samples alone and one that writes zero. Two probe subclasses log the frames they
// receive and copy the base's timing fields inside the sample-period hook, so a test can tell what
// was stored before the hook ran. Blocks run in place on the caller's arrays, and values past the
// count serve as sentinels. Comparisons go through the raw 64-bit pattern where == would fail,
// since NaN differs from itself and -0.0 equals 0.0.
uint64_t bits(double x) { return std::bit_cast<uint64_t>(x); }

// Records every hook call and every frame it is asked to process.
class Probe_Mono : public FN_Effect_Mono {
  public:
    using FN_Effect_Mono::FN_Effect_Mono;
    // Logs the input before overwriting it, so one run shows both the order of the calls and that
    // the doubled result went back through the pointer.
    void process_frame(double* sample) override {
        seen.push_back(*sample);
        *sample = *sample * 2.0;
    }
    // Copies the base fields at the moment of the call. Reading them through getters after
    // set_sample_period returns could not show whether they were stored before or after the hook.
    void sample_period_changed() override {
        ++hook_calls;
        rate_at_hook = sample_rate;
        period_at_hook = sample_period;
    }
    std::vector<double> seen;
    int hook_calls = 0;
    // Stays 0.0 until the hook runs, which no real rate equals, so a missed hook also fails the
    // rate check.
    double rate_at_hook = 0.0;
    double period_at_hook = 0.0;
};

// Stereo counterpart whose output differs per channel, so crossed or dropped channel pointers in
// the base's block loop give wrong numbers.
class Probe_Stereo : public FN_Effect_Stereo {
  public:
    using FN_Effect_Stereo::FN_Effect_Stereo;
    void process_frame(double* left, double* right) override {
        seen.push_back({*left, *right});
        // The old left value must be saved first because the next line overwrites it. A frame (1,
        // -1) becomes (0, 1): left is -1 + 1 and right is the saved 1.
        const double t = *left;
        *left = *right + 1.0;
        *right = t;
    }
    void sample_period_changed() override {
        ++hook_calls;
        rate_at_hook = sample_rate;
    }
    struct Frame {
        double left, right;
    };
    std::vector<Frame> seen;
    int hook_calls = 0;
    double rate_at_hook = 0.0;
};

// Values that careless arithmetic would alter: signed zeros, NaNs of both signs, infinities,
// subnormals and the largest finite double. Multiplying by 0 instead of storing 0 would turn NaN
// and infinity into NaN and -0.75 into -0.0.
const double special_values[] = {0.0,
                                 -0.0,
                                 1.0,
                                 -0.75,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 -std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::denorm_min(),
                                 -4.9e-310,
                                 std::numeric_limits<double>::max()};

} // namespace

TEST(EffectBase, ConstructionDerivesTiming) {
    for (double rate : {44100.0, 48000.0, 96000.0, 22050.0, 1.0, 3.0}) {
        // Inverting a rate twice can miss it by a rounding step, so the expected rate below is 1.0
        // / p and not the loop's rate.
        const double p = 1.0 / rate;
        Probe_Mono mono(p);
        Probe_Stereo stereo(p);
        EXPECT_EQ(mono.get_rate_factor(), 1.0);
        EXPECT_EQ(mono.get_sample_period(), p);
        EXPECT_EQ(mono.get_sample_rate(), 1.0 / p);
        EXPECT_EQ(mono.get_scaled_period(), p);
        EXPECT_EQ(mono.get_scaled_rate(), 1.0 / p);
        EXPECT_EQ(stereo.get_sample_period(), p);
        EXPECT_EQ(stereo.get_sample_rate(), 1.0 / p);
        EXPECT_EQ(stereo.get_scaled_period(), p);
        EXPECT_EQ(stereo.get_scaled_rate(), 1.0 / p);
        EXPECT_EQ(mono.hook_calls, 0) << "the constructor calls no hook";
        EXPECT_EQ(stereo.hook_calls, 0);
    }
}

TEST(EffectBase, SetSamplePeriodStoresThenCallsHook) {
    Probe_Mono mono(1.0 / 44100.0);
    Probe_Stereo stereo(1.0 / 44100.0);
    const double p = 1.0 / 96000.0;
    mono.set_sample_period(p);
    stereo.set_sample_period(p);
    EXPECT_EQ(mono.hook_calls, 1);
    EXPECT_EQ(mono.period_at_hook, p);
    EXPECT_EQ(mono.rate_at_hook, 1.0 / p) << "timing is stored before the hook runs";
    // The rate factor is still 1.0 here, so the scaled pair must equal the plain period and rate.
    EXPECT_EQ(mono.get_scaled_period(), p / 1.0);
    EXPECT_EQ(mono.get_scaled_rate(), (1.0 / p) * 1.0);
    EXPECT_EQ(stereo.hook_calls, 1);
    EXPECT_EQ(stereo.rate_at_hook, 1.0 / p);
}

// The setter must not return early when the period is unchanged: effects restart their oscillators
// from this call, so a repeated value still has to reach the hook.
TEST(EffectBase, SetSamplePeriodWithStoredPeriodStillCallsHookOnce) {
    const double p = 1.0 / 48000.0;
    Probe_Mono mono(p);
    Probe_Stereo stereo(p);
    mono.set_sample_period(p);
    stereo.set_sample_period(p);
    EXPECT_EQ(mono.hook_calls, 1);
    EXPECT_EQ(stereo.hook_calls, 1);
    EXPECT_EQ(mono.get_sample_period(), p);
    EXPECT_EQ(mono.get_sample_rate(), 1.0 / p);
    EXPECT_EQ(stereo.get_scaled_period(), p);
}

// The probes do not override process_block, so this runs the base's own loop, which has to reach
// the derived process_frame through virtual dispatch.
TEST(EffectBase, DefaultBlockCallsFrameInOrder) {
    Probe_Mono mono(1.0 / 44100.0);
    double block[] = {1.0, 2.0, 3.0, 4.0, 5.0};
    // The count is one less than the array length, leaving the fifth value as a sentinel.
    mono.process_block(block, 4);
    ASSERT_EQ(mono.seen.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mono.seen[i], i + 1.0);
        EXPECT_EQ(block[i], 2.0 * (i + 1.0));
    }
    EXPECT_EQ(block[4], 5.0) << "only count frames are processed";

    Probe_Stereo stereo(1.0 / 44100.0);
    double left[] = {1.0, 2.0, 3.0};
    double right[] = {-1.0, -2.0, -3.0};
    stereo.process_block(left, right, 3);
    ASSERT_EQ(stereo.seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(stereo.seen[i].left, i + 1.0);
        EXPECT_EQ(stereo.seen[i].right, -(i + 1.0));
        // The probe returns right + 1 on the left: frame 0 gives -1 + 1 = 0 and frame 2 gives -3 +
        // 1 = -2.
        EXPECT_EQ(left[i], -(i + 1.0) + 1.0);
        EXPECT_EQ(right[i], i + 1.0);
    }
}

// A count of 0 is valid input and must neither call process_frame nor write to the arrays.
TEST(EffectBase, BlockOfZeroFramesTouchesNothing) {
    const double p = 1.0 / 44100.0;
    Probe_Mono probe(p);
    FN_Pass_Effect_Mono pass(p);
    FN_Off_Effect_Mono off(p);
    Probe_Stereo probe2(p);
    FN_Pass_Effect_Stereo pass2(p);
    FN_Off_Effect_Stereo off2(p);
    double a[] = {7.0, 8.0};
    double b[] = {9.0, 10.0};
    probe.process_block(a, 0);
    pass.process_block(a, 0);
    off.process_block(a, 0);
    probe2.process_block(a, b, 0);
    pass2.process_block(a, b, 0);
    off2.process_block(a, b, 0);
    EXPECT_TRUE(probe.seen.empty());
    EXPECT_TRUE(probe2.seen.empty());
    EXPECT_EQ(a[0], 7.0);
    EXPECT_EQ(a[1], 8.0);
    EXPECT_EQ(b[0], 9.0);
    EXPECT_EQ(b[1], 10.0);
}

TEST(PassEffect, EverySampleLeavesBitIdentical) {
    const double p = 1.0 / 44100.0;
    FN_Pass_Effect_Mono mono(p);
    FN_Pass_Effect_Stereo stereo(p);
    std::vector<double> block(std::begin(special_values), std::end(special_values));
    // The reversed order gives the channels different values at nearly all indices, so a swap
    // would be noticed.
    std::vector<double> right(block.rbegin(), block.rend());
    // The block calls overwrite their arrays, so the inputs are kept for the comparison
    // afterwards.
    const std::vector<double> block_in = block;
    const std::vector<double> right_in = right;
    for (size_t i = 0; i < block.size(); ++i) {
        double x = block[i];
        double l = block[i];
        double r = right[i];
        mono.process_frame(&x);
        stereo.process_frame(&l, &r);
        EXPECT_EQ(bits(x), bits(block[i]));
        EXPECT_EQ(bits(l), bits(block[i]));
        EXPECT_EQ(bits(r), bits(right[i]));
    }
    mono.process_block(block.data(), static_cast<uint32_t>(block.size()));
    stereo.process_block(block.data(), right.data(), static_cast<uint32_t>(block.size()));
    for (size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(bits(block[i]), bits(block_in[i]));
        EXPECT_EQ(bits(right[i]), bits(right_in[i]));
    }
}

TEST(OffEffect, EverySampleBecomesPositiveZero) {
    const double p = 1.0 / 44100.0;
    FN_Off_Effect_Mono mono(p);
    FN_Off_Effect_Stereo stereo(p);
    for (double v : special_values) {
        double x = v;
        double l = v;
        // Negating the right input pairs opposite signs, so a result that kept the input's sign
        // would show up as -0.0 in one channel.
        double r = -v;
        mono.process_frame(&x);
        stereo.process_frame(&l, &r);
        EXPECT_EQ(bits(x), bits(0.0));
        EXPECT_EQ(bits(l), bits(0.0));
        EXPECT_EQ(bits(r), bits(0.0));
    }
    const size_t n = std::size(special_values);
    std::vector<double> left(special_values, special_values + n);
    std::vector<double> right(special_values, special_values + n);
    left.push_back(5.0); // beyond count: must survive
    right.push_back(6.0);
    // Copied after the sentinel was appended, so the mono block also carries 5.0 at index n.
    std::vector<double> mono_block = left;
    mono.process_block(mono_block.data(), static_cast<uint32_t>(n));
    stereo.process_block(left.data(), right.data(), static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(bits(mono_block[i]), bits(0.0));
        EXPECT_EQ(bits(left[i]), bits(0.0));
        EXPECT_EQ(bits(right[i]), bits(0.0));
    }
    EXPECT_EQ(mono_block[n], 5.0);
    EXPECT_EQ(left[n], 5.0);
    EXPECT_EQ(right[n], 6.0);
}

TEST(PassEffect, SetSamplePeriodUpdatesTimingOnly) {
    FN_Pass_Effect_Stereo pass(1.0 / 44100.0);
    FN_Off_Effect_Mono off(1.0 / 44100.0);
    pass.set_sample_period(1.0 / 8000.0);
    off.set_sample_period(1.0 / 8000.0);
    // Written as a double division to repeat the rounding of the stored rate, which lets the
    // comparison be exact.
    EXPECT_EQ(pass.get_sample_rate(), 1.0 / (1.0 / 8000.0));
    EXPECT_EQ(off.get_scaled_period(), 1.0 / 8000.0);
    double l = 0.5, r = -0.5;
    pass.process_frame(&l, &r);
    EXPECT_EQ(l, 0.5);
    EXPECT_EQ(r, -0.5);
}
