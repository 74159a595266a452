// The output file's format. Without --format the output keeps the input's
// format; "--format CONTAINER[:SUBTYPE]" chooses another one, CONTAINER
// being wav, flac, aiff or ogg and SUBTYPE 16, 24 or 32 (integer samples)
// or float or double. Floats become integers by rounding to nearest and
// clipping at full scale, without dither. Plain functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace pelorin::cli {

// Checks the syntax of a --format text; throws a usage CliError otherwise.
void check_format_request(std::string_view request);

// The libsndfile format word for the output of an input in `input_format`
// with `channels` channels at `sample_rate`: the input's own format when
// `request` is empty, else the requested one (with the input's subtype when
// the container takes it, or the container's usual one). Throws a failure
// CliError when libsndfile cannot write that combination, naming `path`.
int choose_output_format(int input_format, std::string_view request, int channels, int sample_rate,
                         const std::string& path);

// File name extension of a format word's container, without the dot
// ("wav", "flac", "aiff", "ogg"; "" for others).
std::string_view format_extension(int format);

} // namespace pelorin::cli
