// Hundreds of engines in one process, as in a large session: each is
// initialized (its listener made and registered), hears the value set on its
// own parameter, and no other engine's. At 1 kHz, the lowest rate the
// engine accepts, an engine holds about 1 MiB, so the test stays small
// enough for the AddressSanitizer pass.
#include "tests/engine/engine_host.h"

#include "engine/PelorinParameters.h"
#include "tests/support/Mpfr_Reference.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace engine_test;

namespace {

constexpr std::size_t kEngines = 300;
constexpr double kLowestRate = 1000.0;
constexpr UInt32 kFrames = 256;

// The dry level engine i is given: a tenth of a decibel apart from its
// neighbours, all above the -79 dB cut-off.
float dry_level_of(std::size_t i) {
    return -0.1f * static_cast<float>(i);
}

TEST(Instances, ThreeHundredEnginesEachHearTheirOwnParameter) {
    std::vector<std::unique_ptr<HostedEngine>> engines;
    for (std::size_t i = 0; i < kEngines; ++i) {
        const UInt32 channels = i % 2 == 0 ? 1 : 2;
        engines.push_back(std::make_unique<HostedEngine>(channels, kLowestRate, kFrames));
        ASSERT_EQ(AudioUnitInitialize(engines.back()->unit), noErr) << i;
    }
    deliver_events();
    // Wet muted everywhere: the output is the dry signal alone.
    for (auto& engine : engines)
        engine->set(pelorin::kWetMixLevel, -80.0f);

    // Every engine's own level is sent before any of them is delivered, so
    // all 300 notifications are pending at once.
    for (std::size_t i = 0; i < kEngines; ++i) {
        const AudioUnitParameter p = parameter_of(engines[i]->unit, pelorin::kDryMixLevel);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, dry_level_of(i), 0), noErr);
    }
    deliver_events();

    for (std::size_t i = 0; i < kEngines; ++i) {
        HostedEngine& engine = *engines[i];
        const Channels input = noise(engine.channels, kFrames, static_cast<uint32_t>(i + 1));
        const Channels output = engine.process(input, kFrames);
        // Dry gain 10^(0.05 × level), applied in double and narrowed.
        const double gain = mpfr_reference::exp10(0.05 * static_cast<double>(dry_level_of(i)));
        double worst = 0.0;
        for (std::size_t c = 0; c < input.size(); ++c)
            for (UInt32 f = 0; f < kFrames; ++f) {
                const double expected = static_cast<double>(input[c][f]) * gain;
                const double error = std::fabs(output[c][f] - expected);
                worst = std::max(worst, error / std::max(std::fabs(expected), 1e-12));
            }
        // Neighbours' gains differ by 1.2 %; narrowing to float costs 6e-8.
        EXPECT_LT(worst, 1e-6) << "engine " << i << " (" << engine.channels << " channels)";
    }
}

} // namespace
