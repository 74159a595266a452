#pragma once

#include <cstddef>

// Correctly rounded sine, cosine and 10^x: the exact value of the function at
// the double argument, rounded to the nearest double (ties to even). That
// result is unique, so every machine and every instruction set gives the
// same bits. NaN gives NaN; sin and cos of an infinity give NaN; 10^x
// overflows to +infinity and underflows to 0 as rounding says. Huge
// arguments are reduced exactly. No call allocates, locks or makes a system
// call (PELORIN_MATH_ISA is read once, when the library is loaded).
//
// The block functions pick their instruction set when the library is loaded: AVX2
// with FMA, AVX2 without FMA, SSE2 or portable code, by CPU features, or as
// the environment variable PELORIN_MATH_ISA=auto|avx2|avx2nofma|sse2|portable
// says. Every choice gives the same bits; they differ only in speed.
namespace pelorin::math {

// Any thread.
double sin(double x);
double cos(double x);
double exp10(double x);

// y[i] = sin(x[i]) (cos(x[i])) for i < n; x and y may be the same array. Any thread.
void sin_block(const double* x, double* y, std::size_t n);
void cos_block(const double* x, double* y, std::size_t n);

enum class Isa { portable, sse2, avx2_nofma, avx2 };

// The instruction set the block functions use. Any thread.
Isa isa();
// Makes the block functions use `isa`; false (and no change) when this
// processor or build lacks it. For tests and benchmarks: not while another
// thread calls the block functions.
bool set_isa(Isa isa);
// Whether this processor and build can run `isa`. Any thread.
bool isa_supported(Isa isa);
// "portable", "sse2", "avx2nofma" or "avx2". Any thread.
const char* isa_name(Isa isa);

} // namespace pelorin::math
