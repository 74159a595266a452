// Reads an audio file of any format libsndfile reads, as interleaved 32-bit
// floats. The file is opened read-only, never for writing, and only when it
// is a regular file (see InputFile: a FIFO or device is refused, never
// waited on). Truncated files are reported rather than read short: a WAV or
// AIFF whose audio chunk is cut off, or any file that ends before the frame
// count it announces.
//
// A file that ends inside the header of a chunk before its audio, and a WAV
// with no audio chunk, are refused as truncated; a WAV whose header gives a
// sample rate or channel count no file has is refused saying so.
//
// A recording that was never closed is read to the end of the file, with a
// warning that gives the frames read: a WAV or RF64 file whose audio chunk
// is announced as 0 bytes and followed by bytes that are not further chunks,
// a CAF file whose audio chunk has the size -1 ("unknown") or 0, an AIFF file
// whose sound chunk is announced as 0 bytes. Counts are 64-bit throughout: a
// WAV recording of more than 4 GiB is shown to libsndfile as the RF64 file
// it would have been, so none of it is cut. Bytes after a WAV's audio chunk
// that are not chunks are not read, with a warning. A file that gives no
// length (a damaged Ogg stream) is read as far as it decodes, and refused
// when nothing does.
// Used by one thread at a time (a batch gives every file its own reader).
#pragma once

#include "hosts/cli/InputFile.h"

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    // The frames the file announces; -1 when it does not say.
    std::int64_t frames() const { return length_known_ ? info_.frames : -1; }
    // libsndfile's format word (major format | subtype | endianness).
    int format() const { return info_.format; }
    const std::string& path() const { return path_; }
    // What was noticed about the file and how it is read, one line each,
    // naming the file; more may come while it is read.
    const std::vector<std::string>& warnings() const { return warnings_; }

    // Reads up to `frames` frames into `interleaved` (frames × channels
    // floats); returns how many were read, 0 at the end. Throws a failure
    // CliError on a read error or when the file ends before frames().
    std::size_t read(float* interleaved, std::size_t frames);
    // Moves to `frame` (at most frames()), so that a part of a long file can
    // be read; throws a failure CliError when the file cannot seek.
    void seek(std::int64_t frame);

    // The bytes of the file as libsndfile sees them: the file itself, with
    // its first `replaced` bytes replaced by `prefix` (a header written
    // anew) and a few fields of up to 8 bytes replaced (sizes of a header).
    // Patch offsets are the file's own.
    struct View {
        int fd = -1;
        std::int64_t size = 0; // as seen: prefix + file from `replaced` on
        std::int64_t position = 0;
        std::vector<unsigned char> prefix;
        std::int64_t replaced = 0;
        struct Patch {
            std::int64_t offset = -1;
            int length = 0;
            unsigned char bytes[8] = {};
        } patches[3];
    };

  private:
    std::string path_;
    InputFile input_;
    View view_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    bool length_known_ = true;
    std::int64_t position_ = 0;
    std::vector<std::string> warnings_;
    // The warning about a recording never closed, completed with the frames
    // read when the end is reached; empty for other files.
    std::string unclosed_warning_;
};

} // namespace pelorin::cli
