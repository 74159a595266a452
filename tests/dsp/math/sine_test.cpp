// pelorin::math::sin and cos against MPFR's correctly rounded values, through
// the scalar functions and the block functions under every instruction set.

#include "tests/dsp/math/math_test_support.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <mpfr.h>
#include <random>

namespace {

using math_test::add_neighbours;
using math_test::expect_correctly_rounded;
using math_test::Function;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinNormal = std::numeric_limits<double>::min();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

// The double nearest to k pi / d, k a nonnegative integer given as a double.
double nearest_multiple_of_pi(double k, unsigned long d) {
    mpfr_t pi, t;
    mpfr_init2(pi, 2200);
    mpfr_init2(t, 2200);
    mpfr_const_pi(pi, MPFR_RNDN);
    mpfr_mul_d(t, pi, k, MPFR_RNDN);
    mpfr_div_ui(t, t, d, MPFR_RNDN);
    const double r = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clear(pi);
    mpfr_clear(t);
    return r;
}

std::vector<double> with_negations(std::vector<double> x) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i)
        x.push_back(-x[i]);
    return x;
}

TEST(Sine, SpecialArgumentsFollowIeee754) {
    struct Case {
        double x;
        double sin, cos;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.0, 0.0, 1.0},
        {-0.0, -0.0, 1.0},
        {kInf, nan, nan},
        {-kInf, nan, nan},
        {nan, nan, nan},
        {kMinSubnormal, kMinSubnormal, 1.0},
        {-kMinNormal, -kMinNormal, 1.0},
        {0x1p-30, 0x1p-30, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(math_test::hex(c.x));
        const double s = pelorin::math::sin(c.x), co = pelorin::math::cos(c.x);
        EXPECT_TRUE(math_test::same(s, c.sin)) << math_test::hex(s);
        EXPECT_TRUE(math_test::same(co, c.cos)) << math_test::hex(co);
        // The sign of a zero result is kept.
        if (c.sin == 0.0) {
            EXPECT_EQ(std::signbit(s), std::signbit(c.sin));
        }
        // The expected values agree with MPFR.
        EXPECT_TRUE(math_test::same(mpfr_reference::sin(c.x), c.sin));
    }
    // Block functions, every instruction set, including the sign of zero.
    math_test::Isa_Guard guard;
    for (auto isa : math_test::supported_isas()) {
        ASSERT_TRUE(pelorin::math::set_isa(isa));
        double x[std::size(cases)], y[std::size(cases)], z[std::size(cases)];
        for (std::size_t i = 0; i < std::size(cases); ++i)
            x[i] = cases[i].x;
        pelorin::math::sin_block(x, y, std::size(cases));
        pelorin::math::cos_block(x, z, std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_TRUE(math_test::same(y[i], cases[i].sin)) << pelorin::math::isa_name(isa);
            if (cases[i].sin == 0.0) {
                EXPECT_EQ(std::signbit(y[i]), std::signbit(cases[i].sin));
            }
            EXPECT_TRUE(math_test::same(z[i], cases[i].cos)) << pelorin::math::isa_name(isa);
        }
    }
}

// The range the engine uses. PELORIN_MATH_RANDOM_COUNT sets the number of
// arguments (10^6 by default; the long run uses 10^8, see tests/dsp/math/README.md).
TEST(Sine, RandomArgumentsOfTheEngineRange) {
    const std::size_t total =
        math_test::count_from_environment("PELORIN_MATH_RANDOM_COUNT", 1000000);
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> u(-30.0, 60.0);
    constexpr std::size_t kChunk = 1000000;
    for (std::size_t done = 0; done < total; done += kChunk) {
        std::vector<double> x(std::min(kChunk, total - done));
        for (double& v : x)
            v = u(random);
        expect_correctly_rounded(Function::sine, x, "[-30, 60]");
        if (done == 0) // cosine on the first million only
            expect_correctly_rounded(Function::cosine, x, "[-30, 60]");
        if (testing::Test::HasFailure())
            break;
    }
}

TEST(Sine, RandomArgumentsUpTo1e5) {
    std::mt19937_64 random(15);
    std::uniform_real_distribution<double> u(-1e5, 1e5);
    std::vector<double> x(1000000);
    for (double& v : x)
        v = u(random);
    expect_correctly_rounded(Function::sine, x, "[-1e5, 1e5]");
}

// Random significands in every binade from 2^-80 up to the largest double,
// and the largest doubles themselves: the exact reduction.
TEST(Sine, HugeAndTinyArguments) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> significand(1.0, 2.0);
    std::vector<double> x;
    for (int e = -80; e <= 1023; ++e)
        for (int i = 0; i < 12; ++i)
            x.push_back((i % 2 ? -1 : 1) * std::ldexp(significand(random), e));
    add_neighbours(x, kMax, 3);
    add_neighbours(x, -kMax, 3);
    // Powers of two, where the reduction's bit window moves by whole words.
    for (int e = -80; e <= 1023; ++e)
        x.push_back(std::ldexp(1.0, e));
    expect_correctly_rounded(Function::sine, x, "binades");
    expect_correctly_rounded(Function::cosine, x, "binades");
}

// Published hard-to-round arguments (tests/dsp/math/data/sin_hard_cases.txt)
// and their negations.
TEST(Sine, HardToRoundArguments) {
    std::ifstream file(PELORIN_MATH_TEST_DATA "/sin_hard_cases.txt");
    ASSERT_TRUE(file) << "cannot open the hard cases";
    std::vector<double> x;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        char* end = nullptr;
        const double v = std::strtod(line.c_str(), &end);
        ASSERT_TRUE(end != line.c_str()) << line;
        x.push_back(v);
    }
    ASSERT_GT(x.size(), 40000u);
    x = with_negations(x);
    expect_correctly_rounded(Function::sine, x, "hard cases");
    expect_correctly_rounded(Function::cosine, x, "hard cases");
}

// Arguments within 4 ulps of multiples of pi/1024 (the table's steps) and
// pi/2 (the quadrants): the reduced argument is then tiny, where the fast
// path must see its own error bound, and sine or cosine is near zero.
TEST(Sine, ArgumentsNearMultiplesOfPiOver1024AndPiOver2) {
    std::vector<double> x;
    std::mt19937_64 random(3);
    for (int k = 1; k <= 4096; ++k)
        add_neighbours(x, nearest_multiple_of_pi(k, 1024), 4);
    // k up to the end of the fast path, 2^18 1024/pi.
    std::uniform_int_distribution<long long> fast_k(1, 85445659LL);
    for (int i = 0; i < 4000; ++i)
        add_neighbours(x, nearest_multiple_of_pi(static_cast<double>(fast_k(random)), 1024), 4);
    for (int k = 1; k <= 4000; ++k)
        add_neighbours(x, nearest_multiple_of_pi(k, 2), 4);
    // Multiples of pi/2 among huge arguments.
    std::uniform_real_distribution<double> big(0.0, 1.0);
    for (int i = 0; i < 600; ++i) {
        const int e = 18 + static_cast<int>(random() % 1000);
        add_neighbours(x, nearest_multiple_of_pi(std::floor(std::ldexp(big(random), e)), 2), 2);
    }
    x = with_negations(x);
    expect_correctly_rounded(Function::sine, x, "near multiples of pi/1024 and pi/2");
    expect_correctly_rounded(Function::cosine, x, "near multiples of pi/1024 and pi/2");
}

// The ends of the fast path's range, of the tiny-argument shortcuts, of the
// first table step, and of the quadrant and table-index wrap-around.
TEST(Sine, ArgumentsAtRangeBoundaries) {
    std::vector<double> x;
    for (double b : {0x1p-27, 0x1p-26, 0x1p-25, 0x1p18, 0x1p17, 0x1p19, 0x1p20})
        add_neighbours(x, b, 8);
    add_neighbours(x, nearest_multiple_of_pi(1, 2048), 8);    // k = 0 / 1
    add_neighbours(x, nearest_multiple_of_pi(1023, 2048), 8); // j = 511 / quadrant 1
    add_neighbours(x, nearest_multiple_of_pi(4095, 2048), 8); // index 2047 / 0
    add_neighbours(x, kMinNormal, 4);
    add_neighbours(x, 1.0, 8);
    x = with_negations(x);
    expect_correctly_rounded(Function::sine, x, "range boundaries");
    expect_correctly_rounded(Function::cosine, x, "range boundaries");
}

TEST(Sine, BlocksWorkInPlaceAndOnEmptyRanges) {
    std::vector<double> x;
    for (int i = 0; i < 103; ++i)
        x.push_back(i * 0.37 - 11.0);
    // Arguments that the fast path hands on, spread over the runs, so that
    // the slow path must still see the argument after y (= x) was written.
    for (std::size_t i : {3u, 40u, 64u, 65u, 101u})
        x[i] = i % 2 ? kMax / static_cast<double>(i) : std::ldexp(1.0, -40 - static_cast<int>(i));
    x[77] = 0x1p18 + 0.5;
    std::vector<double> want = math_test::references(Function::sine, x);
    math_test::Isa_Guard guard;
    for (auto isa : math_test::supported_isas()) {
        ASSERT_TRUE(pelorin::math::set_isa(isa));
        std::vector<double> y = x;
        pelorin::math::sin_block(y.data(), y.data(), y.size());
        for (std::size_t i = 0; i < y.size(); ++i)
            EXPECT_TRUE(math_test::same(y[i], want[i])) << pelorin::math::isa_name(isa) << " " << i;
        double untouched = 42.0;
        pelorin::math::sin_block(x.data(), &untouched, 0);
        EXPECT_EQ(untouched, 42.0);
    }
}

// Short blocks (1 to 7 values: every length of the last values that do not
// fill a vector of 2 or 4 lanes, alone or after whole vectors), each with
// an argument of the slow path (huge, tiny, NaN) at every position in
// turn, in place and not: every value correctly rounded, and nothing
// written past the block.
TEST(Sine, ShortBlocksAndTheirLastValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double slow_arguments[] = {kMax / 3.0, 0x1p-40, nan, -0x1p19 - 0.25};
    struct Case {
        std::vector<double> x;
        std::size_t slow_at; // x.size(): none of the slow path
    };
    std::vector<Case> cases;
    std::vector<double> all;
    for (std::size_t n = 1; n <= 7; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            Case c{{}, at};
            for (std::size_t i = 0; i < n; ++i)
                c.x.push_back(0.75 * static_cast<double>(i) - 2.1);
            if (at < n)
                c.x[at] = slow_arguments[(n + at) % 4];
            all.insert(all.end(), c.x.begin(), c.x.end());
            cases.push_back(c);
        }
    }
    const std::vector<double> want_all = math_test::references(Function::sine, all);
    math_test::Isa_Guard guard;
    for (auto isa : math_test::supported_isas()) {
        ASSERT_TRUE(pelorin::math::set_isa(isa));
        std::size_t first = 0;
        for (const Case& c : cases) {
            const std::size_t n = c.x.size();
            for (bool in_place : {false, true}) {
                std::vector<double> y(n + 1, 42.0);
                if (in_place) {
                    std::copy(c.x.begin(), c.x.end(), y.begin());
                    pelorin::math::sin_block(y.data(), y.data(), n);
                } else {
                    pelorin::math::sin_block(c.x.data(), y.data(), n);
                }
                for (std::size_t i = 0; i < n; ++i)
                    EXPECT_TRUE(math_test::same(y[i], want_all[first + i]))
                        << pelorin::math::isa_name(isa) << " n " << n << " slow at " << c.slow_at
                        << " value " << i << (in_place ? " in place" : "");
                EXPECT_EQ(y[n], 42.0) << pelorin::math::isa_name(isa) << " n " << n;
            }
            first += n;
        }
    }
}

} // namespace
