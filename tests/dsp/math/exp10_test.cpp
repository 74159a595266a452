// pelorin::math::exp10 against MPFR's correctly rounded 10^x.

#include "tests/dsp/math/math_test_support.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

void expect_exp10_correctly_rounded(const std::vector<double>& x, const char* what) {
    std::size_t failures = 0;
    for (double v : x) {
        const double got = pelorin::math::exp10(v);
        const double want = mpfr_reference::exp10(v);
        if (!math_test::same(got, want) && ++failures <= 10)
            ADD_FAILURE() << what << ": exp10(" << math_test::hex(v) << ") gave "
                          << math_test::hex(got) << ", MPFR " << math_test::hex(want);
    }
    EXPECT_EQ(failures, 0u) << what << ": " << x.size() << " arguments";
}

TEST(Exp10, SpecialArguments) {
    EXPECT_TRUE(std::isnan(pelorin::math::exp10(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(pelorin::math::exp10(kInf), kInf);
    EXPECT_EQ(pelorin::math::exp10(-kInf), 0.0);
    EXPECT_FALSE(std::signbit(pelorin::math::exp10(-kInf)));
    EXPECT_EQ(pelorin::math::exp10(0.0), 1.0);
    EXPECT_EQ(pelorin::math::exp10(-0.0), 1.0);
    EXPECT_EQ(pelorin::math::exp10(400.0), kInf);
    EXPECT_EQ(pelorin::math::exp10(-400.0), 0.0);
}

// 10^n is a double for n = 0 .. 22 and exactly halfway between two doubles
// for n = 23; other integers and every other argument give irrational values.
TEST(Exp10, IntegerArguments) {
    std::vector<double> x;
    for (int n = -330; n <= 310; ++n)
        x.push_back(n);
    expect_exp10_correctly_rounded(x, "integers");
    double p = 1.0;
    for (int n = 0; n <= 22; ++n) {
        EXPECT_EQ(pelorin::math::exp10(n), p) << n;
        p *= 10.0; // exact up to 10^22
    }
}

TEST(Exp10, RandomArguments) {
    std::mt19937_64 random(10);
    std::vector<double> x;
    std::uniform_real_distribution<double> whole(-330.0, 310.0), gains(-4.0, 1.2);
    for (int i = 0; i < 300000; ++i)
        x.push_back(whole(random));
    // Decibels times 0.05, the engine's conversion.
    for (int i = 0; i < 300000; ++i)
        x.push_back(gains(random));
    std::uniform_real_distribution<double> significand(1.0, 2.0);
    for (int e = -70; e <= 8; ++e)
        for (int i = 0; i < 200; ++i)
            x.push_back((i % 2 ? -1 : 1) * std::ldexp(significand(random), e));
    expect_exp10_correctly_rounded(x, "random");
}

// Ends of the fast path, overflow, the subnormal range and underflow, the
// tiny arguments whose result is 1, and every decibel value the engine's
// parameters reach in steps of 0.01 dB.
TEST(Exp10, BoundariesAndDecibels) {
    std::vector<double> x;
    for (double b : {-307.0, 308.0, 309.0, -324.0, 308.25471555991675, 308.2547155599167,
                     -307.6526555685888, -323.3062153431158, -323.60724533877976, 0x1p-56, -0x1p-56,
                     0x1p-55, -0x1p-55, 23.0, 22.0})
        math_test::add_neighbours(x, b, 6);
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> subnormal(-323.7, -307.6);
    for (int i = 0; i < 20000; ++i)
        x.push_back(subnormal(random));
    for (int centi = -8000; centi <= 2400; ++centi)
        x.push_back((centi / 100.0) * 0.05);
    expect_exp10_correctly_rounded(x, "boundaries");
}

} // namespace
