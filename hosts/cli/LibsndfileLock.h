// libsndfile says why an open failed only through one variable of its own
// for the whole process, which any other open (of another file, on another
// thread of a batch) overwrites. Every open of the program holds this lock
// until it has read that reason, so each message gives its own file's.
// Any thread.
#pragma once

#include <mutex>

namespace pelorin::cli {

inline std::mutex& libsndfile_open_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace pelorin::cli
