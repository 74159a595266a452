#include "hosts/cli/PresetFile.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "hosts/cli/CliError.h"
#include "platform/AudioUnitKit/AUClassInfo.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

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

} // namespace

PresetContents read_preset_file(const std::string& path) {
    AUClassInfo info;
    std::string message;
    if (AUClassInfoReadFile(path, info, &message) != noErr)
        throw CliError::failure(path + ": not a readable preset (" + message + ")");
    if (AUClassInfoCheckComponent(info, kComponentDescription, &message) != noErr)
        throw CliError::failure(path + ": not a Pelorin preset (" + message + ")");
    for (const AUClassInfoParameter& parameter : info.parameters) {
        if (parameter.scope != kAudioUnitScope_Global || parameter.element != 0 ||
            parameter.id >= kParameterCount)
            throw CliError::failure(path + ": names parameter " + std::to_string(parameter.id) +
                                    " of scope " + std::to_string(parameter.scope) +
                                    ", which Pelorin does not have");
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
                       const ParameterValues& values) {
    StoreUnit unit(path);
    for (std::uint32_t id = 0; id < kParameterCount; ++id)
        if (AudioUnitSetParameter(unit.get(), id, kAudioUnitScope_Global, 0, values[id], 0) !=
            noErr)
            throw CliError::failure(path + ": parameter " + std::to_string(id) +
                                    " could not be set");
    std::string message;
    if (AUPresetSaveFile(unit.get(), name, path, &message) != noErr)
        throw CliError::failure(path + ": cannot write the preset (" + message + ")");
}

} // namespace pelorin::cli
