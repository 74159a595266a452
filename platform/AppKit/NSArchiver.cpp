/*
 * Turns a colour into a short text of four numbers and reads it back. The reader checks the
 * header, then walks one pointer through the numbers, so it accepts just what the writer's layout
 * allows and yields nothing otherwise.
 */
#include "platform/AppKit/NSArchiver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

std::vector<std::uint8_t> NSArchiver::archivedDataWithRootObject(const NSColor& c) {
    // A %.17g number takes at most 24 characters, so header, numbers and spaces need at most 109
    // bytes.
    char text[160];
    const int n =
        std::snprintf(text, sizeof text, "NSColor 1 %.17g %.17g %.17g %.17g", c.redComponent(),
                      c.greenComponent(), c.blueComponent(), c.alphaComponent());
    return std::vector<std::uint8_t>(text, text + (n > 0 ? n : 0));
}

std::optional<NSColor>
NSUnarchiver::unarchiveObjectWithData(const std::vector<std::uint8_t>& data) {
    if (data.empty() || data.size() > 512)
        return std::nullopt;
    const std::string text(data.begin(), data.end());
    const std::string head = "NSColor 1 ";
    if (text.compare(0, head.size(), head) != 0)
        return std::nullopt;
    const char* p = text.c_str() + head.size();
    double v[4];
    for (double& x : v) {
        char* end = nullptr;
        x = std::strtod(p, &end);
        if (end == p || !std::isfinite(x) || x < 0 || x > 1)
            return std::nullopt;
        p = end;
    }
    // A fifth number or a trailing space is still at p here and refuses the archive.
    if (*p != '\0')
        return std::nullopt;
    return NSColor::colorWithDeviceRed(v[0], v[1], v[2], v[3]);
}
