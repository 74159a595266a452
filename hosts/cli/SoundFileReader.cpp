#include "hosts/cli/SoundFileReader.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/LibsndfileLock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace pelorin::cli {
namespace {

std::uint64_t read_field(const unsigned char* p, int length, bool little_endian) {
    std::uint64_t value = 0;
    for (int i = 0; i < length; ++i)
        value |= static_cast<std::uint64_t>(p[little_endian ? i : length - 1 - i]) << (8 * i);
    return value;
}

std::uint32_t read_32(const unsigned char* p, bool little_endian) {
    return static_cast<std::uint32_t>(read_field(p, 4, little_endian));
}

void write_field(unsigned char* p, int length, std::uint64_t value, bool little_endian) {
    for (int i = 0; i < length; ++i)
        p[little_endian ? i : length - 1 - i] = static_cast<unsigned char>(value >> (8 * i));
}

bool read_at(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
    return ::pread(fd, buffer, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

enum class Container { kNone, kRiff, kRifx, kRf64, kAiff, kCaf };

const char* container_name(Container container) {
    switch (container) {
    case Container::kRf64:
        return "RF64";
    case Container::kAiff:
        return "AIFF";
    case Container::kCaf:
        return "CAF";
    default:
        return "WAV";
    }
}

// Where a chunk-structured file (RIFF, RIFX or RF64 WAV, FORM AIFF, CAF)
// keeps its audio, as its header tells.
struct ChunkLayout {
    Container container = Container::kNone;
    bool little_endian = true; // sizes of RIFF and RF64 files; the others are big-endian
    bool found = false;        // the audio chunk was found
    bool cut = false;          // the file ends inside a chunk (header) before the audio
    std::uint64_t header = 0;  // offset of the audio chunk's header
    std::uint64_t data_start = 0;
    std::uint64_t announced = 0; // the audio chunk's size, 64-bit from ds64 or CAF
    bool size_unknown = false;   // CAF's -1
    // The WAV format chunk, when there is one before the audio.
    bool has_format = false;
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    // RF64: where its ds64 chunk keeps the 64-bit sizes (0 when it has none).
    std::uint64_t ds64_riff = 0;
    std::uint64_t ds64_data = 0;

    bool wav() const {
        return container == Container::kRiff || container == Container::kRifx ||
               container == Container::kRf64;
    }
};

ChunkLayout find_audio_chunk(int fd, std::uint64_t file_size) {
    ChunkLayout layout;
    unsigned char head[12];
    if (!read_at(fd, head, sizeof head, 0))
        return layout;
    const bool wave = std::memcmp(head + 8, "WAVE", 4) == 0;
    if (std::memcmp(head, "RIFF", 4) == 0 && wave)
        layout.container = Container::kRiff;
    else if (std::memcmp(head, "RIFX", 4) == 0 && wave)
        layout.container = Container::kRifx;
    else if (std::memcmp(head, "RF64", 4) == 0 && wave)
        layout.container = Container::kRf64;
    else if (std::memcmp(head, "FORM", 4) == 0 &&
             (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        layout.container = Container::kAiff;
    else if (std::memcmp(head, "caff", 4) == 0)
        layout.container = Container::kCaf;
    else
        return layout;
    const bool caf = layout.container == Container::kCaf;
    layout.little_endian =
        layout.container == Container::kRiff || layout.container == Container::kRf64;
    const char* audio_id = layout.container == Container::kAiff ? "SSND" : "data";
    // CAF: an 8-byte file header, chunk headers of 12 bytes with 64-bit
    // sizes and no pad bytes; the others: 12 and 8 bytes, 32-bit sizes.
    const std::uint64_t header_size = caf ? 12 : 8;
    std::uint64_t offset = caf ? 8 : 12;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        if (offset >= file_size)
            break;
        if (offset + header_size > file_size) {
            layout.cut = true;
            return layout;
        }
        unsigned char chunk[12];
        if (!read_at(fd, chunk, header_size, offset))
            return layout;
        const std::uint64_t size = read_field(chunk + 4, caf ? 8 : 4, layout.little_endian);
        if (std::memcmp(chunk, audio_id, 4) == 0) {
            layout.found = true;
            layout.header = offset;
            layout.data_start = offset + header_size;
            layout.announced = size;
            if (caf && size == UINT64_MAX) {
                layout.size_unknown = true;
                layout.announced = 0;
            }
            if (layout.container == Container::kRf64 && size == 0xFFFFFFFFu &&
                layout.ds64_data != 0) {
                unsigned char big[8];
                layout.announced =
                    read_at(fd, big, 8, layout.ds64_data) ? read_field(big, 8, true) : 0;
            }
            return layout;
        }
        if (layout.wav() && std::memcmp(chunk, "fmt ", 4) == 0 && size >= 8) {
            unsigned char format[8];
            if (read_at(fd, format, sizeof format, offset + 8)) {
                layout.has_format = true;
                layout.channels =
                    static_cast<std::uint32_t>(read_field(format + 2, 2, layout.little_endian));
                layout.sample_rate = read_32(format + 4, layout.little_endian);
            }
        }
        if (layout.container == Container::kRf64 && std::memcmp(chunk, "ds64", 4) == 0 &&
            size >= 16) {
            layout.ds64_riff = offset + 8;
            layout.ds64_data = offset + 16;
        }
        if (caf && size > file_size)
            break; // a damaged size: libsndfile says what is wrong
        offset += header_size + size + (caf ? 0 : (size & 1u));
    }
    // A chunk before the audio runs past the end of the file.
    if (offset > file_size + 1)
        layout.cut = true;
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
    sf_count_t done = 0;
    const auto prefix = static_cast<std::int64_t>(view->prefix.size());
    if (view->position < prefix && count > 0) {
        const sf_count_t part = std::min<sf_count_t>(count, prefix - view->position);
        std::memcpy(bytes, view->prefix.data() + view->position, static_cast<std::size_t>(part));
        done = part;
        view->position += part;
    }
    if (done == count)
        return done;
    const std::int64_t file_position = view->position - prefix + view->replaced;
    ssize_t got = 0;
    do
        got = ::pread(view->fd, bytes + done, static_cast<std::size_t>(count - done),
                      static_cast<off_t>(file_position));
    while (got < 0 && errno == EINTR);
    if (got <= 0)
        return done;
    for (const SoundFileReader::View::Patch& patch : view->patches) {
        for (int i = 0; i < patch.length; ++i) {
            const std::int64_t at = patch.offset + i - file_position;
            if (at >= 0 && at < got)
                bytes[done + at] = patch.bytes[i];
        }
    }
    view->position += got;
    return done + got;
}

sf_count_t view_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t view_tell(void* data) {
    return static_cast<SoundFileReader::View*>(data)->position;
}

void set_patch(SoundFileReader::View::Patch& patch, std::uint64_t offset, int length,
               std::uint64_t value, bool little_endian) {
    patch.offset = static_cast<std::int64_t>(offset);
    patch.length = length;
    write_field(patch.bytes, length, value, little_endian);
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw CliError::failure(path + ": " + why);
}

} // namespace

SoundFileReader::SoundFileReader(const std::string& path) : path_(path), input_(path) {
    const int fd = input_.fd();
    const std::uint64_t file_size = input_.size();
    view_.fd = fd;
    view_.size = static_cast<std::int64_t>(file_size);

    const ChunkLayout layout = find_audio_chunk(fd, file_size);
    const char* kind = container_name(layout.container);
    if (layout.cut)
        refuse(path, std::string("the file is truncated (it ends inside a chunk of its ") + kind +
                         " header, before the audio data)");
    if (layout.wav() && !layout.found)
        refuse(path, std::string("the file is truncated or damaged (its ") + kind +
                         " header has no audio data chunk)");
    if (layout.has_format) {
        if (layout.channels == 0)
            refuse(path,
                   std::string("the ") + kind + " header gives 0 channels; the file is damaged");
        if (layout.sample_rate == 0 || layout.sample_rate > INT_MAX)
            refuse(path, std::string("the ") + kind + " header gives a sample rate of " +
                             std::to_string(layout.sample_rate) +
                             " Hz, which no audio has; the file is damaged");
    }
    if (layout.found) {
        const std::uint64_t data_start = layout.data_start;
        const std::uint64_t present = file_size - std::min(file_size, data_start);
        // 0 and 0xFFFFFFFF are what writers that cannot seek back leave;
        // CAF writes -1 for "unknown".
        const bool unknown =
            layout.announced == 0 || layout.size_unknown ||
            (layout.container != Container::kCaf && layout.container != Container::kRf64 &&
             layout.announced == 0xFFFFFFFFu);
        if (!unknown && layout.announced > present)
            refuse(path, "the file is truncated (its audio data should be " +
                             std::to_string(layout.announced) + " bytes, only " +
                             std::to_string(present) + " are there)");
        const bool little = layout.little_endian;
        bool unclosed = false;
        std::uint64_t not_read = 0;
        if (layout.wav() && layout.announced == 0 && present > 0 &&
            !only_chunks_follow(fd, data_start, file_size, little)) {
            unclosed = true;
            if (layout.container == Container::kRf64) {
                // The 64-bit sizes of its ds64 chunk, and the data chunk's
                // size field that says "see ds64".
                set_patch(view_.patches[0], layout.header + 4, 4, 0xFFFFFFFFu, true);
                if (layout.ds64_data != 0) {
                    set_patch(view_.patches[1], layout.ds64_data, 8, present, true);
                    set_patch(view_.patches[2], layout.ds64_riff, 8, file_size - 8, true);
                } else {
                    unclosed = false; // no ds64 to say it in: libsndfile reads what it can
                }
            } else if (present <= 0xFFFFFFFEu || layout.container == Container::kRifx) {
                // The sizes fit a plain header (RIFX, big-endian, has no
                // 64-bit form: what does not fit is not read).
                const std::uint64_t data_size = std::min<std::uint64_t>(present, 0xFFFFFFFEu);
                not_read = present - data_size;
                set_patch(view_.patches[0], layout.header + 4, 4, data_size, little);
                set_patch(view_.patches[1], 4, 4,
                          std::min<std::uint64_t>(file_size - 8, 0xFFFFFFFFu), little);
            } else {
                // Beyond 4 GiB: the RF64 header the file would have had, a
                // ds64 chunk with the 64-bit sizes in place of the RIFF header.
                std::vector<unsigned char>& prefix = view_.prefix;
                prefix.assign(48, 0);
                std::memcpy(prefix.data(), "RF64", 4);
                write_field(prefix.data() + 4, 4, 0xFFFFFFFFu, true);
                std::memcpy(prefix.data() + 8, "WAVEds64", 8);
                write_field(prefix.data() + 16, 4, 28, true);
                view_.replaced = 12;
                view_.size = static_cast<std::int64_t>(prefix.size() + file_size - 12);
                write_field(prefix.data() + 20, 8, static_cast<std::uint64_t>(view_.size) - 8,
                            true);
                write_field(prefix.data() + 28, 8, present, true);
                set_patch(view_.patches[0], layout.header + 4, 4, 0xFFFFFFFFu, true);
            }
        } else if (layout.container == Container::kCaf && layout.announced == 0 && present > 4) {
            // The chunk's 4-byte edit count, then the audio to the end.
            unclosed = true;
            set_patch(view_.patches[0], layout.header + 4, 8, present, false);
        } else if (layout.container == Container::kAiff && layout.announced == 0 && present > 8) {
            // libsndfile reads such a sound chunk (offset and block size,
            // then the audio) to the end of the file by itself.
            unclosed = true;
        } else if (layout.wav() && !unknown) {
            const std::uint64_t end = data_start + layout.announced + (layout.announced & 1u);
            if (end < file_size && !only_chunks_follow(fd, end, file_size, little))
                warnings_.push_back(path + ": " + std::to_string(file_size - end) +
                                    " bytes after the audio data its " + kind +
                                    " header gives are not chunks of a WAV file; they are not "
                                    "read");
        }
        if (unclosed) {
            // What follows the chunk's header: CAF's 4-byte edit count and
            // AIFF's offset and block size come before the audio.
            const std::uint64_t audio = layout.container == Container::kCaf    ? present - 4
                                        : layout.container == Container::kAiff ? present - 8
                                                                               : present;
            const std::string announced = layout.size_unknown ? "as unknown (-1)" : "as 0 bytes";
            unclosed_warning_ = path + ": the " + kind + " header gives its audio data " +
                                announced + ", but " + std::to_string(audio) +
                                " bytes follow; they are read as the audio";
            if (not_read > 0)
                unclosed_warning_ += " (" + std::to_string(not_read) +
                                     " bytes beyond what a RIFX header can give are not read)";
        }
    }

    SF_VIRTUAL_IO io{view_length, view_seek, view_read, view_write, view_tell};
    {
        const std::lock_guard<std::mutex> lock(libsndfile_open_lock());
        file_ = sf_open_virtual(&io, SFM_READ, &info_, &view_);
        if (file_ == nullptr) {
            std::string reason = sf_strerror(nullptr);
            if (reason.find("SF_INFO struct incomplete") != std::string::npos)
                reason = "its header gives no usable sample rate or channel count";
            refuse(path, "not an audio file that can be read (" + reason + ")");
        }
    }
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
        if (!unclosed_warning_.empty()) {
            warnings_.push_back(unclosed_warning_ + ": " + std::to_string(position_) + " frames");
            unclosed_warning_.clear();
        }
    }
    return static_cast<std::size_t>(got);
}

void SoundFileReader::seek(std::int64_t frame) {
    if (sf_seek(file_, frame, SEEK_SET) != frame)
        throw CliError::failure(path_ + ": cannot move to frame " + std::to_string(frame) + " (" +
                                sf_strerror(file_) + ")");
    position_ = frame;
}

} // namespace pelorin::cli
