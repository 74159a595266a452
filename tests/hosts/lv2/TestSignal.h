// Deterministic test signals: a few sines under a little noise from a fixed
// linear congruential generator, different on every channel, inside +-0.9.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace pelorin::lv2::test {

using Channels = std::vector<std::vector<float>>;

inline Channels test_signal(std::uint32_t channels, std::uint32_t frames, double sample_rate) {
    Channels signal(channels, std::vector<float>(frames));
    std::uint32_t seed = 12345;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const double f1 = 220.0 * (c + 1), f2 = 1375.5 + 100.0 * c;
        for (std::uint32_t i = 0; i < frames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
            const double t = i / sample_rate;
            // A short burst every 0.1 s, so echoes and feedback have edges.
            const double burst = (i % 4800) < 240 ? 0.3 : 0.0;
            signal[c][i] =
                static_cast<float>(0.35 * std::sin(6.283185307179586 * f1 * t) +
                                   0.2 * std::sin(6.283185307179586 * f2 * t) + noise + burst);
        }
    }
    return signal;
}

} // namespace pelorin::lv2::test
