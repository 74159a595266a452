// Preset files: the kit's class-info record of a Pelorin unit (component
// type, subtype and manufacturer, the preset's name and the seventeen
// parameter values) in the kit's on-disk form. Reading checks that the file
// is complete and is a Pelorin preset before anything is used from it.
// Any thread; each call opens its own unit.
#pragma once

#include "hosts/cli/ParameterAssignment.h"

#include <string>

namespace pelorin::cli {

struct PresetContents {
    std::string name;
    ParameterValues values{};
};

// Reads `path`; throws a failure CliError naming the file when it cannot be
// read or is malformed, truncated, or the preset of another component.
PresetContents read_preset_file(const std::string& path);

// Writes a preset named `name` with `values` to `path` (through a temporary
// file renamed on success); throws a failure CliError naming the file.
void write_preset_file(const std::string& path, const std::string& name,
                       const ParameterValues& values);

} // namespace pelorin::cli
