/*
 * Converts between note lengths, parameter values and text. Parsing tries the label table first,
 * then a fraction with an optional suffix, so a table label yields exactly the table's beats. The
 * functions keep no state between calls.
 */
#include "hosts/tempo/NoteValue.h"

#include "hosts/common/AsciiText.h"

#include <algorithm>
#include <charconv>

namespace pelorin {
namespace {

using text::lower;
using text::equal_ignoring_case;
using text::trim;

// A whole number from 1 to 1024 making up all of `text`.
std::optional<int> parse_count(std::string_view text) {
    int value = 0;
    // from_chars skips no blanks and stops at the first character that is not a digit, so the end
    // check turns down "3x" and "1 ".
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > 1024)
        return std::nullopt;
    return value;
}

} // namespace

float synced_parameter_value(std::uint32_t id, double tempo, double beats) {
    const ParameterInfo& parameter = kParameters[id];
    const double value = parameter.unit == kUnitMilliseconds ? note_length_ms(tempo, beats)
                                                             : note_rate_hz(tempo, beats);
    // Eight bars at 120 beats per minute make 32 * 60000 / 120 = 16000 ms before the clamp.
    return std::clamp(static_cast<float>(value), parameter.min_value, parameter.max_value);
}

std::optional<double> parse_note_value(std::string_view text) {
    text = trim(text);
    for (const NoteValue& note : kNoteValues)
        if (equal_ignoring_case(text, note.label))
            return note.beats;
    double factor = 1.0;
    // One suffix at most is removed: "1/8.t" loses its "t", and parse_count then rejects "8.".
    if (!text.empty() && text.back() == '.') {
        factor = 1.5;
        text.remove_suffix(1);
    } else if (!text.empty() && lower(text.back()) == 't') {
        factor = 2.0 / 3.0;
        text.remove_suffix(1);
    }
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    // "3/16." arrives here as "3/16" with factor 1.5, giving 4 * 3 / 16 * 1.5 = 1.125 beats.
    const std::optional<int> numerator = parse_count(text.substr(0, slash));
    const std::optional<int> denominator = parse_count(text.substr(slash + 1));
    if (!numerator || !denominator)
        return std::nullopt;
    // A whole note is four beats.
    return 4.0 * *numerator / *denominator * factor;
}

// Accepts more than parse_note_value does: "3 bars" passes here but has no table entry.
bool looks_like_note_value(std::string_view text) {
    text = trim(text);
    if (text.find('/') != std::string_view::npos)
        return true;
    auto ends_with = [&](std::string_view suffix) {
        return text.size() >= suffix.size() &&
               equal_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
    };
    return ends_with("bar") || ends_with("bars");
}

} // namespace pelorin
