// The pieces alone: each oscillator, delay line and effect of the library,
// stepped 512 times per iteration at 48 kHz with moving settings, called the
// way their owners call them (effects through the effect interface).
#include "bench/Benchmarks.h"

#include "dsp/delay_lines/FN_Fractional_Delay_Line_Linear_Interpolation.h"
#include "dsp/delay_lines/FN_Sample_Delay_Line.h"
#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Off_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_Pass_Effect.h"
#include "dsp/effects/FN_PingPong_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"
#include "dsp/effects/FN_Vibrato_Delay_Effect.h"
#include "dsp/oscillators/FN_BLIT_Oscillator.h"
#include "dsp/oscillators/FN_BLIT_Sawtooth_Oscillator.h"
#include "dsp/oscillators/FN_BLIT_Square_Oscillator.h"
#include "dsp/oscillators/FN_FM_Live_Oscillator.h"
#include "dsp/oscillators/FN_FM_Oscillator.h"
#include "dsp/oscillators/FN_Fast_BLIT_Oscillator.h"
#include "dsp/oscillators/FN_Funky_Oscillator.h"
#include "dsp/oscillators/FN_Live_Oscillator.h"
#include "dsp/oscillators/FN_NO_LFO.h"
#include "dsp/oscillators/FN_Ramp_LFO.h"
#include "dsp/oscillators/FN_Saw_LFO.h"
#include "dsp/oscillators/FN_Sin_Ramp_LFO.h"
#include "dsp/oscillators/FN_Sinusoidal_Oscillator.h"
#include "dsp/oscillators/FN_Sinusoidal_Zero_One_Oscillator.h"
#include "dsp/oscillators/FN_Square_Zero_One_LFO.h"
#include "dsp/oscillators/FN_Toothed_LFO.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::bench {

namespace {

constexpr unsigned kSteps = 512;
constexpr double kPeriod = 1.0 / kSampleRate;

// Noise in -0.5 .. 0.5, one block's worth, reused every iteration.
std::vector<double> noise_block(std::uint32_t seed) {
    std::vector<double> v(kSteps);
    std::uint32_t state = seed;
    for (double& x : v) {
        state = state * 1664525u + 1013904223u;
        x = static_cast<double>(static_cast<std::int32_t>(state >> 8) - (1 << 23)) / (1 << 24);
    }
    return v;
}

void finish(benchmark::State& state) {
    state.counters["frames"] = kSteps;
}

// ---- Oscillators ----

template <class Step> void oscillator_benchmark(benchmark::State& state, Step step) {
    double sum = 0.0;
    for (auto _ : state) {
        for (unsigned i = 0; i < kSteps; ++i)
            sum += step();
        benchmark::DoNotOptimize(sum);
    }
    finish(state);
}

template <class Oscillator> void register_family_member(const char* name, double frequency) {
    benchmark::RegisterBenchmark((std::string("piece/oscillator/") + name).c_str(),
                                 [frequency](benchmark::State& state) {
                                     std::unique_ptr<FN_Oscillator> o =
                                         std::make_unique<Oscillator>(kPeriod, frequency, 0.0);
                                     FN_Oscillator* p = o.get();
                                     oscillator_benchmark(state, [p] { return p->next_value(); });
                                 });
}

void register_oscillators() {
    benchmark::RegisterBenchmark("piece/oscillator/FN_Live_Oscillator", [](benchmark::State& s) {
        FN_Live_Oscillator o(kPeriod, 3.0, 0.0);
        oscillator_benchmark(s, [&o] { return o.next_unipolar_value(); });
    });
    benchmark::RegisterBenchmark("piece/oscillator/FN_FM_Live_Oscillator", [](benchmark::State& s) {
        FN_FM_Live_Oscillator o(kPeriod, 3.0, 0.0);
        o.set_fm_factor(2.0);
        o.set_fm_index(1.5);
        oscillator_benchmark(s, [&o] { return o.next_unipolar_value(); });
    });
    register_family_member<FN_Toothed_LFO>("FN_Toothed_LFO", 4.0);
    register_family_member<FN_NO_LFO>("FN_NO_LFO", 3.0);
    register_family_member<FN_Saw_LFO>("FN_Saw_LFO", 3.0);
    register_family_member<FN_Ramp_LFO>("FN_Ramp_LFO", 3.0);
    register_family_member<FN_Square_Zero_One_LFO>("FN_Square_Zero_One_LFO", 3.0);
    register_family_member<FN_Sinusoidal_Oscillator>("FN_Sinusoidal_Oscillator", 3.0);
    register_family_member<FN_Sinusoidal_Zero_One_Oscillator>("FN_Sinusoidal_Zero_One_Oscillator",
                                                              3.0);
    register_family_member<FN_Sin_Ramp_LFO>("FN_Sin_Ramp_LFO", 3.0);
    register_family_member<FN_Funky_Oscillator>("FN_Funky_Oscillator", 3.0);
    register_family_member<FN_FM_Oscillator>("FN_FM_Oscillator", 440.0);
    register_family_member<FN_BLIT_Oscillator>("FN_BLIT_Oscillator", 440.0);
    register_family_member<FN_Fast_BLIT_Oscillator>("FN_Fast_BLIT_Oscillator", 440.0);
    register_family_member<FN_BLIT_Sawtooth_Oscillator>("FN_BLIT_Sawtooth_Oscillator", 440.0);
    register_family_member<FN_BLIT_Square_Oscillator>("FN_BLIT_Square_Oscillator", 440.0);
}

// ---- Delay lines ----

// A delay that moves every frame without a sine: a triangle between 10 and
// 15 ms, as a vibrato's swing.
struct MovingDelay {
    double delay = 0.010;
    double step = 0.005 / 4800.0;
    double next() {
        delay += step;
        if (delay > 0.015 || delay < 0.010)
            step = -step;
        return delay;
    }
};

void register_delay_lines() {
    benchmark::RegisterBenchmark(
        "piece/delay_line/FN_Fractional_Delay_Line_Linear_Interpolation_Mono",
        [](benchmark::State& state) {
            FN_Fractional_Delay_Line_Linear_Interpolation_Mono line(kSampleRate, 5.0);
            const std::vector<double> in = noise_block(3);
            MovingDelay d;
            double sum = 0.0;
            for (auto _ : state) {
                for (unsigned i = 0; i < kSteps; ++i) {
                    double out;
                    line.write_frame(in[i]);
                    line.read_at_delay(&out, d.next());
                    sum += out;
                }
                benchmark::DoNotOptimize(sum);
            }
            finish(state);
        });
    benchmark::RegisterBenchmark(
        "piece/delay_line/FN_Fractional_Delay_Line_Linear_Interpolation_Stereo",
        [](benchmark::State& state) {
            FN_Fractional_Delay_Line_Linear_Interpolation_Stereo line(kSampleRate, 5.0);
            const std::vector<double> in = noise_block(4);
            MovingDelay d;
            double sum = 0.0;
            for (auto _ : state) {
                for (unsigned i = 0; i < kSteps; ++i) {
                    double l, r;
                    line.write_frame(in[i], -in[i]);
                    line.read_at_delay(&l, &r, d.next());
                    sum += l + r;
                }
                benchmark::DoNotOptimize(sum);
            }
            finish(state);
        });
    benchmark::RegisterBenchmark("piece/delay_line/FN_Sample_Delay_Line_Mono",
                                 [](benchmark::State& state) {
                                     FN_Sample_Delay_Line_Mono line(2048);
                                     const std::vector<double> in = noise_block(5);
                                     double sum = 0.0;
                                     for (auto _ : state) {
                                         for (unsigned i = 0; i < kSteps; ++i) {
                                             double out;
                                             line.read_oldest(&out);
                                             line.write_frame(in[i]);
                                             sum += out;
                                         }
                                         benchmark::DoNotOptimize(sum);
                                     }
                                     finish(state);
                                 });
    benchmark::RegisterBenchmark("piece/delay_line/FN_Sample_Delay_Line_Stereo",
                                 [](benchmark::State& state) {
                                     FN_Sample_Delay_Line_Stereo line(2048);
                                     const std::vector<double> in = noise_block(6);
                                     double sum = 0.0;
                                     for (auto _ : state) {
                                         for (unsigned i = 0; i < kSteps; ++i) {
                                             double l, r;
                                             line.read_oldest(&l, &r);
                                             line.write_frame(in[i], -in[i]);
                                             sum += l + r;
                                         }
                                         benchmark::DoNotOptimize(sum);
                                     }
                                     finish(state);
                                 });
}

// ---- Effects, through the effect interface ----

void mono_effect_benchmark(benchmark::State& state, FN_Effect_Mono& effect) {
    const std::vector<double> in = noise_block(7);
    std::vector<double> buffer(kSteps);
    for (auto _ : state) {
        buffer = in;
        for (unsigned i = 0; i < kSteps; ++i)
            effect.process_frame(&buffer[i]);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void stereo_effect_benchmark(benchmark::State& state, FN_Effect_Stereo& effect) {
    const std::vector<double> in = noise_block(8);
    std::vector<double> left(kSteps), right(kSteps);
    for (auto _ : state) {
        left = in;
        right = in;
        for (unsigned i = 0; i < kSteps; ++i)
            effect.process_frame(&left[i], &right[i]);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

template <class Vibrato> void set_vibrato(Vibrato& v) {
    v.set_delay(0.010);
    v.set_depth(0.005);
    v.set_rate(3.0);
    v.set_fm_factor(2.0);
    v.set_fm_index(1.5);
}

template <class Effect> void set_modulation(Effect& e) {
    e.set_width(0.7);
    e.set_rate(4.0);
}

template <class Effect, class Setup> void register_mono_effect(const char* name, Setup setup) {
    benchmark::RegisterBenchmark((std::string("piece/effect/") + name).c_str(),
                                 [setup](benchmark::State& state) {
                                     Effect effect(kPeriod);
                                     setup(effect);
                                     mono_effect_benchmark(state, effect);
                                 });
}

template <class Effect, class Setup> void register_stereo_effect(const char* name, Setup setup) {
    benchmark::RegisterBenchmark((std::string("piece/effect/") + name).c_str(),
                                 [setup](benchmark::State& state) {
                                     Effect effect(kPeriod);
                                     setup(effect);
                                     stereo_effect_benchmark(state, effect);
                                 });
}

void register_effects() {
    auto nothing = [](auto&) {};
    auto vibrato = [](auto& e) { set_vibrato(e); };
    auto modulation = [](auto& e) { set_modulation(e); };
    register_mono_effect<FN_Pass_Effect_Mono>("FN_Pass_Effect_Mono", nothing);
    register_stereo_effect<FN_Pass_Effect_Stereo>("FN_Pass_Effect_Stereo", nothing);
    register_mono_effect<FN_Off_Effect_Mono>("FN_Off_Effect_Mono", nothing);
    register_stereo_effect<FN_Off_Effect_Stereo>("FN_Off_Effect_Stereo", nothing);
    register_mono_effect<FN_Vibrato_Delay_Effect_Mono>("FN_Vibrato_Delay_Effect_Mono", vibrato);
    register_stereo_effect<FN_Vibrato_Delay_Effect_Stereo>("FN_Vibrato_Delay_Effect_Stereo",
                                                           vibrato);
    register_mono_effect<FN_Tremolo_Effect_Mono>("FN_Tremolo_Effect_Mono", modulation);
    register_stereo_effect<FN_Tremolo_Effect_Stereo>("FN_Tremolo_Effect_Stereo", modulation);
    register_mono_effect<FN_Chopper_Effect_Mono>("FN_Chopper_Effect_Mono", modulation);
    register_stereo_effect<FN_Chopper_Effect_Stereo>("FN_Chopper_Effect_Stereo", modulation);
    register_stereo_effect<FN_Panner_Effect_Stereo>("FN_Panner_Effect_Stereo", modulation);
    register_stereo_effect<FN_PingPong_Effect_Stereo>("FN_PingPong_Effect_Stereo", nothing);

    // The feedback stage's split use: read_output at the start of a frame,
    // write_input at its end.
    benchmark::RegisterBenchmark(
        "piece/effect/FN_Vibrato_Delay_Effect_Stereo/read_output+write_input",
        [](benchmark::State& state) {
            FN_Vibrato_Delay_Effect_Stereo effect(kPeriod);
            set_vibrato(effect);
            const std::vector<double> in = noise_block(9);
            double sum = 0.0;
            for (auto _ : state) {
                for (unsigned i = 0; i < kSteps; ++i) {
                    double l, r;
                    effect.read_output(&l, &r);
                    effect.write_input(in[i] + 0.5 * l, in[i] + 0.5 * r);
                    sum += l;
                }
                benchmark::DoNotOptimize(sum);
            }
            finish(state);
        });
}

} // namespace

void register_piece_benchmarks() {
    register_oscillators();
    register_delay_lines();
    register_effects();
}

} // namespace pelorin::bench
