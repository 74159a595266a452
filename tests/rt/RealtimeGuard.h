// Catches what a real-time audio path must never do. While a thread is armed,
// every call it makes to an allocation function (malloc, calloc, realloc,
// free, the aligned allocators, and so operator new and delete; memory
// mappings: mmap, mremap, munmap; madvise and mprotect count as system
// calls; the mappings not under ThreadSanitizer), a blocking
// lock (pthread mutex, rwlock and spin locks, condition and semaphore waits),
// a sleep or yield (nanosleep, clock_nanosleep, usleep, sleep, sched_yield,
// poll, select) or a system call made through read, write or syscall is
// counted. Other threads are never counted.
//
// The functions are replaced in the test program itself, so calls from the
// static libraries and from a dlopened LV2 module alike land here; each one
// counts and then does what it always does. Under AddressSanitizer or
// ThreadSanitizer, whose runtimes own malloc, allocations are seen through
// the sanitizer's allocation hooks instead.
#pragma once

#include <string>

namespace rt {

enum Kind : int { kAllocate, kFree, kLock, kSleep, kSystemCall, kKindCount };

struct Hits {
    unsigned count[kKindCount] = {};
    const char* first = nullptr; // the function of the first hit
    unsigned total() const;
    // "none", or e.g. "2 allocations, 1 lock (first: malloc)".
    std::string describe() const;
};

// Starts counting on the calling thread, from zero.
void arm();
// Stops counting on the calling thread and returns what it counted.
Hits disarm();

// While it lives, the calling thread is armed; hits() disarms and reports.
class Armed {
  public:
    Armed() { arm(); }
    ~Armed() {
        if (!done)
            disarm();
    }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
    Hits hits() {
        done = true;
        return disarm();
    }

  private:
    bool done = false;
};

} // namespace rt
