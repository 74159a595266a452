// Words for the kind of a file system entry, for messages that say why a
// path was refused ("a FIFO (named pipe)", "a folder", ...). Any thread.
#pragma once

#include <string>
#include <sys/types.h>

namespace pelorin::cli {

// The kind of an entry whose st_mode is `mode`, with its article.
std::string file_kind(mode_t mode);

} // namespace pelorin::cli
