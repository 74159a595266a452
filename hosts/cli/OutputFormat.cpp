#include "hosts/cli/OutputFormat.h"

#include "hosts/common/AsciiText.h"

#include "hosts/cli/CliError.h"

#include <sndfile.h>

#include <algorithm>
#include <array>

namespace pelorin::cli {
namespace {

using text::lower;

struct NamedCode {
    std::string_view name;
    int code;
};

constexpr std::array<NamedCode, 4> kContainers = {{
    {"wav", SF_FORMAT_WAV},
    {"flac", SF_FORMAT_FLAC},
    {"aiff", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG},
}};

constexpr std::array<NamedCode, 6> kSubtypes = {{
    {"16", SF_FORMAT_PCM_16},
    {"24", SF_FORMAT_PCM_24},
    {"32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},
    {"double", SF_FORMAT_DOUBLE},
    {"vorbis", SF_FORMAT_VORBIS},
}};

const NamedCode* find(std::string_view name, const auto& table) {
    for (const NamedCode& entry : table)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// Splits "wav:24" into its container and subtype codes (subtype 0 when
// none is given); throws a usage error for anything else.
void parse_request(std::string_view request, int& container, int& subtype) {
    std::size_t colon = request.find(':');
    const NamedCode* named_container = find(request.substr(0, colon), kContainers);
    if (named_container == nullptr)
        throw CliError::usage("--format \"" + std::string(request) +
                              "\": the container must be wav, flac, aiff or ogg");
    container = named_container->code;
    subtype = 0;
    if (colon == std::string_view::npos)
        return;
    const NamedCode* named_subtype = find(request.substr(colon + 1), kSubtypes);
    if (named_subtype == nullptr)
        throw CliError::usage("--format \"" + std::string(request) +
                              "\": the sample type must be 16, 24, 32, float, double or vorbis");
    subtype = named_subtype->code;
}

int usual_subtype(int container) {
    switch (container) {
    case SF_FORMAT_FLAC:
        return SF_FORMAT_PCM_24;
    case SF_FORMAT_OGG:
        return SF_FORMAT_VORBIS;
    default:
        return SF_FORMAT_FLOAT;
    }
}

// The extension of the last component of `path`, lower-cased, without the
// dot; empty when the name has none (a leading dot starts no extension).
std::string extension_of(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return "";
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        c = lower(c);
    return extension;
}

bool writable(int format, int channels, int sample_rate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sample_rate;
    return sf_format_check(&info) == SF_TRUE;
}

} // namespace

void check_format_request(std::string_view request) {
    int container = 0, subtype = 0;
    parse_request(request, container, subtype);
}

int extension_container(std::string_view path) {
    const std::string extension = extension_of(path);
    if (extension.empty())
        return 0;
    constexpr std::array<NamedCode, 6> kExtensions = {{
        {"wav", SF_FORMAT_WAV},
        {"flac", SF_FORMAT_FLAC},
        {"aif", SF_FORMAT_AIFF},
        {"aiff", SF_FORMAT_AIFF},
        {"ogg", SF_FORMAT_OGG},
        {"oga", SF_FORMAT_OGG},
    }};
    const NamedCode* known = find(extension, kExtensions);
    return known == nullptr ? -1 : known->code;
}

void check_output_extension(const std::string& path) {
    if (path == "-" || extension_container(path) >= 0)
        return;
    throw CliError::usage(path + ": the extension \"." + extension_of(path) +
                          "\" names no format this program writes (.wav, .flac, .aif, .aiff, "
                          ".ogg, .oga); choose one, or say what to write with --format");
}

int choose_output_format(int input_format, std::string_view request, int channels, int sample_rate,
                         const std::string& path) {
    int format = input_format;
    int container = 0, subtype = 0;
    if (!request.empty())
        parse_request(request, container, subtype);
    else if (path != "-")
        container = std::max(0, extension_container(path));
    if (container != 0) {
        if (subtype == 0) {
            int input_subtype = input_format & SF_FORMAT_SUBMASK;
            subtype = writable(container | input_subtype, channels, sample_rate)
                          ? input_subtype
                          : usual_subtype(container);
        }
        format = container | subtype;
    }
    if (!writable(format, channels, sample_rate))
        throw CliError::failure(path + ": this format cannot be written with " +
                                std::to_string(channels) + " channel(s) at " +
                                std::to_string(sample_rate) + " Hz; choose another with --format");
    return format;
}

std::string_view format_extension(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
        return "wav";
    case SF_FORMAT_FLAC:
        return "flac";
    case SF_FORMAT_AIFF:
        return "aiff";
    case SF_FORMAT_OGG:
        return "ogg";
    default:
        return "";
    }
}

} // namespace pelorin::cli
