// Parameters on the command line: lookup by name, symbol and identifier,
// values in the unit or as value strings, and the errors that name ranges.
#include "hosts/cli/ParameterAssignment.h"

#include "hosts/cli/CliError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace pelorin::cli {
namespace {

// Follows a parameter from text to number and back. find_parameter() resolves a key to its table
// entry, parse_parameter_value() reads a value by that entry's unit, range or value strings, and
// parse_assignment() combines the two for "PARAM=VALUE". In the other direction, format_value()
// and display_value() make text from a float. Refused text arrives as a CliError with the usage
// status, and the tests index kParameters by identifier, so the table's order has to match the
// identifiers.
struct LookupCase {
    const char* key;
    std::uint32_t id;
};

TEST(ParameterLookup, FindsByNameSymbolOrIdentifier) {
    // Letter case and surrounding spaces do not matter, and the numbers 0 and 16 are the two ends
    // of the identifier range.
    const LookupCase cases[] = {
        {"Feedback Level", 6},
        {"feedback level", 6},
        {"FEEDBACK LEVEL", 6},
        {"feedback_level", 6},
        {"6", 6},
        {"0", 0},
        {"16", 16},
        {"Dry Mix Level", 0},
        {"forward_vibrato_lfo_fm_index", 14},
        {"Feedback Vibrato LFO FM Factor", 15},
        {"tap_point", 2},
        {" Effect Type ", 3},
    };
    for (const LookupCase& c : cases) {
        const ParameterInfo* found = find_parameter(c.key);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(found, nullptr) << c.key;
        EXPECT_EQ(found->id, c.id) << c.key;
    }
}

TEST(ParameterLookup, EverySymbolAndNameOfTheTableIsFound) {
    // Going through the table itself means that a newly added parameter is covered without
    // touching this test.
    for (const ParameterInfo& parameter : kParameters) {
        // The symbol rule worked out here: lower case, spaces to underscores.
        std::string symbol = parameter.name;
        // tolower() is undefined for negative values other than EOF, hence the cast to unsigned
        // char. "Feedback Level" becomes "feedback_level".
        for (char& c : symbol)
            c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_NE(find_parameter(symbol), nullptr) << symbol;
        EXPECT_EQ(find_parameter(symbol)->id, parameter.id);
        EXPECT_EQ(find_parameter(parameter.name)->id, parameter.id);
        EXPECT_EQ(find_parameter(std::to_string(parameter.id))->id, parameter.id);
    }
}

TEST(ParameterLookup, UnknownKeysAreNotFound) {
    // Near misses: 17 is one past the last identifier, "Feedback" only begins a name, a hyphen
    // does not stand for an underscore, and "6x" has text after its number.
    for (const char* key : {"", "17", "-1", "Feedback", "feedback-level", "6x", "Level Feedback"})
        EXPECT_EQ(find_parameter(key), nullptr) << key;
}

struct ValueCase {
    std::uint32_t id;
    const char* text;
    float expected;
};

TEST(ParameterValue, ParsesNumbersUnitsAndValueStrings) {
    // The unit may be left out, follow a space or differ in case. Value strings give their index
    // counted from 0, so "four" is 3, while the plain number "2" is the index itself and means
    // Three.
    const ValueCase cases[] = {
        {kFeedbackLevel, "0.7", 0.7f},
        {kFeedbackLevel, "-1", -1.0f},
        {kFeedbackLevel, "+1", 1.0f},
        {kDryMixLevel, "-6", -6.0f},
        {kDryMixLevel, "-6dB", -6.0f},
        {kDryMixLevel, "-6 db", -6.0f},
        {kWetMixLevel, "-80", -80.0f},
        {kForwardVibratoDelay, "375ms", 375.0f},
        {kForwardVibratoDelay, "4500", 4500.0f},
        {kEffectRate, "5.5 Hz", 5.5f},
        {kEffectWidth, "1e-1", 0.1f},
        {kTapPoint, "One", 0.0f},
        {kTapPoint, "four", 3.0f},
        {kTapPoint, "2", 2.0f},
        {kEffectType, "Ping Pong", 3.0f},
        {kEffectType, "ping pong", 3.0f},
        {kEffectType, "CHOPPER", 4.0f},
        {kEffectType, "0", 0.0f},
    };
    for (const ValueCase& c : cases)
        EXPECT_EQ(parse_parameter_value(kParameters[c.id], c.text), c.expected) << c.text;
}

struct BadValueCase {
    std::uint32_t id;
    const char* text;
    const char* message_part; // the range (or choice) the message names
};

TEST(ParameterValue, RejectsBadValuesNamingTheRange) {
    // Beside values past either end, these cover numbers that are not finite, a unit belonging to
    // another parameter, and 1.5, which lies within 0 to 3 but is not a whole index.
    const BadValueCase cases[] = {
        {kFeedbackLevel, "2", "-1 to 1"},
        {kFeedbackLevel, "-1.5", "-1 to 1"},
        {kFeedbackLevel, "abc", "-1 to 1"},
        {kFeedbackLevel, "", "-1 to 1"},
        {kFeedbackLevel, "nan", "-1 to 1"},
        {kFeedbackLevel, "inf", "-1 to 1"},
        {kFeedbackLevel, "0.5.5", "-1 to 1"},
        {kDryMixLevel, "1", "-80 to 0 dB"},
        {kDryMixLevel, "-6Hz", "-80 to 0 dB"},
        {kForwardVibratoDepth, "501", "0 to 500 ms"},
        {kTapPoint, "Five", "One, Two, Three, Four (or 0 to 3)"},
        {kTapPoint, "4", "One, Two, Three, Four (or 0 to 3)"},
        {kTapPoint, "1.5", "One, Two, Three, Four"},
        {kEffectType, "Flanger", "None, Panner, Tremolo, Ping Pong, Chopper"},
    };
    for (const BadValueCase& c : cases) {
        try {
            parse_parameter_value(kParameters[c.id], c.text);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const CliError& error) {
            EXPECT_EQ(error.status(), kExitUsage);
            EXPECT_NE(std::strstr(error.what(), c.message_part), nullptr) << error.what();
            // The message must name the parameter as well as its range, since one command can set
            // several.
            EXPECT_NE(std::strstr(error.what(), kParameters[c.id].name), nullptr) << error.what();
        }
    }
}

TEST(ParameterAssignment, ParsesNameEqualsValue) {
    // No tempo is passed here, so plain values have to work without one.
    ParameterAssignment a = parse_assignment("Feedback Level=0.25");
    EXPECT_EQ(a.id, kFeedbackLevel);
    EXPECT_EQ(a.value, 0.25f);
    ParameterAssignment b = parse_assignment("effect_type=Ping Pong");
    EXPECT_EQ(b.id, kEffectType);
    EXPECT_EQ(b.value, 3.0f);
    // The key is an identifier here; 8 and 1200 are told apart only by their side of the equals
    // sign.
    ParameterAssignment c = parse_assignment("8=1200");
    EXPECT_EQ(c.id, kForwardVibratoDelay);
    EXPECT_EQ(c.value, 1200.0f);
}

TEST(ParameterAssignment, ErrorsNameTheProblem) {
    // Without "=" there is nothing to split. "=0.5" does split, into an empty key that the lookup
    // does not find. The last case shows the range error of the value parser coming through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Feedback Level", "expected PARAM=VALUE"},
        {"Feedbak Level=0.5", "unknown parameter \"Feedbak Level\""},
        {"=0.5", "unknown parameter"},
        {"feedback_level=3", "-1 to 1"},
    };
    for (const auto& [text, part] : cases) {
        try {
            parse_assignment(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const CliError& error) {
            EXPECT_EQ(error.status(), kExitUsage);
            EXPECT_NE(std::strstr(error.what(), part), nullptr) << error.what();
        }
    }
}

TEST(ParameterDefaults, MatchTheTable) {
    ParameterValues values = default_parameter_values();
    EXPECT_EQ(values[kDryMixLevel], -80.0f);
    EXPECT_EQ(values[kWetMixLevel], 0.0f);
    EXPECT_EQ(values[kEffectType], 1.0f);
    EXPECT_EQ(values[kEffectWidth], 0.5f);
    EXPECT_EQ(values[kFeedbackLevel], 0.5f);
    // Runs up to kParameterCount, so a parameter added at the end with a default other than 0
    // needs its own line above and a change here.
    for (std::uint32_t id = 7; id < kParameterCount; ++id)
        EXPECT_EQ(values[id], 0.0f) << id;
}

TEST(FormatValue, ReadsBackAsTheSameFloat) {
    // 0.1 and 1/3 have no exact binary form, so too few digits in the text would read back as a
    // neighbouring float.
    const float values[] = {0.0f, -80.0f, 0.5f, 0.1f, 1.0f / 3.0f, 4500.0f, -0.8f, 1e-7f, 0.92f};
    for (float v : values) {
        std::string text = format_value(v);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    }
    // Reading back alone would allow "0.500000"; these two lines also demand the short form.
    EXPECT_EQ(format_value(0.5f), "0.5");
    EXPECT_EQ(format_value(-80.0f), "-80");
}

TEST(DisplayValue, UsesValueStringsForIndexes) {
    EXPECT_EQ(display_value(kParameters[kEffectType], 3.0f), "Ping Pong");
    EXPECT_EQ(display_value(kParameters[kTapPoint], 0.0f), "One");
    // The last value string, Four, has index 3. An index without a string is shown as a plain
    // number instead of reading past the list.
    EXPECT_EQ(display_value(kParameters[kTapPoint], 7.0f), "7");
    EXPECT_EQ(display_value(kParameters[kFeedbackLevel], 0.5f), "0.5");
}

} // namespace
} // namespace pelorin::cli
