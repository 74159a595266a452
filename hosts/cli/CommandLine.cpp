#include "hosts/cli/CommandLine.h"
#include "hosts/cli/EditorCommand.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinParameters.h"
#include "hosts/cli/CliError.h"
#include "hosts/cli/CommandOptions.h"
#include "hosts/cli/Demo.h"
#include "hosts/cli/FileProcessor.h"
#include "hosts/cli/MemoryBudget.h"
#include "hosts/cli/OutputFormat.h"
#include "hosts/cli/ParallelJobs.h"
#include "hosts/cli/ParameterAssignment.h"
#include "hosts/cli/PresetFile.h"
#include "hosts/cli/ProgressBar.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "hosts/common/EscapedText.h"
#include "hosts/presets/FactoryPreset.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace pelorin::cli {
namespace {

constexpr double kMaxTailSeconds = 3600.0;

// ---------------------------------------------------------------- help texts

constexpr const char* kProgramHelp = R"(Usage: pelorin COMMAND [OPTIONS]

Pelorin is a modulation effect: two vibrato stages (delay lines swept by
frequency-modulated LFOs), one of them inside a feedback loop, a modulation
effect (panner, tremolo, ping-pong, chopper), four tap points and a dry/wet
mix. This program runs audio files through it.

Commands:
  process   run audio files through the effect
  params    list the seventeen parameters
  presets   list the factory presets
  preset    save or show a preset file
  demo      render a test signal through every factory preset, with pictures
  editor    open the effect's editor in a window (or write a picture of it)
  live      play live audio through the effect, as a JACK client with the editor
  help      show the help of a command

Options:
  -h, --help   show this help
  --version    show the version

Examples:
  pelorin demo
  pelorin process guitar.wav guitar-chorus.wav --preset "Gentle Chorus"
  pelorin process drums.flac out.flac --set "Feedback Level=0.7" --set tap_point=Four
  pelorin process *.wav --out-dir processed --preset ping_pong_echo

Run 'pelorin COMMAND --help' for the options of a command.
)";

constexpr const char* kProcessHelp = R"(Usage: pelorin process INPUT OUTPUT [OPTIONS]
       pelorin process INPUT... --out-dir DIR [OPTIONS]

Runs audio files through the effect: mono files through the mono effect,
stereo files through the stereo one, at the file's own sample rate. Reads
any regular file libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis, ...);
FIFOs, devices and standard input are refused, never waited on.

The output's extension says what to write (.wav, .flac, .aif or .aiff,
.ogg or .oga, in any case), keeping the input's sample format where the
container takes it; --format overrides it, and is needed for any other
extension. An OUTPUT of '-' writes to standard output (in the input's
format unless --format says otherwise). The output is written to a
temporary file and put in place only when it is complete. An existing
output is replaced only when it is a regular file you may write to (or a
symbolic link to one: its target is replaced), keeping its permissions,
and only when it is an audio file (or empty) unless --force is given.
Folders, devices, FIFOs and sockets are never written to, except the null
device, which receives (and discards) the output. A WAV output past 4 GiB
is written as RF64; an AIFF output that would pass 4 GiB is refused before
rendering. A recording that was never closed (WAV, RF64, CAF, AIFF) is read
to the end of the file, with a warning.

The output is clipped to ±1.0, as the effect does in every host; after
each file one line on standard error counts the samples clipped there and
the input samples that were not numbers (NaN, infinity), read as 0, when
there are any.

Options:
  --preset NAME|FILE   start from a factory preset (see 'pelorin presets')
                       or a preset file (see 'pelorin preset save')
  --set PARAM=VALUE    set a parameter, after the preset; may be repeated.
                       PARAM is a name ("Feedback Level", any case), a
                       symbol (feedback_level) or an identifier (6); VALUE is
                       in the parameter's unit ("-6", "-6dB", "375ms") or a
                       value string ("Ping Pong"); see 'pelorin params'.
                       The rates and the vibrato delays also take a note
                       value with --bpm: "Effect Rate=1/8" (one cycle per
                       eighth note), "feedback_vibrato_delay=3/16", "1/4."
                       dotted, "1/8t" triplet, "2 bars" (a bar is 4 beats)
  --bpm N              tempo for note values, in beats per minute (1 to 1000);
                       the synced factory presets follow it (without it
                       they play at 120 BPM)
  --tail SECONDS       silence rendered after the input so that echoes ring
                       out (default: the effect's tail time, 5 s; 0: none)
  --format FMT         wav, flac, aiff or ogg, optionally with a sample type
                       (16, 24, 32, float, double or vorbis): wav:16, wav:24,
                       wav:32, wav:float, flac:24, aiff:double, ogg:vorbis
                       (floats become integers by rounding, without dither)
  --out-dir DIR        process every INPUT into DIR, under the input's name
                       (with the new extension when --format is given);
                       the files are processed in parallel
  -j, --jobs N         files processed at once (default: one per core, fewer
                       when the files' sample rates need more memory than
                       half of what is available)
  --force              replace an existing output that is not an audio file
  -q, --quiet          no progress bar
  -h, --help           show this help
)";

constexpr const char* kParamsHelp = R"(Usage: pelorin params [--json]

Lists the seventeen parameters: identifier, name, symbol, unit, range,
default and value strings. Any of identifier, name or symbol names a
parameter in --set.

Options:
  --json       print a JSON array instead of the table
  -h, --help   show this help
)";

constexpr const char* kPresetsHelp = R"(Usage: pelorin presets [--json]

Lists the factory presets (the same set as the LV2 plugins'). Either the
name or the identifier selects one with --preset.

Options:
  --json       print a JSON array with every preset's values
  -h, --help   show this help
)";

constexpr const char* kPresetHelp =
    R"(Usage: pelorin preset save FILE [--preset NAME|FILE] [--set PARAM=VALUE]... [--name NAME] [--force]
       pelorin preset show FILE

save   writes a preset file: the values of --preset (or the defaults), changed
       by every --set, under the name given by --name (default: the factory
       preset's name, or the file's name without its extension). FILE '-'
       writes it to standard output. An existing FILE is replaced as
       'pelorin process' replaces an output, and only when it is a preset
       (or empty) unless --force is given.
show   reads a preset file (at most 1 MiB) and lists its name and values;
       control characters in the name are shown escaped

Options:
  --preset NAME|FILE   start from a factory preset or another preset file
  --set PARAM=VALUE    set a parameter, as for 'pelorin process'
  --bpm N              tempo for note values in --set; the file keeps the
                       resulting rates in Hz and delays in ms
  --name NAME          the name stored in the file
  --force              replace an existing FILE that is not a preset
  -h, --help           show this help
)";

constexpr const char* kDemoHelp = R"(Usage: pelorin demo [--out-dir DIR]

Synthesizes a short test signal (a plucked arpeggio that starts on the left
and moves to the right, over a drum loop; stereo, 48 kHz) and writes it, dry
and through every factory preset, as WAV files into DIR, with a PNG per
preset that shows the waveform before and after, a spectrogram of the output
(pitch wobble, echoes and the movement between the channels) and the delay
sweeps of the two vibrato stages.

Options:
  --out-dir DIR   where the files go (default: ./pelorin-demo)
  -q, --quiet     no progress bar
  -h, --help      show this help
)";

double parse_tail(const std::string& text) {
    double seconds = 0.0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!text.empty() && text.front() == '+')
        ++begin;
    auto [stop, error] = std::from_chars(begin, end, seconds);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(seconds) ||
        seconds < 0.0 || seconds > kMaxTailSeconds)
        throw CliError::usage("process: --tail \"" + text +
                              "\": expected a number of seconds from 0 to 3600");
    return seconds;
}

unsigned parse_jobs(const std::string& text) {
    unsigned jobs = 0;
    auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (text.empty() || error != std::errc() || stop != text.data() + text.size() || jobs == 0 ||
        jobs > 1024)
        throw CliError::usage("process: --jobs \"" + text + "\": expected a number from 1 to 1024");
    return jobs;
}

// ------------------------------------------------------------------ commands

int command_process(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const ParsedArguments parsed = parse_arguments("process", args, 1,
                                                   {{"preset", 0, true},
                                                    {"set", 0, true},
                                                    {"bpm", 0, true},
                                                    {"tail", 0, true},
                                                    {"format", 0, true},
                                                    {"out-dir", 0, true},
                                                    {"jobs", 'j', true},
                                                    {"quiet", 'q', false},
                                                    {"force", 0, false},
                                                    {"help", 'h', false}});
    if (parsed.has("help")) {
        out << kProcessHelp;
        return kExitSuccess;
    }
    const std::optional<std::string> out_dir = parsed.single("process", "out-dir");
    const std::optional<std::string> format = parsed.single("process", "format");
    const std::optional<std::string> tail = parsed.single("process", "tail");
    const std::optional<std::string> jobs_text = parsed.single("process", "jobs");
    if (format)
        check_format_request(*format);
    const double tail_seconds = tail ? parse_tail(*tail) : -1.0;
    const unsigned threads = jobs_text ? parse_jobs(*jobs_text) : default_job_threads();
    const bool force = parsed.has("force");

    if (out_dir) {
        if (parsed.positionals.empty())
            throw CliError::usage("process: no input file (see 'pelorin process --help')");
    } else if (parsed.positionals.size() != 2) {
        throw CliError::usage(
            parsed.positionals.size() < 2
                ? "process: expected INPUT and OUTPUT (see 'pelorin process --help')"
                : "process: several inputs need --out-dir DIR");
    }
    for (std::size_t i = 0; i < parsed.positionals.size(); ++i)
        if (parsed.positionals[i] == "-" && (out_dir || i == 0))
            throw CliError::usage("process: '-': standard input cannot be read; name a file "
                                  "(./- for a file called '-')");
    if (!out_dir && !format)
        check_output_extension(parsed.positionals[1]);
    const Settings settings = resolve_settings("process", parsed);

    std::vector<ProcessJob> jobs;
    if (out_dir) {
        for (const std::string& input : parsed.positionals) {
            std::filesystem::path name = std::filesystem::path(input).filename();
            if (name.empty() || name == "." || name == "..")
                throw CliError::usage("process: " + input + ": not a file name");
            if (format) {
                std::string container = format->substr(0, format->find(':'));
                name.replace_extension(container);
            }
            jobs.push_back({input, (std::filesystem::path(*out_dir) / name).string(),
                            settings.values, tail_seconds, format.value_or(""), force, nullptr});
        }
    } else {
        jobs.push_back({parsed.positionals[0], parsed.positionals[1], settings.values, tail_seconds,
                        format.value_or(""), force, &out});
    }

    // Refuse to overwrite an input, whatever the spelling of the paths
    // (files are compared by device and inode), and two inputs that would
    // land on the same output.
    std::map<std::pair<dev_t, ino_t>, std::string> inputs;
    for (const ProcessJob& job : jobs) {
        struct stat status {};
        if (::stat(job.input.c_str(), &status) == 0)
            inputs.emplace(std::make_pair(status.st_dev, status.st_ino), job.input);
    }
    std::set<std::string> outputs;
    for (const ProcessJob& job : jobs) {
        struct stat status {};
        if (::stat(job.output.c_str(), &status) == 0) {
            auto input = inputs.find(std::make_pair(status.st_dev, status.st_ino));
            if (input != inputs.end())
                throw CliError::usage("process: " + job.output + ": is the input file " +
                                      input->second + "; choose another output");
        }
        std::string key = std::filesystem::path(job.output).lexically_normal().string();
        if (!outputs.insert(key).second)
            throw CliError::usage("process: " + job.output +
                                  ": two inputs would be written to this same output");
    }

    // The folders made for --out-dir, deepest first, so that they can be
    // taken away again when no file could be written into them.
    std::vector<std::filesystem::path> made_folders;
    if (out_dir) {
        std::error_code error;
        for (std::filesystem::path folder = std::filesystem::path(*out_dir).lexically_normal();
             !folder.empty() && !std::filesystem::exists(std::filesystem::symlink_status(folder));
             folder = folder.parent_path()) {
            made_folders.push_back(folder);
            if (folder == folder.parent_path())
                break;
        }
        std::filesystem::create_directories(*out_dir, error);
        if (error)
            throw CliError::failure(*out_dir + ": cannot create the folder (" + error.message() +
                                    ")");
    }

    // By default as many files at once as there are cores, and as their
    // sample rates allow within the memory available; --jobs is the user's.
    std::optional<MemoryBudget> budget;
    if (!jobs_text) {
        const std::uint64_t available = available_memory_bytes();
        if (available > 0)
            budget.emplace(available);
    }

    ProcessProgress progress;
    std::vector<std::string> errors(jobs.size());
    std::vector<std::vector<std::string>> warnings(jobs.size());
    const std::string label =
        jobs.size() == 1
            ? "processing " + text::escape_control_characters(
                                  std::filesystem::path(jobs.front().input).filename().string())
            : "processing " + std::to_string(jobs.size()) + " files";
    ProgressBar bar(2, ProgressBar::wanted(parsed.has("quiet")), label);
    run_parallel_jobs(
        jobs.size(), threads,
        [&](std::size_t i) {
            try {
                warnings[i] = process_file(jobs[i], &progress, budget ? &*budget : nullptr);
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        },
        [&] { bar.update(progress.done.load(), progress.total.load()); });
    bar.finish();

    int status = kExitSuccess;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        for (const std::string& warning : warnings[i])
            err << "pelorin: warning: " << text::escape_control_characters(warning) << "\n";
        if (!errors[i].empty()) {
            err << "pelorin: " << text::escape_control_characters(errors[i]) << "\n";
            status = kExitFailure;
        }
    }
    if (std::all_of(errors.begin(), errors.end(), [](const std::string& e) { return !e.empty(); }))
        for (const std::filesystem::path& folder : made_folders) {
            std::error_code ignored;
            std::filesystem::remove(folder, ignored); // only ever removes an empty folder
        }
    return status;
}

std::string range_text(const ParameterInfo& parameter) {
    return format_value(parameter.min_value) + " .. " + format_value(parameter.max_value);
}

std::string value_strings_text(const ParameterInfo& parameter) {
    std::string text;
    for (std::uint32_t i = 0; i < parameter.value_string_count; ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(i) + " " + parameter.value_strings[i];
    }
    return text;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

void print_table(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.push_back(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c)
            line += c + 1 == row.size() ? row[c] : padded(row[c], widths[c] + 2);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    }
}

// A float as the JSON number with the fewest digits that reads back as it
// (0.6, not 0.6000000238418579).
double json_number(float value) {
    return std::strtod(format_value(value).c_str(), nullptr);
}

nlohmann::ordered_json values_json(const ParameterValues& values) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const ParameterInfo& parameter : kParameters)
        object[std::string(lv2_symbol(parameter.id).view())] = json_number(values[parameter.id]);
    return object;
}

int command_params(const std::vector<std::string>& args, std::ostream& out) {
    const ParsedArguments parsed =
        parse_arguments("params", args, 1, {{"json", 0, false}, {"help", 'h', false}});
    if (parsed.has("help")) {
        out << kParamsHelp;
        return kExitSuccess;
    }
    if (!parsed.positionals.empty())
        throw CliError::usage("params: unexpected argument '" + parsed.positionals.front() + "'");
    if (parsed.has("json")) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ParameterInfo& parameter : kParameters) {
            nlohmann::ordered_json strings = nlohmann::ordered_json::array();
            for (std::uint32_t i = 0; i < parameter.value_string_count; ++i)
                strings.push_back(parameter.value_strings[i]);
            list.push_back({{"id", parameter.id},
                            {"name", parameter.name},
                            {"symbol", std::string(lv2_symbol(parameter.id).view())},
                            {"unit", std::string(unit_name(parameter))},
                            {"unit_code", parameter.unit},
                            {"min", json_number(parameter.min_value)},
                            {"max", json_number(parameter.max_value)},
                            {"default", json_number(parameter.default_value)},
                            {"value_strings", strings}});
        }
        out << list.dump(2) << "\n";
        return kExitSuccess;
    }
    std::vector<std::vector<std::string>> rows = {
        {"id", "name", "symbol", "unit", "range", "default", "value strings"}};
    for (const ParameterInfo& parameter : kParameters)
        rows.push_back({std::to_string(parameter.id), parameter.name,
                        std::string(lv2_symbol(parameter.id).view()),
                        std::string(unit_name(parameter)), range_text(parameter),
                        display_value(parameter, parameter.default_value),
                        value_strings_text(parameter)});
    print_table(out, rows);
    return kExitSuccess;
}

int command_presets(const std::vector<std::string>& args, std::ostream& out) {
    const ParsedArguments parsed =
        parse_arguments("presets", args, 1, {{"json", 0, false}, {"help", 'h', false}});
    if (parsed.has("help")) {
        out << kPresetsHelp;
        return kExitSuccess;
    }
    if (!parsed.positionals.empty())
        throw CliError::usage("presets: unexpected argument '" + parsed.positionals.front() + "'");
    if (parsed.has("json")) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const FactoryPreset& preset : factory_presets())
            list.push_back({{"name", preset.name},
                            {"identifier", preset.identifier()},
                            {"values", values_json(preset.values)}});
        out << list.dump(2) << "\n";
        return kExitSuccess;
    }
    std::vector<std::vector<std::string>> rows = {{"name", "identifier", "tap", "effect"}};
    for (const FactoryPreset& preset : factory_presets())
        rows.push_back({preset.name, preset.identifier(),
                        display_value(kParameters[kTapPoint], preset.values[kTapPoint]),
                        display_value(kParameters[kEffectType], preset.values[kEffectType])});
    print_table(out, rows);
    return kExitSuccess;
}

void print_values(std::ostream& out, const std::string& name, const ParameterValues& values) {
    out << "name: " << text::escape_control_characters(name) << "\n";
    std::vector<std::vector<std::string>> rows;
    for (const ParameterInfo& parameter : kParameters) {
        std::string value = display_value(parameter, values[parameter.id]);
        std::string_view suffix = unit_suffix(parameter);
        if (!suffix.empty())
            value += " " + std::string(suffix);
        rows.push_back({std::to_string(parameter.id), parameter.name, value});
    }
    print_table(out, rows);
}

int command_preset(const std::vector<std::string>& args, std::ostream& out) {
    const ParsedArguments parsed = parse_arguments("preset", args, 1,
                                                   {{"preset", 0, true},
                                                    {"set", 0, true},
                                                    {"bpm", 0, true},
                                                    {"name", 0, true},
                                                    {"force", 0, false},
                                                    {"help", 'h', false}});
    if (parsed.has("help")) {
        out << kPresetHelp;
        return kExitSuccess;
    }
    if (parsed.positionals.empty())
        throw CliError::usage("preset: expected 'save FILE' or 'show FILE' (see 'pelorin preset "
                              "--help')");
    const std::string& action = parsed.positionals.front();
    if (action != "save" && action != "show")
        throw CliError::usage("preset: unknown action '" + action + "'; expected save or show");
    if (parsed.positionals.size() != 2)
        throw CliError::usage("preset " + action + ": expected one FILE");
    const std::string& file = parsed.positionals[1];

    if (action == "show") {
        if (parsed.has("preset") || parsed.has("set") || parsed.has("name") || parsed.has("force"))
            throw CliError::usage("preset show: takes no options but --help");
        if (file == "-")
            throw CliError::usage("preset show: '-': standard input cannot be read; name a file "
                                  "(./- for a file called '-')");
        PresetContents contents = read_preset_file(file);
        print_values(out, contents.name, contents.values);
        return kExitSuccess;
    }
    const Settings settings = resolve_settings("preset save", parsed);
    std::string name = parsed.single("preset save", "name").value_or(settings.preset_name);
    if (name.empty() && file != "-")
        name = std::filesystem::path(file).stem().string();
    write_preset_file(file, name, settings.values, parsed.has("force"), &out);
    return kExitSuccess;
}

int command_demo(const std::vector<std::string>& args, std::ostream& out) {
    const ParsedArguments parsed = parse_arguments(
        "demo", args, 1, {{"out-dir", 0, true}, {"quiet", 'q', false}, {"help", 'h', false}});
    if (parsed.has("help")) {
        out << kDemoHelp;
        return kExitSuccess;
    }
    if (!parsed.positionals.empty())
        throw CliError::usage("demo: unexpected argument '" + parsed.positionals.front() + "'");
    const std::string folder = parsed.single("demo", "out-dir").value_or("pelorin-demo");
    const std::vector<std::string> written = write_demo(folder, parsed.has("quiet"));
    out << "Wrote the Pelorin demo into " << text::escape_control_characters(folder) << ":\n";
    out << "  " << text::escape_control_characters(written.front()) << "  (the test signal, dry)\n";
    const std::span<const FactoryPreset> presets = factory_presets();
    for (std::size_t i = 0; i < presets.size(); ++i)
        out << "  " << text::escape_control_characters(written[1 + 2 * i]) << ", "
            << text::escape_control_characters(written[2 + 2 * i]) << "  (" << presets[i].name
            << ")\n";
    out << "Listen to the WAV files; each PNG shows the sound before and after, the output's "
           "spectrogram and the delay sweeps of both vibrato stages.\n";
    return kExitSuccess;
}

int command_help(const std::vector<std::string>& args, std::ostream& out) {
    static const std::map<std::string, const char*> texts = {
        {"process", kProcessHelp}, {"params", kParamsHelp}, {"presets", kPresetsHelp},
        {"preset", kPresetHelp},   {"demo", kDemoHelp},     {"help", kProgramHelp},
        {"editor", kEditorHelp}};
    if (args.size() < 2) {
        out << kProgramHelp;
        return kExitSuccess;
    }
    auto found = texts.find(args[1]);
    if (found == texts.end())
        throw CliError::usage("help: unknown command '" + args[1] + "'");
    out << found->second;
    return kExitSuccess;
}

// The engine's component version as reported to hosts, "1.3.0".
std::string engine_version_string() {
    return std::to_string(kComponentVersion >> 16) + "." +
           std::to_string((kComponentVersion >> 8) & 0xFF) + "." +
           std::to_string(kComponentVersion & 0xFF);
}

int run_command(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    try {
        if (arguments.empty()) {
            err << kProgramHelp;
            return kExitUsage;
        }
        const std::string& command = arguments.front();
        if (command == "-h" || command == "--help")
            return command_help({}, out);
        if (command == "--version") {
            out << "pelorin " << version_string() << " (engine " << engine_version_string()
                << ")\n";
            return kExitSuccess;
        }
        if (command == "process")
            return command_process(arguments, out, err);
        if (command == "params")
            return command_params(arguments, out);
        if (command == "presets")
            return command_presets(arguments, out);
        if (command == "preset")
            return command_preset(arguments, out);
        if (command == "demo")
            return command_demo(arguments, out);
        if (command == "help")
            return command_help(arguments, out);
        if (command == "editor")
            return command_editor(arguments, out, err);
        throw CliError::usage("unknown command '" + command + "' (see 'pelorin --help')");
    } catch (const CliError& error) {
        err << "pelorin: " << text::escape_control_characters(error.what()) << "\n";
        return error.status();
    } catch (const std::exception& error) {
        err << "pelorin: " << text::escape_control_characters(error.what()) << "\n";
        return kExitFailure;
    }
}

} // namespace

std::string version_string() {
    return PELORIN_RELEASE_VERSION;
}

int run_command_line(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err) {
    const int status = run_command(arguments, out, err);
    errno = 0;
    out.flush();
    if (!out) {
        const int error = errno;
        err << "pelorin: cannot write to standard output"
            << (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string())
            << "\n";
        return kExitFailure;
    }
    return status;
}

} // namespace pelorin::cli
