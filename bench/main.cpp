// pelorin_bench: the benchmarks (Google Benchmark options apply), or with
// --soak the soak run. See bench/README.md.
#include "bench/Benchmarks.h"
#include "bench/FrameReporter.h"
#include "bench/Soak.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool take_number(const char* arg, const char* prefix, double& out) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(arg, prefix, n) != 0)
        return false;
    char* end = nullptr;
    out = std::strtod(arg + n, &end);
    if (end == arg + n || *end != '\0' || !(out > 0.0)) {
        std::fprintf(stderr, "pelorin_bench: %s needs a positive number\n", prefix);
        std::exit(2);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Large buffers always come from (and go back to) the system, so the
    // memory figures measure one instance, not what earlier ones left behind.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    bool soak = false;
    pelorin::bench::SoakOptions soak_options;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strcmp(argv[i], "--soak") == 0)
            soak = true;
        else if (i > 0 && take_number(argv[i], "--soak-seconds=", soak_options.seconds))
            soak = true;
        else if (i > 0 && take_number(argv[i], "--soak-factor=", soak_options.factor))
            soak = true;
        else
            rest.push_back(argv[i]);
    }
    if (soak)
        return pelorin::bench::run_soak(soak_options);

    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data()))
        return 2;
    pelorin::bench::register_memory_benchmarks();
    pelorin::bench::register_floor_benchmarks();
    pelorin::bench::register_render_benchmarks();
    pelorin::bench::register_piece_benchmarks();
    pelorin::bench::register_listener_benchmarks();
    pelorin::bench::register_math_benchmarks();
    pelorin::bench::FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
