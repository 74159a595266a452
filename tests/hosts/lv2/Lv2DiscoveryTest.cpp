// What hosts read from the bundle: plugins, ports, units, enumerations,
// features and presets, checked against the engine's parameter table; and
// what users see of the project: license, maintainer, version, a short
// description, a comment on every port and the groups the controls sit in.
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
constexpr const char* kRdfsComment = "http://www.w3.org/2000/01/rdf-schema#comment";
constexpr const char* kDoapLicense = "http://usefulinc.com/ns/doap#license";
constexpr const char* kDoapShortdesc = "http://usefulinc.com/ns/doap#shortdesc";
constexpr const char* kIscLicense = "http://opensource.org/licenses/isc";

// The symbol rule, written out here independently of the engine's helper.
std::string expected_symbol(const std::string& name) {
    // Spaces become underscores and ASCII capitals become small letters, so "Tap Point" gives
    // "tap_point". Other characters pass through, and the arithmetic doesn't depend on the locale.
    std::string s;
    for (char c : name)
        s += c == ' ' ? '_' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Unit of each parameter as the LV2 units extension names it (empty: none).
std::string expected_unit(std::uint32_t id) {
    // The identifiers are plain numbers, so moving a parameter in the table without updating this
    // list makes the unit check fail.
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

// A missing node reads as an empty string, so a failed lookup shows up as a failed comparison
// instead of a crash. The result is a copy and stays valid after the node is freed.
std::string as_string(const LilvNode* node) {
    return node ? lilv_node_as_string(node) : "";
}

// Runs each test once per plugin layout, against a test world obtained from Lv2TestWorld::get().
class Lv2Discovery : public ::testing::TestWithParam<const Lv2PluginLayout*> {
  protected:
    Lv2TestWorld& world = Lv2TestWorld::get();
    const Lv2PluginLayout& layout = *GetParam();
    // Members are initialized in declaration order, so world has to stay above this one. The
    // lookup can yield null, which is why the tests assert on plugin before they use it.
    const LilvPlugin* plugin = world.plugin(GetParam()->uri);
};

// The port total comes to 31 for mono (2 + 29) and 33 for stereo (4 + 29).
TEST_P(Lv2Discovery, PluginHasItsNameClassAndPortCount) {
    ASSERT_NE(plugin, nullptr) << layout.uri;
    // The name is a new node that the caller frees, while the plugin class and its URI below
    // belong to lilv and must not be freed.
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_EQ(as_string(name), layout.channels == 1 ? "Pelorin" : "Pelorin Stereo");
    lilv_node_free(name);
    const LilvPluginClass* cls = lilv_plugin_get_class(plugin);
    EXPECT_EQ(as_string(lilv_plugin_class_get_uri(cls)), LV2_CORE__ModulatorPlugin);
    // Audio, 17 parameters, enabled, 5 sync ports, the time input, 5 values in use.
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 2 * layout.channels + 17 + 1 + 5 + 1 + 5);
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
        // Inputs fill the first half of the list: index 0 in mono, indices 0 and 1 in stereo.
        const bool input = i < symbols.size() / 2;
        EXPECT_TRUE(lilv_port_is_a(plugin, port,
                                   world.node(input ? LV2_CORE__InputPort : LV2_CORE__OutputPort)));
        // Grouped as the plugin's main input or output, with its channel.
        LilvNodes* group = lilv_port_get_value(plugin, port, world.node(LV2_PORT_GROUPS__group));
        // This has to be an ASSERT, because the first node is read further down and an empty set
        // has none.
        ASSERT_EQ(lilv_nodes_size(group), 1u) << symbols[i];
        const std::string main = input ? LV2_PORT_GROUPS__mainInput : LV2_PORT_GROUPS__mainOutput;
        // The plugin itself names its main input and output groups. Comparing the port's group
        // with that node proves that both refer to the same group, whatever its URI is.
        LilvNodes* mains = lilv_plugin_get_value(plugin, world.node(main));
        ASSERT_EQ(lilv_nodes_size(mains), 1u);
        EXPECT_TRUE(lilv_node_equals(lilv_nodes_get_first(group), lilv_nodes_get_first(mains)));
        const std::string kind =
            layout.channels == 1 ? LV2_PORT_GROUPS__MonoGroup : LV2_PORT_GROUPS__StereoGroup;
        // Asks the world whether the group is declared with the mono or stereo type, since
        // membership alone doesn't tell a host the channel layout.
        EXPECT_TRUE(lilv_world_ask(world.world(), lilv_nodes_get_first(group),
                                   world.node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                                   world.node(kind)));
        lilv_nodes_free(mains);
        lilv_nodes_free(group);
        LilvNodes* channel = lilv_port_get_value(plugin, port, world.node(LV2_CORE__designation));
        // Even indices are left and odd ones right on both sides, because each stereo side starts
        // at an even index: out_l is port 2 and out_r is port 3.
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
        // Control ports start right after the audio ports and follow the parameter identifiers, so
        // identifier 3 is port 5 in mono and port 7 in stereo.
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, 2 * layout.channels + info.id);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__InputPort)));
        EXPECT_EQ(as_string(lilv_port_get_symbol(plugin, port)), expected_symbol(info.name));
        LilvNode* name = lilv_port_get_name(plugin, port);
        EXPECT_EQ(as_string(name), info.name);
        lilv_node_free(name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // lilv allocates a node for each of the three bounds and leaves a pointer null when the
        // bundle doesn't state that bound, hence the check before they are read.
        lilv_port_get_range(plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // These comparisons are exact, so the decimal text in the bundle must read back as the
        // very float in the parameter table.
        EXPECT_EQ(lilv_node_as_float(def), info.default_value);
        EXPECT_EQ(lilv_node_as_float(min), info.min_value);
        EXPECT_EQ(lilv_node_as_float(max), info.max_value);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        LilvNodes* units = lilv_port_get_value(plugin, port, world.node(LV2_UNITS__unit));
        // A port without a unit gives an empty string, which matches what expected_unit returns
        // for identifiers it doesn't list.
        const std::string unit =
            lilv_nodes_size(units) == 1 ? as_string(lilv_nodes_get_first(units)) : "";
        EXPECT_EQ(unit, expected_unit(info.id));
        lilv_nodes_free(units);

        // Just these two parameters select from a list, so they alone must be marked as both
        // integer and enumeration. A continuous parameter carrying either mark fails as well.
        const bool indexed = info.id == kTapPoint || info.id == kEffectType;
        EXPECT_EQ(lilv_port_has_property(plugin, port, world.node(LV2_CORE__integer)), indexed);
        EXPECT_EQ(lilv_port_has_property(plugin, port, world.node(LV2_CORE__enumeration)), indexed);
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        if (!indexed) {
            // lilv returns null, not an empty collection, for a port without scale points.
            EXPECT_EQ(points, nullptr);
        } else {
            // The mono plugin says which effects need two channels.
            const std::vector<std::string> labels =
                info.id == kTapPoint ? std::vector<std::string>{"One", "Two", "Three", "Four"}
                : layout.channels == 1
                    ? std::vector<std::string>{"None", "Panner (stereo only)", "Tremolo",
                                               "Ping Pong (stereo only)", "Chopper"}
                    : std::vector<std::string>{"None", "Panner", "Tremolo", "Ping Pong", "Chopper"};
            ASSERT_NE(points, nullptr);
            EXPECT_EQ(lilv_scale_points_size(points), labels.size());
            // The points can come in any order, so each is matched by its value. With the count
            // equal to the number of labels, every index in range and every flag set at the end,
            // each label occurs exactly once.
            std::vector<bool> seen(labels.size(), false);
            LILV_FOREACH(scale_points, i, points) {
                const LilvScalePoint* point = lilv_scale_points_get(points, i);
                const float value = lilv_node_as_float(lilv_scale_point_get_value(point));
                const int index = static_cast<int>(value);
                ASSERT_GE(index, 0);
                // The two range checks stop the test before index is used on labels and seen.
                ASSERT_LT(index, static_cast<int>(labels.size()));
                // The cast cuts off fractions, so a point at 1.5 would pass as index 1 without
                // this comparison.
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
    // Goes from symbol to port index, the reverse of the walk through the parameter table, with
    // the symbols as literals. A rename in the table that the bundle follows still fails here, as
    // it would break users' saved commands.
    const struct {
        std::uint32_t id;
        const char* symbol;
    } cases[] = {{0, "dry_mix_level"},  {1, "wet_mix_level"},
                 {2, "tap_point"},      {3, "effect_type"},
                 {6, "feedback_level"}, {16, "feedback_vibrato_lfo_fm_index"}};
    for (const auto& c : cases) {
        LilvNode* symbol = lilv_new_string(world.world(), c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
        // The symbol node only serves the lookup; the port found belongs to the plugin and
        // outlives it.
        lilv_node_free(symbol);
        ASSERT_NE(port, nullptr) << c.symbol;
        EXPECT_EQ(lilv_port_get_index(plugin, port), 2 * layout.channels + c.id) << c.symbol;
    }
}

TEST_P(Lv2Discovery, EnabledPortIsDesignatedToggleDefaultingOn) {
    ASSERT_NE(plugin, nullptr);
    // A host finds this port by its designation, without knowing its symbol or index. The input
    // class narrows the search to input ports.
    const LilvPort* port = lilv_plugin_get_port_by_designation(
        plugin, world.node(LV2_CORE__InputPort), world.node(LV2_CORE__enabled));
    ASSERT_NE(port, nullptr);
    // It follows the 17 parameters directly: port 19 in mono and port 21 in stereo.
    EXPECT_EQ(lilv_port_get_index(plugin, port), 2 * layout.channels + 17);
    EXPECT_EQ(as_string(lilv_port_get_symbol(plugin, port)), "enabled");
    EXPECT_TRUE(lilv_port_has_property(plugin, port, world.node(LV2_CORE__toggled)));
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(plugin, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    // The default must be on, since a host that ignores this port would otherwise load a plugin
    // that is switched off.
    EXPECT_EQ(lilv_node_as_float(def), 1.0f);
    EXPECT_EQ(lilv_node_as_float(min), 0.0f);
    EXPECT_EQ(lilv_node_as_float(max), 1.0f);
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
}

// After the time input, one control output per synced parameter, in the
// sync ports' order, with the parameter's range and unit.
TEST_P(Lv2Discovery, ValuesInUseAreControlOutputsAfterEveryOtherPort) {
    ASSERT_NE(plugin, nullptr);
    const struct {
        const char* symbol;
        std::uint32_t id;
        const char* unit;
    } cases[] = {
        {"effect_rate_in_use", kEffectRate, LV2_UNITS__hz},
        {"forward_vibrato_rate_in_use", kForwardVibratoRate, LV2_UNITS__hz},
        {"feedback_vibrato_rate_in_use", kFeedbackVibratoRate, LV2_UNITS__hz},
        {"forward_vibrato_delay_in_use", kForwardVibratoDelay, LV2_UNITS__ms},
        {"feedback_vibrato_delay_in_use", kFeedbackVibratoDelay, LV2_UNITS__ms},
    };
    // Audio, 17 parameters, enabled, 5 sync ports and the time input come first.
    std::uint32_t index = 2 * layout.channels + 17 + 1 + 5 + 1;
    // The index starts at 26 in mono and 28 in stereo, and moves on by one for each row, so the
    // order of the rows is part of the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index++);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(as_string(lilv_port_get_symbol(plugin, port)), c.symbol);
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__ControlPort)));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, world.node(LV2_CORE__OutputPort)));
        LilvNode *min = nullptr, *max = nullptr;
        // The default is not requested, because these are outputs that the plugin writes.
        lilv_port_get_range(plugin, port, nullptr, &min, &max);
        ASSERT_TRUE(min && max);
        // Looking up the range by identifier needs each table entry to sit at the position of its
        // own identifier.
        EXPECT_EQ(lilv_node_as_float(min), kParameters[c.id].min_value);
        EXPECT_EQ(lilv_node_as_float(max), kParameters[c.id].max_value);
        lilv_node_free(min);
        lilv_node_free(max);
        LilvNodes* units = lilv_port_get_value(plugin, port, world.node(LV2_UNITS__unit));
        ASSERT_EQ(lilv_nodes_size(units), 1u);
        EXPECT_EQ(as_string(lilv_nodes_get_first(units)), c.unit);
        lilv_nodes_free(units);
    }
    // After five rows the index is 31 in mono and 33 in stereo. Equality with the port count shows
    // that no port follows these.
    EXPECT_EQ(index, lilv_plugin_get_num_ports(plugin));
}

TEST_P(Lv2Discovery, FeaturesAreOptionalAndHardRealTime) {
    ASSERT_NE(plugin, nullptr);
    // With no required feature, a host that offers none at all can still instantiate the plugin.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u);
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_TRUE(lilv_nodes_contains(optional, world.node(LV2_CORE__hardRTCapable)));
    EXPECT_TRUE(lilv_nodes_contains(optional, world.node(LV2_CORE__isLive)));
    EXPECT_TRUE(lilv_nodes_contains(optional, world.node("http://lv2plug.in/ns/ext/log#log")));
    lilv_nodes_free(optional);
    // This query covers required and optional features alike. Leaving inPlaceBroken out tells
    // hosts that they may use one buffer for an input and an output.
    EXPECT_FALSE(lilv_plugin_has_feature(plugin, world.node(LV2_CORE__inPlaceBroken)));
}

TEST_P(Lv2Discovery, EveryFactoryPresetIsListedWithItsLabel) {
    ASSERT_NE(plugin, nullptr);
    LilvNodes* presets = lilv_plugin_get_related(plugin, world.node(LV2_PRESETS__Preset));
    std::vector<std::string> labels;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // The relation to the plugin only gives the preset's URI. Its label can sit in a file of
        // its own, which has to be loaded before the search below can find it.
        lilv_world_load_resource(world.world(), preset);
        LilvNodes* label =
            lilv_world_find_nodes(world.world(), preset, world.node(kRdfsLabel), nullptr);
        ASSERT_EQ(lilv_nodes_size(label), 1u);
        // The label is stored as a string copy because its node is freed on the next line.
        labels.push_back(as_string(lilv_nodes_get_first(label)));
        lilv_nodes_free(label);
    }
    lilv_nodes_free(presets);
    // The mono plugin leaves out the presets whose effect is the panner (1)
    // or the ping-pong (3): on one channel they pass the signal unchanged.
    std::size_t expected = 0;
    for (const FactoryPreset& preset : factory_presets()) {
        const float effect = preset.values[kEffectType];
        // Stereo offers all presets. In mono, a preset with effect 2 counts while one with effect
        // 1 or 3 doesn't.
        const bool offered = layout.channels == 2 || (effect != 1.0f && effect != 3.0f);
        expected += offered ? 1 : 0;
        // Comparing with offered works in both directions: a preset that should be listed but is
        // missing fails, and so does one that is listed on mono although it needs two channels.
        EXPECT_EQ(std::find(labels.begin(), labels.end(), preset.name) != labels.end(), offered)
            << preset.name;
    }
    // The search by name can't notice a duplicate label or a preset unknown to the factory list;
    // the count can.
    EXPECT_EQ(labels.size(), expected);
    // Without this, an empty factory list and a bundle without presets would agree and pass.
    EXPECT_GT(expected, 0u);
}

// The project's license (ISC, the LICENSE file) on each plugin and on the
// project, the maintainer as hosts show it (through lv2:project), the short
// description, and an even minor and micro version (a release) equal to
// the project's.
TEST_P(Lv2Discovery, NamesItsLicenseMaintainerDescriptionAndReleaseVersion) {
    ASSERT_NE(plugin, nullptr);
    // The project is a new node, freed after the loop, whereas the plugin's URI in the same loop
    // belongs to the plugin. The cast there gives both list entries the same const type.
    LilvNode* project = lilv_plugin_get_project(plugin);
    ASSERT_NE(project, nullptr);
    for (const LilvNode* subject :
         {lilv_plugin_get_uri(plugin), static_cast<const LilvNode*>(project)}) {
        SCOPED_TRACE(as_string(subject));
        LilvNodes* licenses =
            lilv_world_find_nodes(world.world(), subject, world.node(kDoapLicense), nullptr);
        ASSERT_EQ(lilv_nodes_size(licenses), 1u);
        // A plain string with the same text would pass the comparison below, so the node kind is
        // checked separately.
        EXPECT_TRUE(lilv_node_is_uri(lilv_nodes_get_first(licenses)));
        EXPECT_EQ(as_string(lilv_nodes_get_first(licenses)), kIscLicense);
        lilv_nodes_free(licenses);
        LilvNodes* shortdesc =
            lilv_world_find_nodes(world.world(), subject, world.node(kDoapShortdesc), nullptr);
        ASSERT_EQ(lilv_nodes_size(shortdesc), 1u);
        const std::string text = as_string(lilv_nodes_get_first(shortdesc));
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), 100u); // short: one line in a host's list
        lilv_nodes_free(shortdesc);
    }
    lilv_node_free(project);

    LilvNode* author = lilv_plugin_get_author_name(plugin);
    EXPECT_EQ(as_string(author), "The Pelorin developers");
    lilv_node_free(author);

    // Gives -1 when the bundle states the number not at all or more than once. That value can't
    // equal a project version, and it fails the parity checks too, since -1 % 2 is -1 in C++.
    const auto version = [&](const char* predicate) {
        LilvNodes* values = lilv_plugin_get_value(plugin, world.node(predicate));
        const int v =
            lilv_nodes_size(values) == 1 ? lilv_node_as_int(lilv_nodes_get_first(values)) : -1;
        lilv_nodes_free(values);
        return v;
    };
    const int minor = version(LV2_CORE__minorVersion);
    const int micro = version(LV2_CORE__microVersion);
    EXPECT_EQ(minor, PELORIN_PROJECT_VERSION_MINOR);
    EXPECT_EQ(micro, PELORIN_PROJECT_VERSION_PATCH);
    EXPECT_EQ(minor % 2, 0) << "odd minor versions are development versions";
    EXPECT_EQ(micro % 2, 0) << "odd micro versions are development versions";
}

// Every port says what it does (rdfs:comment), and every control but
// "enabled" sits in the group of its stage: the mix, the two vibratos, the
// modulation effect. Each group has a symbol and a name.
TEST_P(Lv2Discovery, EveryPortIsExplainedAndEveryControlGrouped) {
    ASSERT_NE(plugin, nullptr);
    const std::string base = layout.uri;
    // The group of each parameter, by identifier, as a user would sort them.
    const std::string mix = base + "#mix", forward = base + "#forward_vibrato",
                      feedback = base + "#feedback_vibrato", effect = base + "#modulation_effect";
    // The position in this list is the parameter identifier: 3, 4 and 5 belong to the effect,
    // while 6 goes back to the mix. A new parameter needs its entry at the matching place.
    const std::string groups[kParameterCount] = {
        mix,     mix,      mix,      effect,   effect,  effect,  mix,      forward, forward,
        forward, feedback, feedback, feedback, forward, forward, feedback, feedback};
    std::vector<std::string> comments;
    for (std::uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index) {
        SCOPED_TRACE(index);
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        ASSERT_NE(port, nullptr);
        LilvNodes* comment = lilv_port_get_value(plugin, port, world.node(kRdfsComment));
        ASSERT_EQ(lilv_nodes_size(comment), 1u);
        comments.push_back(as_string(lilv_nodes_get_first(comment)));
        // Asks for more than ten bytes, so an empty or one-word stub doesn't count as an
        // explanation.
        EXPECT_GT(comments.back().size(), 10u);
        lilv_nodes_free(comment);

        LilvNodes* group = lilv_port_get_value(plugin, port, world.node(LV2_PORT_GROUPS__group));
        // An ungrouped port yields an empty string, which is the value expected for the enabled
        // and time ports.
        const std::string group_uri =
            lilv_nodes_size(group) == 1 ? as_string(lilv_nodes_get_first(group)) : "";
        lilv_nodes_free(group);
        // The branches below rely on their order, each taking the ports left by the ones before.
        // In mono, port 0 is the input, 1 the output, 2 to 18 the parameters, 19 enabled, 20 to 24
        // the sync ports, 25 the time and 26 to 30 the values in use.
        const std::uint32_t first_control = 2 * layout.channels;
        if (index < layout.channels) {
            EXPECT_EQ(group_uri, base + "#input");
        } else if (index < first_control) {
            EXPECT_EQ(group_uri, base + "#output");
        } else if (index < first_control + kParameterCount) {
            EXPECT_EQ(group_uri, groups[index - first_control]);
        } else if (index == first_control + kParameterCount) {
            EXPECT_EQ(group_uri, ""); // enabled
        } else if (index < first_control + kParameterCount + 1 + 5) {
            // Sync ports, in the group of the parameter they set: effect
            // rate, forward rate, feedback rate, forward delay, feedback delay.
            const std::string sync_groups[5] = {effect, forward, feedback, forward, feedback};
            // The subtraction turns the port index into a position from 0 to 4: mono port 20 gives
            // 20 - 2 - 17 - 1 = 0, the effect rate.
            EXPECT_EQ(group_uri, sync_groups[index - first_control - kParameterCount - 1]);
        } else if (index == first_control + kParameterCount + 1 + 5) {
            EXPECT_EQ(group_uri, ""); // time
        } else {
            // The values in use, in the group of their parameter.
            const std::string in_use_groups[5] = {effect, forward, feedback, forward, feedback};
            // Here the five sync ports and the time input are subtracted as well, so mono port 26
            // gives 0 and port 30 gives 4.
            EXPECT_EQ(group_uri,
                      in_use_groups[index - first_control - kParameterCount - 1 - 5 - 1]);
        }
    }
    // No two ports share a comment.
    std::vector<std::string> sorted = comments;
    // adjacent_find only compares neighbours, so sorting has to bring equal comments together
    // first.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());

    for (const std::string& uri : {mix, forward, feedback, effect}) {
        SCOPED_TRACE(uri);
        LilvNode* node = lilv_new_uri(world.world(), uri.c_str());
        // A null object works as a wildcard: the group must have some symbol and, on the next
        // line, some name, whatever the text. The type query after them asks for an exact match.
        EXPECT_TRUE(lilv_world_ask(world.world(), node, world.node(LV2_CORE__symbol), nullptr));
        EXPECT_TRUE(lilv_world_ask(world.world(), node, world.node(LV2_CORE__name), nullptr));
        EXPECT_TRUE(lilv_world_ask(world.world(), node,
                                   world.node("http://www.w3.org/1999/02/22-rdf-syntax-ns#type"),
                                   world.node(LV2_PORT_GROUPS__Group)));
        lilv_node_free(node);
    }
}

// The parameters are the addresses of the two layouts, so adding a layout here runs the whole
// suite on it.
INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Discovery, ::testing::Values(&kMonoPlugin, &kStereoPlugin),
                         [](const auto& info) {
                             // The returned text becomes part of the test name and must be unique
                             // within the suite. A further layout would need its own name here, as
                             // everything but one channel is called Stereo.
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
} // namespace pelorin::lv2::test
