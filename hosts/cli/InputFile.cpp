#include "hosts/cli/InputFile.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/FileKind.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::cli {
namespace {

[[noreturn]] void refuse_missing(const std::string& path, int error) {
    struct stat link {};
    if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        throw CliError::failure(path + ": a symbolic link to a file that does not exist");
    throw CliError::failure(path + ": " + std::strerror(error));
}

[[noreturn]] void refuse_kind(const std::string& path, mode_t mode) {
    throw CliError::failure(path + ": is " + file_kind(mode) +
                            ", not a regular file; it is not read");
}

} // namespace

InputFile::InputFile(const std::string& path) : path_(path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        refuse_missing(path, errno);
    if (!S_ISREG(before.st_mode))
        refuse_kind(path, before.st_mode);
    // Non-blocking: should the path have become a FIFO since stat, open
    // returns at once rather than waiting for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        refuse_missing(path, errno);
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino) {
        const mode_t mode = opened.st_mode;
        ::close(fd_);
        fd_ = -1;
        if (!S_ISREG(mode))
            refuse_kind(path, mode);
        throw CliError::failure(path + ": the file changed while it was opened");
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = static_cast<std::uint64_t>(opened.st_size);
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InputFile::read_all(std::uint64_t limit) const {
    if (size_ > limit)
        throw CliError::failure(path_ + ": the file is too large (" + std::to_string(size_) +
                                " bytes; at most " + std::to_string(limit) + " are read)");
    // One byte more than the size, to notice a file that grew after it was
    // opened; it is read on up to the limit and no further.
    std::string content(static_cast<std::size_t>(size_) + 1, '\0');
    std::size_t offset = 0;
    for (;;) {
        ssize_t got = ::pread(fd_, content.data() + offset, content.size() - offset,
                              static_cast<off_t>(offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw CliError::failure(path_ + ": " + std::strerror(errno));
        }
        if (got == 0)
            break;
        offset += static_cast<std::size_t>(got);
        if (offset == content.size()) {
            if (offset > limit)
                break;
            content.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit + 1, 2 * static_cast<std::uint64_t>(offset))));
        }
    }
    if (offset > limit)
        throw CliError::failure(path_ + ": the file grew beyond " + std::to_string(limit) +
                                " bytes while it was read");
    content.resize(offset);
    return content;
}

} // namespace pelorin::cli
