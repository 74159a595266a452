#include "hosts/cli/PresetFile.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "hosts/cli/CliError.h"
#include "hosts/cli/InputFile.h"
#include "hosts/cli/OutputTarget.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "platform/AudioUnitKit/AUClassInfo.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pelorin::cli {
namespace {

// An open, uninitialized unit: enough for its parameter store and presets.
class StoreUnit {
  public:
    explicit StoreUnit(const std::string& path) {
        OSStatus status = AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit_);
        if (status != noErr)
            throw CliError::failure(path + ": the effect could not be opened (status " +
                                    std::to_string(status) + ")");
    }
    ~StoreUnit() { AudioComponentInstanceDispose(unit_); }
    StoreUnit(const StoreUnit&) = delete;
    StoreUnit& operator=(const StoreUnit&) = delete;
    AudioUnit get() const { return unit_; }

  private:
    AudioUnit unit_ = nullptr;
};

// What is wrong with `text` when the kit could not read it as a preset, in
// the user's terms: text in UTF-16 or UTF-32 (preset files are UTF-8), a
// number beyond any number's range, or where the JSON stops being valid;
// the kit's own `message` otherwise.
std::string why_not_json(const std::string& text, const std::string& message) {
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100u;
    };
    if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) ||
        (text.size() >= 2 && (byte(0) == 0 || byte(1) == 0)))
        return "the file is UTF-16 or UTF-32 text; preset files are JSON in UTF-8";
    try {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        static_cast<void>(parsed);
    } catch (const nlohmann::json::out_of_range& error) {
        // "number overflow parsing '1e400'": the number is the quoted part.
        const std::string what = error.what();
        const std::size_t open = what.find('\'');
        const std::size_t close = what.rfind('\'');
        const std::string number = open != std::string::npos && close > open
                                       ? what.substr(open + 1, close - open - 1)
                                       : std::string("a number");
        return "the number " + number + " in it is beyond the range of any value";
    } catch (const nlohmann::json::parse_error& error) {
        // Where it stops being JSON, as line and column (byte is 1-based).
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i + 1 < error.byte && i < text.size(); ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        const std::string where =
            "line " + std::to_string(line) + ", column " + std::to_string(column);
        if (error.byte > text.size())
            return "the JSON ends too soon, at " + where + "; the file is truncated";
        return "not valid JSON at " + where + "; the file is damaged";
    } catch (const nlohmann::json::exception&) {
    }
    return message;
}

// The class info in the file at `path`, read whole (within kMaxPresetBytes)
// and parsed; throws a failure CliError naming the file.
AUClassInfo read_class_info(const std::string& path) {
    const InputFile input(path);
    if (input.size() > kMaxPresetBytes)
        throw CliError::failure(path + ": " + std::to_string(input.size()) +
                                " bytes is too large for a preset file (they are at most " +
                                std::to_string(kMaxPresetBytes >> 20) + " MiB)");
    const std::string text = input.read_all(kMaxPresetBytes);
    AUClassInfo info;
    std::string message;
    if (AUClassInfoFromString(text, info, &message) != noErr)
        throw CliError::failure(path + ": not a readable preset (" + why_not_json(text, message) +
                                ")");
    return info;
}

} // namespace

PresetContents read_preset_file(const std::string& path) {
    const AUClassInfo info = read_class_info(path);
    std::string message;
    if (AUClassInfoCheckComponent(info, kComponentDescription, &message) != noErr)
        throw CliError::failure(path + ": not a Pelorin preset (" + message + ")");
    for (const AUClassInfoParameter& parameter : info.parameters) {
        if (parameter.scope != kAudioUnitScope_Global || parameter.element != 0 ||
            parameter.id >= kParameterCount)
            throw CliError::failure(
                path + ": names parameter " + std::to_string(parameter.id) + " of scope " +
                std::to_string(parameter.scope) + ", element " + std::to_string(parameter.element) +
                ", which Pelorin does not have (its "
                "parameters are 0 to " +
                std::to_string(kParameterCount - 1) + " of scope 0, element 0)");
        const ParameterInfo& known = kParameters[parameter.id];
        if (!(parameter.value >= known.min_value && parameter.value <= known.max_value))
            throw CliError::failure(path + ": " + known.name + " is " +
                                    format_value(parameter.value) + ", outside " +
                                    describe_range(known));
    }
    // The kit restores the values into a unit's store, which then holds the
    // whole state: values the file leaves out keep their defaults.
    StoreUnit unit(path);
    OSStatus status = AudioUnitRestoreClassInfo(unit.get(), info);
    if (status != noErr)
        throw CliError::failure(path + ": the effect refused the preset (status " +
                                std::to_string(status) + ")");
    PresetContents contents;
    contents.name = info.name;
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        if (AudioUnitGetParameter(unit.get(), id, kAudioUnitScope_Global, 0,
                                  &contents.values[id]) != noErr)
            throw CliError::failure(path + ": parameter " + std::to_string(id) +
                                    " could not be read back");
    return contents;
}

void write_preset_file(const std::string& path, const std::string& name,
                       const ParameterValues& values, bool force, std::ostream* standard_output) {
    const OutputTarget target = OutputTarget::resolve(path);
    if (!force && target.kind() == OutputTarget::Kind::kExistingFile &&
        target.existing().st_size > 0) {
        // Only a preset is replaced without --force: an audio file or any
        // other document given here by mistake is kept.
        try {
            read_class_info(target.file());
        } catch (const CliError&) {
            throw CliError::failure(path + ": exists and is not a preset; it is not replaced "
                                           "(give --force to replace it)");
        }
    }
    StoreUnit unit(path);
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        if (AudioUnitSetParameter(unit.get(), id, kAudioUnitScope_Global, 0, values[id], 0) !=
            noErr)
            throw CliError::failure(path + ": parameter " + std::to_string(id) +
                                    " could not be set");
    AUClassInfo info;
    if (const OSStatus status = AudioUnitSaveClassInfo(unit.get(), info); status != noErr)
        throw CliError::failure(path + ": the effect's state could not be read (status " +
                                std::to_string(status) + ")");
    info.name = name;
    const std::string text = AUClassInfoToString(info);

    TemporaryOutputFile file(target, standard_output);
    std::size_t offset = 0;
    while (offset < text.size()) {
        const ssize_t written = ::write(file.fd(), text.data() + offset, text.size() - offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw CliError::failure(path + ": cannot write the preset (" +
                                    std::strerror(written < 0 ? errno : ENOSPC) + ")");
        offset += static_cast<std::size_t>(written);
    }
    file.commit();
}

} // namespace pelorin::cli
