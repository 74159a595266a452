// A bound on the memory that the jobs of a batch hold at once. A job asks
// for what it will need before it allocates (see job_memory_bytes) and
// waits while the others hold too much to grant it; a job that alone needs
// more than the whole budget still runs, but only when nothing else holds
// any. Shared by the worker threads of one batch.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pelorin::cli {

class MemoryBudget {
  public:
    explicit MemoryBudget(std::uint64_t bytes) : limit_(bytes) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // Waits until `bytes` fit (or nothing is held), then holds them.
    // Worker threads.
    void acquire(std::uint64_t bytes);
    // Gives back what acquire() granted. Worker threads.
    void release(std::uint64_t bytes);

    std::uint64_t limit() const { return limit_; }
    // What is held at this moment. Any thread.
    std::uint64_t held() const;

    // Holds `bytes` of `budget` (when not null) for the life of the object.
    class Hold {
      public:
        Hold(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {
            if (budget_ != nullptr)
                budget_->acquire(bytes_);
        }
        ~Hold() {
            if (budget_ != nullptr)
                budget_->release(bytes_);
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        MemoryBudget* budget_;
        std::uint64_t bytes_;
    };

  private:
    const std::uint64_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t held_ = 0;
};

// The memory one file's job needs at `sample_rate`, estimated from the
// engine's delay lines, which are sized for the longest delay at that rate
// and dominate everything else (measured: about 950 bytes per hertz of
// sample rate, mono or stereo, 729 MB at 768 kHz), plus the job's buffers.
std::uint64_t job_memory_bytes(int sample_rate);

// Memory that a batch may take: half of what the system reports available
// (MemAvailable), within the control group's limit where one is set; 0 when
// nothing can be read. Any thread.
std::uint64_t available_memory_bytes();

} // namespace pelorin::cli
