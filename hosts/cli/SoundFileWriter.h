// Writes interleaved 32-bit floats into an already open file descriptor
// (normally a TemporaryOutputFile's) in a libsndfile format. Samples
// converted to integers are rounded and clipped at full scale, never
// dithered. libsndfile writes through this object's own calls, so that a
// failed write is reported with the system's reason for this file ("No
// space left on device"), whatever the format and whatever other files are
// written at the same time. Used by one thread at a time.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>

namespace pelorin::cli {

class SoundFileWriter {
  public:
    // Starts a file on `fd` (which stays owned by the caller); `path` names
    // it in messages. With `rf64_downgrade`, an RF64 format is written as
    // plain WAV when the file stays below 4 GiB (for outputs of unknown
    // length). Throws a failure CliError when libsndfile refuses.
    SoundFileWriter(int fd, const std::string& path, int format, int channels, int sample_rate,
                    bool rf64_downgrade = false);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Appends `frames` frames of interleaved samples; throws on a write error.
    void write(const float* interleaved, std::size_t frames);
    // Completes the file (headers, encoder flush); throws on failure.
    void finish();

    // What libsndfile reaches the file through.
    struct Sink {
        int fd = -1;
        int error = 0; // errno of the first failed call, 0 while none failed
    };

  private:
    [[noreturn]] void fail(const std::string& libsndfile_reason);

    std::string path_;
    Sink sink_;
    SNDFILE* file_ = nullptr;
};

} // namespace pelorin::cli
