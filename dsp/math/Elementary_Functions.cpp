#include "dsp/math/Elementary_Functions.h"

#include "dsp/math/Accurate.h"
#include "dsp/math/Fast_Sine_Kernels.h"
#include "dsp/math/Math_Tables.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelorin::math {
namespace {

using Kernel = void (*)(const double*, double*, std::size_t, unsigned);

bool cpu_has(Isa isa) {
    switch (isa) {
    case Isa::portable:
        return true;
#if defined(__x86_64__) && defined(PELORIN_MATH_X86)
    case Isa::sse2:
        return true; // part of x86-64
    case Isa::avx2_nofma:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case Isa::avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    default:
        return false;
#endif
    }
    return false;
}

Kernel kernel_of(Isa isa) {
    switch (isa) {
#if defined(__x86_64__) && defined(PELORIN_MATH_X86)
    case Isa::sse2:
        return &detail::sse2::sin_block;
    case Isa::avx2_nofma:
        return &detail::avx2_nofma::sin_block;
    case Isa::avx2:
        return &detail::avx2::sin_block;
#endif
    default:
        return &detail::portable::sin_block;
    }
}

Isa best_isa() {
    for (Isa isa : {Isa::avx2, Isa::avx2_nofma, Isa::sse2})
        if (cpu_has(isa))
            return isa;
    return Isa::portable;
}

// PELORIN_MATH_ISA, or the best the processor has.
Isa chosen_isa() {
    const char* wanted = std::getenv("PELORIN_MATH_ISA");
    if (wanted == nullptr || *wanted == '\0' || std::strcmp(wanted, "auto") == 0)
        return best_isa();
    for (Isa isa : {Isa::portable, Isa::sse2, Isa::avx2_nofma, Isa::avx2}) {
        if (std::strcmp(wanted, isa_name(isa)) == 0) {
            if (cpu_has(isa))
                return isa;
            std::fprintf(stderr, "pelorin: PELORIN_MATH_ISA=%s: not supported here, using %s\n",
                         wanted, isa_name(best_isa()));
            return best_isa();
        }
    }
    std::fprintf(stderr,
                 "pelorin: PELORIN_MATH_ISA=%s: unknown (auto, avx2, avx2nofma, sse2 or "
                 "portable), using %s\n",
                 wanted, isa_name(best_isa()));
    return best_isa();
}

void resolve_and_run(const double* x, double* y, std::size_t n, unsigned quarter_turns);

// Starts at the resolver, which stores the chosen kernel: a relaxed atomic
// pointer, so the first call decides without a lock.
std::atomic<Kernel> g_kernel{&resolve_and_run};
std::atomic<int> g_isa{-1};

void install(Isa isa) {
    g_isa.store(static_cast<int>(isa), std::memory_order_relaxed);
    g_kernel.store(kernel_of(isa), std::memory_order_relaxed);
}

void resolve_and_run(const double* x, double* y, std::size_t n, unsigned quarter_turns) {
    install(chosen_isa());
    g_kernel.load(std::memory_order_relaxed)(x, y, n, quarter_turns);
}

// The set is chosen when the library is loaded (the host's thread), so the
// audio thread's first block neither reads the environment nor writes a
// message; the resolver above only serves calls made before that, from
// other objects' static initialisation.
struct Choose_At_Load {
    Choose_At_Load() {
        if (g_isa.load(std::memory_order_relaxed) < 0)
            install(chosen_isa());
    }
} g_choose_at_load;

inline void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

inline void fast_two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    e = b - (s - a);
}

// Dekker's exact product error.
inline double two_prod_error(double a, double b, double p) {
    const double sa = 134217729.0 * a;
    const double ah = sa - (sa - a);
    const double al = a - ah;
    const double sb = 134217729.0 * b;
    const double bh = sb - (sb - b);
    const double bl = b - bh;
    return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// e^u = 1 + u + u^2 (kE2 + u (kE3 + ...)) on |u| <= 2.71e-3 (sollya fpminimax).
constexpr double kE2 = 0x1p-1;
constexpr double kE3 = 0x1.5555555555555p-3;
constexpr double kE4 = 0x1.5555555555501p-5;
constexpr double kE5 = 0x1.11111113486a1p-7;
constexpr double kE6 = 0x1.6c16c5cd907cap-10;
constexpr double kE7 = 0x1.9f47855cb72c5p-13;
// |hi + lo - 10^r 2^(j/128)| <= kExp10RelativeError |hi| (dsp/math/proofs/).
constexpr double kExp10RelativeError = 0x1p-67;

} // namespace

double sin(double x) {
    double y;
    detail::portable::sin_block(&x, &y, 1, 0);
    return y;
}

double cos(double x) {
    double y;
    detail::portable::sin_block(&x, &y, 1, 1);
    return y;
}

void sin_block(const double* x, double* y, std::size_t n) {
    g_kernel.load(std::memory_order_relaxed)(x, y, n, 0);
}

void cos_block(const double* x, double* y, std::size_t n) {
    g_kernel.load(std::memory_order_relaxed)(x, y, n, 1);
}

// 10^x = 2^(k/128) 10^r, k the nearest integer to 128 x log2(10), r = x - k
// log10(2)/128 as a double-double, 10^r = e^(r ln 10) by a polynomial, the
// product as a double-double with Ziv's rounding test; the slow path takes
// the rest (about 1 in 10^5, and every argument outside [-307, 308]).
double exp10(double x) {
    using namespace detail;
    if (!(x >= -307.0 && x <= 308.0))
        return exp10_slow(x);
    constexpr double kMagic = 0x1.8p52;
    const double t = x * kLog2Of10Times128 + kMagic;
    const double kd = t - kMagic;
    const std::int64_t k = static_cast<std::int64_t>(kd);

    const double a = x - kd * kLog10Of2Over128_1; // exact
    double s, e;
    two_sum(a, -(kd * kLog10Of2Over128_2), s, e);
    double rh, rl;
    two_sum(s, e - kd * kLog10Of2Over128_3, rh, rl);

    const double uh = rh * kLn10Hi;
    const double ul = two_prod_error(rh, kLn10Hi, uh) + (rh * kLn10Lo + rl * kLn10Hi);
    const double poly =
        (uh * uh) * (kE2 + uh * (kE3 + uh * (kE4 + uh * (kE5 + uh * (kE6 + uh * kE7))))) +
        (ul + uh * ul);

    const Double_Double& table = kExp2Table[k & 127];
    const double ph = table.hi * uh;
    const double pl = two_prod_error(table.hi, uh, ph);
    double sh, sl;
    fast_two_sum(table.hi, ph, sh, sl);
    const double tail = ((sl + pl) + table.lo) + (table.lo * uh + table.hi * poly);
    double hi, lo;
    fast_two_sum(sh, tail, hi, lo);

    const double err = hi * kExp10RelativeError;
    const double up = hi + (lo + err);
    const double down = hi + (lo - err);
    if (up != down)
        return exp10_slow(x);
    const std::int64_t m = k >> 7; // floor(k / 128), -1020 .. 1023
    return up * std::bit_cast<double>(static_cast<std::uint64_t>(m + 1023) << 52);
}

Isa isa() {
    int current = g_isa.load(std::memory_order_relaxed);
    if (current < 0) {
        install(chosen_isa());
        current = g_isa.load(std::memory_order_relaxed);
    }
    return static_cast<Isa>(current);
}

bool set_isa(Isa isa) {
    if (!isa_supported(isa))
        return false;
    install(isa);
    return true;
}

bool isa_supported(Isa isa) {
    return cpu_has(isa);
}

const char* isa_name(Isa isa) {
    switch (isa) {
    case Isa::portable:
        return "portable";
    case Isa::sse2:
        return "sse2";
    case Isa::avx2_nofma:
        return "avx2nofma";
    case Isa::avx2:
        return "avx2";
    }
    return "unknown";
}

} // namespace pelorin::math
