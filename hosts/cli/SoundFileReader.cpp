#include "hosts/cli/SoundFileReader.h"

#include "hosts/cli/CliError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pelorin::cli {
namespace {

std::uint32_t read_32(const unsigned char* p, bool little_endian) {
    if (little_endian)
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

void write_32(unsigned char* p, std::uint32_t value, bool little_endian) {
    for (int i = 0; i < 4; ++i)
        p[little_endian ? i : 3 - i] = static_cast<unsigned char>(value >> (8 * i));
}

bool read_at(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Where a chunk-structured file (RIFF or RIFX WAV, FORM AIFF) keeps its
// audio, as its header tells.
struct ChunkLayout {
    bool chunked = false;      // a RIFF, RIFX or FORM file
    bool wav = false;          // RIFF or RIFX (else AIFF)
    bool little_endian = true; // sizes of RIFF files; RIFX and FORM are big-endian
    bool found = false;        // the audio chunk was found
    std::uint64_t header = 0;  // offset of the audio chunk's 8-byte header
    std::uint32_t announced = 0;
};

ChunkLayout find_audio_chunk(int fd, std::uint64_t file_size) {
    ChunkLayout layout;
    unsigned char head[12];
    if (!read_at(fd, head, sizeof head, 0))
        return layout;
    const bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool rifx = std::memcmp(head, "RIFX", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
    const bool form = std::memcmp(head, "FORM", 4) == 0 && (std::memcmp(head + 8, "AIFF", 4) == 0 ||
                                                            std::memcmp(head + 8, "AIFC", 4) == 0);
    if (!riff && !rifx && !form)
        return layout;
    layout.chunked = true;
    layout.wav = riff || rifx;
    layout.little_endian = riff;
    const char* audio_id = form ? "SSND" : "data";
    std::uint64_t offset = 12;
    for (int chunks = 0; chunks < 1000 && offset + 8 <= file_size; ++chunks) {
        unsigned char chunk[8];
        if (!read_at(fd, chunk, sizeof chunk, offset))
            return layout;
        const std::uint32_t size = read_32(chunk + 4, layout.little_endian);
        if (std::memcmp(chunk, audio_id, 4) == 0) {
            layout.found = true;
            layout.header = offset;
            layout.announced = size;
            return layout;
        }
        offset += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return layout;
}

// True when the bytes from `offset` to the end of the file are a chain of
// chunks (printable four-character names, sizes that fit), as the chunks
// that may follow the audio are; a last pad byte may be missing and a few
// zero bytes may trail.
bool only_chunks_follow(int fd, std::uint64_t offset, std::uint64_t file_size, bool little_endian) {
    for (int chunks = 0; chunks < 1000; ++chunks) {
        if (offset >= file_size)
            return offset <= file_size + 1;
        if (file_size - offset < 8) {
            unsigned char rest[8] = {};
            const std::size_t count = static_cast<std::size_t>(file_size - offset);
            if (!read_at(fd, rest, count, offset))
                return false;
            return std::all_of(rest, rest + count, [](unsigned char b) { return b == 0; });
        }
        unsigned char chunk[8];
        if (!read_at(fd, chunk, sizeof chunk, offset))
            return false;
        for (int i = 0; i < 4; ++i)
            if (chunk[i] < 0x20 || chunk[i] > 0x7E)
                return false;
        const std::uint32_t size = read_32(chunk + 4, little_endian);
        if (offset + 8 + size > file_size + 1)
            return false;
        offset += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
    }
    return false;
}

// libsndfile's access to the bytes of a View.
sf_count_t view_length(void* data) {
    return static_cast<SoundFileReader::View*>(data)->size;
}

sf_count_t view_seek(sf_count_t offset, int whence, void* data) {
    auto* view = static_cast<SoundFileReader::View*>(data);
    sf_count_t base = whence == SEEK_CUR ? view->position : whence == SEEK_END ? view->size : 0;
    view->position = std::max<sf_count_t>(0, base + offset);
    return view->position;
}

sf_count_t view_read(void* buffer, sf_count_t count, void* data) {
    auto* view = static_cast<SoundFileReader::View*>(data);
    auto* bytes = static_cast<unsigned char*>(buffer);
    ssize_t got = 0;
    do
        got = ::pread(view->fd, bytes, static_cast<std::size_t>(count),
                      static_cast<off_t>(view->position));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    for (const SoundFileReader::View::Patch& patch : view->patches) {
        for (int i = 0; i < 4 && patch.offset >= 0; ++i) {
            const std::int64_t at = patch.offset + i - view->position;
            if (at >= 0 && at < got)
                bytes[at] = patch.bytes[i];
        }
    }
    view->position += got;
    return got;
}

sf_count_t view_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t view_tell(void* data) {
    return static_cast<SoundFileReader::View*>(data)->position;
}

} // namespace

SoundFileReader::SoundFileReader(const std::string& path) : path_(path), input_(path) {
    const int fd = input_.fd();
    const std::uint64_t file_size = input_.size();
    view_.fd = fd;
    view_.size = static_cast<std::int64_t>(file_size);

    const ChunkLayout layout = find_audio_chunk(fd, file_size);
    if (layout.found) {
        const std::uint64_t data_start = layout.header + 8;
        const std::uint64_t present = file_size - std::min(file_size, data_start);
        // 0 and 0xFFFFFFFF are what writers that cannot seek back leave.
        const bool unknown = layout.announced == 0 || layout.announced == 0xFFFFFFFFu;
        if (!unknown && layout.announced > present)
            throw CliError::failure(path + ": the file is truncated (its audio data should be " +
                                    std::to_string(layout.announced) + " bytes, only " +
                                    std::to_string(present) + " are there)");
        if (layout.wav && layout.announced == 0 && present > 0 &&
            !only_chunks_follow(fd, data_start, file_size, layout.little_endian)) {
            // A recording never closed: read what follows as its audio.
            const std::uint32_t data_size =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(present, 0xFFFFFFFEu));
            view_.patches[0].offset = static_cast<std::int64_t>(layout.header + 4);
            write_32(view_.patches[0].bytes, data_size, layout.little_endian);
            view_.patches[1].offset = 4;
            write_32(
                view_.patches[1].bytes,
                static_cast<std::uint32_t>(std::min<std::uint64_t>(file_size - 8, 0xFFFFFFFFu)),
                layout.little_endian);
            warnings_.push_back(path + ": the WAV header gives its audio data as 0 bytes, but " +
                                std::to_string(present) +
                                " bytes follow; they are read as the audio");
        } else if (layout.wav && !unknown) {
            const std::uint64_t end = data_start + layout.announced + (layout.announced & 1u);
            if (end < file_size && !only_chunks_follow(fd, end, file_size, layout.little_endian))
                warnings_.push_back(path + ": " + std::to_string(file_size - end) +
                                    " bytes after the audio data its WAV header gives are not "
                                    "chunks of a WAV file; they are not read");
        }
    }

    SF_VIRTUAL_IO io{view_length, view_seek, view_read, view_write, view_tell};
    file_ = sf_open_virtual(&io, SFM_READ, &info_, &view_);
    if (file_ == nullptr)
        throw CliError::failure(path + ": not an audio file that can be read (" +
                                sf_strerror(nullptr) + ")");
    length_known_ = info_.frames >= 0 && info_.frames != SF_COUNT_MAX;
}

SoundFileReader::~SoundFileReader() {
    sf_close(file_);
}

std::size_t SoundFileReader::read(float* interleaved, std::size_t frames) {
    sf_count_t got = sf_readf_float(file_, interleaved, static_cast<sf_count_t>(frames));
    if (got < 0 || sf_error(file_) != SF_ERR_NO_ERROR)
        throw CliError::failure(path_ + ": the file is damaged or truncated (" +
                                sf_strerror(file_) + ")");
    position_ += got;
    if (got == 0 && frames > 0) {
        if (!length_known_ && position_ == 0)
            throw CliError::failure(path_ + ": the file is damaged or truncated (no audio could "
                                            "be decoded from it)");
        if (!length_known_) {
            warnings_.push_back(path_ + ": the file does not say how long it is; " +
                                std::to_string(position_) + " frames could be decoded");
            length_known_ = true;
            info_.frames = position_;
        } else if (position_ < info_.frames) {
            throw CliError::failure(path_ + ": the file is truncated or damaged (it ends after " +
                                    std::to_string(position_) + " of " +
                                    std::to_string(info_.frames) + " frames)");
        }
    }
    return static_cast<std::size_t>(got);
}

} // namespace pelorin::cli
