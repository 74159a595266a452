#include "hosts/cli/SoundFileReader.h"

#include "hosts/cli/CliError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::cli {
namespace {

std::uint32_t little_endian_32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t big_endian_32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// Walks the chunks of a RIFF (WAV) or FORM (AIFF) file and reports the size
// that the audio chunk announces and the bytes the file holds after its
// header. libsndfile accepts a cut-off audio chunk and silently reads what is
// there, which would turn a damaged file into a short output without a word.
// Sizes of 0 and 0xFFFFFFFF mean "unknown" (files written while streaming)
// and are not checked. Returns false when nothing is known to be missing.
bool audio_chunk_cut_off(int fd, std::uint64_t file_size, std::uint64_t& announced,
                         std::uint64_t& present) {
    unsigned char head[12];
    if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
        return false;
    bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    bool rifx = std::memcmp(head, "RIFX", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    bool form = std::memcmp(head, "FORM", 4) == 0 &&
                (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
    if (!riff && !rifx && !form)
        return false;
    const char* audio_id = form ? "SSND" : "data";
    std::uint64_t offset = 12;
    for (int chunks = 0; chunks < 1000 && offset + 8 <= file_size; ++chunks) {
        unsigned char chunk[8];
        if (pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(sizeof chunk))
            return false;
        std::uint32_t size = riff ? little_endian_32(chunk + 4) : big_endian_32(chunk + 4);
        if (std::memcmp(chunk, audio_id, 4) == 0) {
            if (size == 0 || size == 0xFFFFFFFFu)
                return false;
            announced = size;
            present = file_size - (offset + 8);
            return announced > present;
        }
        offset += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return false;
}

} // namespace

SoundFileReader::SoundFileReader(const std::string& path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw CliError::failure(path + ": " + std::strerror(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw CliError::failure(path + ": not a regular file");
    }
    // The descriptor stays ours: libsndfile does not close it.
    fd_ = fd;
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_FALSE);
    if (file_ == nullptr) {
        std::string reason = sf_strerror(nullptr);
        ::close(fd_);
        throw CliError::failure(path + ": not an audio file that can be read (" + reason + ")");
    }
    std::uint64_t announced = 0, present = 0;
    if (audio_chunk_cut_off(fd, static_cast<std::uint64_t>(status.st_size), announced, present)) {
        sf_close(file_);
        ::close(fd_);
        throw CliError::failure(path + ": the file is truncated (its audio data should be " +
                                std::to_string(announced) + " bytes, only " +
                                std::to_string(present) + " are there)");
    }
}

SoundFileReader::~SoundFileReader() {
    sf_close(file_);
    ::close(fd_);
}

std::size_t SoundFileReader::read(float* interleaved, std::size_t frames) {
    sf_count_t got = sf_readf_float(file_, interleaved, static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
        throw CliError::failure(path_ + ": the file is damaged or truncated (" +
                                sf_strerror(file_) + ")");
    position_ += got;
    if (got == 0 && frames > 0 && position_ < info_.frames)
        throw CliError::failure(path_ + ": the file is truncated or damaged (it ends after " +
                                std::to_string(position_) + " of " + std::to_string(info_.frames) +
                                " frames)");
    return static_cast<std::size_t>(got);
}

} // namespace pelorin::cli
