#include "hosts/cli/SoundFileWriter.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/LibsndfileLock.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::cli {
namespace {

SoundFileWriter::Sink& sink_of(void* data) {
    return *static_cast<SoundFileWriter::Sink*>(data);
}

void note(SoundFileWriter::Sink& sink) {
    if (sink.error == 0)
        sink.error = errno != 0 ? errno : EIO;
}

sf_count_t sink_length(void* data) {
    struct stat status {};
    if (::fstat(sink_of(data).fd, &status) != 0) {
        note(sink_of(data));
        return -1;
    }
    return status.st_size;
}

sf_count_t sink_seek(sf_count_t offset, int whence, void* data) {
    const off_t position = ::lseek(sink_of(data).fd, static_cast<off_t>(offset), whence);
    if (position < 0)
        note(sink_of(data));
    return position;
}

sf_count_t sink_read(void* buffer, sf_count_t count, void* data) {
    auto* bytes = static_cast<char*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::read(sink_of(data).fd, bytes + done, static_cast<std::size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            note(sink_of(data));
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

sf_count_t sink_write(const void* buffer, sf_count_t count, void* data) {
    const auto* bytes = static_cast<const char*>(buffer);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t put =
            ::write(sink_of(data).fd, bytes + done, static_cast<std::size_t>(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            note(sink_of(data));
            break;
        }
        done += put;
    }
    return done;
}

sf_count_t sink_tell(void* data) {
    return sink_seek(0, SEEK_CUR, data);
}

} // namespace

SoundFileWriter::SoundFileWriter(int fd, const std::string& path, int format, int channels,
                                 int sample_rate, bool rf64_downgrade)
    : path_(path) {
    sink_.fd = fd;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sample_rate;
    SF_VIRTUAL_IO io{sink_length, sink_seek, sink_read, sink_write, sink_tell};
    {
        const std::lock_guard<std::mutex> lock(libsndfile_open_lock());
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, &sink_);
        if (file_ == nullptr) {
            const std::string reason = sf_strerror(nullptr);
            if (sink_.error != 0)
                fail(reason);
            throw CliError::failure(path + ": cannot write this format (" + reason + ")");
        }
    }
    // No PEAK chunk: it holds the time it was written, and identical runs
    // must give identical files.
    sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Full-scale floats must not wrap around when they become integers.
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (rf64_downgrade)
        sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

SoundFileWriter::~SoundFileWriter() {
    if (file_ != nullptr)
        sf_close(file_);
}

void SoundFileWriter::fail(const std::string& libsndfile_reason) {
    // The system's reason for this file, when a call of ours failed; else
    // libsndfile's, from this file's own handle.
    throw CliError::failure(
        path_ + ": write error (" +
        (sink_.error != 0 ? std::string(std::strerror(sink_.error)) : libsndfile_reason) + ")");
}

void SoundFileWriter::write(const float* interleaved, std::size_t frames) {
    sf_count_t written = sf_writef_float(file_, interleaved, static_cast<sf_count_t>(frames));
    if (written != static_cast<sf_count_t>(frames) || sink_.error != 0)
        fail(sf_strerror(file_));
}

void SoundFileWriter::finish() {
    sf_write_sync(file_);
    int error = sf_close(file_);
    file_ = nullptr;
    if (error != 0 || sink_.error != 0)
        fail(sf_error_number(error));
}

} // namespace pelorin::cli
