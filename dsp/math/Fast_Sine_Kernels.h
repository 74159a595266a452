#pragma once

#include <cstddef>

// The fast sine kernels, one per instruction set, each in its own object
// built for that set: y[i] = sin(x[i] + quarter_turns pi/2) correctly rounded,
// for quarter_turns 0 (sine) or 1 (cosine). Any thread; no allocation.
namespace pelorin::math::detail {
namespace portable {
void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns);
// How many of the n arguments the fast path hands to the slow path (for the
// benchmarks' slow-path rate).
std::size_t count_slow_arguments(const double* x, std::size_t n, unsigned quarter_turns);
} // namespace portable
namespace sse2 {
void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns);
}
namespace avx2_nofma {
void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns);
}
namespace avx2 {
void sin_block(const double* x, double* y, std::size_t n, unsigned quarter_turns);
}
} // namespace pelorin::math::detail
