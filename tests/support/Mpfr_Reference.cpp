/*
 * Arguments are loaded exactly into 53-bit MPFR numbers, the function is evaluated rounding to
 * nearest, and the result is adjusted for subnormals before it becomes a double. The exponent
 * range must be set first, since both evaluation and mpfr_subnormalize depend on it.
 */
#include "tests/support/Mpfr_Reference.h"

#include <mpfr.h>

namespace mpfr_reference {
namespace {

// The exponent range of doubles: emin -1073 and emax 1024 in MPFR's
// convention (significand in [1/2, 1)), subnormals through mpfr_subnormalize.
void set_double_range() {
    // One flag per thread, because each thread has its own MPFR exponent range. The smallest
    // subnormal, 2^-1074, is 1/2 * 2^-1073, hence the emin.
    thread_local bool done = false;
    if (!done) {
        mpfr_set_emin(-1073);
        mpfr_set_emax(1024);
        done = true;
    }
}

template <class F> double evaluate(double x, F f) {
    set_double_range();
    mpfr_t a, y;
    mpfr_init2(a, 53);
    mpfr_init2(y, 53);
    mpfr_set_d(a, x, MPFR_RNDN);
    int t = f(y, a);
    // t holds the sign of the first rounding's error; mpfr_subnormalize needs it to avoid rounding
    // twice when a subnormal keeps fewer than 53 bits.
    t = mpfr_subnormalize(y, t, MPFR_RNDN);
    const double r = mpfr_get_d(y, MPFR_RNDN);
    mpfr_clear(a);
    mpfr_clear(y);
    return r;
}

} // namespace

double sin(double x) {
    return evaluate(x, [](mpfr_t y, const mpfr_t a) { return mpfr_sin(y, a, MPFR_RNDN); });
}

double cos(double x) {
    return evaluate(x, [](mpfr_t y, const mpfr_t a) { return mpfr_cos(y, a, MPFR_RNDN); });
}

double tan(double x) {
    return evaluate(x, [](mpfr_t y, const mpfr_t a) { return mpfr_tan(y, a, MPFR_RNDN); });
}

double exp10(double x) {
    return evaluate(x, [](mpfr_t y, const mpfr_t a) { return mpfr_exp10(y, a, MPFR_RNDN); });
}

double pow(double x, double e) {
    set_double_range();
    mpfr_t a, b, y;
    mpfr_init2(a, 53);
    mpfr_init2(b, 53);
    mpfr_init2(y, 53);
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_set_d(b, e, MPFR_RNDN);
    int t = mpfr_pow(y, a, b, MPFR_RNDN);
    t = mpfr_subnormalize(y, t, MPFR_RNDN);
    const double r = mpfr_get_d(y, MPFR_RNDN);
    mpfr_clear(a);
    mpfr_clear(b);
    mpfr_clear(y);
    return r;
}

void release_thread_caches() {
    mpfr_free_cache();
}

} // namespace mpfr_reference
