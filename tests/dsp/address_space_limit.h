#pragma once

// For tests of failed allocations, run in a forked child: leaves the process
// only extra_bytes more address space than it already uses, so a large
// allocation fails the way it does when memory runs out.

#include <cstddef>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

inline void limit_address_space(std::size_t extra_bytes) {
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) {
            pages = 0;
        }
        std::fclose(f);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + extra_bytes;
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
}
