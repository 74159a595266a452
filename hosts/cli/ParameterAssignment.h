// Parameters on the command line: "--set PARAM=VALUE", where PARAM is a
// parameter's name (case-insensitive), its LV2 symbol or its identifier, and
// VALUE is a number in the parameter's unit (an optional unit suffix such as
// "dB", "Hz" or "ms" is accepted) or, for the indexed parameters, one of
// their value strings ("Ping Pong", case-insensitive) or a whole index.
// The three rates and the two vibrato delays also take a note value ("1/8",
// "1/4." dotted, "1/8t" triplet, "3/16", "2 bars") when a tempo is given
// (--bpm): the rate of one cycle per note, or the note's length in ms.
// Plain functions of the constant parameter table, callable from any thread.
#pragma once

#include "engine/PelorinParameters.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::cli {

// One value per parameter, in identifier order.
using ParameterValues = std::array<float, kParameterCount>;

// The seventeen defaults.
ParameterValues default_parameter_values();

struct ParameterAssignment {
    std::uint32_t id;
    float value;
};

// The parameter named by `key` (name, symbol or identifier), or nullptr.
const ParameterInfo* find_parameter(std::string_view key);

// "-1 to 1 (linear gain)" or "One, Two, Three, Four (or 0 to 3)".
std::string describe_range(const ParameterInfo& parameter);

// Parses a value for `parameter`; throws a usage CliError naming the
// parameter and its range when the text is not a value or lies outside it.
// A note value needs `tempo` (beats per minute); without one it is an error
// that says to give --bpm.
float parse_parameter_value(const ParameterInfo& parameter, std::string_view text,
                            std::optional<double> tempo = std::nullopt);

// Parses "PARAM=VALUE"; throws a usage CliError for an unknown parameter,
// a missing '=' or a bad value. `tempo` as for parse_parameter_value.
ParameterAssignment parse_assignment(std::string_view text,
                                     std::optional<double> tempo = std::nullopt);

// Parses the text of --bpm: a number from kMinTempo to kMaxTempo; throws a
// usage CliError otherwise.
double parse_tempo(std::string_view text);

// Unit of `parameter` as shown to users ("dB", "Hz", "ms", "" for none).
std::string_view unit_suffix(const ParameterInfo& parameter);
// Unit of `parameter` as a word ("decibels", "indexed", ...).
std::string_view unit_name(const ParameterInfo& parameter);

// Shortest text that reads back as exactly `value` ("0.5", "-80", "4500").
std::string format_value(float value);

// The value shown for `value` of `parameter`: its value string for the
// indexed parameters when the value is a valid index, else the number.
std::string display_value(const ParameterInfo& parameter, float value);

} // namespace pelorin::cli
