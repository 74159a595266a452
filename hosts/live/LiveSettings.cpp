#include "hosts/live/LiveSettings.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "hosts/cli/CliError.h"
#include "hosts/cli/InputFile.h"
#include "hosts/cli/PresetFile.h"
#include "hosts/common/AsciiText.h"
#include "platform/AudioUnitKit/AUClassInfo.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pelorin::live {

using cli::CliError;

namespace {

constexpr const char* kSyncKey = "tempo-sync";

// The synced parameter a "..._sync" name stands for ("effect_rate_sync",
// "Effect Rate Sync", any case), or -1.
int sync_index_of_name(std::string_view key) {
    std::string name(text::trim(key));
    for (char& c : name)
        c = text::lower(c);
    for (const char* suffix : {"_sync", " sync"}) {
        const std::size_t n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) {
            const ParameterInfo* parameter = cli::find_parameter(name.substr(0, name.size() - n));
            return parameter != nullptr ? sync_index(parameter->id) : -1;
        }
    }
    return -1;
}

std::string symbol_of(std::uint32_t id) {
    return std::string(lv2_symbol(id).view());
}

} // namespace

int sync_index(std::uint32_t id) {
    for (std::size_t s = 0; s < kSyncedParameters.size(); ++s)
        if (kSyncedParameters[s] == id)
            return static_cast<int>(s);
    return -1;
}

void apply_live_assignment(LiveSettings& settings, std::string_view text,
                           std::optional<double> tempo) {
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        const std::string_view key = text.substr(0, equals);
        const std::string value(pelorin::text::trim(text.substr(equals + 1)));
        if (const int s = sync_index_of_name(key); s >= 0) {
            if (pelorin::text::equal_ignoring_case(value, "off") || value == "0") {
                settings.sync[s] = 0.0;
                return;
            }
            const std::optional<double> beats = parse_note_value(value);
            if (!beats)
                throw CliError::usage("live: --set " + std::string(text) +
                                      ": a sync setting takes a note value (\"1/8\", \"1/4.\", "
                                      "\"1/8t\", \"2 bars\") or \"off\"");
            settings.sync[s] = *beats;
            return;
        }
        if (const ParameterInfo* parameter =
                cli::find_parameter(std::string(pelorin::text::trim(key)))) {
            const int s = sync_index(parameter->id);
            if (s >= 0 && looks_like_note_value(value)) {
                const std::optional<double> beats = parse_note_value(value);
                if (beats) {
                    settings.sync[s] = *beats;
                    return;
                }
            }
        }
    }
    // Everything else as in `pelorin process`; a plain value ends the sync.
    const cli::ParameterAssignment assignment =
        cli::parse_assignment(text, tempo.value_or(kDefaultTempo));
    settings.values[assignment.id] = assignment.value;
    if (const int s = sync_index(assignment.id); s >= 0)
        settings.sync[s] = 0.0;
}

LiveSettings resolve_live_settings(const cli::ParsedArguments& parsed,
                                   std::optional<double> tempo) {
    const cli::Settings preset = cli::resolve_preset("live", parsed, tempo);
    LiveSettings settings;
    settings.values = preset.values;
    settings.name = preset.preset_name;
    for (std::size_t s = 0; s < preset.sync.size(); ++s)
        if (preset.sync[s] != 0)
            settings.sync[s] = kNoteValues[preset.sync[s] - 1].beats;
    for (const std::string& text : parsed.all("set"))
        apply_live_assignment(settings, text, tempo);
    return settings;
}

LiveSettings read_state_file(const std::string& path) {
    const cli::PresetContents contents = cli::read_preset_file(path);
    LiveSettings settings;
    settings.values = contents.values;
    settings.name = contents.name;
    // The file passed every check of a preset; its sync is read from the
    // same text.
    const cli::InputFile input(path);
    const nlohmann::json document =
        nlohmann::json::parse(input.read_all(cli::kMaxPresetBytes), nullptr, false);
    if (!document.is_object() || !document.contains(kSyncKey))
        return settings;
    const nlohmann::json& sync = document[kSyncKey];
    if (!sync.is_object())
        throw CliError::failure(path + ": \"" + kSyncKey + "\" is not an object");
    for (auto item = sync.begin(); item != sync.end(); ++item) {
        const ParameterInfo* parameter = cli::find_parameter(item.key());
        const int s = parameter != nullptr ? sync_index(parameter->id) : -1;
        if (s < 0)
            throw CliError::failure(path + ": \"" + kSyncKey + "\" names \"" + item.key() +
                                    "\", which takes no note value");
        if (!item.value().is_number() || !std::isfinite(item.value().get<double>()) ||
            item.value().get<double>() < 0.0 || item.value().get<double>() > 4096.0)
            throw CliError::failure(path + ": the note of \"" + item.key() +
                                    "\" is not a length in beats (0 to 4096)");
        settings.sync[s] = item.value().get<double>();
    }
    return settings;
}

void write_state_file(const std::string& path, const LiveSettings& settings) {
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit) != noErr)
        throw CliError::failure(path + ": the effect could not be opened");
    AUClassInfo info;
    OSStatus status = noErr;
    for (std::uint32_t id = 0; id < kParameterCount && status == noErr; ++id)
        status = AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, settings.values[id], 0);
    if (status == noErr)
        status = AudioUnitSaveClassInfo(unit, info);
    AudioComponentInstanceDispose(unit);
    if (status != noErr)
        throw CliError::failure(path + ": the effect's state could not be read (status " +
                                std::to_string(status) + ")");
    info.name = settings.name.empty() ? "Pelorin live" : settings.name;
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(AUClassInfoToString(info));
    nlohmann::ordered_json sync = nlohmann::ordered_json::object();
    for (std::size_t s = 0; s < settings.sync.size(); ++s)
        if (settings.sync[s] > 0.0)
            sync[symbol_of(kSyncedParameters[s])] = settings.sync[s];
    document[kSyncKey] = sync;
    const std::string text = document.dump(2) + "\n";

    // Beside the destination, so that the rename replaces it whole.
    const std::filesystem::path target(path);
    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        throw CliError::failure(path + ": cannot write the state (" + std::strerror(errno) + ")");
    std::size_t offset = 0;
    int error = 0;
    while (offset < text.size() && error == 0) {
        const ssize_t n = ::write(fd, text.data() + offset, text.size() - offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            offset += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fchmod(fd, 0644) != 0)
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        throw CliError::failure(path + ": cannot write the state (" + std::strerror(error) + ")");
    }
}

} // namespace pelorin::live
