// The fast sine in plain scalar code, for any processor.
#include "dsp/math/Accurate.h"
#include "dsp/math/Fast_Sine_Kernels.h"
#include "dsp/math/Math_Tables.h"

#include <cstddef>

namespace pelorin::math::detail::portable {
namespace {

// Dekker's exact product error, with Veltkamp's splitting.
#define PELORIN_MATH_TWO_PROD(a, b, p, e)                                                          \
    do {                                                                                           \
        const D split_a = splat(134217729.0) * (a);                                                \
        const D a_hi = split_a - (split_a - (a));                                                  \
        const D a_lo = (a)-a_hi;                                                                   \
        const D split_b = splat(134217729.0) * (b);                                                \
        const D b_hi = split_b - (split_b - (b));                                                  \
        const D b_lo = (b)-b_hi;                                                                   \
        (e) = ((a_hi * b_hi - (p)) + a_hi * b_lo + a_lo * b_hi) + a_lo * b_lo;                     \
    } while (0)
#define PELORIN_MATH_LANES 1
#include "dsp/math/Fast_Sine_Kernel.inc"

} // namespace

void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns) {
    sin_block_kernel(x, y, n, quarter_turns);
}

std::size_t count_slow_arguments(const double* x, std::size_t n, unsigned quarter_turns) {
    std::size_t slow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        D xv = splat(x[i]), yv;
        slow += sin_lanes(xv, quarter_turns, yv)[0] != 0;
    }
    return slow;
}

} // namespace pelorin::math::detail::portable
