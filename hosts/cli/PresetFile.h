// Preset files: the kit's class-info record of a Pelorin unit (component
// type, subtype and manufacturer, the preset's name and the seventeen
// parameter values) in the kit's on-disk form. Reading checks that the file
// is complete and is a Pelorin preset before anything is used from it.
// Files are read only when they are regular files of at most
// kMaxPresetBytes, and written as every output of the program is (see
// TemporaryOutputFile). Any thread; each call opens its own unit.
#pragma once

#include "hosts/cli/ParameterAssignment.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace pelorin::cli {

// A preset file is a few kilobytes; anything much larger is not one.
inline constexpr std::uint64_t kMaxPresetBytes = 1u << 20;

struct PresetContents {
    std::string name;
    ParameterValues values{};
};

// Reads `path`; throws a failure CliError naming the file when it cannot be
// read (not a regular file, larger than kMaxPresetBytes) or is malformed,
// truncated, or the preset of another component.
PresetContents read_preset_file(const std::string& path);

// Writes a preset named `name` with `values` to `path` (through a temporary
// file put in place on success; "-" writes it to `standard_output`). An
// existing file that is not empty and not a preset is replaced only when
// `force` is set. Throws a failure CliError naming the file.
void write_preset_file(const std::string& path, const std::string& name,
                       const ParameterValues& values, bool force = false,
                       std::ostream* standard_output = nullptr);

} // namespace pelorin::cli
