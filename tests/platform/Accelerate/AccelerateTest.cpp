// The vector routines against their element-by-element definitions.
#include "platform/Accelerate/Accelerate.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// Values on a bound or inside the range stay as they are, and infinities become the nearer bound.
TEST(Vclip, LimitsToTheRangeAndLetsNaNThrough) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::array<float, 9> a = {-2.0f, -1.0f, -0.5f, 0.0f, 0.999f, 1.0f, 1.5f, inf, -inf};
    const float lo = -1.0f;
    const float hi = 1.0f;
    std::array<float, 9> d{};
    vDSP_vclip(a.data(), 1, &lo, &hi, d.data(), 1, a.size());
    EXPECT_EQ(d,
              (std::array<float, 9>{-1.0f, -1.0f, -0.5f, 0.0f, 0.999f, 1.0f, 1.0f, 1.0f, -1.0f}));

    // Tested apart from the array, because NaN is unequal even to itself and would fail the array
    // comparison.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float out = 0.0f;
    vDSP_vclip(&nan, 1, &lo, &hi, &out, 1, 1);
    EXPECT_TRUE(std::isnan(out));
}

// Stride 2 with count 3 touches indices 0, 2 and 4. The 9s between exceed hi, so a wrongly visited
// one would show up as 0.5.
TEST(Vclip, HonoursStridesAndWorksInPlace) {
    std::array<float, 6> a = {3.0f, 9.0f, -3.0f, 9.0f, 0.25f, 9.0f};
    const float lo = -0.5f;
    const float hi = 0.5f;
    vDSP_vclip(a.data(), 2, &lo, &hi, a.data(), 2, 3);
    EXPECT_EQ(a, (std::array<float, 6>{0.5f, 9.0f, -0.5f, 9.0f, 0.25f, 9.0f}));
}

} // namespace
