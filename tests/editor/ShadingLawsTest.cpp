// The shading laws against their formulas, worked out here case by case.
#include "editor/widgets/FN_Drawing_Kit.h"
#include "editor/widgets/FN_Shading_Laws.h"
#include "editor/widgets/FN_Style_Constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace fn_kit;

// Checks the shading laws, which map a position t to a colour, against values worked out from
// their formulas. law_cases() binds each law to its colours and pairs it with a position, an
// expected colour and a tolerance; ShadingLaw runs one test per row on the unclipped result. The
// later tests evaluate laws through CGFunction objects, where negative alpha is clipped to 0, and
// check the blocks that carry the colours. A block is released by hand, or by its function when it
// was passed with a release callback.
struct LawCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::function<RGBA(double)> law;
    double t;
    RGBA expected;
    // Absolute, and applied to each of the four channels.
    double tolerance;
};

// The two colours differ in every channel, so a law that swaps its ends fails.
constexpr RGB kA{0.2, 0.4, 0.6};
constexpr RGB kB{1.0, 0.5, 0.0};
constexpr RGBA kA4{0.25, 0.25, 0.25, 1.0};
constexpr RGBA kB4{0.95, 0.95, 0.95, 0.5};

// wb is the weight of b: 0 gives a, 1 gives b. Alpha is fixed at 1 because RGB has none.
RGBA mix(RGB a, RGB b, double wb) {
    return RGBA{a.r * (1 - wb) + b.r * wb, a.g * (1 - wb) + b.g * wb, a.b * (1 - wb) + b.b * wb, 1};
}
RGBA mix4(RGBA a, RGBA b, double wb) {
    return RGBA{a.r * (1 - wb) + b.r * wb, a.g * (1 - wb) + b.g * wb, a.b * (1 - wb) + b.b * wb,
                a.a * (1 - wb) + b.a * wb};
}

std::vector<LawCase> law_cases() {
    const RGB k = kMainViewTint;
    // k is captured by value because the returned table outlives this function's locals.
    auto panel = [k](double t) { return background_panel(t, k); };
    // At t = 1/3 the cosine is 0.5, so the brightness is 0.25 + 0.75 * 0.5 = 0.625.
    auto sidebars = [k](double t) { return background_sidebars(t, k); };
    // The grey of a shine band is 1 - |1 - 2t|, for example 0.7 at t = 0.35, and it continues
    // outside the window, where only alpha drops to 0.
    auto shine = [](double t) { return shine_band(t, kShineBand); };
    auto button = [](double t) { return shine_band(t, kButtonShineBand); };
    auto wide = [](double t) { return shine_band(t, kWideShineBand); };
    auto fade = [](double t) { return cap_fade(t, kA, kB); };
    auto radial = [](double t) { return radial_cap_blend(t, kA, kB); };
    auto edge = [](double t) { return knob_edge_blend(t, kA4, kB4); };
    // At t = 0.5625 the distance 0.0625 to the power 0.75 is 0.125, so s = 1 - 4 * 0.125 = 0.5, an
    // even mix.
    auto kshine = [](double t) { return knob_shine(t, kA4, kB4); };
    // m is the weight of the first colour: 1 at t = 0, 0 at 1/16 and 0.5 at 1/24, where the angle
    // is pi/3.
    auto rings = [](double t) { return knob_rings(t, kA4, kB4); };
    // u = (t - 0.35) * 3.333333 - 0.5 at t = 0.65, 0.5 and 0.2, giving about 0.5, 0 and -1. The
    // factor must keep its six decimals: 10/3 would shift the alpha at 0.65 by about 1.5e-8, far
    // beyond the 1e-12 tolerance.
    const double u65 = 0.3 * 3.333333 - 0.5;
    const double u50 = 0.15 * 3.333333 - 0.5;
    const double u20 = -0.15 * 3.333333 - 0.5;
    // About -1.378: the raw law goes negative at the ends, and the row expects that unclipped
    // value.
    const double s_far = 1 - 4 * std::pow(0.5, 0.75);
    return {
        // g = 1 - d/2
        {"panel_t0", panel, 0.0, {0.9 * 0.5, 0.9 * 0.5, 0.02 * 0.5, 1}, 1e-12},
        {"panel_t025", panel, 0.25, {0.9 * 0.75, 0.9 * 0.75, 0.02 * 0.75, 1}, 1e-12},
        {"panel_t05", panel, 0.5, {0.9, 0.9, 0.02, 1}, 1e-12},
        // v = 0.25 + 0.75 (1 - |cos(pi t)|)
        {"sidebars_t0", sidebars, 0.0, {0.9 * 0.25, 0.9 * 0.25, 0.02 * 0.25, 1}, 1e-7},
        {"sidebars_third", sidebars, 1.0 / 3.0, {0.9 * 0.625, 0.9 * 0.625, 0.02 * 0.625, 1}, 1e-6},
        {"sidebars_t05", sidebars, 0.5, {0.9, 0.9, 0.02, 1}, 1e-6},
        {"sidebars_t1", sidebars, 1.0, {0.9 * 0.25, 0.9 * 0.25, 0.02 * 0.25, 1}, 1e-7},
        // v = 0.1 e
        {"grey_t0", grey_bump, 0.0, {0, 0, 0, 1}, 1e-12},
        {"grey_t025", grey_bump, 0.25, {0.05, 0.05, 0.05, 1}, 1e-12},
        {"grey_t05", grey_bump, 0.5, {0.1, 0.1, 0.1, 1}, 1e-12},
        // shine band: window edges inside with alpha 0.15 * 0.75, hard edges outside
        {"shine_edge_low", shine, 0.35, {0.7, 0.7, 0.7, 0.15 * 0.75}, 1e-12},
        {"shine_edge_high", shine, 0.65, {0.7, 0.7, 0.7, 0.15 * (1 - u65 * u65)}, 1e-12},
        {"shine_middle", shine, 0.5, {1, 1, 1, 0.15 * (1 - u50 * u50)}, 1e-12},
        {"shine_just_below", shine, 0.3499, {0.6998, 0.6998, 0.6998, 0}, 1e-12},
        {"shine_just_above", shine, 0.6501, {0.6998, 0.6998, 0.6998, 0}, 1e-12},
        {"button_middle", button, 0.5, {1, 1, 1, 0.99 * 0.15 * (1 - u50 * u50)}, 1e-12},
        // wide band: same u, window 0.15 .. 0.85; zero at 0.2 (and 0.8)
        {"wide_t02", wide, 0.2, {0.4, 0.4, 0.4, 0.15 * (1 - u20 * u20)}, 1e-12},
        {"wide_t05", wide, 0.5, {1, 1, 1, 0.15 * (1 - u50 * u50)}, 1e-12},
        {"wide_outside", wide, 0.1, {0.2, 0.2, 0.2, 0}, 1e-12},
        // cap fade: A at the inner edge, B at the outer one, even mix halfway
        {"fade_t0", fade, 0.0, mix(kA, kB, 0), 1e-12},
        {"fade_t05", fade, 0.5, mix(kA, kB, 0.5), 1e-7},
        {"fade_t1", fade, 1.0, mix(kA, kB, 1), 1e-7},
        // radial cap blend: s jumps from t to t^2 at 0.15
        {"radial_below", radial, 0.1499, mix(kA, kB, 0.1499), 1e-12},
        {"radial_at", radial, 0.15, mix(kA, kB, 0.0225), 1e-12},
        {"radial_t1", radial, 1.0, mix(kA, kB, 1), 1e-12},
        // knob edge blend: A d + B e
        {"edge_t0", edge, 0.0, kA4, 1e-12},
        {"edge_t025", edge, 0.25, mix4(kA4, kB4, 0.5), 1e-12},
        {"edge_t05", edge, 0.5, kB4, 1e-12},
        // knob shine: s = 1 - 4 |t - 0.5|^0.75
        {"kshine_t05", kshine, 0.5, kB4, 1e-12},
        {"kshine_s_half", kshine, 0.5625, mix4(kA4, kB4, 0.5), 1e-7},
        {"kshine_t0", kshine, 0.0, mix4(kA4, kB4, s_far), 1e-6},
        // knob rings: m = |cos(8 pi t)|
        {"rings_t0", rings, 0.0, kA4, 1e-7},
        {"rings_sixteenth", rings, 1.0 / 16.0, kB4, 1e-6},
        {"rings_eighth", rings, 1.0 / 8.0, kA4, 1e-6},
        {"rings_24th", rings, 1.0 / 24.0, mix4(kA4, kB4, 0.5), 1e-6},
    };
}

// Adds nothing to the fixture; it only gives the table its parameter type.
class ShadingLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(ShadingLaw, MatchesItsFormula) {
    const LawCase& c = GetParam();
    const RGBA v = c.law(c.t);
    EXPECT_NEAR(v.r, c.expected.r, c.tolerance);
    EXPECT_NEAR(v.g, c.expected.g, c.tolerance);
    EXPECT_NEAR(v.b, c.expected.b, c.tolerance);
    EXPECT_NEAR(v.a, c.expected.a, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Table, ShadingLaw, ::testing::ValuesIn(law_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ShadingLaws, WideShineIsZeroBetweenItsWindowEdgeAndTheZeroOfItsLaw) {
    // Inside 0.15..0.2 the law is negative; the function's range clips it.
    const RGBA raw = shine_band(0.17, kWideShineBand);
    // u is about -1.1 here, so alpha is 0.15 * (1 - 1.21) = -0.0315.
    EXPECT_LT(raw.a, 0.0);
    // No release callback, since the block is a named constant and not an allocation. The cast is
    // there because the info pointer is not const.
    CGFunctionRef f = create_shading_function(shine_overlay_evaluate,
                                              const_cast<Shine_Band*>(&kWideShineBand), nullptr);
    ASSERT_NE(f, nullptr);
    CGFloat out[4];
    // Both window edges, and points just outside the law's zeros at 0.2 and 0.8.
    for (double t : {0.15, 0.17, 0.19, 0.81, 0.85}) {
        CGFunctionEvaluate(f, t, out);
        EXPECT_EQ(out[3], 0.0) << t;
    }
    CGFunctionEvaluate(f, 0.5, out);
    EXPECT_NEAR(out[3], 0.15, 1e-9);
    CGFunctionRelease(f);
}

TEST(ShadingLaws, KnobShineIsClippedToZeroAlphaNearBothEnds) {
    // With alpha 0 here, the mixed alpha is 0.3333 s and its sign follows s.
    const RGBA a{0.99, 0.99, 0.99, 0};
    const RGBA b{0.99, 0.99, 0.99, 0.3333};
    // s < 0 once |t - 0.5|^0.75 > 1/4, i.e. |t - 0.5| > 0.25^(4/3) = 0.1575.
    const double edge = std::pow(0.25, 4.0 / 3.0);
    EXPECT_GT(knob_shine(0.5 - edge + 1e-3, a, b).a, 0.0);
    EXPECT_LT(knob_shine(0.5 - edge - 1e-3, a, b).a, 0.0);
    double* block = new_two_color_info(a, b);
    // The function takes over the block through the callback, so the test must not release it as
    // well.
    CGFunctionRef f = create_shading_function(knob_shine_evaluate, block, release_two_color_info);
    ASSERT_NE(f, nullptr);
    CGFloat out[4];
    // At t = 0.1, s is about -1.01, so the unclipped alpha would be about -0.34.
    for (double t : {0.0, 0.1, 0.9, 1.0}) {
        CGFunctionEvaluate(f, t, out);
        EXPECT_EQ(out[3], 0.0) << t;
    }
    CGFunctionEvaluate(f, 0.5, out);
    EXPECT_NEAR(out[3], 0.3333, 1e-12);
    CGFunctionRelease(f); // frees the block
}

TEST(ShadingLaws, InfoBlocksHoldTheColoursInOrder) {
    // Each value is its slot number plus one, so a misplaced channel shows up at its index.
    double* eight = new_two_color_info(RGBA{1, 2, 3, 4}, RGBA{5, 6, 7, 8});
    ASSERT_NE(eight, nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(eight[i], i + 1.0);
    release_two_color_info(eight);
    double* six = new_radial_cap_info(RGB{1, 2, 3}, RGB{4, 5, 6});
    ASSERT_NE(six, nullptr);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(six[i], i + 1.0);
    // The six-double block is released by the same function as the eight-double one.
    release_two_color_info(six);
    release_two_color_info(nullptr); // ignored
}

TEST(ShadingLaws, EvaluateCallbacksReadTheirBlocks) {
    // The menu's six-double block, A then B: at t = 0.15 the mix weight is 0.0225.
    const double a[3] = {0.0125, 0.0125, 0.0425};
    const double b[3] = {0.25, 0.25, 0.93};
    CGFunctionRef f = create_radial_shader_function(a, b);
    ASSERT_NE(f, nullptr);
    CGFloat out[4];
    CGFunctionEvaluate(f, 0.15, out);
    // 0.01221875 + 0.005625 = 0.01784375. Green has the same ends as red, so only red and blue are
    // compared.
    EXPECT_NEAR(out[0], 0.0125 * (1 - 0.0225) + 0.25 * 0.0225, 1e-12);
    EXPECT_NEAR(out[2], 0.0425 * (1 - 0.0225) + 0.93 * 0.0225, 1e-12);
    // The six-double block carries no alpha, so the result is opaque.
    EXPECT_EQ(out[3], 1.0);
    CGFunctionRelease(f);
}

} // namespace
