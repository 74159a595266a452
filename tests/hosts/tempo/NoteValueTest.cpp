/*
 * Checks the table of note lengths, the conversion from a note and a tempo to a parameter value,
 * and the parser for typed note values. Expected lengths are computed from fractions through
 * beats_of(), independently of the beats stored in kNoteValues. Rates come out in Hz and delays in
 * milliseconds, both cut off at the parameter's maximum.
 */
#include "hosts/tempo/NoteValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace pelorin {
namespace {

// Each sync port value as a fraction of a whole note (four beats) and its
// modifier: 1 plain, 3/2 dotted, 2/3 triplet.
struct ExpectedNote {
    const char* label;
    // Doubles, so that 1/2 does not become 0 by integer division.
    double numerator, denominator, modifier;
};

// The order counts: entries are matched with kNoteValues by index.
constexpr ExpectedNote kExpectedNotes[] = {
    {"8 bars", 8, 1, 1.0},       {"4 bars", 4, 1, 1.0}, {"2 bars", 2, 1, 1.0},
    {"1 bar", 1, 1, 1.0},        {"1/2.", 1, 2, 1.5},   {"1/2", 1, 2, 1.0},
    {"1/2t", 1, 2, 2.0 / 3.0},   {"1/4.", 1, 4, 1.5},   {"1/4", 1, 4, 1.0},
    {"1/4t", 1, 4, 2.0 / 3.0},   {"1/8.", 1, 8, 1.5},   {"1/8", 1, 8, 1.0},
    {"1/8t", 1, 8, 2.0 / 3.0},   {"1/16.", 1, 16, 1.5}, {"1/16", 1, 16, 1.0},
    {"1/16t", 1, 16, 2.0 / 3.0}, {"1/32.", 1, 32, 1.5}, {"1/32", 1, 32, 1.0},
    {"1/32t", 1, 32, 2.0 / 3.0},
};

// Parameter, its upper bound as the user sees it, and whether it is a delay.
struct SyncedTarget {
    std::uint32_t id;
    double maximum;
    bool delay;
};

constexpr SyncedTarget kTargets[] = {
    {5, 20.0, false}, {7, 10.0, false}, {10, 10.0, false}, {8, 4500.0, true}, {11, 4500.0, true}};

// "1/4." is 4 × 1 / 4 × 1.5 = 1.5 beats, "1/8t" is 4 × 1 / 8 × 2/3 = 1/3 beat.
double beats_of(const ExpectedNote& note) {
    return 4.0 * note.numerator / note.denominator * note.modifier;
}

TEST(NoteValue, TableHoldsTheNotesInOrderWithTheirLengths) {
    // Stops on a size mismatch, which would let the loop read past the shorter table.
    ASSERT_EQ(kNoteValues.size(), std::size(kExpectedNotes));
    for (std::size_t i = 0; i < kNoteValues.size(); ++i) {
        SCOPED_TRACE(kExpectedNotes[i].label);
        EXPECT_STREQ(kNoteValues[i].label, kExpectedNotes[i].label);
        EXPECT_DOUBLE_EQ(kNoteValues[i].beats, beats_of(kExpectedNotes[i]));
    }
}

TEST(NoteValue, EveryNoteAtThreeTemposSetsEachParameterByTheFormula) {
    for (double tempo : {60.0, 120.0, 133.0}) {
        for (const SyncedTarget& target : kTargets) {
            for (std::size_t i = 0; i < kNoteValues.size(); ++i) {
                const ExpectedNote& note = kExpectedNotes[i];
                SCOPED_TRACE(std::string(note.label) + " at " + std::to_string(tempo) +
                             " BPM, parameter " + std::to_string(target.id));
                // A quarter note lasts 60 / tempo seconds.
                const double seconds = beats_of(note) * 60.0 / tempo;
                // A quarter note at 120 BPM lasts 0.5 s: 500 ms as a delay, 2 Hz as a rate.
                const double unclamped = target.delay ? seconds * 1000.0 : 1.0 / seconds;
                // No lower limit is applied. The slowest rate, 8 bars at 60 BPM, is 1/32 Hz and
                // has to come through unchanged.
                const double expected = std::min(unclamped, target.maximum);
                // The tolerance follows the size of the value: 0.0045 at 4500, far less for slow
                // rates.
                EXPECT_NEAR(synced_parameter_value(target.id, tempo, kNoteValues[i].beats),
                            expected, expected * 1e-6);
            }
        }
    }
}

TEST(NoteValue, ClampsAtTheTopOfTheRange) {
    // 1/32t at 133 BPM: 133 / 60 / (1/12) = 26.6 Hz, above both rate ranges.
    EXPECT_EQ(synced_parameter_value(5, 133.0, 1.0 / 12.0), 20.0f);
    EXPECT_EQ(synced_parameter_value(7, 133.0, 1.0 / 12.0), 10.0f);
    // 8 bars at 60 BPM: 32 s, far beyond 4.5 s.
    EXPECT_EQ(synced_parameter_value(11, 60.0, 32.0), 4500.0f);
}

TEST(NoteValue, ParsesFractionsDottedTripletAndBars) {
    struct Case {
        const char* text;
        double beats;
    };
    // 3/16 and 3/8. are not in the note table, so the parser has to calculate: 4 × 3 / 8 × 1.5 =
    // 2.25 beats.
    const Case cases[] = {
        {"1/8", 0.5},           {"1/4.", 1.5},  {"1/8t", 1.0 / 3.0}, {"1/8T", 1.0 / 3.0},
        {"3/16", 0.75},         {" 1/4 ", 1.0}, {"2 bars", 8.0},     {"1 BAR", 4.0},
        {"8 bars", 32.0},       {"1/1", 4.0},   {"2/1", 8.0},        {"3/8.", 2.25},
        {"1/1024", 4.0 / 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> beats = parse_note_value(c.text);
        ASSERT_TRUE(beats.has_value());
        EXPECT_DOUBLE_EQ(*beats, c.beats);
        EXPECT_TRUE(looks_like_note_value(c.text));
    }
}

TEST(NoteValue, RefusesWhatIsNoNoteValue) {
    // Marks the limits of the accepted forms: 1/1024 parses but 1/2048 does not, 2 and 8 bars do
    // but 3 bars does not, and at most one modifier may follow directly.
    for (const char* text :
         {"",      "/",     "1/",     "/8",     "0/8",  "1/0",  "-1/8", "1/-8", "1.5/8", "1/8..",
          "1/8tt", "1/8.t", "1/2048", "3 bars", "bars", "1/8x", "a/b",  "1//8", "1/8 t", "5"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_note_value(text).has_value());
    }
    for (const char* text : {"5", "0.5", "375ms", "2Hz"})
        EXPECT_FALSE(looks_like_note_value(text)) << text;
}

TEST(NoteValue, OnlyRatesAndVibratoDelaysTakeNoteValues) {
    for (std::uint32_t id = 0; id < kParameterCount; ++id) {
        // The same five parameters as in kTargets; every other id must refuse.
        const bool expected = id == 5 || id == 7 || id == 8 || id == 10 || id == 11;
        EXPECT_EQ(takes_note_value(id), expected) << id;
    }
}

} // namespace
} // namespace pelorin
