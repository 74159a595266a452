// Text from outside a program (file names, preset names, values read from
// files, library messages) made safe to print on a terminal: control
// characters (C0, DEL and the C1 range) are written as \xNN and backslashes
// doubled, so that a name cannot move the cursor, change colours or the
// window's title, or hide itself. The one escaping of every message: the
// preferences store's own, and the hosts' (hosts/common/EscapedText.h).
// Header only; any context but the audio thread (it allocates).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cf_text {

inline std::string escape_control_characters(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    auto hex = [&](unsigned value) {
        static constexpr char kDigits[] = "0123456789abcdef";
        escaped += "\\x";
        escaped += kDigits[value >> 4];
        escaped += kDigits[value & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            hex(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080..U+009F in UTF-8: shown as its code point.
            hex(static_cast<unsigned char>(text[++i]));
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

} // namespace cf_text
