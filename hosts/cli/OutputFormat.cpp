#include "hosts/cli/OutputFormat.h"

#include "hosts/common/AsciiText.h"

#include "hosts/cli/CliError.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::uint64_t large_file_bytes() {
    constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
    const char* text = std::getenv("PELORIN_TEST_LARGE_FILE_BYTES");
    if (text == nullptr || *text == '\0')
        return kFourGiB;
    std::uint64_t bytes = 0;
    const char* end = text + std::strlen(text);
    auto [stop, error] = std::from_chars(text, end, bytes);
    return error == std::errc() && stop == end && bytes > 0 ? std::min(bytes, kFourGiB) : kFourGiB;
}

namespace {

// Bytes a sample takes at most in a subtype (compressed ones: what their
// decoded 16-bit samples would, a generous bound).
std::uint64_t bytes_per_sample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 2;
    }
}

std::string gib(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1u << 30));
    return text;
}

} // namespace

SizedFormat fit_output_size(int format, std::int64_t frames, int channels,
                            const std::string& path) {
    SizedFormat sized{format, false};
    const int container = format & SF_FORMAT_TYPEMASK;
    // Room for the header and the chunks around the audio.
    constexpr std::uint64_t kHeaderBytes = 4096;
    const std::uint64_t limit = large_file_bytes();
    const bool known = frames >= 0;
    const std::uint64_t samples =
        known ? static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels) : 0;
    const std::uint64_t bytes = samples * bytes_per_sample(format) + kHeaderBytes;
    const bool large = !known || bytes > limit;
    switch (container) {
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
    case SF_FORMAT_CAF:
    case SF_FORMAT_OGG:
    case SF_FORMAT_RAW:
        return sized;
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
        if (large) {
            // RF64 is little-endian only; its samples are the WAV's.
            sized.format = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
            sized.rf64_downgrade = !known;
        }
        return sized;
    case SF_FORMAT_FLAC:
        // Its stream header counts frames in 36 bits.
        if (known && static_cast<std::uint64_t>(frames) >= (std::uint64_t{1} << 36))
            throw CliError::failure(path + ": " + std::to_string(frames) +
                                    " frames are more than a FLAC file can hold (2^36); write "
                                    "WAV (.wav, RF64 past 4 GiB) instead");
        return sized;
    default:
        // Formats with 32-bit sizes: AIFF and the rest.
        if (known && large)
            throw CliError::failure(path + ": the output would take about " + gib(bytes) +
                                    ", more than " +
                                    (container == SF_FORMAT_AIFF ? std::string("an AIFF file")
                                                                 : std::string("this format")) +
                                    " can hold (4 GiB); write WAV (.wav, RF64 past 4 GiB) or "
                                    "FLAC (.flac) instead");
        return sized;
    }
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
