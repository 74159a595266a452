/*
 * Checks that a colour function can be replaced by a list of stops joined by straight lines
 * without straying visibly from it, and that function objects clip, release and fail as expected.
 * Small evaluators supply the curves and make() wraps them as functions from [0, 1] to four
 * outputs in [0, 1]. The stop tests sample such a function once, then compare the interpolated
 * stops with direct evaluation. The later tests cover lifetime and creation failures, where order
 * matters: a failure has to be armed before the creation it should hit.
 */
#include "platform/CoreGraphics/CGShadingStops.h"
#include "platform/CoreGraphics/CGCreationFailureHook.h"
#include "platform/CoreGraphics/CoreGraphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Law = void (*)(void*, const CGFloat*, CGFloat*);

void ramp(void*, const CGFloat* in, CGFloat* out) {
    out[0] = in[0];
    out[1] = 1 - in[0];
    out[2] = 0.5;
    out[3] = 1;
}
void cos_squared(void*, const CGFloat* in, CGFloat* out) {
    const double f = std::cos(M_PI * in[0] / 2) * std::cos(M_PI * in[0] / 2);
    out[0] = out[1] = out[2] = f;
    out[3] = 1;
}
// A band with hard edges at 0.35 and 0.65.
void band(void*, const CGFloat* in, CGFloat* out) {
    const double t = in[0];
    const double e = 1 - std::fabs(1 - 2 * t);
    // u runs from -0.5 to about 0.5 across the band, so alpha is 0.15 * 0.75 = 0.1125 at both
    // edges and 0.15 in the middle. Only alpha jumps; the colour is continuous.
    const double u = (t - 0.35) * 3.333333 - 0.5;
    out[0] = out[1] = out[2] = e;
    out[3] = (t >= 0.35 && t <= 0.65) ? 0.15 * (1 - u * u) : 0;
}
void rings(void*, const CGFloat* in, CGFloat* out) {
    // The absolute value touches zero eight times over the domain, first at t = 1/16, and the
    // slope flips sign at each. These are kinks rather than jumps, so the case lists no exempt
    // positions.
    const double m = std::fabs(std::cos(25.132741228718345 * in[0]));
    for (int k = 0; k < 4; ++k)
        out[k] = m;
}
// Out of range on purpose: the range must clip it.
void overshoot(void*, const CGFloat* in, CGFloat* out) {
    out[0] = 3 * in[0] - 1;
    out[1] = -0.5;
    out[2] = 1.5;
    out[3] = 1;
}

// The caller owns the result and must release it. A non-null info must outlive the function if the
// law or the release callback reads it.
CGFunctionRef make(Law law, void* info = nullptr, CGFunctionReleaseInfoCallback release = nullptr) {
    static const CGFloat domain[2] = {0, 1};
    static const CGFloat range[8] = {0, 1, 0, 1, 0, 1, 0, 1};
    const CGFunctionCallbacks cb{0, law, release};
    return CGFunctionCreate(info, 1, domain, 4, range, &cb);
}

struct StopCase {
    const char* name;
    Law law;
    std::vector<double> jumps; // positions of discontinuities
};

class StopsWithinOneStep : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopsWithinOneStep, InterpolatedStopsStayWithinOne255th) {
    const StopCase& c = GetParam();
    CGFunctionRef f = make(c.law);
    ASSERT_NE(f, nullptr);
    const auto stops = CGShadingSampleStops(f);
    ASSERT_GE(stops.size(), 2u);
    EXPECT_EQ(stops.front().t, 0.0);
    EXPECT_EQ(stops.back().t, 1.0);
    // Equal positions are allowed, so a jump may be written as two stops at the same t.
    for (std::size_t i = 1; i < stops.size(); ++i)
        ASSERT_LE(stops[i - 1].t, stops[i].t);
    double worst = 0;
    for (int i = 0; i <= 20000; ++i) {
        const double t = i / 20000.0;
        bool near_jump = false;
        // The grid step is 5e-5, so only the grid point on the jump itself is skipped (i = 7000
        // for 0.35). Its neighbours still count, which forces the stops to bracket the jump
        // tightly.
        for (double j : c.jumps)
            near_jump = near_jump || std::fabs(t - j) < 1e-5;
        if (near_jump)
            continue;
        CGFloat exact[4];
        CGFunctionEvaluate(f, t, exact);
        const auto approx = CGShadingInterpolateStops(stops, t);
        for (int k = 0; k < 4; ++k)
            worst = std::max(worst, std::fabs(approx[k] - std::clamp(exact[k], 0.0, 1.0)));
    }
    EXPECT_LE(worst, 1.0 / 255.0) << c.name;
    CGFunctionRelease(f);
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Laws, StopsWithinOneStep,
                         ::testing::Values(StopCase{"ramp", ramp, {}},
                                           StopCase{"cos_squared", cos_squared, {}},
                                           StopCase{"band", band, {0.35, 0.65}},
                                           StopCase{"rings", rings, {}},
                                           StopCase{"overshoot", overshoot, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CGShadingStops, HardEdgeGetsTwoStopsCloseTogether) {
    CGFunctionRef f = make(band);
    const auto stops = CGShadingSampleStops(f);
    // Just below 0.35 alpha is 0, at 0.35 it is 0.15 * 0.75.
    const auto below = CGShadingInterpolateStops(stops, 0.35 - 1e-4);
    // If the jump were spread over a gap of 0.01 centred on 0.35, both probes would read about
    // 0.056 and miss their targets by far more than 1/255.
    const auto above = CGShadingInterpolateStops(stops, 0.35 + 1e-4);
    EXPECT_NEAR(below[3], 0.0, 1.0 / 255.0);
    EXPECT_NEAR(above[3], 0.1125, 1.0 / 255.0);
    CGFunctionRelease(f);
}

TEST(CGFunction, RangeClipsOutputsAndDomainLimitsInput) {
    CGFunctionRef f = make(overshoot);
    CGFloat out[4];
    CGFunctionEvaluate(f, 0.5, out);
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_DOUBLE_EQ(out[1], 0.0);   // -0.5 clipped
    EXPECT_DOUBLE_EQ(out[2], 1.0);   // 1.5 clipped
    CGFunctionEvaluate(f, 7.0, out); // input limited to 1 -> 3*1-1 = 2 -> clipped
    EXPECT_DOUBLE_EQ(out[0], 1.0);
    CGFunctionEvaluate(f, -3.0, out); // input 0 -> -1 -> clipped to 0
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    CGFunctionRelease(f);
}

int released_with = 0;
void count_release(void* info) {
    // Adding rather than assigning makes a repeated call visible: with a token of 7, two releases
    // would give 14.
    released_with += *static_cast<int*>(info);
}

TEST(CGFunction, ReleaseInfoRunsWhenTheLastReferenceGoes) {
    released_with = 0;
    int token = 7;
    CGFunctionRef f = make(ramp, &token, count_release);
    ASSERT_NE(f, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGShadingRef s = CGShadingCreateAxial(space, {0, 0}, {1, 0}, f, false, false);
    ASSERT_NE(s, nullptr);
    // Dropping the creator's reference first leaves the shading as the last holder, so the
    // callback may run only when the shading goes.
    CGFunctionRelease(f);
    EXPECT_EQ(released_with, 0) << "the shading still holds the function";
    CGShadingRelease(s);
    EXPECT_EQ(released_with, 7);
    CGColorSpaceRelease(space);
}

TEST(CGFunction, BadCallbacksGiveNull) {
    const CGFloat domain[2] = {0, 1};
    const CGFunctionCallbacks no_eval{0, nullptr, nullptr};
    const CGFunctionCallbacks version1{1, ramp, nullptr};
    EXPECT_EQ(CGFunctionCreate(nullptr, 1, domain, 4, nullptr, &no_eval), nullptr);
    EXPECT_EQ(CGFunctionCreate(nullptr, 1, domain, 4, nullptr, &version1), nullptr);
    EXPECT_EQ(CGFunctionCreate(nullptr, 1, domain, 4, nullptr, nullptr), nullptr);
}

TEST(CGCreationFailureHook, FailsTheChosenCreationOnce) {
    // The 1 lets one function creation pass before the failure; the third succeeds because the
    // hook is spent after firing.
    CGCreationFailureHookFailNext(CGCreationKind::function, 1);
    CGFunctionRef first = make(ramp);
    CGFunctionRef second = make(ramp);
    CGFunctionRef third = make(ramp);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);

    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Without a count the very next shading creation fails, and the identical call after it
    // succeeds.
    CGCreationFailureHookFailNext(CGCreationKind::shading);
    EXPECT_EQ(CGShadingCreateRadial(space, {0, 0}, 1, {0, 0}, 0, first, false, false), nullptr);
    CGShadingRef ok = CGShadingCreateRadial(space, {0, 0}, 1, {0, 0}, 0, first, false, false);
    EXPECT_NE(ok, nullptr);

    // Armed and cleared with no creation in between, so the failure is still pending when it is
    // cancelled.
    CGCreationFailureHookFailNext(CGCreationKind::colorSpace);
    CGCreationFailureHookClear();
    CGColorSpaceRef again = CGColorSpaceCreateDeviceRGB();
    EXPECT_NE(again, nullptr) << "a cleared hook fails nothing";

    CGShadingRelease(ok);
    CGFunctionRelease(first);
    CGFunctionRelease(third);
    CGColorSpaceRelease(space);
    CGColorSpaceRelease(again);
}

} // namespace
