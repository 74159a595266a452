// The fast sine in AVX2 vectors of four lanes, with fused multiply-adds only
// where they give the unfused bits: the error term of exact products (there
// a*b - fl(a*b) is exact, so the fused result is Dekker's bit for bit) and the
// reduction's steps c - a*b whose product is exact.
#include "dsp/math/Accurate.h"
#include "dsp/math/Fast_Sine_Kernels.h"
#include "dsp/math/Math_Tables.h"

#include <cstddef>
#include <immintrin.h>

namespace pelorin::math::detail::avx2 {
namespace {

#define PELORIN_MATH_TWO_PROD(a, b, p, e)                                                          \
    do {                                                                                           \
        (e) = (D)_mm256_fmsub_pd((__m256d)(a), (__m256d)(b), (__m256d)(p));                        \
    } while (0)
#define PELORIN_MATH_SUB_EXACT_PRODUCT(c, a, b)                                                    \
    ((D)_mm256_fnmadd_pd((__m256d)(a), (__m256d)(b), (__m256d)(c)))
#define PELORIN_MATH_LANES 4
#include "dsp/math/Fast_Sine_Kernel.inc"

} // namespace

void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns) {
    sin_block_kernel(x, y, n, quarter_turns);
}

} // namespace pelorin::math::detail::avx2
