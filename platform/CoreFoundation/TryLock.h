// Private to the CoreFoundation stand-in.
#pragma once

#include <atomic>
#include <thread>

namespace cf_detail {

// A lock that writers wait for (spinning, then yielding) and that the audio
// thread only ever tries: CFRunLoopRunPending gives up rather than wait, and
// unlocking never makes a system call. Held only for short bookkeeping, never
// while a callback runs.
class TryLock {
  public:
    TryLock() = default;
    TryLock(const TryLock&) = delete;
    TryLock& operator=(const TryLock&) = delete;

    void lock() noexcept {
        while (flag_.exchange(true, std::memory_order_acquire)) {
            while (flag_.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
        }
    }
    bool try_lock() noexcept {
        return !flag_.load(std::memory_order_relaxed) &&
               !flag_.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { flag_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> flag_{false};
};

} // namespace cf_detail
