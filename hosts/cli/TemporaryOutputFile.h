// An output file that appears only when it is complete: the data goes to a
// temporary file in the destination's folder, which commit() renames over
// the destination. A file that is never committed (an error, an exception)
// is removed by the destructor, so a failed job leaves nothing behind.
// Used by one thread at a time.
#pragma once

#include <string>

namespace pelorin::cli {

class TemporaryOutputFile {
  public:
    // Creates the temporary file beside `destination`; throws a failure
    // CliError naming the destination when its folder is not writable.
    explicit TemporaryOutputFile(const std::string& destination);
    ~TemporaryOutputFile();
    TemporaryOutputFile(const TemporaryOutputFile&) = delete;
    TemporaryOutputFile& operator=(const TemporaryOutputFile&) = delete;

    // Descriptor of the temporary file, open for reading and writing.
    int fd() const { return fd_; }
    const std::string& destination() const { return destination_; }
    const std::string& temporary_path() const { return temporary_path_; }

    // Flushes the data to disk and renames the file into place; throws a
    // failure CliError (and removes the temporary file) when that fails.
    void commit();

  private:
    void discard();

    std::string destination_;
    std::string temporary_path_;
    int fd_ = -1;
    int slot_ = -1; // where the interrupt handler finds the temporary path
    bool committed_ = false;
};

// Makes SIGINT, SIGTERM and SIGHUP remove every temporary file that exists
// at that moment before the program ends as the signal says, so that an
// interrupted job leaves nothing behind either. Main thread, at start-up.
void remove_temporary_files_on_signals();

} // namespace pelorin::cli
