// Writes interleaved 32-bit floats into an already open file descriptor
// (normally a TemporaryOutputFile's) in a libsndfile format. Samples
// converted to integers are rounded and clipped at full scale, never
// dithered. Used by one thread at a time.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <string>

namespace pelorin::cli {

class SoundFileWriter {
  public:
    // Starts a file on `fd` (which stays owned by the caller); `path` names
    // it in messages. Throws a failure CliError when libsndfile refuses.
    SoundFileWriter(int fd, const std::string& path, int format, int channels, int sample_rate);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Appends `frames` frames of interleaved samples; throws on a write error.
    void write(const float* interleaved, std::size_t frames);
    // Completes the file (headers, encoder flush); throws on failure.
    void finish();

  private:
    std::string path_;
    SNDFILE* file_ = nullptr;
};

} // namespace pelorin::cli
