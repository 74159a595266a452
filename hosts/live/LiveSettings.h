// The settings of `pelorin live`: the seventeen parameters and the tempo
// sync of the five parameters that take a note value, from the command line
// (--preset, --set, --bpm, as in `pelorin process`) and from state files.
//
// On the command line a note value for a rate or a vibrato delay
// ("--set effect_rate=1/8") makes that parameter follow the tempo (the
// transport's, else --bpm, else 120 BPM), as the plugins' sync ports do;
// "--set effect_rate_sync=1/4" says the same with the plugins' port name,
// and "--set effect_rate_sync=off" ends it. A number in the parameter's
// unit sets it and ends its sync.
//
// A state file is a preset file of the program (`pelorin preset show` and
// `--preset` read it) whose extra key "tempo-sync" holds, per synced
// parameter symbol, the note's length in beats. Main thread.
#pragma once

#include "hosts/cli/CommandOptions.h"
#include "hosts/live/LiveEngine.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelorin::live {

struct LiveSettings {
    ParameterValues values = cli::default_parameter_values();
    SyncBeats sync{};
    std::string name; // the preset's name, empty for none
};

// --preset (factory presets keep their sync notes) with every --set on top.
// Throws a usage CliError for a bad assignment.
LiveSettings resolve_live_settings(const cli::ParsedArguments& parsed,
                                   std::optional<double> tempo);

// Applies one "NAME=VALUE" (see above) to `settings`.
void apply_live_assignment(LiveSettings& settings, std::string_view text,
                           std::optional<double> tempo);

// Reads a state file (or any preset file: it has no sync). Throws a failure
// CliError naming the file.
LiveSettings read_state_file(const std::string& path);

// Writes a state file through a temporary file in the same folder renamed
// into place. Throws a failure CliError naming the file.
void write_state_file(const std::string& path, const LiveSettings& settings);

// Index of `id` in kSyncedParameters, or -1.
int sync_index(std::uint32_t id);

} // namespace pelorin::live
