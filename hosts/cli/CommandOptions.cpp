#include "hosts/cli/CommandOptions.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/PresetFile.h"
#include "hosts/presets/FactoryPreset.h"

#include <sys/stat.h>

namespace pelorin::cli {

bool ParsedArguments::has(std::string_view name) const {
    for (const auto& option : options)
        if (option.first == name)
            return true;
    return false;
}

std::vector<std::string> ParsedArguments::all(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& option : options)
        if (option.first == name)
            values.push_back(option.second);
    return values;
}

std::optional<std::string> ParsedArguments::single(std::string_view command,
                                                   std::string_view name) const {
    std::vector<std::string> values = all(name);
    if (values.size() > 1)
        throw CliError::usage(std::string(command) + ": --" + std::string(name) +
                              " is given more than once");
    if (values.empty())
        return std::nullopt;
    return values.front();
}

ParsedArguments parse_arguments(std::string_view command, const std::vector<std::string>& args,
                                std::size_t first, const std::vector<OptionSpec>& specs) {
    ParsedArguments parsed;
    auto unknown = [&](const std::string& option) {
        return CliError::usage(std::string(command) + ": unknown option '" + option +
                               "' (see 'pelorin " + std::string(command) + " --help')");
    };
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            parsed.positionals.insert(parsed.positionals.end(), args.begin() + i + 1, args.end());
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.positionals.push_back(arg);
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::optional<std::string> inline_value;
        if (arg[1] == '-') {
            std::string name = arg.substr(2);
            std::size_t equals = name.find('=');
            if (equals != std::string::npos) {
                inline_value = name.substr(equals + 1);
                name.resize(equals);
            }
            for (const OptionSpec& s : specs)
                if (s.name == name)
                    spec = &s;
        } else if (arg.size() == 2) {
            for (const OptionSpec& s : specs)
                if (s.short_name != 0 && s.short_name == arg[1])
                    spec = &s;
        }
        if (spec == nullptr)
            throw unknown(arg);
        std::string value;
        if (spec->takes_value) {
            if (inline_value) {
                value = *inline_value;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                throw CliError::usage(std::string(command) + ": option --" +
                                      std::string(spec->name) + " needs a value");
            }
        } else if (inline_value) {
            throw CliError::usage(std::string(command) + ": option --" + std::string(spec->name) +
                                  " takes no value");
        }
        parsed.options.emplace_back(std::string(spec->name), value);
    }
    return parsed;
}

namespace {

// Something exists at `path` (a dangling symbolic link included): it is
// meant as a file, and reading it says what is wrong with it.
bool path_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

} // namespace

std::optional<double> resolve_tempo(std::string_view command, const ParsedArguments& parsed) {
    if (std::optional<std::string> bpm = parsed.single(command, "bpm"))
        return parse_tempo(*bpm);
    return std::nullopt;
}

Settings resolve_preset(std::string_view command, const ParsedArguments& parsed,
                        std::optional<double> tempo) {
    Settings settings;
    if (std::optional<std::string> preset = parsed.single(command, "preset")) {
        if (const FactoryPreset* factory = find_factory_preset(*preset)) {
            // Synced factory presets follow --bpm (their values are at 120 BPM).
            settings.values = tempo ? factory->synced_values(*tempo) : factory->values;
            settings.preset_name = factory->name;
            settings.sync = factory->sync;
        } else if (path_exists(*preset)) {
            PresetContents contents = read_preset_file(*preset);
            settings.values = contents.values;
            settings.preset_name = contents.name;
        } else {
            throw CliError::usage(std::string(command) + ": --preset \"" + *preset +
                                  "\" is neither a factory preset (see 'pelorin presets') nor "
                                  "an existing preset file");
        }
    }
    return settings;
}

Settings resolve_settings(std::string_view command, const ParsedArguments& parsed) {
    const std::optional<double> tempo = resolve_tempo(command, parsed);
    Settings settings = resolve_preset(command, parsed, tempo);
    for (const std::string& text : parsed.all("set")) {
        ParameterAssignment assignment = parse_assignment(text, tempo);
        settings.values[assignment.id] = assignment.value;
    }
    return settings;
}

} // namespace pelorin::cli
