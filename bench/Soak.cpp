#include "bench/Soak.h"

#include "bench/BenchHost.h"
#include "bench/Benchmarks.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace pelorin::bench {

namespace {

constexpr unsigned kBlock = 512;

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

ParameterValues soak_values(float feedback) {
    ParameterValues v = default_values();
    v[kDryMixLevel] = 0.0f;
    v[kWetMixLevel] = 0.0f;
    v[kTapPoint] = 3.0f;
    v[kEffectType] = static_cast<float>(kEffectChopper);
    v[kEffectWidth] = 1.0f;
    v[kEffectRate] = 7.0f;
    v[kFeedbackLevel] = feedback;
    v[kForwardVibratoRate] = 10.0f;
    v[kForwardVibratoDelay] = 4500.0f;
    v[kForwardVibratoDepth] = 500.0f;
    v[kFeedbackVibratoRate] = 0.3f;
    v[kFeedbackVibratoDelay] = 4500.0f;
    v[kFeedbackVibratoDepth] = 500.0f;
    v[kForwardVibratoLfoFmFactor] = 20.0f;
    v[kForwardVibratoLfoFmIndex] = 20.0f;
    v[kFeedbackVibratoLfoFmFactor] = 20.0f;
    v[kFeedbackVibratoLfoFmIndex] = 20.0f;
    return v;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0.0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

struct Bounds {
    std::size_t bad_samples = 0;
    double first_bad_value = 0.0;
    std::size_t first_bad_block = 0;
    void check(BenchHost& host, std::size_t block) {
        for (unsigned c = 0; c < 2; ++c)
            for (float x : host.channel(c))
                if (!(std::isfinite(x) && x >= -1.0f && x <= 1.0f) && bad_samples++ == 0) {
                    first_bad_value = x;
                    first_bad_block = block;
                }
    }
};

// Two engines at the same settings, run in turns block by block: the
// reference is fed noise throughout, the tested one noise for the first half
// and silence after it (where a decaying feedback tail would reach the
// denormal range). A denormal slow-down makes most blocks of the silent half
// ten or more times dearer, so it moves the silent half's median and 90th
// percentile against the reference's over the same blocks; a scheduler or
// cache hiccup moves single blocks, and a change of the machine's speed
// moves both engines alike, so neither trips the check.
bool soak_one(float feedback, const SoakOptions& options) {
    BenchHost tested(2, kSampleRate, kBlock);
    BenchHost reference(2, kSampleRate, kBlock);
    tested.set_all(soak_values(feedback));
    reference.set_all(soak_values(feedback));
    const auto blocks = static_cast<std::size_t>(options.seconds * kSampleRate / kBlock);
    const std::size_t silent_from = blocks / 2;
    std::vector<double> noise_times, silent_times, reference_times;
    noise_times.reserve(silent_from);
    silent_times.reserve(blocks - silent_from);
    reference_times.reserve(blocks - silent_from);
    Bounds tested_bounds, reference_bounds;
    const std::size_t report_every = static_cast<std::size_t>(600.0 * kSampleRate / kBlock);

    const auto timed = [](BenchHost& host, OSStatus& status) {
        const double start = thread_cpu_ns();
        status = host.process(kBlock);
        return thread_cpu_ns() - start;
    };
    for (std::size_t b = 0; b < blocks; ++b) {
        const bool silent = b >= silent_from;
        for (unsigned c = 0; c < 2; ++c) {
            fill_noise(reference.channel(c), static_cast<std::uint32_t>(2 * b + c));
            if (silent)
                std::fill(tested.channel(c).begin(), tested.channel(c).end(), 0.0f);
            else
                tested.channel(c) = reference.channel(c);
        }
        // Alternate which engine goes first, so neither always finds the
        // caches left by the other.
        OSStatus tested_status = noErr, reference_status = noErr;
        double tested_ns, reference_ns;
        if (b % 2 == 0) {
            tested_ns = timed(tested, tested_status);
            reference_ns = timed(reference, reference_status);
        } else {
            reference_ns = timed(reference, reference_status);
            tested_ns = timed(tested, tested_status);
        }
        (silent ? silent_times : noise_times).push_back(tested_ns);
        if (silent)
            reference_times.push_back(reference_ns);
        if (tested_status != noErr || reference_status != noErr) {
            std::printf("  block %zu: the unit refused to process (%d, %d)\n", b,
                        int(tested_status), int(reference_status));
            return false;
        }
        tested_bounds.check(tested, b);
        reference_bounds.check(reference, b);
        if (report_every > 0 && b > 0 && b % report_every == 0) {
            std::printf("  feedback %+.0f: %.0f s of audio done\n", double(feedback),
                        static_cast<double>(b) * kBlock / kSampleRate);
            std::fflush(stdout);
        }
    }

    const double noise_median = percentile(noise_times, 0.5);
    const double silent_median = percentile(silent_times, 0.5);
    const double silent_p90 = percentile(silent_times, 0.9);
    const double reference_median = percentile(reference_times, 0.5);
    const double reference_p90 = percentile(reference_times, 0.9);
    const double silent_max =
        silent_times.empty() ? 0.0 : *std::max_element(silent_times.begin(), silent_times.end());
    const double median_ratio = reference_median > 0.0 ? silent_median / reference_median : 0.0;
    const double p90_ratio = reference_p90 > 0.0 ? silent_p90 / reference_p90 : 0.0;
    const bool bounded = tested_bounds.bad_samples == 0 && reference_bounds.bad_samples == 0;
    const bool stable = median_ratio <= options.factor && p90_ratio <= options.factor;
    std::printf("feedback %+.0f, %.0f s of audio (%zu blocks of %u frames), beside a reference "
                "fed noise throughout:\n",
                double(feedback), options.seconds, blocks, kBlock);
    for (const auto& [what, bounds] :
         {std::pair{"tested", &tested_bounds}, std::pair{"reference", &reference_bounds}}) {
        std::printf("  %s: samples outside [-1, 1] or not finite: %zu", what, bounds->bad_samples);
        if (bounds->bad_samples > 0)
            std::printf(" (first in block %zu: %g)", bounds->first_bad_block,
                        bounds->first_bad_value);
        std::printf("\n");
    }
    std::printf("  block CPU time, us: noise half median %.1f; silent half median %.1f, 90%% "
                "%.1f, max %.1f; reference over the same blocks median %.1f, 90%% %.1f\n",
                noise_median / 1e3, silent_median / 1e3, silent_p90 / 1e3, silent_max / 1e3,
                reference_median / 1e3, reference_p90 / 1e3);
    std::printf("  silent / reference: median %.2f, 90%% %.2f (limit %.2f)\n", median_ratio,
                p90_ratio, options.factor);
    std::printf("  %s\n", bounded && stable ? "pass" : "FAIL");
    return bounded && stable;
}

} // namespace

int run_soak(const SoakOptions& options) {
    std::printf("Soak: stereo, 48 kHz, delays 4500 ms, depths 500 ms, FM 20/20, chopper\n");
    bool ok = true;
    for (float feedback : {1.0f, -1.0f})
        ok = soak_one(feedback, options) && ok;
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace pelorin::bench
