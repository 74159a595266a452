// An output file that appears only when it is complete: the data goes to a
// temporary file, which commit() puts in place. A file that is never
// committed (an error, an exception) is removed by the destructor, so a
// failed job leaves nothing behind.
//
// The destination is checked first (see OutputTarget). A file is written to
// an unnamed file (O_TMPFILE) in the destination's folder, which no signal,
// not even SIGKILL or a file-size limit, can leave behind; commit() links it
// under a hidden name and renames that over the destination. Where the
// file system has no unnamed files, it is a hidden temporary file created
// exclusively (O_EXCL, never following a link) and removed on every
// catchable signal that ends the program. Replacing an
// existing file keeps its permission bits (set-user and set-group bits
// aside) and, where permitted, its owner and group, and a symbolic link is
// kept, its target replaced. Standard output ("-") and the null device get
// an unnamed temporary file (in TMPDIR) that commit() copies to the stream
// or drops, so that every container can be written there, headers complete.
// Used by one thread at a time.
#pragma once

#include "hosts/cli/OutputTarget.h"

#include <cstddef>
#include <ostream>
#include <string>

namespace pelorin::cli {

class TemporaryOutputFile {
  public:
    // Checks `destination` and creates the temporary file; throws a failure
    // CliError naming the destination when it may not be written or its
    // folder is not writable. `standard_output` receives the data for "-"
    // (refused when it is null).
    explicit TemporaryOutputFile(const std::string& destination,
                                 std::ostream* standard_output = nullptr);
    // The same for a destination checked already.
    explicit TemporaryOutputFile(const OutputTarget& target,
                                 std::ostream* standard_output = nullptr);
    ~TemporaryOutputFile();
    TemporaryOutputFile(const TemporaryOutputFile&) = delete;
    TemporaryOutputFile& operator=(const TemporaryOutputFile&) = delete;

    // Descriptor of the temporary file, open for reading and writing.
    int fd() const { return fd_; }
    const std::string& destination() const { return target_.path(); }
    const OutputTarget& target() const { return target_; }
    // The temporary file's name; empty for an unnamed one (until commit).
    const std::string& temporary_path() const { return temporary_path_; }

    // Flushes the data to disk and renames the file into place (or copies it
    // to standard output); throws a failure CliError (and removes the
    // temporary file) when that fails.
    void commit();

  private:
    void create_beside();
    void keep_mode_and_owner();
    void link_unnamed();
    void create_unnamed();
    void copy_to_stream();
    void discard();

    OutputTarget target_;
    std::ostream* standard_output_ = nullptr;
    std::string temporary_path_;
    int fd_ = -1;
    int slot_ = -1; // where the interrupt handler finds the temporary path
    bool committed_ = false;
};

// Makes every catchable signal whose default ends the program (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
// SIGPIPE, SIGVTALRM, SIGPROF) remove every named temporary file that exists
// at that moment before the program ends as the signal says, so that an
// interrupted job leaves nothing behind either. Signals the program was
// started with ignored (a hang-up under nohup) stay ignored. Main thread,
// at start-up.
void remove_temporary_files_on_signals();

// The hidden temporary name for the file `name` in the n-th attempt: at
// most `name_limit` bytes (the folder's limit) whatever the length of
// `name`, of which it keeps as much of the beginning as fits, cut at a
// character boundary. Any thread.
std::string temporary_file_name(const std::string& name, unsigned attempt,
                                std::size_t name_limit = 255);

} // namespace pelorin::cli
