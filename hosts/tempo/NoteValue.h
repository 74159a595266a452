// Note values for tempo sync: a length in beats (quarter notes; a bar is
// four of them, 4/4) that becomes a rate or a delay at a tempo. The sync
// ports of the LV2 plugins offer the table below; the pelorin program also
// takes any other fraction ("3/16"). Plain constexpr data and pure
// functions, usable from any thread (the audio thread included: nothing here
// allocates).
#pragma once

#include "engine/PelorinParameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelorin {

struct NoteValue {
    const char* label; // "1/8t", "2 bars"
    double beats;      // length in quarter notes
};

// The note values of the sync ports, longest first: whole bars from eight
// down to one, then halves to 1/32, each with its dotted and triplet form
// where musicians use them. A sync port's value k (1 and up) is entry k - 1;
// 0 is "Off".
inline constexpr std::array<NoteValue, 19> kNoteValues = {{
    {"8 bars", 32.0},    {"4 bars", 16.0},    {"2 bars", 8.0},       {"1 bar", 4.0},
    {"1/2.", 3.0},       {"1/2", 2.0},        {"1/2t", 4.0 / 3.0},   {"1/4.", 1.5},
    {"1/4", 1.0},        {"1/4t", 2.0 / 3.0}, {"1/8.", 0.75},        {"1/8", 0.5},
    {"1/8t", 1.0 / 3.0}, {"1/16.", 0.375},    {"1/16", 0.25},        {"1/16t", 1.0 / 6.0},
    {"1/32.", 0.1875},   {"1/32", 0.125},     {"1/32t", 1.0 / 12.0},
}};

// The sync port value of the note labelled `label` (1 and up); 0 ("Off")
// for any other text.
constexpr std::uint32_t sync_value_of(std::string_view label) {
    for (std::size_t i = 0; i < kNoteValues.size(); ++i)
        if (label == kNoteValues[i].label)
            return static_cast<std::uint32_t>(i + 1);
    return 0;
}

// Label of a sync port's "Off" value.
inline constexpr const char* kNoteValueOff = "Off";

// The tempo sync assumes until a host names one, in beats per minute.
inline constexpr double kDefaultTempo = 120.0;

// Tempos a user may give, in beats per minute.
inline constexpr double kMinTempo = 1.0;
inline constexpr double kMaxTempo = 1000.0;

// The five parameters a note value can set: the three rates (one cycle
// lasts the note) and the two vibrato delays (the delay lasts the note).
inline constexpr std::array<ParameterId, 5> kSyncedParameters = {
    kEffectRate, kForwardVibratoRate, kFeedbackVibratoRate, kForwardVibratoDelay,
    kFeedbackVibratoDelay};

constexpr bool takes_note_value(std::uint32_t id) {
    for (ParameterId synced : kSyncedParameters)
        if (synced == id)
            return true;
    return false;
}

// Cycles per second when one cycle lasts `beats` at `tempo` beats per
// minute: tempo / 60 / beats.
constexpr double note_rate_hz(double tempo, double beats) {
    return tempo / 60.0 / beats;
}

// Length of `beats` at `tempo` beats per minute, in milliseconds.
constexpr double note_length_ms(double tempo, double beats) {
    return beats * 60000.0 / tempo;
}

// The value parameter `id` (one of kSyncedParameters) takes for a note of
// `beats` at `tempo`: its rate in Hz or its length in ms, clamped to the
// parameter's range.
float synced_parameter_value(std::uint32_t id, double tempo, double beats);

// The length in beats of a note value written as text: "N/D" with whole
// numbers N and D (1 to 1024 each), optionally followed by "." (dotted, half
// as long again) or "t" (triplet, two thirds), or one of the labels of
// kNoteValues ("2 bars", "1 bar"). Case and surrounding blanks are ignored.
// Nothing when the text is no note value.
std::optional<double> parse_note_value(std::string_view text);

// Whether `text` looks meant as a note value (holds a '/' or ends in "bar"
// or "bars"), so that errors can say what is wrong with it.
bool looks_like_note_value(std::string_view text);

} // namespace pelorin
