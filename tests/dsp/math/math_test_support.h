#pragma once

// Shared pieces of the maths library's tests: arguments in hexadecimal, the
// comparison of a batch of arguments with MPFR under every instruction set,
// and a hash of output bits.

#include "dsp/math/Elementary_Functions.h"
#include "tests/support/Mpfr_Reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace math_test {

inline std::string hex(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", x);
    return buffer;
}

// Same double, NaNs of any payload counting as equal.
inline bool same(double a, double b) {
    if (a != a && b != b)
        return true;
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

enum class Function { sine, cosine };

inline double reference(Function f, double x) {
    return f == Function::sine ? mpfr_reference::sin(x) : mpfr_reference::cos(x);
}

// MPFR's values for every argument, computed on several threads.
inline std::vector<double> references(Function f, const std::vector<double>& x) {
    std::vector<double> y(x.size());
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (std::size_t i = t; i < x.size(); i += threads)
                y[i] = reference(f, x[i]);
            mpfr_reference::release_thread_caches();
        });
    }
    for (auto& th : pool)
        th.join();
    return y;
}

inline std::vector<pelorin::math::Isa> supported_isas() {
    using pelorin::math::Isa;
    std::vector<Isa> out;
    for (Isa isa : {Isa::portable, Isa::sse2, Isa::avx2_nofma, Isa::avx2})
        if (pelorin::math::isa_supported(isa))
            out.push_back(isa);
    return out;
}

// Restores the instruction set chosen at start-up when a test is done.
class Isa_Guard {
  public:
    Isa_Guard() : saved_(pelorin::math::isa()) {}
    ~Isa_Guard() { pelorin::math::set_isa(saved_); }
    Isa_Guard(const Isa_Guard&) = delete;
    Isa_Guard& operator=(const Isa_Guard&) = delete;

  private:
    pelorin::math::Isa saved_;
};

// Compares the scalar function and the block function under every supported
// instruction set with MPFR; reports the first few differences.
inline void expect_correctly_rounded(Function f, const std::vector<double>& x, const char* what) {
    const std::vector<double> want = references(f, x);
    std::size_t failures = 0;
    auto report = [&](const char* path, std::size_t i, double got) {
        if (++failures <= 10)
            ADD_FAILURE() << what << ": " << (f == Function::sine ? "sin" : "cos") << "("
                          << hex(x[i]) << ") by " << path << " gave " << hex(got) << ", MPFR "
                          << hex(want[i]);
    };
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double got =
            f == Function::sine ? pelorin::math::sin(x[i]) : pelorin::math::cos(x[i]);
        if (!same(got, want[i]))
            report("scalar", i, got);
    }
    Isa_Guard guard;
    std::vector<double> y(x.size());
    for (pelorin::math::Isa isa : supported_isas()) {
        ASSERT_TRUE(pelorin::math::set_isa(isa));
        // Blocks of varying length, so that every lane position and the
        // partial last vector are exercised.
        std::size_t i = 0, n = 1;
        while (i < x.size()) {
            const std::size_t count = std::min(n, x.size() - i);
            if (f == Function::sine)
                pelorin::math::sin_block(x.data() + i, y.data() + i, count);
            else
                pelorin::math::cos_block(x.data() + i, y.data() + i, count);
            i += count;
            n = n % 67 + 1;
        }
        for (std::size_t j = 0; j < x.size(); ++j)
            if (!same(y[j], want[j]))
                report(pelorin::math::isa_name(isa), j, y[j]);
    }
    EXPECT_EQ(failures, 0u) << what << ": " << x.size() << " arguments";
}

// FNV-1a over the bits of every value.
inline std::uint64_t hash_bits(const std::vector<double>& v) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (double d : v) {
        std::uint64_t b = std::bit_cast<std::uint64_t>(d);
        for (int i = 0; i < 8; ++i) {
            h ^= (b >> (8 * i)) & 0xff;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

// A count from the environment, or the default.
inline std::size_t count_from_environment(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0')
        return fallback;
    return static_cast<std::size_t>(std::strtoull(v, nullptr, 10));
}

// Appends x and the `ulps` doubles on either side of it.
inline void add_neighbours(std::vector<double>& out, double x, int ulps) {
    out.push_back(x);
    double up = x, down = x;
    for (int i = 0; i < ulps; ++i) {
        up = std::nextafter(up, HUGE_VAL);
        down = std::nextafter(down, -HUGE_VAL);
        out.push_back(up);
        out.push_back(down);
    }
}

} // namespace math_test
