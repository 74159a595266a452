// The fast sine in plain scalar code, for any processor.
#include "dsp/math/Accurate.h"
#include "dsp/math/Fast_Sine_Kernels.h"
#include "dsp/math/Math_Tables.h"

#include <cstddef>

namespace pelorin::math::detail::portable {
namespace {

#include "dsp/math/Dekker_Two_Prod.inc"
#define PELORIN_MATH_LANES 1
#include "dsp/math/Fast_Sine_Kernel.inc"

} // namespace

void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns) {
    sin_block_kernel(x, y, n, quarter_turns);
}

// Runs the kernel one argument at a time and discards the sine left in yv; only the returned lane
// flag matters.
std::size_t count_slow_arguments(const double* x, std::size_t n, unsigned quarter_turns) {
    std::size_t slow = 0;
    for (std::size_t i = 0; i < n; ++i) {
        D xv = splat(x[i]), yv;
        // Comparing with 0 makes a flagged argument add exactly one, whatever nonzero value the
        // flag has.
        slow += sin_lanes(xv, quarter_turns, yv)[0] != 0;
    }
    return slow;
}

} // namespace pelorin::math::detail::portable
