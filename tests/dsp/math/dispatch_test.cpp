// The block functions give the same bits under every instruction set, and
// PELORIN_MATH_ISA chooses the set.

#include "tests/dsp/math/math_test_support.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Builds one fixed-seed list, so every instruction set is run on identical arguments: 200000
// random values in five interleaved groups, two of them in the range [-30, 60), followed by seven
// special values.
std::vector<double> mixed_arguments() {
    std::mt19937_64 random(99);
    std::vector<double> x;
    std::uniform_real_distribution<double> engine(-30.0, 60.0), wide(-1e6, 1e6), unit(1.0, 2.0);
    for (int i = 0; i < 200000; ++i) {
        switch (i % 5) {
        case 0:
        case 1:
            x.push_back(engine(random));
            break;
        case 2:
            x.push_back(wide(random));
            break;
        case 3:
            // The exponent runs from -76 to 1023, so with a significand below 2 the product stays
            // finite.
            x.push_back(std::ldexp(unit(random), static_cast<int>(random() % 1100) - 76));
            break;
        default:
            x.push_back(std::ldexp(unit(random), -static_cast<int>(random() % 40)));
        }
    }
    // These land at indices 200000 to 200006. As 200000 is 64 * 3125, the sine loop below passes
    // them as a final short block of exactly seven.
    for (double s :
         {0.0, -0.0, std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()})
        x.push_back(s);
    return x;
}

TEST(Dispatch, EveryInstructionSetGivesTheSameBits) {
    const std::vector<double> x = mixed_arguments();
    std::vector<double> scalar_sin(x.size()), scalar_cos(x.size());
    // The scalar results are taken before any set_isa call, so they are the common yardstick for
    // every set.
    for (std::size_t i = 0; i < x.size(); ++i) {
        scalar_sin[i] = pelorin::math::sin(x[i]);
        scalar_cos[i] = pelorin::math::cos(x[i]);
    }
    // The hash covers raw bits, so the sign of a zero and the payload of a NaN must agree too,
    // which math_test::same would not demand of NaNs.
    const std::uint64_t want_sin = math_test::hash_bits(scalar_sin);
    const std::uint64_t want_cos = math_test::hash_bits(scalar_cos);

    math_test::Isa_Guard guard;
    const auto isas = math_test::supported_isas();
    // With an empty list the loop would check nothing and the test would pass.
    ASSERT_FALSE(isas.empty());
    for (auto isa : isas) {
        ASSERT_TRUE(pelorin::math::set_isa(isa));
        EXPECT_EQ(pelorin::math::isa(), isa);
        std::vector<double> y(x.size());
        // Sine goes through in blocks of up to 64, cosine in one call over the whole list, so both
        // short and long runs are covered.
        for (std::size_t i = 0; i < x.size(); i += 64)
            pelorin::math::sin_block(x.data() + i, y.data() + i,
                                     std::min<std::size_t>(64, x.size() - i));
        EXPECT_EQ(math_test::hash_bits(y), want_sin) << pelorin::math::isa_name(isa);
        pelorin::math::cos_block(x.data(), y.data(), y.size());
        EXPECT_EQ(math_test::hash_bits(y), want_cos) << pelorin::math::isa_name(isa);
    }
    // On x86-64, SSE2 is always there; the AVX2 paths where the processor has them.
#if defined(__x86_64__)
    EXPECT_TRUE(pelorin::math::isa_supported(pelorin::math::Isa::sse2));
#endif
}

TEST(Dispatch, UnsupportedSetIsRefusedAndNamesRoundTrip) {
    using pelorin::math::Isa;
    math_test::Isa_Guard guard;
    for (Isa isa : {Isa::portable, Isa::sse2, Isa::avx2_nofma, Isa::avx2}) {
        // Read afresh on each pass, since an accepted set becomes the one that a later refusal
        // must leave in place.
        const Isa before = pelorin::math::isa();
        const bool ok = pelorin::math::set_isa(isa);
        EXPECT_EQ(ok, pelorin::math::isa_supported(isa));
        EXPECT_EQ(pelorin::math::isa(), ok ? isa : before);
    }
    EXPECT_STREQ(pelorin::math::isa_name(Isa::avx2_nofma), "avx2nofma");
    EXPECT_STREQ(pelorin::math::isa_name(Isa::portable), "portable");
}

// The set in use at start-up: the one PELORIN_MATH_ISA names when the
// processor has it, otherwise the best one (CTest runs this program once per
// value, see CMakeLists.txt). Tests that change the set restore it.
TEST(Dispatch, EnvironmentChoosesTheInstructionSet) {
    using pelorin::math::Isa;
    // This equals the start-up choice only because the tests that switch sets hold an Isa_Guard,
    // which also restores on an early ASSERT return.
    const Isa at_start = pelorin::math::isa();
    // The candidates run from least to most preferred, so the last supported one wins.
    Isa best = Isa::portable;
    for (Isa isa : {Isa::sse2, Isa::avx2_nofma, Isa::avx2})
        if (pelorin::math::isa_supported(isa))
            best = isa;
    const char* wanted = std::getenv("PELORIN_MATH_ISA");
    // An unknown name, or a known set the processor lacks, matches nothing below and leaves the
    // best set expected.
    Isa expected = best;
    if (wanted != nullptr)
        for (Isa isa : {Isa::portable, Isa::sse2, Isa::avx2_nofma, Isa::avx2})
            if (std::strcmp(wanted, pelorin::math::isa_name(isa)) == 0 &&
                pelorin::math::isa_supported(isa))
                expected = isa;
    EXPECT_EQ(at_start, expected) << (wanted ? wanted : "(unset)");
}

} // namespace
