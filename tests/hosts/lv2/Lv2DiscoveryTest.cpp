// What hosts read from the bundle: plugins, ports, units, enumerations,
// features and presets, checked against the engine's parameter table.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "hosts/presets/FactoryPreset.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelorin::lv2::test {
namespace {

constexpr const char* kRdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// The symbol rule, written out here independently of the engine's helper.
std::string expected_symbol(const std::string& name) {
    std::string s;
    for (char c : name)
        s += c == ' ' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Unit of each parameter as the LV2 units extension names it (empty: none).
std::string expected_unit(std::uint32_t id) {
    switch (id) {
    case 0:
    case 1:
        return LV2_UNITS__db;
    case 5:
    case 7:
    case 10:
        return LV2_UNITS__hz;
    case 6:
        return LV2_UNITS__coef;
    case 8:
    case 9:
    case 11:
    case 12:
        return LV2_UNITS__ms;
    default:
        return "";
    }
}

std::string as_string(const LilvNode* node) {
    return node ? lilv_node_as_string(node) : "";
}

class Lv2Discovery : public ::testing::TestWithParam<const Lv2PluginLayout*> {
  protected:
    Lv2TestWorld& world = Lv2TestWorld::get();
    const Lv2PluginLayout& layout = *GetParam();
    const LilvPlugin* plugin = world.plugin(GetParam()->uri);
};

TEST_P(Lv2Discovery, PluginHasItsNameClassAndPortCount) {
    ASSERT_NE(plugin, nullptr) << layout.uri;
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_EQ(as_string(name), layout.channels == 1 ? "Pelorin" : "Pelorin Stereo");
    lilv_node_free(name);
    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    EXPECT_EQ(as_string(lilv_plugin_class_get_uri(cls)), LV2_CORE__ModulatorPlugin);
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 2 * layout.channels + 17 + 1);
    EXPECT_TRUE(lilv_plugin_verify(plugin));
}

TEST_P(Lv2Discovery, AudioPortsInOrder) {
    ASSERT_NE(plugin, nullptr);
    const std::vector<std::string> symbols =
        layout.channels == 1 ? std::vector<std::string>{"in", "out"}
                             : std::vector<std::string>{"in_l", "in_r", "out_l", "out_r"};
    for (std::uint32_t i = 0; i < symbols.size(); ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(as_string(lilv_port_get_symbol(plugin, port)), symbols[i]);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__AudioPort)));
        const bool input = i < symbols.size() / 2;
        EXPECT_TRUE(lilv_port_is_a(plugin, port,
                                   world.node(input ? LV2_CORE__InputPort : LV2_CORE__OutputPort)));
        // Grouped as the plugin's main input or output, with its channel.
        LilvNodes* group = lilv_port_get_value(plugin, port, world.node(LV2_PORT_GROUPS__group));
        ASSERT_EQ(lilv_nodes_size(group), 1u) << symbols[i];
        const std::string main = input ? LV2_PORT_GROUPS__mainInput : LV2_PORT_GROUPS__mainOutput;
        LilvNodes* mains = lilv_plugin_get_value(plugin, world.node(main));
        ASSERT_EQ(lilv_nodes_size(mains), 1u);
        EXPECT_TRUE(lilv_node_equals(lilv_nodes_get_first(group), lilv_nodes_get_first(mains)));
        const std::string kind =
            layout.channels == 1 ? LV2_PORT_GROUPS__MonoGroup : LV2_PORT_GROUPS__StereoGroup;
        EXPECT_TRUE(lilv_world_ask(world.world(), lilv_nodes_get_first(group),
                                   world.node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                                   world.node(kind)));
        lilv_nodes_free(mains);
        lilv_nodes_free(group);
        LilvNodes* channel = lilv_port_get_value(plugin, port, world.node(LV2_CORE__designation));
        const std::string expected_channel =
            layout.channels == 1 ? LV2_PORT_GROUPS__center
                                 : (i % 2 == 0 ? LV2_PORT_GROUPS__left : LV2_PORT_GROUPS__right);
        ASSERT_EQ(lilv_nodes_size(channel), 1u);
        EXPECT_EQ(as_string(lilv_nodes_get_first(channel)), expected_channel) << symbols[i];
        lilv_nodes_free(channel);
    }
}

TEST_P(Lv2Discovery, ControlPortsFollowTheParameterTable) {
    ASSERT_NE(plugin, nullptr);
    for (const ParameterInfo& info : kParameters) {
        SCOPED_TRACE(info.name);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, 2 * layout.channels + info.id);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__InputPort)));
        EXPECT_EQ(as_string(lilv_port_get_symbol(plugin, port)), expected_symbol(info.name));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(as_string(name), info.name);
        lilv_node_free(name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(lilv_node_as_float(def), info.default_value);
        EXPECT_EQ(lilv_node_as_float(min), info.min_value);
        EXPECT_EQ(lilv_node_as_float(max), info.max_value);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        LilvNodes* units = lilv_port_get_value(plugin, port, world.node(LV2_UNITS__unit));
        const std::string unit =
            lilv_nodes_size(units) == 1 ? as_string(lilv_nodes_get_first(units)) : "";
        EXPECT_EQ(unit, expected_unit(info.id));
        lilv_nodes_free(units);

        const bool indexed = info.id == kTapPoint || info.id == kEffectType;
        EXPECT_EQ(lilv_port_has_property(plugin, port, world.node(LV2_CORE__integer)), indexed);
        EXPECT_EQ(lilv_port_has_property(plugin, port, world.node(LV2_CORE__enumeration)), indexed);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        if (!indexed) {
            EXPECT_EQ(points, nullptr);
        } else {
            const std::vector<std::string> labels =
                info.id == kTapPoint
                    ? std::vector<std::string>{"One", "Two", "Three", "Four"}
                    : std::vector<std::string>{"None", "Panner", "Tremolo", "Ping Pong", "Chopper"};
            ASSERT_NE(points, nullptr);
            EXPECT_EQ(lilv_scale_points_size(points), labels.size());
            std::vector<bool> seen(labels.size(), false);
            LILV_FOREACH(scale_points, i, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, i);
                const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
                const int index = static_cast<int>(value);
                ASSERT_GE(index, 0);
                ASSERT_LT(index, static_cast<int>(labels.size()));
                EXPECT_EQ(value, static_cast<float>(index));
                EXPECT_EQ(as_string(lilv_scale_point_get_label(point)), labels[index]);
                seen[index] = true;
            }
            EXPECT_EQ(seen, std::vector<bool>(labels.size(), true));
        }
        lilv_scale_points_free(points);
    }
}

TEST_P(Lv2Discovery, SymbolsNamedInTheBundleDescription) {
    // A few symbols spelled out as users type them (lv2apply -c, jalv -c).
    ASSERT_NE(plugin, nullptr);
    const struct {
        std::uint32_t id;
        const char* symbol;
    } cases[] = {{0, "dry_mix_level"},  {1, "wet_mix_level"},
                 {2, "tap_point"},      {3, "effect_type"},
                 {6, "feedback_level"}, {16, "feedback_vibrato_lfo_fm_index"}};
    for (const auto& c : cases) {
        LilvNode* symbol = lilv_new_string(world.world(), c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr) << c.symbol;
        EXPECT_EQ(lilv_port_get_index(plugin, port), 2 * layout.channels + c.id) << c.symbol;
    }
}

TEST_P(Lv2Discovery, EnabledPortIsDesignatedToggleDefaultingOn) {
    ASSERT_NE(plugin, nullptr);
    const LilvPort* port = lilv_plugin_get_port_by_designation(
        plugin, world.node(LV2_CORE__InputPort), world.node(LV2_CORE__enabled));
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(lilv_port_get_index(plugin, port), 2 * layout.channels + 17);
    EXPECT_EQ(as_string(lilv_port_get_symbol(plugin, port)), "enabled");
    EXPECT_TRUE(lilv_port_has_property(plugin, port, world.node(LV2_CORE__toggled)));
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    EXPECT_EQ(lilv_node_as_float(def), 1.0f);
    EXPECT_EQ(lilv_node_as_float(min), 0.0f);
    EXPECT_EQ(lilv_node_as_float(max), 1.0f);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
}

TEST_P(Lv2Discovery, FeaturesAreOptionalAndHardRealTime) {
    ASSERT_NE(plugin, nullptr);
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, world.node(LV2_CORE__hardRTCapable)));
    lilv_nodes_free(optional);
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, world.node(LV2_CORE__inPlaceBroken)));
}

TEST_P(Lv2Discovery, EveryFactoryPresetIsListedWithItsLabel) {
    ASSERT_NE(plugin, nullptr);
    LilvNodes* presets = lilv_plugin_get_related(plugin, world.node(LV2_PRESETS__Preset));
    std::vector<std::string> labels;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world.world(), preset);
        LilvNodes* label =
            lilv_world_find_nodes(world.world(), preset, world.node(kRdfsLabel), nullptr);
        ASSERT_EQ(lilv_nodes_size(label), 1u);
        labels.push_back(as_string(lilv_nodes_get_first(label)));
        lilv_nodes_free(label);
    }
    lilv_nodes_free(presets);
    EXPECT_EQ(labels.size(), factory_presets().size());
    for (const FactoryPreset& preset : factory_presets())
        EXPECT_NE(std::find(labels.begin(), labels.end(), preset.name), labels.end())
            << preset.name;
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Discovery, ::testing::Values(&kMonoPlugin, &kStereoPlugin),
                         [](const auto& info) {
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
} // namespace pelorin::lv2::test
