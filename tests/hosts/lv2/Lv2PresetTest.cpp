// Every factory preset of the bundle, loaded through lilv's state API as
// hosts load presets: it names and sets all seventeen controls to the values
// of the preset table, and the plugin then sounds as the engine does with
// those values.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/presets/FactoryPreset.h"
#include "tests/hosts/lv2/DirectEngine.h"
#include "tests/hosts/lv2/Lv2TestInstance.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace pelorin::lv2::test {
namespace {

constexpr double kRate = 44100.0;

struct Restored {
    Lv2TestInstance* plugin;
    LV2_URID atom_float;
    std::map<std::string, float> values;
    bool bad_type = false;
};

void set_port_value(const char* symbol, void* user_data, const void* value, uint32_t size,
                    uint32_t type) {
    auto* restored = static_cast<Restored*>(user_data);
    if (size != sizeof(float) || type != restored->atom_float) {
        restored->bad_type = true;
        return;
    }
    float v;
    std::memcpy(&v, value, sizeof v);
    restored->values[symbol] = v;
    restored->plugin->set_control(symbol, v);
}

struct PresetCase {
    const Lv2PluginLayout* layout;
    const FactoryPreset* preset;
};

class Lv2Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Lv2Presets, LoadsSetsItsPortsAndSoundsLikeTheEngine) {
    const Lv2PluginLayout& layout = *GetParam().layout;
    const FactoryPreset& preset = *GetParam().preset;
    Lv2TestWorld& world = Lv2TestWorld::get();
    const std::string uri = std::string(layout.uri) + ":preset:" + preset.identifier();

    LilvState* state =
        lilv_state_new_from_world(world.world(), world.urids().map_feature(), world.node(uri));
    ASSERT_NE(state, nullptr) << uri;
    EXPECT_STREQ(lilv_state_get_label(state), preset.name);
    EXPECT_STREQ(lilv_node_as_uri(lilv_state_get_plugin_uri(state)), layout.uri);

    Lv2TestInstance plugin(layout.uri, kRate);
    ASSERT_TRUE(plugin.ok());
    Restored restored{&plugin, world.urids().map(LV2_ATOM__Float), {}};
    EXPECT_EQ(lilv_state_get_num_properties(state), 0u);
    lilv_state_restore(state, plugin.instance(), set_port_value, &restored, 0, nullptr);
    lilv_state_free(state);

    EXPECT_FALSE(restored.bad_type);
    // Every parameter and every sync port (the note value or 0 for "Off").
    ASSERT_EQ(restored.values.size(), kParameterCount + kSyncPortCount);
    for (std::uint32_t i = 0; i < kSyncPortCount; ++i) {
        ASSERT_EQ(restored.values.count(kSyncPorts[i].symbol), 1u) << kSyncPorts[i].symbol;
        EXPECT_EQ(restored.values[kSyncPorts[i].symbol], static_cast<float>(preset.sync[i]))
            << kSyncPorts[i].symbol;
    }
    ParameterValues values{};
    for (const ParameterInfo& info : kParameters) {
        const std::string symbol(lv2_symbol(info.id).view());
        ASSERT_EQ(restored.values.count(symbol), 1u) << symbol;
        EXPECT_EQ(restored.values[symbol], preset.values[info.id]) << symbol;
        values[info.id] = restored.values[symbol];
    }

    const Channels input = test_signal(layout.channels, 6000, kRate);
    plugin.activate();
    EXPECT_EQ(plugin.process(input, 64), direct_engine_output(input, kRate, values));
}

TEST(Lv2PresetSounds, EveryPresetChangesTheSoundInItsOwnWay) {
    // Through the stereo plugin, every preset gives finite, audible output
    // that differs from the input and from what every other preset gives.
    // Long enough for the first repeat of the echo presets (450 ms at most).
    const Channels input = test_signal(2, 24000, kRate);
    std::vector<Channels> outputs;
    for (const FactoryPreset& preset : factory_presets()) {
        Lv2TestInstance plugin(kStereoPlugin.uri, kRate);
        ASSERT_TRUE(plugin.ok());
        for (const ParameterInfo& info : kParameters)
            plugin.set_control(std::string(lv2_symbol(info.id).view()), preset.values[info.id]);
        plugin.activate();
        outputs.push_back(plugin.process(input, 256));
        double energy = 0;
        bool finite = true;
        for (const auto& channel : outputs.back())
            for (float v : channel) {
                finite = finite && std::isfinite(v);
                energy += double(v) * v;
            }
        EXPECT_TRUE(finite) << preset.name;
        EXPECT_GT(energy, 1.0) << preset.name;
        EXPECT_NE(outputs.back(), input) << preset.name;
    }
    const auto presets = factory_presets();
    for (std::size_t a = 0; a < outputs.size(); ++a)
        for (std::size_t b = a + 1; b < outputs.size(); ++b)
            EXPECT_NE(outputs[a], outputs[b]) << presets[a].name << " / " << presets[b].name;
}

std::vector<PresetCase> preset_cases() {
    std::vector<PresetCase> cases;
    // The mono plugin has no preset whose effect needs two channels (the
    // discovery test checks which those are).
    for (const Lv2PluginLayout* layout : kPlugins)
        for (const FactoryPreset& preset : factory_presets())
            if (layout->channels == 2 || !preset.stereo_only())
                cases.push_back({layout, &preset});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FactoryPresets, Lv2Presets, ::testing::ValuesIn(preset_cases()),
                         [](const auto& info) {
                             return std::string(info.param.layout->channels == 1 ? "Mono_"
                                                                                 : "Stereo_") +
                                    info.param.preset->identifier();
                         });

} // namespace
} // namespace pelorin::lv2::test
