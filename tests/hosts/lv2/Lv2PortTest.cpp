// Control ports connected elsewhere between runs: the plugin follows the
// value of the buffer a port is connected to now, even when that buffer holds
// the same bits as the one before or as the port's state while unconnected.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/lv2/PelorinLv2Plugin.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin::lv2::test {
namespace {

constexpr std::uint32_t kFrames = 64;
// Dry at 0 dB is a gain of exactly 1 and the wet signal is muted, so the
// output is the input, 0.5; with the dry level muted as well it is 0.
constexpr float kInput = 0.5f;

class Lv2PortTest : public ::testing::Test {
  protected:
    LV2_Feature map_feature{LV2_URID__map, Lv2TestWorld::get().urids().map_feature()};
    std::vector<float> in = std::vector<float>(kFrames, kInput);
    std::vector<float> out = std::vector<float>(kFrames, -1.0f);
    // Two sets of control values: `audible` with the dry level at 0 dB, `muted`
    // with it at the bottom of its range; the wet level muted in both.
    std::array<float, kParameterCount> audible{};
    std::array<float, kParameterCount> muted{};
    std::unique_ptr<PelorinLv2Plugin> plugin;

    void SetUp() override {
        const LV2_Feature* features[] = {&map_feature, nullptr};
        plugin = PelorinLv2Plugin::create(kMonoPlugin, 48000.0, features);
        ASSERT_TRUE(plugin);
        for (const ParameterInfo& info : kParameters) {
            audible[info.id] = info.default_value;
            muted[info.id] = info.default_value;
        }
        audible[kDryMixLevel] = 0.0f;
        audible[kWetMixLevel] = -80.0f;
        muted[kDryMixLevel] = -80.0f;
        muted[kWetMixLevel] = -80.0f;
        plugin->connect_port(kMonoPlugin.input_port(0), in.data());
        plugin->connect_port(kMonoPlugin.output_port(0), out.data());
        for (std::uint32_t id = 0; id < kParameterCount; ++id)
            plugin->connect_port(kMonoPlugin.parameter_port(id), &audible[id]);
        plugin->activate();
    }

    // Every output sample after one run.
    std::vector<float> run() {
        std::fill(out.begin(), out.end(), -1.0f);
        plugin->run(kFrames);
        return out;
    }
};

TEST_F(Lv2PortTest, FollowsTheBufferAControlPortIsConnectedToNow) {
    const std::vector<float> passed(kFrames, kInput);
    const std::vector<float> silent(kFrames, 0.0f);
    const std::uint32_t dry = kMonoPlugin.parameter_port(kDryMixLevel);
    ASSERT_EQ(run(), passed);

    // Another buffer with another value: followed.
    plugin->connect_port(dry, &muted[kDryMixLevel]);
    EXPECT_EQ(run(), silent);
    EXPECT_EQ(run(), silent);

    // Unconnected: the last value stays in use.
    plugin->connect_port(dry, nullptr);
    EXPECT_EQ(run(), silent);

    // Back to the first buffer, whose value (0.0) has the bits an
    // unconnected port is read with: followed all the same.
    plugin->connect_port(dry, &audible[kDryMixLevel]);
    EXPECT_EQ(run(), passed);

    // A buffer holding the same bits as the one before: nothing changes, and
    // a later change in the new buffer is followed.
    float same = 0.0f;
    plugin->connect_port(dry, &same);
    EXPECT_EQ(run(), passed);
    same = -80.0f;
    EXPECT_EQ(run(), silent);
}

} // namespace
} // namespace pelorin::lv2::test
