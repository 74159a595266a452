#include "hosts/cli/OutputFormat.h"

#include "hosts/cli/CliError.h"

#include <sndfile.h>

#include <array>

namespace pelorin::cli {
namespace {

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
                              "\": the sample type must be 16, 24, 32, float or double");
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

int choose_output_format(int input_format, std::string_view request, int channels, int sample_rate,
                         const std::string& path) {
    int format = input_format;
    if (!request.empty()) {
        int container = 0, subtype = 0;
        parse_request(request, container, subtype);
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
