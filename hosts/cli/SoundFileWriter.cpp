#include "hosts/cli/SoundFileWriter.h"

#include "hosts/cli/CliError.h"

namespace pelorin::cli {

SoundFileWriter::SoundFileWriter(int fd, const std::string& path, int format, int channels,
                                 int sample_rate)
    : path_(path) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sample_rate;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr)
        throw CliError::failure(path + ": cannot write this format (" + sf_strerror(nullptr) + ")");
    // No PEAK chunk: it holds the time it was written, and identical runs
    // must give identical files.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Full-scale floats must not wrap around when they become integers.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SoundFileWriter::~SoundFileWriter() {
    if (file_ != nullptr)
        sf_close(file_);
}

void SoundFileWriter::write(const float* interleaved, std::size_t frames) {
    sf_count_t written = sf_writef_float(file_, interleaved, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames))
        throw CliError::failure(path_ + ": write error (" + sf_strerror(file_) + ")");
}

void SoundFileWriter::finish() {
    sf_write_sync(file_);
    int error = sf_close(file_);
    file_ = nullptr;
    if (error != 0)
        throw CliError::failure(path_ + ": write error (" + sf_error_number(error) + ")");
}

} // namespace pelorin::cli
