// Archiving colours into bytes and back, for storing them in preferences.
// The archive is a short text: "NSColor 1 <r> <g> <b> <a>" (device RGB, each
// printed exactly, round-trip safe). Any thread.
#pragma once

#include "platform/AppKit/NSColor.h"

#include <cstdint>
#include <optional>
#include <vector>

class NSArchiver {
  public:
    static std::vector<std::uint8_t> archivedDataWithRootObject(const NSColor& color);
};

class NSUnarchiver {
  public:
    // The colour of an archive, or nothing for bytes that are not one.
    static std::optional<NSColor> unarchiveObjectWithData(const std::vector<std::uint8_t>& data);
};
