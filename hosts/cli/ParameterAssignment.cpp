/*
 * Translates between the text a user types and parameter values, in both directions.
 * parse_assignment splits PARAM=VALUE, finds the parameter, and hands the rest to
 * parse_parameter_value, which tries a note value, then a named choice or its index, then a plain
 * number with an optional unit. Refusals are usage errors that quote the text and, for a value out
 * of range, the accepted range, built with the same formatting functions that display values. The
 * functions keep no state between calls.
 */
#include "hosts/cli/ParameterAssignment.h"

#include "hosts/common/AsciiText.h"

#include "hosts/cli/CliError.h"
#include "hosts/tempo/NoteValue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelorin::cli {
namespace {

using text::lower;
using text::equal_ignoring_case;
using text::trim;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

// A finite number making up the whole of `text`; false otherwise.
bool parse_number(std::string_view text, float& value) {
    // from_chars takes no leading plus sign, so it is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    float parsed = 0.0f;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // from_chars stops at the first character it cannot use and accepts "inf" and "nan"; the end
    // and finiteness checks refuse "12x" and those words. `value` is left untouched on failure.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Why `text` is no parameter value when parse_number refused it: a number
// beyond a float's range either way ("1e400", "-1e39"), one nearer to 0
// than a float holds ("1e-50"), or no number at all.
enum class NumberTrouble { kNotANumber, kTooLarge, kTooSmall };

NumberTrouble number_trouble(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    float ignored = 0.0f;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ignored);
    if (text.empty() || error != std::errc::result_out_of_range || end != text.data() + text.size())
        return NumberTrouble::kNotANumber;
    // Out of range one way or the other: the magnitude tells which.
    const std::string copy(text);
    // from_chars leaves its result unchanged when out of range, so the text is read again as a
    // double: "1e400" becomes infinity and counts as too large, "1e-50" stays below 1 and counts
    // as too small. The copy supplies the terminating null that strtod needs.
    const double magnitude = std::fabs(std::strtod(copy.c_str(), nullptr));
    return magnitude >= 1.0 ? NumberTrouble::kTooLarge : NumberTrouble::kTooSmall;
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace

ParameterValues default_parameter_values() {
    ParameterValues values{};
    // Stored under each parameter's id, so the table's order does not matter here.
    for (const ParameterInfo& parameter : kParameters)
        values[parameter.id] = parameter.default_value;
    return values;
}

const ParameterInfo* find_parameter(std::string_view key) {
    key = trim(key);
    if (key.empty())
        return nullptr;
    for (const ParameterInfo& parameter : kParameters) {
        if (equal_ignoring_case(key, parameter.name) ||
            equal_ignoring_case(key, lv2_symbol(parameter.id).view()))
            return &parameter;
    }
    // Names and symbols are tried first; a key that matches none may still be a whole number below
    // kParameterCount. It is used as a position in kParameters, so it means the id only while the
    // table is in id order. The unsigned parse refuses "-1".
    std::uint32_t id = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
    if (error == std::errc() && end == key.data() + key.size() && id < kParameterCount)
        return &kParameters[id];
    return nullptr;
}

// parse_parameter_value strips this same text from a typed value, so a unit given a suffix here is
// accepted in input as well as shown in ranges.
std::string_view unit_suffix(const ParameterInfo& parameter) {
    switch (parameter.unit) {
    case kUnitDecibels:
        return "dB";
    case kUnitHertz:
        return "Hz";
    case kUnitMilliseconds:
        return "ms";
    default:
        return "";
    }
}

std::string_view unit_name(const ParameterInfo& parameter) {
    switch (parameter.unit) {
    case kUnitGeneric:
        return "generic";
    case kUnitIndexed:
        return "indexed";
    case kUnitHertz:
        return "hertz";
    case kUnitDecibels:
        return "decibels";
    case kUnitLinearGain:
        return "linear gain";
    case kUnitMilliseconds:
        return "milliseconds";
    default:
        return "unknown";
    }
}

std::string format_value(float value) {
    // The shortest of %.1g ... %.9g that reads back as the same float,
    // without an exponent unless the value is very small or very large.
    const double magnitude = std::fabs(static_cast<double>(value));
    const bool exponent_allowed = magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e9);
    char text[32];
    // 440 shows the steps: "4e+02" reads back as 400, "4.4e+02" is equal but has an exponent, and
    // "440" ends the loop. Nine significant digits are enough to tell two floats apart, so a
    // finite value reads back exactly by the last pass.
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        float back = 0.0f;
        if (parse_number(text, back) && back == value &&
            (exponent_allowed || std::strchr(text, 'e') == nullptr))
            break;
    }
    return text;
}

std::string display_value(const ParameterInfo& parameter, float value) {
    // The range is checked before the cast because converting a negative or too large float to an
    // unsigned integer is undefined. A fraction, or a position past the names, is shown as a
    // number.
    if (parameter.value_strings != nullptr && value >= 0.0f &&
        value < static_cast<float>(parameter.value_string_count) && std::floor(value) == value)
        return parameter.value_strings[static_cast<std::uint32_t>(value)];
    return format_value(value);
}

// A parameter from 0 to 10 in decibels reads "0 to 10 dB"; one from 0 to 1 with the names A and B
// reads "A, B (or 0 to 1)".
std::string describe_range(const ParameterInfo& parameter) {
    std::string range =
        format_value(parameter.min_value) + " to " + format_value(parameter.max_value);
    if (parameter.value_strings == nullptr) {
        std::string_view suffix = unit_suffix(parameter);
        if (!suffix.empty())
            range += " " + std::string(suffix);
        return range;
    }
    std::string names;
    for (std::uint32_t i = 0; i < parameter.value_string_count; ++i) {
        if (i > 0)
            names += ", ";
        names += parameter.value_strings[i];
    }
    return names + " (or " + range + ")";
}

float parse_parameter_value(const ParameterInfo& parameter, std::string_view text,
                            std::optional<double> tempo) {
    std::string_view value_text = trim(text);
    const std::string where = std::string(parameter.name) + " takes " + describe_range(parameter);

    // Tried before plain numbers, and only for parameters that take note values. Malformed note
    // text is reported before a missing tempo, so the user is not sent to --bpm for a typing
    // error.
    if (takes_note_value(parameter.id) && looks_like_note_value(value_text)) {
        const std::optional<double> beats = parse_note_value(value_text);
        if (!beats)
            throw CliError::usage("value " + quoted(text) +
                                  " is not a note value (N/D such as 1/8 or 3/16, N/D. dotted, "
                                  "N/Dt triplet, or 1 bar, 2 bars, 4 bars, 8 bars)");
        if (!tempo)
            throw CliError::usage("value " + quoted(text) +
                                  " is a note value: give the tempo with --bpm");
        const ParameterInfo& info = parameter;
        const double value = info.unit == kUnitMilliseconds ? note_length_ms(*tempo, *beats)
                                                            : note_rate_hz(*tempo, *beats);
        // Compared as a double, before narrowing to float; the negated form refuses NaN too.
        if (!(value >= info.min_value && value <= info.max_value))
            throw CliError::usage("value " + quoted(text) + " at " +
                                  format_value(static_cast<float>(*tempo)) + " BPM is " +
                                  format_value(static_cast<float>(value)) + " " +
                                  std::string(unit_suffix(info)) + ", out of range: " + where);
        return static_cast<float>(value);
    }

    if (parameter.value_strings != nullptr) {
        // Names go before numbers, so a name that looks like a number means its own position, not
        // that index.
        for (std::uint32_t i = 0; i < parameter.value_string_count; ++i)
            if (equal_ignoring_case(value_text, parameter.value_strings[i]))
                return static_cast<float>(i);
        float index = 0.0f;
        if (!parse_number(value_text, index) || std::floor(index) != index)
            throw CliError::usage("value " + quoted(text) + " is not valid: " + where);
        if (index < parameter.min_value || index > parameter.max_value)
            throw CliError::usage("value " + quoted(text) + " is out of range: " + where);
        return index;
    }

    std::string_view suffix = unit_suffix(parameter);
    // The unit is optional: "440 Hz" and "440hz" both leave "440" for a parameter in hertz, while
    // "1 kHz" leaves "1 k" and is refused as no number.
    if (!suffix.empty() && ends_with_ignoring_case(value_text, suffix))
        value_text = trim(value_text.substr(0, value_text.size() - suffix.size()));
    float value = 0.0f;
    if (!parse_number(value_text, value)) {
        switch (number_trouble(value_text)) {
        case NumberTrouble::kTooLarge:
            throw CliError::usage("value " + quoted(text) + " is out of range: " + where);
        case NumberTrouble::kTooSmall:
            throw CliError::usage(
                "value " + quoted(text) +
                " is too small (nearer to 0 than a value can be; write 0): " + where);
        case NumberTrouble::kNotANumber:
            break;
        }
        throw CliError::usage("value " + quoted(text) + " is not a number: " + where);
    }
    if (value < parameter.min_value || value > parameter.max_value)
        throw CliError::usage("value " + quoted(text) + " is out of range: " + where);
    return value;
}

ParameterAssignment parse_assignment(std::string_view text, std::optional<double> tempo) {
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        throw CliError::usage("--set " + quoted(text) + ": expected PARAM=VALUE");
    std::string_view key = text.substr(0, equals);
    const ParameterInfo* parameter = find_parameter(key);
    if (parameter == nullptr)
        throw CliError::usage("--set " + quoted(text) + ": unknown parameter " + quoted(trim(key)) +
                              " (see 'pelorin params')");
    // The value parser's message does not mention the option, so the whole --set text is put in
    // front of it here.
    try {
        return {parameter->id, parse_parameter_value(*parameter, text.substr(equals + 1), tempo)};
    } catch (const CliError& error) {
        throw CliError::usage("--set " + quoted(text) + ": " + error.what());
    }
}

double parse_tempo(std::string_view text) {
    const std::string_view number = trim(text);
    double tempo = 0.0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), tempo);
    // The negated range test also refuses "nan", which from_chars accepts. Unlike a parameter
    // value, a tempo with a leading plus sign is refused.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        !(tempo >= kMinTempo && tempo <= kMaxTempo))
        throw CliError::usage("--bpm " + quoted(text) + ": expected a tempo from " +
                              format_value(static_cast<float>(kMinTempo)) + " to " +
                              format_value(static_cast<float>(kMaxTempo)) + " beats per minute");
    return tempo;
}

} // namespace pelorin::cli
