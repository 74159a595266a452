// pelorin_render_digest: renders a fixed table of configurations through the
// engine (every factory preset, every effect and tap with every sine in use,
// the largest delays with full positive and negative feedback; mono and
// stereo; 44.1 to 192 kHz; blocks of 1 to 4096 frames, with parameter changes
// and a reset between blocks) and prints one line per configuration: its name
// and a 64-bit FNV-1a digest of the output bytes. Two builds whose lines are
// equal gave byte-identical outputs. `--raw DIR` also writes each output to
// DIR/<name>.f32 for a byte comparison with cmp.
#include "bench/BenchHost.h"

#include "hosts/presets/FactoryPreset.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using pelorin::bench::BenchHost;
using pelorin::bench::ParameterValues;

struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
};

struct Config {
    std::string name;
    std::uint32_t channels;
    double rate;
    std::uint32_t block;
    double seconds;
    ParameterValues values;
    // A second setting applied half way through (and a reset before it when
    // reset_between is set), so changes and resets are covered as well.
    bool change_half_way;
    ParameterValues second;
    bool reset_between;
};

void render(const Config& c, const char* raw_dir) {
    BenchHost host(c.channels, c.rate, c.block);
    host.set_all(c.values);
    const auto total = static_cast<std::uint64_t>(c.seconds * c.rate);
    Digest digest;
    std::FILE* raw = nullptr;
    if (raw_dir != nullptr) {
        const std::string path = std::string(raw_dir) + "/" + c.name + ".f32";
        raw = std::fopen(path.c_str(), "wb");
    }
    std::uint32_t seed = 7;
    bool changed = false;
    for (std::uint64_t done = 0; done < total;) {
        if (c.change_half_way && !changed && done >= total / 2) {
            if (c.reset_between)
                AudioUnitReset(host.unit(), kAudioUnitScope_Global, 0);
            host.set_all(c.second);
            changed = true;
        }
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.block, total - done));
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            std::vector<float>& b = host.channel(ch);
            pelorin::bench::fill_noise(b, seed++);
        }
        if (host.process(n) != noErr) {
            std::fprintf(stderr, "%s: process refused\n", c.name.c_str());
            std::exit(1);
        }
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
            digest.add(host.channel(ch).data(), n * sizeof(float));
            if (raw != nullptr)
                std::fwrite(host.channel(ch).data(), sizeof(float), n, raw);
        }
        done += n;
    }
    if (raw != nullptr)
        std::fclose(raw);
    std::printf("%-60s %016llx\n", c.name.c_str(), static_cast<unsigned long long>(digest.h));
    std::fflush(stdout);
}

std::string rate_name(double rate) {
    return std::to_string(static_cast<int>(rate));
}

ParameterValues extreme(float feedback) {
    ParameterValues v = pelorin::bench::moving_values(pelorin::kEffectChopper, 3);
    v[pelorin::kForwardVibratoDelay] = 4500.0f;
    v[pelorin::kForwardVibratoDepth] = 500.0f;
    v[pelorin::kFeedbackVibratoDelay] = 4500.0f;
    v[pelorin::kFeedbackVibratoDepth] = 500.0f;
    v[pelorin::kForwardVibratoLfoFmFactor] = 20.0f;
    v[pelorin::kForwardVibratoLfoFmIndex] = 20.0f;
    v[pelorin::kFeedbackVibratoLfoFmFactor] = 20.0f;
    v[pelorin::kFeedbackVibratoLfoFmIndex] = 20.0f;
    v[pelorin::kEffectWidth] = 1.0f;
    v[pelorin::kDryMixLevel] = 0.0f;
    v[pelorin::kWetMixLevel] = 0.0f;
    v[pelorin::kFeedbackLevel] = feedback;
    return v;
}

std::vector<Config> table() {
    std::vector<Config> configs;
    const ParameterValues none{};
    // Every factory preset, mono and stereo, at four rates, block 4096.
    for (const pelorin::FactoryPreset& p : pelorin::factory_presets())
        for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
            for (std::uint32_t ch : {1u, 2u})
                configs.push_back({"preset/" + p.identifier() + "/ch" + std::to_string(ch) +
                                       "/rate" + rate_name(rate),
                                   ch, rate, 4096, 1.5, p.values, false, none, false});
    // Every effect and tap with every sine moving, at several block sizes;
    // half way another effect and tap.
    for (std::int32_t effect = 0; effect < 5; ++effect)
        for (std::int32_t tap = 0; tap < 4; ++tap)
            for (std::uint32_t ch : {1u, 2u})
                for (std::uint32_t block : {1u, 3u, 16u, 64u, 65u, 512u}) {
                    const double seconds = block < 16 ? 0.1 : 0.4;
                    configs.push_back(
                        {"moving/e" + std::to_string(effect) + "/t" + std::to_string(tap) + "/ch" +
                             std::to_string(ch) + "/b" + std::to_string(block),
                         ch, 48000.0, block, seconds, pelorin::bench::moving_values(effect, tap),
                         true, pelorin::bench::moving_values((effect + 2) % 5, (tap + 1) % 4),
                         false});
                }
    // The largest delays with full feedback past the ring's length (the
    // reads held at the ring's end), and a reset half way.
    for (float feedback : {1.0f, -1.0f})
        for (std::uint32_t ch : {1u, 2u})
            for (double rate : {8000.0, 44100.0})
                configs.push_back({"extreme/fb" + std::to_string(static_cast<int>(feedback)) +
                                       "/ch" + std::to_string(ch) + "/rate" + rate_name(rate),
                                   ch, rate, 512, 12.0, extreme(feedback), true, extreme(-feedback),
                                   true});
    // Defaults (no vibrato sine evaluated).
    for (std::uint32_t ch : {1u, 2u})
        for (std::uint32_t block : {1u, 512u})
            configs.push_back({"defaults/ch" + std::to_string(ch) + "/b" + std::to_string(block),
                               ch, 96000.0, block, 0.2, pelorin::bench::default_values(), false,
                               none, false});
    return configs;
}

} // namespace

int main(int argc, char** argv) {
    const char* raw_dir = nullptr;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--raw") == 0 && i + 1 < argc)
            raw_dir = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
            only = argv[++i];
        else {
            std::fprintf(stderr, "usage: pelorin_render_digest [--raw DIR] [--only PREFIX]\n");
            return 2;
        }
    }
    for (const Config& c : table())
        if (only == nullptr || c.name.rfind(only, 0) == 0)
            render(c, raw_dir);
    return 0;
}
