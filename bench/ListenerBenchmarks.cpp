// The cost of one AUParameterSet while 1, 16, 256 and 1024 engines are open
// in the process, each with its own listener registered for its seventeen
// parameters. A notification visits only the registrations of its own event,
// so the time should not grow with the number of other instances.
//
// The engines run at 1 kHz (the lowest rate the engine accepts), about 1 MiB
// each, so 1024 of them fit comfortably. The set goes to the first engine,
// cycling through its parameters; nobody runs the run loop meanwhile, so the
// listener's slots just keep the latest value.
#include "bench/BenchHost.h"
#include "bench/Benchmarks.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace pelorin::bench {

namespace {

// Engines opened so far; the family runs with increasing counts, so the pool
// only grows. Kept until the program ends.
std::vector<std::unique_ptr<BenchHost>>& engines() {
    static std::vector<std::unique_ptr<BenchHost>> pool;
    return pool;
}

void parameter_set_benchmark(benchmark::State& state, std::size_t instances) {
    auto& pool = engines();
    while (pool.size() < instances)
        pool.push_back(std::make_unique<BenchHost>(1, 1000.0, 64));
    const AudioUnit unit = pool.front()->unit();
    AudioUnitParameterID id = 0;
    float value = 0.0f;
    for (auto _ : state) {
        const AudioUnitParameter parameter{unit, id, kAudioUnitScope_Global, 0};
        benchmark::DoNotOptimize(AUParameterSet(nullptr, nullptr, &parameter, value, 0));
        id = id + 1 == kParameterCount ? 0 : id + 1;
        value = value == 0.0f ? 0.25f : 0.0f;
    }
    state.counters["instances"] = static_cast<double>(pool.size());
}

} // namespace

void register_listener_benchmarks() {
    for (std::size_t instances : {1, 16, 256, 1024}) {
        const std::string name = "listeners/parameter_set/instances:" + std::to_string(instances);
        benchmark::RegisterBenchmark(name.c_str(), parameter_set_benchmark, instances)
            ->Unit(benchmark::kNanosecond);
    }
}

} // namespace pelorin::bench
