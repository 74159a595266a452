#pragma once

// Correctly rounded reference values computed with MPFR at the precision of
// a double (53 bits, exponent range and subnormals of a double), so each
// result is the exact function value rounded to the nearest double. Tests
// only. Any thread (MPFR keeps its state per thread).
namespace mpfr_reference {

double sin(double x);
double cos(double x);
double tan(double x);
double exp10(double x);
// x^y, correctly rounded.
double pow(double x, double y);

// Frees MPFR's per-thread caches; a thread that used the functions above
// calls it before it ends.
void release_thread_caches();

} // namespace mpfr_reference
