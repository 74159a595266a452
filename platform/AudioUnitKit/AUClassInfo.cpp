/*
 * Turns a unit's saved state into JSON text and back, and moves that text to and from preset
 * files. Saving fetches an AUClassInfo through the class-info property, serialises it, and writes
 * it to a temporary file that is renamed over the target. Loading runs the other way: read and
 * parse the text, compare the component codes, and only then set the property, so a refused file
 * never reaches the unit. Failures come back as an OSStatus plus an optional message, which the
 * outer functions prefix with the path. The functions here share no mutable state.
 */
#include "platform/AudioUnitKit/AUClassInfo.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using json = nlohmann::json;

namespace {

// Written by AUClassInfoToString and demanded by ParseDocument, so changing it makes existing
// preset files unreadable.
constexpr const char* kFormatName = "audio-unit-class-info";

// Lets callers pass a null message; each failure path goes through here instead of testing the
// pointer itself.
void SetMessage(std::string* message, std::string text) {
    if (message != nullptr)
        *message = std::move(text);
}

// Tests the four bytes from the highest down. The shift is signed because the loop ends when it
// reaches -8. For example 0x61756678 passes, while 0x00000001 fails at its first byte.
bool IsPrintableCode(OSType code) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned c = (code >> shift) & 0xFFu;
        if (c < 0x20u || c > 0x7Eu)
            return false;
    }
    return true;
}

// The most significant byte comes first, whatever the machine's byte order: 0x61756678 gives
// "aufx". ReadCode rebuilds codes in the same order, so the two must change together.
std::string CodeText(OSType code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[static_cast<std::size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFFu);
    return text;
}

// Codes with an unprintable byte become plain numbers, since raw bytes might not be valid UTF-8
// and would then be replaced on output, losing the code.
json CodeToJson(OSType code) {
    if (IsPrintableCode(code))
        return CodeText(code);
    return code;
}

// Describes a code for messages: 'aufx' or 0x00000001.
std::string DescribeCode(OSType code) {
    if (IsPrintableCode(code))
        return "'" + CodeText(code) + "'";
    // Needs 11 bytes: "0x", eight digits and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(code));
    return buffer;
}

// Reads an unsigned 32-bit integer member; false when missing or mistyped.
bool ReadUInt32(const json& object, const char* key, UInt32& out, std::string& why) {
    const auto it = object.find(key);
    if (it == object.end()) {
        why = std::string("missing \"") + key + "\"";
        return false;
    }
    // The type test must come first, because get throws on a non-number. The parser marks only
    // non-negative integers as unsigned, so -1 and 1.0 are both refused here; 4294967296 fails the
    // range test.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFu) {
        why = std::string("\"") + key + "\" is not an unsigned 32-bit integer";
        return false;
    }
    out = static_cast<UInt32>(it->get<std::uint64_t>());
    return true;
}

// Accepts both forms CodeToJson produces. On failure out is untouched and why holds the reason.
bool ReadCode(const json& object, const char* key, OSType& out, std::string& why) {
    const auto it = object.find(key);
    if (it == object.end()) {
        why = std::string("missing \"") + key + "\"";
        return false;
    }
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        // The size counts UTF-8 bytes, not characters, so a non-ASCII character takes up more than
        // one of the four.
        if (text.size() != 4) {
            why = std::string("\"") + key + "\" is not a four-character code";
            return false;
        }
        OSType code = 0;
        // The cast to unsigned char keeps a byte above 0x7F from being sign-extended over the
        // bytes already gathered.
        for (char c : text)
            code = (code << 8) | static_cast<unsigned char>(c);
        out = code;
        return true;
    }
    // The key is known to exist, so the only failures left are a wrong type or a number out of
    // range.
    return ReadUInt32(object, key, out, why);
}

// Fills info as it goes, so a failure can leave it half-filled; the caller therefore passes a
// scratch object. Each value's type is checked before it is read, because the JSON library throws
// on a mismatch.
bool ParseDocument(const json& doc, AUClassInfo& info, std::string& why) {
    if (!doc.is_object()) {
        why = "the document is not a JSON object";
        return false;
    }
    const auto format = doc.find("format");
    if (format == doc.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
        why = std::string("not a preset (\"format\" is not \"") + kFormatName + "\")";
        return false;
    }
    UInt32 version = 0;
    if (!ReadUInt32(doc, "format-version", version, why))
        return false;
    // Checked before the remaining keys, so that a later format is reported as such and not as a
    // missing key. Version 0 is refused too.
    if (version < 1 || version > static_cast<UInt32>(kAUClassInfoFormatVersion)) {
        why = "unsupported preset format version " + std::to_string(version) +
              " (this program reads version " + std::to_string(kAUClassInfoFormatVersion) + ")";
        return false;
    }
    if (!ReadCode(doc, "type", info.type, why) || !ReadCode(doc, "subtype", info.subtype, why) ||
        !ReadCode(doc, "manufacturer", info.manufacturer, why) ||
        !ReadUInt32(doc, "component-version", info.componentVersion, why))
        return false;
    const auto name = doc.find("name");
    if (name == doc.end() || !name->is_string()) {
        why = "missing or non-text \"name\"";
        return false;
    }
    info.name = name->get<std::string>();
    const auto parameters = doc.find("parameters");
    if (parameters == doc.end() || !parameters->is_array()) {
        why = "missing or non-list \"parameters\"";
        return false;
    }
    info.parameters.clear();
    std::size_t index = 0;
    for (const json& entry : *parameters) {
        // Entries are numbered from 0 in messages, and the index advances even when the entry is
        // then refused.
        const std::string where = "parameter entry " + std::to_string(index++) + ": ";
        if (!entry.is_object()) {
            why = where + "not an object";
            return false;
        }
        AUClassInfoParameter p;
        if (!ReadUInt32(entry, "scope", p.scope, why) ||
            !ReadUInt32(entry, "element", p.element, why) || !ReadUInt32(entry, "id", p.id, why)) {
            why = where + why;
            return false;
        }
        const auto value = entry.find("value");
        if (value == entry.end() || !value->is_number()) {
            why = where + "missing or non-numeric \"value\"";
            return false;
        }
        const double v = value->get<double>();
        // The range is tested while the value is still a double, since converting something like
        // 1e39 to float is undefined behaviour.
        if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
            why = where + "\"value\" is not a finite single-precision number";
            return false;
        }
        p.value = static_cast<float>(v);
        info.parameters.push_back(p);
    }
    return true;
}

} // namespace

// The size is that of the AUClassInfo object itself; the name and parameter list live on the heap
// and are not counted.
OSStatus AudioUnitSaveClassInfo(AudioUnit unit, AUClassInfo& outInfo) {
    UInt32 size = sizeof(AUClassInfo);
    return AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &outInfo, &size);
}

OSStatus AudioUnitRestoreClassInfo(AudioUnit unit, const AUClassInfo& info) {
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                &info, sizeof(AUClassInfo));
}

// Reports the first difference in the order type, subtype, manufacturer. The component version is
// not compared, so a preset saved by another version of the same component passes.
OSStatus AUClassInfoCheckComponent(const AUClassInfo& info,
                                   const AudioComponentDescription& description,
                                   std::string* message) {
    struct Field {
        const char* what;
        OSType have;
        OSType want;
    };
    const Field fields[] = {
        {"type", info.type, description.componentType},
        {"subtype", info.subtype, description.componentSubType},
        {"manufacturer", info.manufacturer, description.componentManufacturer},
    };
    for (const Field& f : fields)
        if (f.have != f.want) {
            SetMessage(message, std::string("the preset belongs to another component (its ") +
                                    f.what + " is " + DescribeCode(f.have) + ", not " +
                                    DescribeCode(f.want) + ")");
            return kAudioUnitErr_InvalidPropertyValue;
        }
    return noErr;
}

std::string AUClassInfoToString(const AUClassInfo& info) {
    json parameters = json::array();
    // Each braced list of key and value pairs becomes a JSON object. Widening a float to double is
    // exact, and the library prints enough digits to recover that double, so narrowing it on load
    // restores the same float.
    for (const AUClassInfoParameter& p : info.parameters)
        parameters.push_back({{"scope", p.scope},
                              {"element", p.element},
                              {"id", p.id},
                              {"value", static_cast<double>(p.value)}});
    json doc = json::object();
    doc["format"] = kFormatName;
    doc["format-version"] = kAUClassInfoFormatVersion;
    doc["type"] = CodeToJson(info.type);
    doc["subtype"] = CodeToJson(info.subtype);
    doc["manufacturer"] = CodeToJson(info.manufacturer);
    doc["component-version"] = info.componentVersion;
    doc["name"] = info.name;
    doc["parameters"] = std::move(parameters);
    // Invalid UTF-8 in a name is replaced rather than refused.
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

OSStatus AUClassInfoFromString(std::string_view text, AUClassInfo& outInfo, std::string* message) {
    // The last argument turns exceptions off; a syntax error yields a discarded value instead.
    const json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded()) {
        SetMessage(message, "the preset is not valid JSON (damaged or truncated)");
        return kAudioUnitErr_InvalidFile;
    }
    // Parsing goes into a local that is moved out only on success, which keeps outInfo unchanged
    // on failure.
    AUClassInfo info;
    std::string why;
    if (!ParseDocument(doc, info, why)) {
        SetMessage(message, "bad preset: " + why);
        return kAudioUnitErr_InvalidFile;
    }
    outInfo = std::move(info);
    return noErr;
}

OSStatus AUClassInfoWriteFile(const AUClassInfo& info, const std::string& path,
                              std::string* message) {
    const std::string text = AUClassInfoToString(info);
    // The temporary file is created exclusively under a name nobody can
    // foresee, so a link planted beside the preset cannot redirect the write.
    const std::size_t slash = path.find_last_of('/');
    // The temporary file shares the target's folder because rename cannot cross file systems.
    // "presets/a.json" gives "presets/.preset-XXXXXX"; a path without a slash uses the current
    // folder.
    std::string temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) +
        ".preset-XXXXXX";
    // mkostemp overwrites the X characters in place, so temporary holds the real name from here
    // on. It creates the file with mode 0600, hence the fchmod below.
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        SetMessage(message, "cannot write " + path + ": " + std::strerror(errno));
        return fnfErr;
    }
    ::fchmod(descriptor, 0644);
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        // Saved first, because close and remove may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        std::remove(temporary.c_str());
        SetMessage(message, "cannot write " + path + ": " + std::strerror(error));
        return fnfErr;
    }
    // The two results are computed separately so that fclose runs even after a short write.
    // Buffered data may reach the disk only in fclose, so a full disk can show up there first.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int error = errno;
        std::remove(temporary.c_str());
        SetMessage(message, "cannot write " + path + ": " + std::strerror(error));
        return fnfErr;
    }
    // Until this succeeds, a preset already at path is untouched.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temporary.c_str());
        SetMessage(message, "cannot write " + path + ": " + std::strerror(error));
        return fnfErr;
    }
    return noErr;
}

OSStatus AUClassInfoReadFile(const std::string& path, AUClassInfo& outInfo, std::string* message) {
    // Only regular files of a preset's size are read: a FIFO or device would
    // block or never end, and nothing a preset holds comes near 1 MiB.
    constexpr off_t kMaximumPresetBytes = 1 << 20;
    struct stat file_status {};
    // If stat fails, the open below reports the error. Symbolic links are followed, so a link to a
    // regular file is accepted.
    if (::stat(path.c_str(), &file_status) == 0) {
        if (!S_ISREG(file_status.st_mode)) {
            SetMessage(message, "cannot read " + path + ": not a regular file");
            return kAudioUnitErr_InvalidFile;
        }
        if (file_status.st_size > kMaximumPresetBytes) {
            SetMessage(message, "cannot read " + path + ": too large for a preset (at most 1 MiB)");
            return kAudioUnitErr_InvalidFile;
        }
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SetMessage(message, "cannot open " + path + ": " + std::strerror(errno));
        return fnfErr;
    }
    // An empty file gives an empty string, which the parser refuses as invalid JSON.
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        SetMessage(message, "cannot read " + path);
        return fnfErr;
    }
    std::string why;
    const OSStatus status = AUClassInfoFromString(content.str(), outInfo, &why);
    if (status != noErr)
        SetMessage(message, path + ": " + why);
    return status;
}

OSStatus AUPresetSaveFile(AudioUnit unit, const std::string& name, const std::string& path,
                          std::string* message) {
    AUClassInfo info;
    const OSStatus status = AudioUnitSaveClassInfo(unit, info);
    if (status != noErr) {
        SetMessage(message, "cannot read the unit's state (error " + std::to_string(status) + ")");
        return status;
    }
    // Replaces whatever name the unit supplied, in this local copy only.
    info.name = name;
    return AUClassInfoWriteFile(info, path, message);
}

// The unit's state is changed only by the last step, after the file has been parsed and matched to
// the component.
OSStatus AUPresetLoadFile(AudioUnit unit, const std::string& path, std::string* message) {
    AUClassInfo info;
    OSStatus status = AUClassInfoReadFile(path, info, message);
    if (status != noErr)
        return status;
    AudioComponentDescription description{};
    if ((status = AudioComponentInstanceGetDescription(unit, &description)) != noErr) {
        SetMessage(message, "not an open unit");
        return status;
    }
    std::string why;
    // Checked before restoring so that the message can name the differing code, which a bare
    // status could not.
    if ((status = AUClassInfoCheckComponent(info, description, &why)) != noErr) {
        SetMessage(message, path + ": " + why);
        return status;
    }
    if ((status = AudioUnitRestoreClassInfo(unit, info)) != noErr) {
        SetMessage(message, path + ": the unit refused the preset (a parameter it does not have)");
        return status;
    }
    return noErr;
}
