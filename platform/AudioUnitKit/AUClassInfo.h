// Presets: a unit's saved state (kAudioUnitProperty_ClassInfo) and its
// on-disk form.
//
// Getting the class-info property fills an AUClassInfo with the unit's
// description and every parameter of its global scope; setting it restores
// those values into the parameter store and nothing else (no listener is
// notified: a host that wants the unit's listeners to follow calls
// AUParameterListenerNotify for each parameter afterwards, or the unit picks
// the values up at its next initialize or reset). A class info of another
// component (type, subtype or manufacturer differ), naming a parameter the
// unit does not have, or holding a value that is not finite, is refused with
// kAudioUnitErr_InvalidPropertyValue and changes nothing. Parameters the
// class info does not name keep their values.
//
// On disk a preset is a JSON document (UTF-8), format version 1:
//
//   {
//     "format": "audio-unit-class-info",
//     "format-version": 1,
//     "type": "aufx", "subtype": "Plrn", "manufacturer": "FNdv",
//     "component-version": 66304,
//     "name": "Slow Shimmer",
//     "parameters": [ {"scope": 0, "element": 0, "id": 0, "value": -80.0}, ... ]
//   }
//
// Four-character codes are written as strings when all four characters are
// printable ASCII, else as numbers; both forms are read. Values are written
// so that reading gives back the same float bit for bit. Unknown keys are
// ignored; a document of a later format version, a missing or mistyped key,
// a value that is not a finite number, or text that is not JSON (truncated
// included) is refused with kAudioUnitErr_InvalidFile and a message.
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"

#include <string>
#include <string_view>
#include <vector>

inline constexpr int kAUClassInfoFormatVersion = 1;

struct AUClassInfoParameter {
    AudioUnitScope scope = kAudioUnitScope_Global;
    AudioUnitElement element = 0;
    AudioUnitParameterID id = 0;
    AudioUnitParameterValue value = 0.0f;

    bool operator==(const AUClassInfoParameter&) const = default;
};

// The data of kAudioUnitProperty_ClassInfo: the property's data is an
// AUClassInfo object (size sizeof(AUClassInfo)) that the caller constructs;
// get assigns to it, set reads it.
struct AUClassInfo {
    OSType type = 0;
    OSType subtype = 0;
    OSType manufacturer = 0;
    UInt32 componentVersion = 0;
    std::string name;
    std::vector<AUClassInfoParameter> parameters;

    bool operator==(const AUClassInfo&) const = default;
};

// The unit's state, through kAudioUnitProperty_ClassInfo. Host thread.
OSStatus AudioUnitSaveClassInfo(AudioUnit unit, AUClassInfo& outInfo);

// Restores a state, through kAudioUnitProperty_ClassInfo (see above). Host thread.
OSStatus AudioUnitRestoreClassInfo(AudioUnit unit, const AUClassInfo& info);

// noErr when info belongs to the component `description` describes; else
// kAudioUnitErr_InvalidPropertyValue with a message naming the difference.
// message may be null. Any thread.
OSStatus AUClassInfoCheckComponent(const AUClassInfo& info,
                                   const AudioComponentDescription& description,
                                   std::string* message);

// The on-disk form of info (ends with a newline). Any thread but the audio thread.
std::string AUClassInfoToString(const AUClassInfo& info);

// Parses the on-disk form. On failure returns kAudioUnitErr_InvalidFile,
// leaves outInfo unchanged and, when message is not null, says what is
// wrong. Any thread but the audio thread.
OSStatus AUClassInfoFromString(std::string_view text, AUClassInfo& outInfo, std::string* message);

// Writes the on-disk form to path (mode 0644), through a temporary file
// created exclusively under an unforeseeable name in the same folder and
// renamed into place, so an existing file is replaced whole or not at
// all. fnfErr when the folder does not exist or cannot be written, with a
// message. Any thread but the audio thread.
OSStatus AUClassInfoWriteFile(const AUClassInfo& info, const std::string& path,
                              std::string* message);

// Reads a file written by AUClassInfoWriteFile. fnfErr (with a message) when
// it cannot be opened; kAudioUnitErr_InvalidFile for anything but a regular
// file or above 1 MiB; the errors of AUClassInfoFromString otherwise.
// Any thread but the audio thread.
OSStatus AUClassInfoReadFile(const std::string& path, AUClassInfo& outInfo, std::string* message);

// Saves the unit's state, named `name`, to a preset file. Host thread.
OSStatus AUPresetSaveFile(AudioUnit unit, const std::string& name, const std::string& path,
                          std::string* message);

// Loads a preset file into the unit: read, checked against the unit's
// description, restored into its parameter store. On any failure nothing
// changes and message says why. Host thread.
OSStatus AUPresetLoadFile(AudioUnit unit, const std::string& path, std::string* message);
