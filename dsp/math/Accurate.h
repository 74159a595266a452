#pragma once

// The slow paths of the correctly rounded functions: arguments outside the
// fast paths' ranges, NaN and infinities, and the rare arguments whose fast
// result is too close to a rounding boundary. Scalar, portable code; no
// allocation, no lock. Any thread.
namespace pelorin::math::detail {

// sin(x) for quarter_turns = 0, cos(x) for quarter_turns = 1, for any double.
double sin_slow(double x, unsigned quarter_turns);

// 10^x for any double.
double exp10_slow(double x);

} // namespace pelorin::math::detail
