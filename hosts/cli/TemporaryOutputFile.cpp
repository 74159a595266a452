#include "hosts/cli/TemporaryOutputFile.h"

#include "hosts/cli/CliError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin::cli {
namespace {

std::string folder_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files that exist at this moment, so that an interrupted
// program can remove them from its signal handler. Lock-free slots of fixed
// size: registering allocates nothing, and the handler only reads flags and
// calls unlink, both safe in a signal handler. A path that finds no free slot
// (more files at once than slots) is simply not removed on a signal.
struct PendingSlot {
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 holds a path
    char path[PATH_MAX];
};
constexpr int kPendingSlots = 512;
PendingSlot pending_slots[kPendingSlots];

int register_pending(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (pending_slots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(pending_slots[i].path, path.c_str(), path.size() + 1);
            pending_slots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void unregister_pending(int slot) {
    if (slot >= 0)
        pending_slots[slot].state.store(0, std::memory_order_release);
}

extern "C" void remove_pending_and_die(int signal_number) {
    for (PendingSlot& slot : pending_slots)
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlink(slot.path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Gives the file on `fd` the owner and group of `old` where permitted
// (root), else the group alone where the user belongs to it; false when
// neither is permitted and the file stays the user's, as a new one would.
bool keep_owner(int fd, const struct stat& old) {
    return ::fchown(fd, old.st_uid, old.st_gid) == 0 ||
           ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
}

} // namespace

void remove_temporary_files_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_pending_and_die;
    sigemptyset(&action.sa_mask);
    // Every signal whose default ends the program and that may be caught.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                              SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF}) {
        struct sigaction inherited {};
        // A signal the caller ignores stays ignored (hang-ups under nohup,
        // SIGPIPE where a shell or a service set it so).
        if (::sigaction(signal_number, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

std::string temporary_file_name(const std::string& name, unsigned attempt, std::size_t name_limit) {
    static std::atomic<unsigned> counter{0};
    char tag[64];
    const int tag_length =
        std::snprintf(tag, sizeof tag, ".pelorin-%ld-%u-%u", static_cast<long>(::getpid()),
                      counter.fetch_add(1, std::memory_order_relaxed), attempt);
    // "." + beginning + tag stays within the limit; the beginning ends
    // before a UTF-8 continuation byte.
    const std::size_t room =
        name_limit > 1 + static_cast<std::size_t>(tag_length) ? name_limit - 1 - tag_length : 0;
    std::size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() &&
           (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u)
        --keep;
    return "." + name.substr(0, keep) + tag;
}

TemporaryOutputFile::TemporaryOutputFile(const std::string& destination,
                                         std::ostream* standard_output)
    : TemporaryOutputFile(OutputTarget::resolve(destination), standard_output) {}

TemporaryOutputFile::TemporaryOutputFile(const OutputTarget& target, std::ostream* standard_output)
    : target_(target), standard_output_(standard_output) {
    switch (target_.kind()) {
    case OutputTarget::Kind::kStandardOutput:
        if (standard_output_ == nullptr)
            throw CliError::failure("-: standard output cannot be written here");
        create_unnamed();
        break;
    case OutputTarget::Kind::kNullDevice:
        create_unnamed();
        break;
    case OutputTarget::Kind::kNewFile:
    case OutputTarget::Kind::kExistingFile:
        create_beside();
        break;
    }
}

// Whether unnamed files may be tried: they are linked into place through
// /proc, which must be there. PELORIN_TEST_NAMED_TEMPORARY_FILES=1 makes the
// program use named ones, as on file systems without unnamed files, so that
// tests can check both ways.
bool unnamed_files_wanted() {
    const char* forced = std::getenv("PELORIN_TEST_NAMED_TEMPORARY_FILES");
    if (forced != nullptr && std::strcmp(forced, "1") == 0)
        return false;
    return ::access("/proc/self/fd", X_OK) == 0;
}

void TemporaryOutputFile::create_beside() {
    const std::string& file = target_.file();
    const std::string folder = folder_of(file);
    const bool replacing = target_.kind() == OutputTarget::Kind::kExistingFile;
    if (unnamed_files_wanted()) {
        // An unnamed file in the destination's folder: nothing to remove
        // whatever ends the program (SIGKILL, a file-size limit); commit()
        // gives it a name.
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, replacing ? 0600 : 0666);
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            throw CliError::failure(target_.path() + ": cannot write into folder " + folder + " (" +
                                    std::strerror(errno) + ")");
        if (fd_ >= 0) {
            keep_mode_and_owner();
            return;
        }
    }
    // O_EXCL: never reuse or follow an existing entry. A new file's mode is
    // filtered by the umask like any newly created file's; a replacement
    // starts private and takes the old file's mode below.
    // The folder's own limit on a name's length (255 bytes on most file
    // systems, fewer on some).
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t name_limit =
        limit > 0 && limit <= 4096 ? static_cast<std::size_t>(limit) : 255;
    int error = 0;
    for (unsigned attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string candidate =
            folder + "/" + temporary_file_name(name_of(file), attempt, name_limit);
        // Registered before it exists, so that no signal finds it unknown.
        slot_ = register_pending(candidate);
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     replacing ? 0600 : 0666);
        if (fd_ >= 0) {
            temporary_path_ = candidate;
        } else {
            error = errno;
            unregister_pending(slot_);
            slot_ = -1;
            if (error != EEXIST)
                break;
        }
    }
    if (fd_ < 0)
        throw CliError::failure(target_.path() + ": cannot write into folder " + folder + " (" +
                                std::strerror(error) + ")");
    keep_mode_and_owner();
}

void TemporaryOutputFile::keep_mode_and_owner() {
    if (target_.kind() != OutputTarget::Kind::kExistingFile)
        return;
    const struct stat& old = target_.existing();
    static_cast<void>(keep_owner(fd_, old));
    if (::fchmod(fd_, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) != 0) {
        const int error = errno;
        discard();
        throw CliError::failure(target_.path() + ": cannot keep the file's permissions (" +
                                std::strerror(error) + ")");
    }
}

void TemporaryOutputFile::link_unnamed() {
    // A hidden name beside the destination first (a link cannot replace a
    // file), then renamed over it as a named temporary file would be.
    const std::string& file = target_.file();
    const std::string folder = folder_of(file);
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t name_limit =
        limit > 0 && limit <= 4096 ? static_cast<std::size_t>(limit) : 255;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    int error = 0;
    for (unsigned attempt = 0; attempt < 100 && temporary_path_.empty(); ++attempt) {
        std::string candidate =
            folder + "/" + temporary_file_name(name_of(file), attempt, name_limit);
        slot_ = register_pending(candidate);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_path_ = candidate;
        } else {
            error = errno;
            unregister_pending(slot_);
            slot_ = -1;
            if (error != EEXIST)
                break;
        }
    }
    if (temporary_path_.empty())
        throw CliError::failure(target_.path() + ": cannot write the file (" +
                                std::strerror(error) + ")");
}

void TemporaryOutputFile::create_unnamed() {
    std::error_code ignored;
    std::string folder = std::filesystem::temp_directory_path(ignored).string();
    if (folder.empty())
        folder = "/tmp";
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // File systems without unnamed files: a named one, removed at once.
        std::string pattern = folder + "/.pelorin-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0)
            ::unlink(pattern.c_str());
    }
    if (fd_ < 0)
        throw CliError::failure(target_.path() + ": cannot create a temporary file in " + folder +
                                " (" + std::strerror(errno) + ")");
}

void TemporaryOutputFile::copy_to_stream() {
    if (::lseek(fd_, 0, SEEK_SET) != 0)
        throw CliError::failure("-: cannot read back the temporary file (" +
                                std::string(std::strerror(errno)) + ")");
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw CliError::failure("-: cannot read back the temporary file (" +
                                    std::string(std::strerror(errno)) + ")");
        if (got == 0)
            break;
        standard_output_->write(buffer, got);
        if (!*standard_output_)
            break;
    }
    standard_output_->flush();
    if (!*standard_output_)
        throw CliError::failure("-: cannot write to standard output");
}

TemporaryOutputFile::~TemporaryOutputFile() {
    if (!committed_)
        discard();
}

void TemporaryOutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_path_.empty()) {
        ::unlink(temporary_path_.c_str());
        temporary_path_.clear();
    }
    unregister_pending(slot_);
    slot_ = -1;
}

void TemporaryOutputFile::commit() {
    if (target_.kind() == OutputTarget::Kind::kStandardOutput ||
        target_.kind() == OutputTarget::Kind::kNullDevice) {
        try {
            if (target_.kind() == OutputTarget::Kind::kStandardOutput)
                copy_to_stream();
        } catch (...) {
            discard();
            throw;
        }
        discard();
        committed_ = true;
        return;
    }
    int error = 0;
    if (::fsync(fd_) != 0)
        error = errno;
    if (error == 0 && temporary_path_.empty()) {
        try {
            link_unnamed();
        } catch (...) {
            discard();
            throw;
        }
    }
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && std::rename(temporary_path_.c_str(), target_.file().c_str()) != 0)
        error = errno;
    if (error != 0) {
        discard();
        throw CliError::failure(target_.path() + ": cannot write the file (" +
                                std::strerror(error) + ")");
    }
    committed_ = true;
    unregister_pending(slot_);
    slot_ = -1;
}

} // namespace pelorin::cli
