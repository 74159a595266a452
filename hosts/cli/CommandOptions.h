// Option parsing shared by the commands of the pelorin program (and by
// `pelorin live`, which lives in hosts/live): conventional long options
// ("--name VALUE", "--name=VALUE"), one-letter short options, "--" ending
// the options, and the settings that --preset, --set and --bpm give.
// Plain functions of their arguments; main thread.
#pragma once

#include "hosts/cli/ParameterAssignment.h"
#include "hosts/tempo/NoteValue.h"

#include <array>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin::cli {

struct OptionSpec {
    std::string_view name; // long name without "--"
    char short_name;       // 0 for none
    bool takes_value;
};

struct ParsedArguments {
    std::vector<std::string> positionals;
    std::vector<std::pair<std::string, std::string>> options; // in command-line order

    bool has(std::string_view name) const;
    std::vector<std::string> all(std::string_view name) const;
    // The value of an option that may be given at most once; a usage
    // CliError when it is given more often.
    std::optional<std::string> single(std::string_view command, std::string_view name) const;
};

// Parses args[first..] against `specs`; throws a usage CliError naming
// `command` for an unknown option, a missing value or a value given to an
// option that takes none.
ParsedArguments parse_arguments(std::string_view command, const std::vector<std::string>& args,
                                std::size_t first, const std::vector<OptionSpec>& specs);

struct Settings {
    ParameterValues values = default_parameter_values();
    std::string preset_name; // empty when no preset was given
    // Tempo sync of a factory preset, as FactoryPreset::sync (one entry per
    // parameter of kSyncedParameters, 0 for none); preset files hold none.
    std::array<std::uint32_t, kSyncedParameters.size()> sync{};
};

// The tempo of --bpm, if given.
std::optional<double> resolve_tempo(std::string_view command, const ParsedArguments& parsed);

// The values of --preset (factory name or identifier first, then a file),
// or the defaults. Synced factory presets follow `tempo` (else 120 BPM).
// Nothing is read from a preset file that fails its checks.
Settings resolve_preset(std::string_view command, const ParsedArguments& parsed,
                        std::optional<double> tempo);

// resolve_preset with every --set applied on top, in order.
Settings resolve_settings(std::string_view command, const ParsedArguments& parsed);

} // namespace pelorin::cli
