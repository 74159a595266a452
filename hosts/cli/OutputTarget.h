// Where an output path leads, checked before anything is written. The
// program writes only to standard output ("-"), to the null device, to a
// new file, or over an existing regular file (also one reached through
// symbolic links, whose target is then replaced and the links kept); every
// other existing entry (folder, device, FIFO, socket, dangling symbolic
// link) is refused and left alone, and so is a regular file the user may
// not write to. Any thread.
#pragma once

#include <string>
#include <sys/stat.h>

namespace pelorin::cli {

class OutputTarget {
  public:
    enum class Kind {
        kStandardOutput, // "-"
        kNullDevice,     // the null device (or a link to it): the output is discarded
        kNewFile,        // nothing exists there yet
        kExistingFile,   // a regular file the user may write to, replaced whole
    };

    // Looks at `path` (without opening it); throws a failure CliError naming
    // `path` when the program must not write there.
    static OutputTarget resolve(const std::string& path);

    Kind kind() const { return kind_; }
    // The path as given, for messages.
    const std::string& path() const { return path_; }
    // Where the file is written: the path itself, or for a symbolic link
    // the regular file its chain of links ends at.
    const std::string& file() const { return file_; }
    // For kExistingFile: the file to be replaced, as stat saw it.
    const struct stat& existing() const { return existing_; }

  private:
    Kind kind_ = Kind::kNewFile;
    std::string path_;
    std::string file_;
    struct stat existing_ {};
};

} // namespace pelorin::cli
