// The floor and the engine's render through the kit.
//
// The floor is the sine work the render cannot avoid when every sine counts:
// five std::sin evaluations per frame (two for each vibrato's FM LFO, one for
// the modulation effect), on angles that advance and wrap at 2π like the
// oscillators' angles, summed so the compiler must evaluate every one.
#include "bench/BenchHost.h"
#include "bench/Benchmarks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

namespace pelorin::bench {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Five sines per frame on advancing angles: the floor's work for one block.
struct FloorSines {
    // Increments of LFOs at a few Hz at 48 kHz, all different.
    double increment[5] = {kTwoPi * 3.0 / kSampleRate, kTwoPi * 6.0 / kSampleRate,
                           kTwoPi * 0.7 / kSampleRate, kTwoPi * 2.1 / kSampleRate,
                           kTwoPi * 4.0 / kSampleRate};
    double angle[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    double sum = 0.0;

    void run(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i) {
            for (int k = 0; k < 5; ++k) {
                sum += std::sin(angle[k]);
                angle[k] += increment[k];
                if (angle[k] > kTwoPi)
                    angle[k] -= kTwoPi;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
};

void floor_benchmark(benchmark::State& state, unsigned block) {
    FloorSines floor;
    for (auto _ : state)
        floor.run(block);
    state.counters["frames"] = block;
}

constexpr const char* kEffectNames[] = {"none", "panner", "tremolo", "pingpong", "chopper"};
constexpr const char* kTapNames[] = {"One", "Two", "Three", "Four"};

// Whether the effect of this type evaluates a sine per frame on this layout
// (on mono streams the panner and the ping-pong are the pass effect).
bool effect_has_sine(unsigned channels, int effect) {
    if (effect == kEffectTremolo || effect == kEffectChopper)
        return true;
    return channels == 2 && effect == kEffectPanner;
}

// The render of one configuration, paired with the floor: every iteration
// times one floor block and then one render block, so the ratio compares the
// two under the same load of the machine. The reported time is the render's.
void render_benchmark(benchmark::State& state, unsigned channels, unsigned block,
                      ParameterValues values, bool every_sine) {
    using Clock = std::chrono::steady_clock;
    BenchHost host(channels, kSampleRate, block);
    host.set_all(values);
    std::vector<std::vector<float>> input(channels, std::vector<float>(block));
    for (unsigned c = 0; c < channels; ++c)
        fill_noise(input[c], 17 + c);
    FloorSines floor;
    double floor_ns = 0.0, render_ns = 0.0;
    OSStatus status = noErr;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        floor.run(block);
        const auto t1 = Clock::now();
        for (unsigned c = 0; c < channels; ++c)
            std::memcpy(host.channel(c).data(), input[c].data(), block * sizeof(float));
        status |= host.process(block);
        benchmark::DoNotOptimize(host.channel(0).data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        const double render = std::chrono::duration<double, std::nano>(t2 - t1).count();
        floor_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
        render_ns += render;
        state.SetIterationTime(render * 1e-9);
    }
    if (status != noErr)
        state.SkipWithError("the unit refused to process");
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["frames"] = block;
    state.counters["channels"] = channels;
    state.counters["every_sine"] = every_sine ? 1 : 0;
    state.counters["ns_per_frame"] = render_ns / frames;
    state.counters["floor_ns_per_frame"] = floor_ns / frames;
    state.counters["x_floor"] = floor_ns > 0.0 ? render_ns / floor_ns : 0.0;
}

} // namespace

void register_floor_benchmarks() {
    for (unsigned block : kBlockSizes) {
        const std::string name = "floor/block:" + std::to_string(block);
        benchmark::RegisterBenchmark(name.c_str(), floor_benchmark, block);
    }
}

void register_render_benchmarks() {
    for (unsigned channels : {2u, 1u}) {
        const char* layout = channels == 2 ? "stereo" : "mono";
        for (unsigned block : kBlockSizes) {
            // The defaults: no vibrato moves, the panner at rate 0.
            const std::string defaults =
                std::string("render/") + layout + "/defaults/block:" + std::to_string(block);
            benchmark::RegisterBenchmark(defaults.c_str(), render_benchmark, channels, block,
                                         default_values(), false)
                ->UseManualTime();
            for (int effect = 0; effect < 5; ++effect)
                for (int tap = 0; tap < 4; ++tap) {
                    const std::string name = std::string("render/") + layout + "/" +
                                             kEffectNames[effect] + "/tap:" + kTapNames[tap] +
                                             "/block:" + std::to_string(block);
                    benchmark::RegisterBenchmark(name.c_str(), render_benchmark, channels, block,
                                                 moving_values(effect, tap),
                                                 effect_has_sine(channels, effect))
                        ->UseManualTime();
                }
        }
    }
}

} // namespace pelorin::bench
