/*
 * Checks the built-in presets against the parameter table and the rules for their names, then the
 * lookup that finds one by name or identifier. The tests share no state: each reads
 * factory_presets() afresh, so they can run in any order. Failure messages carry the preset's
 * name, because the loops go on after a failed EXPECT.
 */
#include "hosts/presets/FactoryPreset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace pelorin {
namespace {

TEST(FactoryPreset, AtLeastEightPresets) {
    EXPECT_GE(factory_presets().size(), 8u);
}

TEST(FactoryPreset, EveryValueInsideItsRangeAndIndexedValuesWhole) {
    for (const FactoryPreset& preset : factory_presets()) {
        for (std::uint32_t id = 0; id < kParameterCount; ++id) {
            const float v = preset.values[id];
            EXPECT_GE(v, kParameters[id].min_value) << preset.name << " " << kParameters[id].name;
            EXPECT_LE(v, kParameters[id].max_value) << preset.name << " " << kParameters[id].name;
            if (kParameters[id].unit == kUnitIndexed) {
                EXPECT_EQ(v, std::floor(v)) << preset.name << " " << kParameters[id].name;
            }
        }
    }
}

TEST(FactoryPreset, NamesAndIdentifiersUniqueAndWellFormed) {
    std::set<std::string> names, identifiers;
    for (const FactoryPreset& preset : factory_presets()) {
        const std::string name = preset.name;
        EXPECT_TRUE(names.insert(name).second) << name;
        // Must stop the test, as front() and back() are undefined on an empty string.
        ASSERT_FALSE(name.empty());
        EXPECT_NE(name.front(), ' ');
        EXPECT_NE(name.back(), ' ');
        EXPECT_EQ(name.find("  "), std::string::npos) << name;
        const std::string id = preset.identifier();
        EXPECT_TRUE(identifiers.insert(id).second) << id;
        EXPECT_EQ(id.size(), name.size());
        for (std::size_t i = 0; i < id.size(); ++i) {
            const char c = id[i];
            const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
            EXPECT_TRUE(ok) << id;
            // The identifier follows the symbol rule character by character.
            const char n = name[i];
            // "Gentle Chorus" gives "gentle_chorus": 'G' - 'A' + 'a' is 'g', the space becomes
            // '_', and digits pass unchanged.
            const char expected = n == ' ' ? '_' : (n >= 'A' && n <= 'Z') ? n - 'A' + 'a' : n;
            EXPECT_EQ(c, expected) << id;
        }
        EXPECT_FALSE(id.front() >= '0' && id.front() <= '9') << id;
    }
}

TEST(FactoryPreset, NoTwoPresetsShareTheirSettings) {
    const auto presets = factory_presets();
    for (std::size_t a = 0; a < presets.size(); ++a)
        for (std::size_t b = a + 1; b < presets.size(); ++b)
            EXPECT_NE(presets[a].values, presets[b].values)
                << presets[a].name << " / " << presets[b].name;
}

TEST(FactoryPreset, PresetsAreAudible) {
    // Dry and wet both muted (-79 dB and below) would make a preset silent.
    for (const FactoryPreset& preset : factory_presets())
        EXPECT_TRUE(preset.values[kDryMixLevel] > kMuteLevelDecibels ||
                    preset.values[kWetMixLevel] > kMuteLevelDecibels)
            << preset.name;
}

// Results are compared by address, so the lookup has to return a pointer to the table's own entry,
// not to an equal copy.
TEST(FactoryPreset, FindByNameOrIdentifierIgnoringCase) {
    const FactoryPreset& first = factory_presets().front();
    struct Case {
        std::string key;
        const FactoryPreset* expected;
    };
    std::string upper = first.name;
    for (char& c : upper)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    const Case cases[] = {
        {first.name, &first},
        {first.identifier(), &first},
        {upper, &first},
        {"Gentle Chorus", find_factory_preset("gentle_chorus")},
        {"no such preset", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_factory_preset(c.key), c.expected) << c.key;
    // The table row above compares two lookups and would also pass if both gave null. This rules
    // that out and guards the dereference below.
    ASSERT_NE(find_factory_preset("gentle_chorus"), nullptr);
    EXPECT_STREQ(find_factory_preset("GENTLE_CHORUS")->name, "Gentle Chorus");
}

} // namespace
} // namespace pelorin
