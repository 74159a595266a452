// Resident memory of one stereo instance at 44.1, 48 and 96 kHz: the growth
// of the process's resident set from before the unit is opened to after it is
// initialized, and after six seconds of audio (every ring position of the
// 5-second delay lines written). Beside it, what the delay lines alone must
// hold: a stereo instance keeps only its two stereo vibratos' rings, each of
// ceil(5 × rate) + 1 frames of two doubles, 32 × (ceil(5 × rate) + 1) bytes.
#include "bench/BenchHost.h"
#include "bench/Benchmarks.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace pelorin::bench {

namespace {

double resident_bytes() {
    long pages_total = 0, pages_resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2)
            pages_resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(pages_resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

constexpr double kMiB = 1024.0 * 1024.0;

void memory_benchmark(benchmark::State& state, double rate) {
    double at_init = 0.0, after_audio = 0.0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = resident_bytes();
        {
            BenchHost host(2, rate, 512);
            host.set_all(moving_values(kEffectChopper, 3));
            at_init = resident_bytes() - before;
            const auto frames = static_cast<unsigned>(6.0 * rate);
            for (unsigned done = 0; done < frames; done += 512) {
                fill_noise(host.channel(0), done);
                fill_noise(host.channel(1), done + 1);
                host.process(512);
            }
            after_audio = resident_bytes() - before;
        }
    }
    const double capacity = std::ceil(rate * 5.0);
    state.counters["rss_init_MiB"] = at_init / kMiB;
    state.counters["rss_audio_MiB"] = after_audio / kMiB;
    state.counters["delay_lines_MiB"] = 32.0 * (capacity + 1.0) / kMiB;
}

} // namespace

void register_memory_benchmarks() {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        const std::string name = "memory/stereo_instance/rate:" + std::to_string(int(rate));
        benchmark::RegisterBenchmark(name.c_str(), memory_benchmark, rate)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace pelorin::bench
