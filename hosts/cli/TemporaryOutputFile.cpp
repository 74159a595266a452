#include "hosts/cli/TemporaryOutputFile.h"

#include "hosts/cli/CliError.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// A name for the n-th attempt: hidden, beside the destination, unlikely to
// clash with another process's or thread's.
std::string temporary_name(const std::string& folder, const std::string& name, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    char tag[64];
    std::snprintf(tag, sizeof tag, ".pelorin-%ld-%u-%u", static_cast<long>(::getpid()),
                  counter.fetch_add(1, std::memory_order_relaxed), attempt);
    return folder + "/." + name + tag;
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

} // namespace

void remove_temporary_files_on_signals() {
    struct sigaction action {};
    action.sa_handler = remove_pending_and_die;
    sigemptyset(&action.sa_mask);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal_number, &action, nullptr);
}

TemporaryOutputFile::TemporaryOutputFile(const std::string& destination)
    : destination_(destination) {
    if (destination.empty() || destination.back() == '/')
        throw CliError::failure(destination + ": not a file name");
    struct stat status {};
    if (::stat(destination.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        throw CliError::failure(destination + ": is a folder");
    const std::string folder = folder_of(destination);
    // O_EXCL: never reuse or follow an existing file; the mode is filtered
    // by the umask like any newly created file's.
    int error = 0;
    for (unsigned attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string candidate = temporary_name(folder, name_of(destination), attempt);
        // Registered before it exists, so that no signal finds it unknown.
        slot_ = register_pending(candidate);
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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
        throw CliError::failure(destination + ": cannot write into folder " + folder + " (" +
                                std::strerror(error) + ")");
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
    int error = 0;
    if (::fsync(fd_) != 0)
        error = errno;
    if (::close(fd_) != 0 && error == 0)
        error = errno;
    fd_ = -1;
    if (error == 0 && std::rename(temporary_path_.c_str(), destination_.c_str()) != 0)
        error = errno;
    if (error != 0) {
        discard();
        throw CliError::failure(destination_ + ": cannot write the file (" + std::strerror(error) +
                                ")");
    }
    committed_ = true;
    unregister_pending(slot_);
    slot_ = -1;
}

} // namespace pelorin::cli
