#include "hosts/cli/MemoryBudget.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace pelorin::cli {
namespace {

// Bytes per hertz of sample rate, rounded up from the measured 950, and the
// fixed part of a job (its block buffers, the unit, the file's state).
constexpr std::uint64_t kBytesPerHertz = 1024;
constexpr std::uint64_t kFixedBytes = 4u << 20;

// A number read from the first line of a file; 0 when there is none.
std::uint64_t read_number(const char* path) {
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (!(file >> value))
        return 0;
    return value;
}

} // namespace

void MemoryBudget::acquire(std::uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
    held_ += bytes;
}

void MemoryBudget::release(std::uint64_t bytes) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= std::min(bytes, held_);
    }
    released_.notify_all();
}

std::uint64_t MemoryBudget::held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

std::uint64_t job_memory_bytes(int sample_rate) {
    return kFixedBytes + kBytesPerHertz * static_cast<std::uint64_t>(std::max(sample_rate, 0));
}

std::uint64_t available_memory_bytes() {
    std::uint64_t available = 0;
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes >> unit) {
        if (key == "MemAvailable:") {
            available = kilobytes * 1024;
            break;
        }
    }
    // cgroup v2: memory.max is "max" (read as nothing) or a number of bytes.
    const std::uint64_t group_limit = read_number("/sys/fs/cgroup/memory.max");
    if (group_limit > 0) {
        const std::uint64_t used = read_number("/sys/fs/cgroup/memory.current");
        const std::uint64_t left = group_limit > used ? group_limit - used : 0;
        available = available == 0 ? left : std::min(available, left);
    }
    return available / 2;
}

} // namespace pelorin::cli
