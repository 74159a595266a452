// A file opened for reading that is known to be a regular file. The path is
// checked with stat before it is opened, and opened non-blocking, so that a
// FIFO, a device or a socket given as input is refused at once instead of
// waiting forever for a writer; the descriptor is then checked again (same
// file, still regular) so that nothing swapped in between is read. Used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace pelorin::cli {

class InputFile {
  public:
    // Opens `path`; throws a failure CliError naming the path when it is
    // missing (a dangling symbolic link is named as such), not a regular
    // file (saying what it is instead), or cannot be opened.
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    int fd() const { return fd_; }
    // The file's size in bytes when it was opened.
    std::uint64_t size() const { return size_; }
    const std::string& path() const { return path_; }

    // Reads the whole file from its start. A file above `limit` bytes is
    // refused with a failure CliError that says so (nothing is read).
    std::string read_all(std::uint64_t limit) const;

  private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace pelorin::cli
