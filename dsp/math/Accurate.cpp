#include "dsp/math/Accurate.h"

#include "dsp/math/Math_Tables.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// Fixed-point evaluation with 256 fraction bits. The reduction multiplies the
// argument's 53-bit integer significand by a window of 384 bits of 2/pi (the
// method of Payne and Hanek), which is exact up to a truncation below 2^-320;
// the sine and cosine of the reduced argument in [0, pi/4] and 2^f for f in
// [0, 1) are Taylor series summed by Horner's rule. Every step truncates by
// less than 2^-256, so the result is within about 2^-240 of the exact value,
// far closer than the hardest cases of rounding need (about 2^-120 relative).
namespace pelorin::math::detail {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;

// A number in [0, 1): w[0] holds the most significant 64 fraction bits.
struct Fixed {
    u64 w[4];
};

constexpr Fixed mul(const Fixed& a, const Fixed& b) {
    u64 p[8] = {};
    for (int i = 3; i >= 0; --i) {
        u64 carry = 0;
        for (int j = 3; j >= 0; --j) {
            u128 t = static_cast<u128>(a.w[i]) * b.w[j] + p[i + j + 1] + carry;
            p[i + j + 1] = static_cast<u64>(t);
            carry = static_cast<u64>(t >> 64);
        }
        p[i] = carry;
    }
    return Fixed{{p[0], p[1], p[2], p[3]}};
}

constexpr Fixed add(const Fixed& a, const Fixed& b) {
    Fixed r{};
    u64 carry = 0;
    for (int i = 3; i >= 0; --i) {
        u128 t = static_cast<u128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    return r;
}

constexpr Fixed sub(const Fixed& a, const Fixed& b) {
    Fixed r{};
    u64 borrow = 0;
    for (int i = 3; i >= 0; --i) {
        u64 d = a.w[i] - b.w[i];
        u64 b1 = a.w[i] < b.w[i];
        r.w[i] = d - borrow;
        borrow = b1 | (d < borrow);
    }
    return r;
}

// 1 - a for a in (0, 1): the two's complement.
constexpr Fixed one_minus(const Fixed& a) {
    return sub(Fixed{{0, 0, 0, 0}}, a);
}

constexpr bool is_zero(const Fixed& a) {
    return (a.w[0] | a.w[1] | a.w[2] | a.w[3]) == 0;
}

constexpr Fixed divide(const Fixed& a, u64 d) {
    Fixed r{};
    u128 rem = 0;
    for (int i = 0; i < 4; ++i) {
        u128 cur = (rem << 64) | a.w[i];
        r.w[i] = static_cast<u64>(cur / d);
        rem = cur % d;
    }
    return r;
}

constexpr int kMaxFactorial = 60;

// 1/n! for n = 2 .. kMaxFactorial (entries 0 and 1 unused), by long division.
constexpr std::array<Fixed, kMaxFactorial + 1> make_inverse_factorials() {
    std::array<Fixed, kMaxFactorial + 1> f{};
    f[2] = Fixed{{u64{1} << 63, 0, 0, 0}};
    for (int n = 3; n <= kMaxFactorial; ++n)
        f[n] = divide(f[n - 1], static_cast<u64>(n));
    return f;
}

constexpr std::array<Fixed, kMaxFactorial + 1> kInverseFactorial = make_inverse_factorials();

// Terms of the series: the first omitted term is below 2^-262 on the ranges
// used (z <= pi/4 for sine and cosine, g < ln 2 for the exponential).
constexpr int kSinTerms = 28; // 1/3!, 1/5!, ..., 1/57!
constexpr int kCosTerms = 28; // 1/2!, 1/4!, ..., 1/56!
constexpr int kExpTerms = 54; // 1/2!, 1/3!, ..., 1/55!

const Fixed kPiOver4{{kPiOver4Bits[0], kPiOver4Bits[1], kPiOver4Bits[2], kPiOver4Bits[3]}};
const Fixed kLn2{{kLn2Bits[0], kLn2Bits[1], kLn2Bits[2], kLn2Bits[3]}};

// The exact value N * 2^e, N the big-endian words, rounded to the nearest
// double (ties to even), with subnormal results and overflow to infinity.
double round_to_double(const u64* words, int count, int e) {
    int top = -1; // bit index of the leading one, counted from the least significant bit
    for (int i = 0; i < count; ++i) {
        if (words[i] != 0) {
            top = (count - 1 - i) * 64 + 63 - std::countl_zero(words[i]);
            break;
        }
    }
    if (top < 0)
        return 0.0;
    auto bit = [&](int index) -> u64 {
        if (index < 0)
            return 0;
        return (words[count - 1 - index / 64] >> (index % 64)) & 1;
    };
    const int exponent = top + e; // value in [2^exponent, 2^(exponent + 1))
    if (exponent > 1023)
        return HUGE_VAL;
    int keep = 53;
    if (exponent < -1022)
        keep = 53 - (-1022 - exponent);
    u64 mantissa = 0;
    for (int i = 0; i < keep; ++i)
        mantissa = (mantissa << 1) | bit(top - i);
    const int round_index = top - (keep > 0 ? keep : 0);
    u64 round = keep >= 0 ? bit(round_index) : 0;
    bool sticky = false;
    for (int i = (keep >= 0 ? round_index - 1 : top); i >= 0 && !sticky; --i) {
        // Whole zero words are skipped quickly.
        if (i % 64 == 63 && words[count - 1 - i / 64] == 0) {
            i -= 63;
            continue;
        }
        sticky = bit(i) != 0;
    }
    if (round && (sticky || (mantissa & 1)))
        ++mantissa;
    const int lsb_exponent = top - (keep > 0 ? keep : 0) + 1 + e;
    return std::ldexp(static_cast<double>(mantissa), lsb_exponent);
}

// 64 bits of kTwoOverPiBits starting at bit `index` (0 = most significant).
u64 two_over_pi_bits(int index) {
    const int word = index / 64;
    const int shift = index % 64;
    if (shift == 0)
        return kTwoOverPiBits[word];
    return (kTwoOverPiBits[word] << shift) | (kTwoOverPiBits[word + 1] >> (64 - shift));
}

// sin or cos of |x| >= 2^-80, finite, in fixed point; the sign is applied by the caller.
double sin_accurate_magnitude(double ax, unsigned quarter_turns, bool& negative) {
    const u64 b = std::bit_cast<u64>(ax);
    const int biased = static_cast<int>(b >> 52);
    const u64 m = (b & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const int s = biased - 1075; // ax = m * 2^s

    // (ax * 2/pi) / 4 mod 1 = m * (bits of 2/pi from weight 2^(1-s) on) / 4, mod 1.
    const int first = s - 2 + 128; // bit index into the table, past the two zero words
    u64 window[6];
    for (int i = 0; i < 6; ++i)
        window[i] = two_over_pi_bits(first + 64 * i);
    u64 product[7];
    u64 carry = 0;
    for (int i = 5; i >= 0; --i) {
        u128 t = static_cast<u128>(m) * window[i] + carry;
        product[i + 1] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    product[0] = carry; // integer part, a multiple of four turns: dropped

    unsigned quadrant = static_cast<unsigned>(product[1] >> 62) + quarter_turns;
    Fixed f{{(product[1] << 2) | (product[2] >> 62), (product[2] << 2) | (product[3] >> 62),
             (product[3] << 2) | (product[4] >> 62), (product[4] << 2) | (product[5] >> 62)}};

    // sin(x) = sin((quadrant + f) pi/2); even quadrants take the sine of f pi/2,
    // odd ones its cosine, quadrants 2 and 3 negated. Past f = 1/2 the
    // complement is used with the other function, so that z <= pi/4.
    negative = (quadrant & 2) != 0;
    bool use_cosine = (quadrant & 1) != 0;
    if (f.w[0] >> 63) {
        f = one_minus(f);
        use_cosine = !use_cosine;
    }
    Fixed z = mul(f, kPiOver4); // f pi/4 < pi/8, doubled below
    z = add(z, z);
    const Fixed z2 = mul(z, z);
    Fixed result;
    if (use_cosine) {
        // cos z = 1 - z^2 (1/2! - z^2 (1/4! - ...))
        Fixed acc = kInverseFactorial[2 * kCosTerms];
        for (int k = kCosTerms - 2; k >= 0; --k)
            acc = sub(kInverseFactorial[2 * k + 2], mul(z2, acc));
        const Fixed y = mul(z2, acc);
        if (is_zero(y))
            return 1.0;
        result = one_minus(y);
    } else {
        // sin z = z - z^3 (1/3! - z^2 (1/5! - ...))
        Fixed acc = kInverseFactorial[2 * kSinTerms + 1];
        for (int k = kSinTerms - 2; k >= 0; --k)
            acc = sub(kInverseFactorial[2 * k + 3], mul(z2, acc));
        result = sub(z, mul(mul(z, z2), acc));
    }
    return round_to_double(result.w, 4, -256);
}

// 5-word number shifted right by `shift` bits (0 <= shift < 256).
void shift_right(u64 (&v)[5], int shift) {
    while (shift >= 64) {
        for (int i = 4; i > 0; --i)
            v[i] = v[i - 1];
        v[0] = 0;
        shift -= 64;
    }
    if (shift == 0)
        return;
    for (int i = 4; i > 0; --i)
        v[i] = (v[i] >> shift) | (v[i - 1] << (64 - shift));
    v[0] >>= shift;
}

} // namespace

double sin_slow(double x, unsigned quarter_turns) {
    const double ax = std::fabs(x);
    if (!(ax <= 1.7976931348623157e308)) // NaN or infinity
        return x - x;                    // NaN (invalid for infinities)
    if (quarter_turns == 0) {
        // |sin x - x| < |x|^3/6 is below half an ulp of x.
        if (ax < 0x1p-26)
            return x;
    } else if (ax < 0x1p-27) {
        return 1.0; // 1 - x^2/2 rounds to 1
    }
    bool negative = false;
    const double r = sin_accurate_magnitude(ax, quarter_turns, negative);
    // sin is odd, cos even.
    if (quarter_turns == 0 && x < 0)
        negative = !negative;
    return negative ? -r : r;
}

double exp10_slow(double x) {
    if (x != x)
        return x + x;
    if (x > 309.0)
        return HUGE_VAL; // 10^x > 2^1026
    if (x < -324.0)
        return 0.0; // 10^x < 2^-1076: rounds to zero
    const double ax = std::fabs(x);
    if (ax < 0x1p-56)
        return 1.0; // |10^x - 1| < 2.31 |x| is below half an ulp of 1
    if (x == 23.0)
        return 1e23; // 10^23 lies halfway between two doubles; the even one

    const u64 b = std::bit_cast<u64>(ax);
    const int biased = static_cast<int>(b >> 52);
    const u64 m = (b & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const int s = biased - 1075; // ax = m * 2^s, -108 <= s <= -44

    // m * log2(10) = m * 3 + m * fraction, exactly, as 64 integer bits and 256 fraction bits.
    u64 v[5];
    u64 carry = 0;
    for (int i = 3; i >= 0; --i) {
        u128 t = static_cast<u128>(m) * kLog2Of10FractionBits[i] + carry;
        v[i + 1] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    v[0] = carry + 3 * m;
    shift_right(v, -s); // |x| log2(10): integer part v[0], fraction v[1..4]

    long long exponent = static_cast<long long>(v[0]);
    Fixed f{{v[1], v[2], v[3], v[4]}};
    if (x < 0) {
        exponent = -exponent;
        if (!is_zero(f)) {
            exponent -= 1;
            f = one_minus(f);
        }
    }
    // 2^f = e^g, g = f ln 2: e^g - 1 = g + g^2 (1/2! + g (1/3! + ...)).
    const Fixed g = mul(f, kLn2);
    Fixed acc = kInverseFactorial[kExpTerms + 1];
    for (int k = kExpTerms - 2; k >= 0; --k)
        acc = add(kInverseFactorial[k + 2], mul(g, acc));
    const Fixed em1 = add(g, mul(mul(g, g), acc));
    const u64 words[5] = {1, em1.w[0], em1.w[1], em1.w[2], em1.w[3]};
    return round_to_double(words, 5, static_cast<int>(exponent) - 256);
}

} // namespace pelorin::math::detail
