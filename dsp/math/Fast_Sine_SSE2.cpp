// The fast sine in SSE2 vectors of two lanes.
#include "dsp/math/Accurate.h"
#include "dsp/math/Fast_Sine_Kernels.h"
#include "dsp/math/Math_Tables.h"

#include <cstddef>

namespace pelorin::math::detail::sse2 {
namespace {

#include "dsp/math/Dekker_Two_Prod.inc"
#define PELORIN_MATH_LANES 2
#include "dsp/math/Fast_Sine_Kernel.inc"

} // namespace

void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns) {
    sin_block_kernel(x, y, n, quarter_turns);
}

} // namespace pelorin::math::detail::sse2
