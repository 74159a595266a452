// The output file's format. "--format CONTAINER[:SUBTYPE]" says what to
// write, CONTAINER being wav, flac, aiff or ogg and SUBTYPE 16, 24 or 32
// (integer samples), float, double or vorbis. Without it the output's
// extension chooses the container (.wav, .flac, .aif/.aiff, .ogg/.oga, in
// any case), and an output without an extension (or standard output) keeps
// the input's. A container chosen without a subtype keeps the input's
// sample format where it takes it, else gets its usual one. Floats become
// integers by rounding to nearest and clipping at full scale, without
// dither. Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin::cli {

// Checks the syntax of a --format text; throws a usage CliError otherwise.
void check_format_request(std::string_view request);

// The container the extension of `path` names (SF_FORMAT_WAV, ...): 0 when
// the name has no extension, -1 when it names none this program writes.
int extension_container(std::string_view path);

// Throws a usage CliError naming `path` when its extension names no
// container this program writes (see above), for an output without --format.
void check_output_extension(const std::string& path);

// The libsndfile format word for the output `path` of an input in
// `input_format` with `channels` channels at `sample_rate`: the requested
// container when `request` is given, else the one `path`'s extension
// names, else the input's own format; without a requested subtype the
// input's when the container takes it, or the container's usual one. An
// unknown extension keeps the input's format here (check_output_extension
// refuses it first where the user named the output). Throws a failure
// CliError when libsndfile cannot write that combination, naming `path`.
int choose_output_format(int input_format, std::string_view request, int channels, int sample_rate,
                         const std::string& path);

// A format chosen for an output of a known or unknown length.
struct SizedFormat {
    int format = 0;
    // Write RF64 as plain WAV when the file stays small (an output whose
    // length is not known in advance).
    bool rf64_downgrade = false;
};

// Bytes from which a file needs 64-bit sizes: 4 GiB, or for tests the
// value of PELORIN_TEST_LARGE_FILE_BYTES (a count of bytes), so that the
// decisions below can be checked on small files.
std::uint64_t large_file_bytes();

// The format to write `frames` frames (negative: not known) of `format`
// with `channels` channels in: a WAV output that would pass 4 GiB becomes
// RF64 (and one of unknown length RF64 written as WAV while it stays
// small), so that small outputs stay exactly as before; W64, RF64, CAF and
// Ogg hold any length; FLAC holds 2^36 frames. Throws a failure CliError
// naming `path` and a container that can hold it, before anything is
// rendered, when the container cannot (AIFF and other 32-bit formats past
// 4 GiB).
SizedFormat fit_output_size(int format, std::int64_t frames, int channels, const std::string& path);

// File name extension of a format word's container, without the dot
// ("wav", "flac", "aiff", "ogg"; "" for others).
std::string_view format_extension(int format);

} // namespace pelorin::cli
