#pragma once

#include <cstdint>

// Constants and tables of the correctly rounded sine, cosine and 10^x,
// generated with MPFR by dsp/math/proofs/generate_tables.cpp.
namespace pelorin::math::detail {

// sin(j pi/1024) and cos(j pi/1024), each as hi + lo (a double-double), for
// j = 0 .. 1023 (half a period).
struct alignas(32) Sin_Cos_Entry {
    double sin_hi, cos_hi, sin_lo, cos_lo;
};

struct Double_Double {
    double hi, lo;
};

// Reduction by multiples of pi/1024: 1024/pi and pi/1024 = part 1 + ... + 4,
// the first three with at most 26 significant bits.
extern const double kInvPiOver1024;
extern const double kPiOver1024_1, kPiOver1024_2, kPiOver1024_3, kPiOver1024_4;

// Reduction of 10^x by multiples of log10(2)/128: its inverse and the value in
// three parts, the first two with at most 35 significant bits; ln 10 as hi + lo.
extern const double kLog2Of10Times128;
extern const double kLog10Of2Over128_1, kLog10Of2Over128_2, kLog10Of2Over128_3;
extern const double kLn10Hi, kLn10Lo;

// Fraction bits, most significant word first: 2/pi behind two zero words,
// pi/4, ln 2, and the fraction of log2(10) (whose integer part is 3).
extern const std::uint64_t kTwoOverPiBits[26];
extern const std::uint64_t kPiOver4Bits[4];
extern const std::uint64_t kLn2Bits[4];
extern const std::uint64_t kLog2Of10FractionBits[4];

extern const Sin_Cos_Entry kSinCosTable[1024];
// 2^(j/128), j = 0 .. 127.
extern const Double_Double kExp2Table[128];

} // namespace pelorin::math::detail
