/*
 * Classifies an output path by asking the file system about it, without opening or changing
 * anything. resolve() takes the cases in order: standard output, a malformed name, a missing
 * entry, the null device, other non-regular entries, and last a regular file, which must also be
 * writable. A symbolic link is judged by its target; file() then holds the target's real path
 * while path() keeps the user's wording for messages.
 */
#include "hosts/cli/OutputTarget.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/FileKind.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pelorin::cli {
namespace {

// Compares device numbers rather than names, so another node for the same device is recognised as
// well.
bool is_null_device(const struct stat& status) {
    struct stat null_device {};
    return S_ISCHR(status.st_mode) && ::stat("/dev/null", &null_device) == 0 &&
           S_ISCHR(null_device.st_mode) && status.st_rdev == null_device.st_rdev;
}

[[noreturn]] void refuse_kind(const std::string& path, mode_t mode, bool through_link) {
    if (S_ISDIR(mode))
        throw CliError::failure(
            path + (through_link ? ": is a symbolic link to a folder" : ": is a folder"));
    throw CliError::failure(path + ": is " + (through_link ? "a symbolic link to " : "") +
                            file_kind(mode) +
                            ", not a regular file; it is left as it is (name a regular file, "
                            "or '-' for standard output)");
}

} // namespace

OutputTarget OutputTarget::resolve(const std::string& path) {
    OutputTarget target;
    target.path_ = path;
    target.file_ = path;
    if (path == "-") {
        target.kind_ = Kind::kStandardOutput;
        return target;
    }
    if (path.empty() || path.back() == '/')
        throw CliError::failure(path + ": not a file name");

    // lstat looks at the entry itself; stat would report a dangling link as missing, and the link
    // would then pass for a new file.
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        const int error = errno;
        // Nothing there (or a folder on the way is missing or no folder,
        // which creating the file reports): a new file.
        if (error == ENOENT || error == ENOTDIR)
            return target;
        throw CliError::failure(path + ": " + std::strerror(error));
    }
    struct stat status = entry;
    const bool link = S_ISLNK(entry.st_mode);
    if (link) {
        if (::stat(path.c_str(), &status) != 0) {
            const int error = errno;
            if (error == ENOENT)
                throw CliError::failure(path + ": is a symbolic link to a file that does not "
                                               "exist; it is not followed (remove it or name "
                                               "another output)");
            throw CliError::failure(path + ": " + std::strerror(error));
        }
    }
    // Has to come before the regular-file test, which would refuse the null device as a character
    // device.
    if (is_null_device(status)) {
        target.kind_ = Kind::kNullDevice;
        return target;
    }
    if (!S_ISREG(status.st_mode))
        refuse_kind(path, status.st_mode, link);
    // Renaming over the link's own path would replace the link, so file_ becomes the path at the
    // end of the chain.
    if (link) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr)
            throw CliError::failure(path + ": the symbolic link cannot be followed (" +
                                    std::strerror(errno) + ")");
        target.file_ = resolved;
    }
    // Renaming over a file needs only the folder's permission; the file's
    // own says whether the user meant it to be written.
    if (::faccessat(AT_FDCWD, target.file_.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM)
            throw CliError::failure(path + ": the file is read-only for you; it is not replaced");
        throw CliError::failure(path + ": " + std::strerror(error));
    }
    target.kind_ = Kind::kExistingFile;
    // For a link this is what stat saw of the target, not the link's own entry.
    target.existing_ = status;
    return target;
}

} // namespace pelorin::cli
