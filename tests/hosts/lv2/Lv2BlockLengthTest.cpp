// How the plugins read their maximum block from the host's options.
#include "hosts/lv2/Lv2BlockLength.h"
#include "tests/hosts/lv2/UridMap.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <vector>

namespace pelorin::lv2::test {
namespace {

// One host option before its URIs are mapped. The value is 64 bits wide so that a case can exceed
// the range of atom:Int.
struct Option {
    const char* key;
    const char* type;
    std::int64_t value;
    LV2_Options_Context context = LV2_OPTIONS_INSTANCE;
};

struct Case {
    const char* what;
    bool with_map;
    bool with_options;
    std::vector<Option> options;
    std::uint32_t expected;
};

// Builds the feature array a host would pass at instantiation and returns the length read from it.
// The options, their values and the URID map are locals, so they live just long enough for the
// from_features call.
std::uint32_t block_length(const Case& c) {
    UridMap urids;
    // Both value arrays get their full size here because the options keep pointers into them, and
    // growth would move the elements.
    std::vector<std::int32_t> ints(c.options.size());
    std::vector<std::int64_t> longs(c.options.size());
    std::vector<LV2_Options_Option> options;
    for (std::size_t i = 0; i < c.options.size(); ++i) {
        const Option& o = c.options[i];
        // Types other than atom:Long are stored as a 4-byte integer. The atom:Float case therefore
        // carries the integer 300 under a float type, and tests that the type is turned down.
        const bool is_long = std::string(o.type) == LV2_ATOM__Long;
        ints[i] = static_cast<std::int32_t>(o.value);
        longs[i] = o.value;
        options.push_back(
            {o.context, 0, urids.map(o.key),
             static_cast<uint32_t>(is_long ? sizeof(std::int64_t) : sizeof(std::int32_t)),
             urids.map(o.type), is_long ? static_cast<void*>(&longs[i]) : &ints[i]});
    }
    // The array carries no count; this entry with a zero key and a null value ends it.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    const LV2_Feature map{LV2_URID__map, urids.map_feature()};
    const LV2_Feature opts{LV2_OPTIONS__options, options.data()};
    std::vector<const LV2_Feature*> features;
    if (c.with_map)
        features.push_back(&map);
    if (c.with_options)
        features.push_back(&opts);
    features.push_back(nullptr);
    return Lv2BlockLength::from_features(features.data());
}

TEST(Lv2BlockLength, NoFeaturesGiveTheDefault) {
    EXPECT_EQ(Lv2BlockLength::from_features(nullptr), 4096u);
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(Lv2BlockLength::from_features(none), 4096u);
}

TEST(Lv2BlockLength, TableOfHostOptions) {
    const char* max = LV2_BUF_SIZE__maxBlockLength;
    const char* nominal = LV2_BUF_SIZE__nominalBlockLength;
    const char* int_type = LV2_ATOM__Int;
    // Together the rows fix the order of choice: a positive maximum, then a positive nominal
    // length, then 4096, with 8192 as the upper limit. The second row lists the nominal length
    // first, so the position in the array must not decide.
    const Case cases[] = {
        {"maximum", true, true, {{max, int_type, 100}}, 100},
        {"maximum before nominal",
         true,
         true,
         {{nominal, int_type, 64}, {max, int_type, 256}},
         256},
        {"nominal alone", true, true, {{nominal, int_type, 50}}, 50},
        {"zero maximum falls back to nominal",
         true,
         true,
         {{max, int_type, 0}, {nominal, int_type, 32}},
         32},
        {"negative maximum", true, true, {{max, int_type, -5}}, 4096},
        {"maximum as atom:Long", true, true, {{max, LV2_ATOM__Long, 300}}, 300},
        {"maximum as a float is not understood", true, true, {{max, LV2_ATOM__Float, 300}}, 4096},
        {"huge maximum is clamped", true, true, {{max, LV2_ATOM__Long, 1000000000000}}, 8192},
        {"one frame", true, true, {{max, int_type, 1}}, 1},
        {"port context is not the instance's",
         true,
         true,
         {{max, int_type, 100, LV2_OPTIONS_PORT}},
         4096},
        {"other options only", true, true, {{LV2_BUF_SIZE__sequenceSize, int_type, 100}}, 4096},
        {"options without a URID map", false, true, {{max, int_type, 100}}, 4096},
        {"map without options", true, false, {}, 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(block_length(c), c.expected) << c.what;
}

} // namespace
} // namespace pelorin::lv2::test
