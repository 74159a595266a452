// The correctly rounded sine against glibc's, the slow path's cost and rate.
//
// math/sin_block/<set>: sin_block over 64 arguments of [-30, 60] under one
// instruction set, timed in turns with glibc's sin over the same 64 in every
// iteration; x_glibc is the ratio of the two (below 1: ours is cheaper).
// math/sin_slow/<case>: the slow path alone on its dearest arguments.
// math/sin_slow_rate: the share of arguments the fast path hands on.
#include "bench/Benchmarks.h"

#include "dsp/math/Accurate.h"
#include "dsp/math/Elementary_Functions.h"
#include "dsp/math/Fast_Sine_Kernels.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace pelorin::bench {

namespace {

constexpr std::size_t kBlock = 64;

std::vector<double> engine_arguments(std::size_t n, unsigned seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> u(-30.0, 60.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = u(random);
    return x;
}

void sin_block_benchmark(benchmark::State& state, math::Isa isa) {
    using Clock = std::chrono::steady_clock;
    if (!math::set_isa(isa)) {
        state.SkipWithError("instruction set not available");
        return;
    }
    // 256 blocks of arguments, cycled, so the branch predictor cannot learn one.
    const std::vector<double> x = engine_arguments(kBlock * 256, 5);
    std::vector<double> y(kBlock);
    double glibc_ns = 0.0, ours_ns = 0.0, sum = 0.0;
    std::size_t block = 0;
    for (auto _ : state) {
        const double* in = x.data() + kBlock * block;
        block = (block + 1) % 256;
        const auto t0 = Clock::now();
        for (std::size_t i = 0; i < kBlock; ++i)
            y[i] = std::sin(in[i]);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        math::sin_block(in, y.data(), kBlock);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        sum += y[0];
        const double ours = std::chrono::duration<double, std::nano>(t2 - t1).count();
        glibc_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ours_ns += ours;
        state.SetIterationTime(ours * 1e-9);
    }
    benchmark::DoNotOptimize(sum);
    const double values = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_value"] = ours_ns / values;
    state.counters["glibc_ns_per_value"] = glibc_ns / values;
    state.counters["x_glibc"] = glibc_ns > 0.0 ? ours_ns / glibc_ns : 0.0;
    math::set_isa(math::Isa::avx2) || math::set_isa(math::Isa::avx2_nofma) ||
        math::set_isa(math::Isa::sse2);
}

// The 16 doubles from x upwards.
std::vector<double> neighbours(double x) {
    std::vector<double> v;
    for (int i = 0; i < 16; ++i, x = std::nextafter(x, HUGE_VAL))
        v.push_back(x);
    return v;
}

// The slow path called directly, on the 16 doubles from x upwards in turn.
void sin_slow_benchmark(benchmark::State& state, double x, unsigned quarter_turns) {
    const std::vector<double> v = neighbours(x);
    double sum = 0.0;
    std::size_t i = 0;
    for (auto _ : state) {
        sum += math::detail::sin_slow(v[i], quarter_turns);
        i = (i + 1) % v.size();
    }
    benchmark::DoNotOptimize(sum);
}

void exp10_slow_benchmark(benchmark::State& state, double x) {
    const std::vector<double> v = neighbours(x);
    double sum = 0.0;
    std::size_t i = 0;
    for (auto _ : state) {
        sum += math::detail::exp10_slow(v[i]);
        i = (i + 1) % v.size();
    }
    benchmark::DoNotOptimize(sum);
}

void exp10_benchmark(benchmark::State& state) {
    const std::vector<double> x = engine_arguments(4096, 9);
    double sum = 0.0;
    std::size_t i = 0;
    for (auto _ : state) {
        sum += math::exp10(x[i] * 0.05);
        i = (i + 1) % x.size();
    }
    benchmark::DoNotOptimize(sum);
}

// The share of 10^6 arguments of [-30, 60] that take the slow path, as a counter.
void slow_rate_benchmark(benchmark::State& state) {
    const std::vector<double> x = engine_arguments(1000000, 11);
    std::size_t slow = 0;
    for (auto _ : state)
        slow = math::detail::portable::count_slow_arguments(x.data(), x.size(), 0);
    state.counters["slow_per_100000"] = 1e5 * static_cast<double>(slow) / x.size();
}

} // namespace

void register_math_benchmarks() {
    for (math::Isa isa :
         {math::Isa::avx2, math::Isa::avx2_nofma, math::Isa::sse2, math::Isa::portable}) {
        const std::string name = std::string("math/sin_block/") + math::isa_name(isa);
        benchmark::RegisterBenchmark(name.c_str(), sin_block_benchmark, isa)->UseManualTime();
    }
    // The dearest slow-path arguments: pi/4 after reduction (the longest
    // series), the largest double (the widest reduction), a huge argument
    // near a multiple of pi/2, a published hard case of [0, pi].
    benchmark::RegisterBenchmark("math/sin_slow/cos_near_pi_over_4", sin_slow_benchmark,
                                 0.7853981633974483, 1u);
    benchmark::RegisterBenchmark("math/sin_slow/sin_near_pi_over_4", sin_slow_benchmark,
                                 0.7853981633974483, 0u);
    benchmark::RegisterBenchmark("math/sin_slow/largest_double", sin_slow_benchmark,
                                 1.7976931348623157e308, 0u);
    benchmark::RegisterBenchmark("math/sin_slow/hard_case", sin_slow_benchmark,
                                 0x1.0102947e7003bp-3, 0u);
    benchmark::RegisterBenchmark("math/exp10_slow/near_one", exp10_slow_benchmark, 0.999);
    benchmark::RegisterBenchmark("math/exp10_slow/subnormal", exp10_slow_benchmark, -315.3);
    benchmark::RegisterBenchmark("math/exp10/decibels", exp10_benchmark);
    benchmark::RegisterBenchmark("math/sin_slow_rate", slow_rate_benchmark)->Iterations(1);
}

} // namespace pelorin::bench
