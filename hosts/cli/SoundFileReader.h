// Reads an audio file of any format libsndfile reads, as interleaved 32-bit
// floats. The file is opened read-only, never for writing. Truncated files
// are reported rather than read short: a WAV or AIFF whose audio chunk is
// cut off, or any file that ends before the frame count it announces.
// Used by one thread at a time (a batch gives every file its own reader).
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelorin::cli {

class SoundFileReader {
  public:
    // Opens `path`; throws a failure CliError naming the file when it is
    // missing, not a regular file, not audio, or truncated.
    explicit SoundFileReader(const std::string& path);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int channels() const { return info_.channels; }
    int sample_rate() const { return info_.samplerate; }
    std::int64_t frames() const { return info_.frames; }
    // libsndfile's format word (major format | subtype | endianness).
    int format() const { return info_.format; }
    const std::string& path() const { return path_; }

    // Reads up to `frames` frames into `interleaved` (frames × channels
    // floats); returns how many were read, 0 at the end. Throws a failure
    // CliError on a read error or when the file ends before frames().
    std::size_t read(float* interleaved, std::size_t frames);

  private:
    std::string path_;
    SF_INFO info_{};
    int fd_ = -1;
    SNDFILE* file_ = nullptr;
    std::int64_t position_ = 0;
};

} // namespace pelorin::cli
