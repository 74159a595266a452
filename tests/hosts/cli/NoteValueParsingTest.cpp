// Note values on the command line: rates and vibrato delays given as a note
// at the --bpm tempo, the errors without a tempo or with a bad note, and the
// preset file keeping Hz and ms.
#include "hosts/cli/CliError.h"
#include "hosts/cli/CommandLine.h"
#include "hosts/cli/ParameterAssignment.h"
#include "hosts/cli/PresetFile.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace pelorin::cli {
namespace {

struct GoodCase {
    const char* assignment;
    double tempo;
    std::uint32_t id;
    double expected; // worked out by hand in the comment
};

TEST(NoteValueParsing, RatesAndDelaysFromNoteValuesAtTheTempo) {
    const GoodCase cases[] = {
        // An eighth note at 120 BPM lasts 0.25 s: 4 cycles per second.
        {"Effect Rate=1/8", 120.0, 5, 4.0},
        {"effect_rate=1/4", 60.0, 5, 1.0},
        // Dotted quarter at 120: 0.75 s, 1.3333 Hz.
        {"forward_vibrato_rate=1/4.", 120.0, 7, 1.0 / 0.75},
        // Eighth triplet at 133: (60/133)/3 s per cycle.
        {"Feedback Vibrato Rate=1/8t", 133.0, 10, 133.0 / 60.0 * 3.0},
        // Two bars at 120: 4 s, 0.25 Hz.
        {"10=2 bars", 120.0, 10, 0.25},
        // 3/16 at 120: three sixteenths of 125 ms.
        {"feedback_vibrato_delay=3/16", 120.0, 11, 375.0},
        // Dotted eighth at 133: 1.5 * 30000 / 133 ms.
        {"Forward Vibrato Delay= 1/8. ", 133.0, 8, 1.5 * 30000.0 / 133.0},
        {"feedback_vibrato_delay=1/4", 60.0, 11, 1000.0},
        // Plain numbers still work with a tempo.
        {"effect_rate=3.5", 120.0, 5, 3.5},
        {"feedback_vibrato_delay=375ms", 90.0, 11, 375.0},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.assignment);
        const ParameterAssignment assignment = parse_assignment(c.assignment, c.tempo);
        EXPECT_EQ(assignment.id, c.id);
        EXPECT_NEAR(assignment.value, c.expected, c.expected * 1e-6);
    }
}

struct BadCase {
    const char* assignment;
    std::optional<double> tempo;
    const char* message_part;
};

TEST(NoteValueParsing, BadNotesMissingTempoAndOutOfRangeAreUsageErrors) {
    const BadCase cases[] = {
        {"Effect Rate=1/8", std::nullopt, "is a note value: give the tempo with --bpm"},
        {"feedback_vibrato_delay=3/16", std::nullopt, "give the tempo with --bpm"},
        {"feedback_vibrato_delay=2 bars", std::nullopt, "give the tempo with --bpm"},
        {"Effect Rate=1/0", 120.0, "is not a note value"},
        {"Effect Rate=1/8x", 120.0, "is not a note value"},
        {"Effect Rate=/8", 120.0, "is not a note value"},
        {"Effect Rate=3 bars", 120.0, "is not a note value"},
        // 1/32t at 133 BPM is 26.6 Hz: above 20 Hz.
        {"Effect Rate=1/32t", 133.0, "out of range"},
        // 1/16 at 240 BPM is 16 Hz: above the vibrato's 10 Hz.
        {"forward_vibrato_rate=1/16", 240.0, "out of range"},
        // 8 bars at 60 BPM is 32 s: above 4500 ms.
        {"feedback_vibrato_delay=8 bars", 60.0, "out of range"},
        // Parameters that are no rate or delay take no note value.
        {"Feedback Level=1/2", 120.0, "is not a number"},
        {"forward_vibrato_depth=1/8", 120.0, "is not a number"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.assignment);
        try {
            parse_assignment(c.assignment, c.tempo);
            ADD_FAILURE() << "accepted";
        } catch (const CliError& error) {
            EXPECT_EQ(error.status(), kExitUsage);
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << error.what();
        }
    }
}

TEST(NoteValueParsing, TempoTextIsChecked) {
    EXPECT_EQ(parse_tempo("120"), 120.0);
    EXPECT_EQ(parse_tempo("133.5"), 133.5);
    EXPECT_EQ(parse_tempo("1"), 1.0);
    EXPECT_EQ(parse_tempo("1000"), 1000.0);
    for (const char* text : {"", "0", "-120", "0.5", "1001", "fast", "120bpm", "nan", "inf"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parse_tempo(text), CliError);
    }
}

TEST(NoteValueParsing, PresetSavedWithANoteValueKeepsHzAndMs) {
    test::TestFolder folder;
    std::ostringstream out, err;
    ASSERT_EQ(run_command_line({"preset", "save", folder.file("synced.preset"), "--bpm", "100",
                                "--set", "Effect Rate=1/8", "--set", "feedback_vibrato_delay=3/16"},
                               out, err),
              0)
        << err.str();
    const PresetContents contents = read_preset_file(folder.file("synced.preset"));
    // An eighth at 100 BPM lasts 0.3 s; 3/16 lasts 0.45 s.
    EXPECT_NEAR(contents.values[kEffectRate], 1.0 / 0.3, 1e-5);
    EXPECT_NEAR(contents.values[kFeedbackVibratoDelay], 450.0, 1e-3);

    std::ostringstream out2, err2;
    EXPECT_EQ(run_command_line(
                  {"preset", "save", folder.file("other.preset"), "--set", "Effect Rate=1/8"}, out2,
                  err2),
              kExitUsage);
    EXPECT_NE(err2.str().find("--bpm"), std::string::npos) << err2.str();
    std::ostringstream out3, err3;
    EXPECT_EQ(
        run_command_line({"preset", "save", folder.file("other.preset"), "--bpm", "0"}, out3, err3),
        kExitUsage);
    EXPECT_NE(err3.str().find("expected a tempo"), std::string::npos) << err3.str();
}

} // namespace
} // namespace pelorin::cli
