#include "bench/Soak.h"

#include "bench/BenchHost.h"
#include "bench/Benchmarks.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

bool soak_one(float feedback, const SoakOptions& options) {
    BenchHost host(2, kSampleRate, kBlock);
    host.set_all(soak_values(feedback));
    const auto blocks = static_cast<std::size_t>(options.seconds * kSampleRate / kBlock);
    const std::size_t silent_from = blocks / 2;
    std::vector<double> noise_times, silent_times;
    noise_times.reserve(silent_from);
    silent_times.reserve(blocks - silent_from);
    std::size_t bad_samples = 0;
    double first_bad_value = 0.0;
    std::size_t first_bad_block = 0;
    const std::size_t report_every = static_cast<std::size_t>(600.0 * kSampleRate / kBlock);

    for (std::size_t b = 0; b < blocks; ++b) {
        const bool silent = b >= silent_from;
        for (unsigned c = 0; c < 2; ++c) {
            if (silent)
                std::fill(host.channel(c).begin(), host.channel(c).end(), 0.0f);
            else
                fill_noise(host.channel(c), static_cast<std::uint32_t>(2 * b + c));
        }
        const double start = thread_cpu_ns();
        const OSStatus status = host.process(kBlock);
        const double elapsed = thread_cpu_ns() - start;
        (silent ? silent_times : noise_times).push_back(elapsed);
        if (status != noErr) {
            std::printf("  block %zu: the unit refused to process (%d)\n", b, int(status));
            return false;
        }
        for (unsigned c = 0; c < 2; ++c)
            for (float x : host.channel(c))
                if (!(std::isfinite(x) && x >= -1.0f && x <= 1.0f)) {
                    if (bad_samples++ == 0) {
                        first_bad_value = x;
                        first_bad_block = b;
                    }
                }
        if (report_every > 0 && b > 0 && b % report_every == 0) {
            std::printf("  feedback %+.0f: %.0f s of audio done\n", double(feedback),
                        static_cast<double>(b) * kBlock / kSampleRate);
            std::fflush(stdout);
        }
    }

    std::vector<double> all = noise_times;
    all.insert(all.end(), silent_times.begin(), silent_times.end());
    const double median = percentile(all, 0.5);
    const double noise_median = percentile(noise_times, 0.5);
    const double silent_median = percentile(silent_times, 0.5);
    const double silent_p999 = percentile(silent_times, 0.999);
    const double silent_max =
        silent_times.empty() ? 0.0 : *std::max_element(silent_times.begin(), silent_times.end());
    const bool bounded = bad_samples == 0;
    const bool stable = silent_max <= options.factor * median;
    std::printf("feedback %+.0f, %.0f s of audio (%zu blocks of %u frames):\n", double(feedback),
                options.seconds, blocks, kBlock);
    std::printf("  samples outside [-1, 1] or not finite: %zu", bad_samples);
    if (!bounded)
        std::printf(" (first in block %zu: %g)", first_bad_block, first_bad_value);
    std::printf("\n  block CPU time, us: median %.1f, noise median %.1f, silence median %.1f, "
                "silence 99.9%% %.1f, silence max %.1f (%.2f x median; limit %.1f)\n",
                median / 1e3, noise_median / 1e3, silent_median / 1e3, silent_p999 / 1e3,
                silent_max / 1e3, median > 0.0 ? silent_max / median : 0.0, options.factor);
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
