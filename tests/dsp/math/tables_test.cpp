// The library's constants and tables against values recomputed with MPFR.

#include "dsp/math/Math_Tables.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <mpfr.h>

namespace {

using namespace pelorin::math::detail;

// Owns one 1600-bit MPFR number, cleared by the destructor. Copying is deleted because a
// member-wise copy would share the digit storage and clear it twice. A new Big holds NaN until an
// mpfr call writes to it. The width leaves 64 bits to spare over the 24 words (1536 bits) read
// from 2/π below.
struct Big {
    mpfr_t v;
    Big() { mpfr_init2(v, 1600); }
    ~Big() { mpfr_clear(v); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
};

// Significant bits of a double.
int significant_bits(double d) {
    // Zero stores no leading one, yet the code below would add it and count one bit (53 - 52).
    if (d == 0.0)
        return 0;
    // Puts back the leading one that normal doubles leave out, then drops the trailing zeros. For
    // 1.5 the lowest set bit is bit 51, so the result is 53 - 51 = 2.
    const std::uint64_t m = (std::bit_cast<std::uint64_t>(d) & ((std::uint64_t{1} << 52) - 1)) |
                            (std::uint64_t{1} << 52);
    return 53 - std::countr_zero(m);
}

// |hi + lo - x| <= 2^-105 |x| and hi is x rounded.
void expect_double_double(double hi, double lo, const mpfr_t x, const char* what, int j) {
    Big t;
    EXPECT_EQ(hi, mpfr_get_d(x, MPFR_RNDN)) << what << " " << j;
    // Both subtractions run at 1600 bits; in double arithmetic rounding would hide the error being
    // measured.
    mpfr_sub_d(t.v, x, hi, MPFR_RNDN);
    mpfr_sub_d(t.v, t.v, lo, MPFR_RNDN);
    mpfr_abs(t.v, t.v, MPFR_RNDN);
    Big bound;
    mpfr_abs(bound.v, x, MPFR_RNDN);
    // The bound scales with x, so at x = 0 it is 0 and hi + lo must cancel exactly, as for the
    // sine at j = 0.
    mpfr_mul_2si(bound.v, bound.v, -105, MPFR_RNDN);
    EXPECT_LE(mpfr_cmp(t.v, bound.v), 0) << what << " " << j;
}

TEST(Tables, SineAndCosineOfTableSteps) {
    Big pi, a, s, c;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    for (int j = 0; j < 1024; ++j) {
        mpfr_mul_ui(a.v, pi.v, j, MPFR_RNDN);
        mpfr_div_ui(a.v, a.v, 1024, MPFR_RNDN);
        mpfr_sin_cos(s.v, c.v, a.v, MPFR_RNDN);
        expect_double_double(kSinCosTable[j].sin_hi, kSinCosTable[j].sin_lo, s.v, "sin", j);
        expect_double_double(kSinCosTable[j].cos_hi, kSinCosTable[j].cos_lo, c.v, "cos", j);
    }
}

TEST(Tables, PowersOfTwo) {
    Big x, y;
    for (int j = 0; j < 128; ++j) {
        mpfr_set_ui(x.v, j, MPFR_RNDN);
        mpfr_div_ui(x.v, x.v, 128, MPFR_RNDN);
        mpfr_exp2(y.v, x.v, MPFR_RNDN);
        expect_double_double(kExp2Table[j].hi, kExp2Table[j].lo, y.v, "2^(j/128)", j);
    }
}

// The split constants: parts short enough for exact products, and a sum
// that matches the constant far below a double's precision.
TEST(Tables, ReductionConstants) {
    Big pi, want, sum, err;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    mpfr_div_ui(want.v, pi.v, 1024, MPFR_RNDN);
    // Parts of at most 26 bits give exact products with integers of up to 27 bits, since 26 + 27 =
    // 53. The fourth part carries the tail and has no such limit.
    EXPECT_LE(significant_bits(kPiOver1024_1), 26);
    EXPECT_LE(significant_bits(kPiOver1024_2), 26);
    EXPECT_LE(significant_bits(kPiOver1024_3), 26);
    mpfr_set_d(sum.v, kPiOver1024_1, MPFR_RNDN);
    for (double part : {kPiOver1024_2, kPiOver1024_3, kPiOver1024_4})
        mpfr_add_d(sum.v, sum.v, part, MPFR_RNDN);
    mpfr_sub(err.v, sum.v, want.v, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(err.v, MPFR_RNDN)), 0x1p-140);
    mpfr_ui_div(sum.v, 1024, pi.v, MPFR_RNDN);
    EXPECT_EQ(kInvPiOver1024, mpfr_get_d(sum.v, MPFR_RNDN));

    Big two, l;
    mpfr_set_ui(two.v, 2, MPFR_RNDN);
    mpfr_log10(l.v, two.v, MPFR_RNDN);
    mpfr_div_ui(l.v, l.v, 128, MPFR_RNDN);
    // 35 bits leave room for an 18-bit integer factor in an exact product.
    EXPECT_LE(significant_bits(kLog10Of2Over128_1), 35);
    EXPECT_LE(significant_bits(kLog10Of2Over128_2), 35);
    mpfr_set_d(sum.v, kLog10Of2Over128_1, MPFR_RNDN);
    mpfr_add_d(sum.v, sum.v, kLog10Of2Over128_2, MPFR_RNDN);
    mpfr_add_d(sum.v, sum.v, kLog10Of2Over128_3, MPFR_RNDN);
    mpfr_sub(err.v, sum.v, l.v, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(err.v, MPFR_RNDN)), 0x1p-130);

    Big ten;
    mpfr_set_ui(ten.v, 10, MPFR_RNDN);
    mpfr_log(l.v, ten.v, MPFR_RNDN);
    expect_double_double(kLn10Hi, kLn10Lo, l.v, "ln 10", 0);
}

// Bit strings: each word of 2/pi, pi/4, ln 2 and log2(10) - 3.
TEST(Tables, BitStrings) {
    // Peels the fraction off from the top, 64 bits at a time: scale by 2^64, take the floor as the
    // word, keep the rest for the next round. A value of 0.5 would give 0x8000000000000000 first.
    // mpfr_frac drops the integer part, so log2(10) is checked without its 3.
    auto expect_words = [](const mpfr_t value, const std::uint64_t* words, int count,
                           const char* what) {
        Big f, w;
        mpfr_frac(f.v, value, MPFR_RNDN);
        for (int i = 0; i < count; ++i) {
            mpfr_mul_2ui(f.v, f.v, 64, MPFR_RNDN);
            // Compare the word through its two 32-bit halves.
            mpfr_floor(w.v, f.v);
            mpfr_sub(f.v, f.v, w.v, MPFR_RNDN);
            Big hi;
            // mpfr_get_ui returns unsigned long, which has only 32 bits on some platforms, so a
            // whole word might not fit.
            mpfr_div_2ui(hi.v, w.v, 32, MPFR_RNDN);
            mpfr_floor(hi.v, hi.v);
            EXPECT_EQ(mpfr_get_ui(hi.v, MPFR_RNDN), words[i] >> 32) << what << " word " << i;
            mpfr_mul_2ui(hi.v, hi.v, 32, MPFR_RNDN);
            mpfr_sub(hi.v, w.v, hi.v, MPFR_RNDN);
            EXPECT_EQ(mpfr_get_ui(hi.v, MPFR_RNDN), words[i] & 0xffffffffu)
                << what << " word " << i;
        }
    };
    Big pi, t;
    mpfr_const_pi(pi.v, MPFR_RNDN);
    EXPECT_EQ(kTwoOverPiBits[0], 0u);
    EXPECT_EQ(kTwoOverPiBits[1], 0u);
    mpfr_ui_div(t.v, 2, pi.v, MPFR_RNDN);
    // Two zero words lead the table, so the binary expansion starts at index 2.
    expect_words(t.v, kTwoOverPiBits + 2, 24, "2/pi");
    mpfr_div_ui(t.v, pi.v, 4, MPFR_RNDN);
    expect_words(t.v, kPiOver4Bits, 4, "pi/4");
    // Despite its name, this MPFR constant is the natural logarithm of 2.
    mpfr_const_log2(t.v, MPFR_RNDN);
    expect_words(t.v, kLn2Bits, 4, "ln 2");
    mpfr_set_ui(t.v, 10, MPFR_RNDN);
    mpfr_log2(t.v, t.v, MPFR_RNDN);
    expect_words(t.v, kLog2Of10FractionBits, 4, "log2(10)");
    // The well-known first words of 2/pi.
    EXPECT_EQ(kTwoOverPiBits[2], 0xa2f9836e4e441529u);
}

} // namespace
