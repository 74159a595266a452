#include "dsp/delay_lines/RingMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Under AddressSanitizer the rings come from calloc instead, so the
// sanitizer's red zones catch any read or write outside a ring (a mapping
// would not be checked at all). Everything else is the same.
#if defined(__SANITIZE_ADDRESS__)
#define FN_RING_MEMORY_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FN_RING_MEMORY_FROM_HEAP 1
#endif
#endif
#ifndef FN_RING_MEMORY_FROM_HEAP
#define FN_RING_MEMORY_FROM_HEAP 0
#endif

namespace fn_ring_memory {

namespace {

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t whole_pages(std::size_t bytes) {
    const std::size_t page = page_size();
    return (bytes + page - 1) / page * page;
}

std::atomic<bool> resident_when_mapped{true};

} // namespace

void set_resident_when_mapped(bool resident) noexcept {
    resident_when_mapped.store(resident, std::memory_order_relaxed);
}

double* map_zeroed(std::size_t bytes) {
    if (pelorin_ring_memory_admit != nullptr && !pelorin_ring_memory_admit(bytes))
        throw std::bad_alloc();
    if (bytes == 0 || bytes > (static_cast<std::size_t>(1) << 40))
        throw std::bad_alloc();
    if constexpr (FN_RING_MEMORY_FROM_HEAP) {
        void* p = std::calloc(bytes, 1);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<double*>(p);
    }
    // MAP_POPULATE faults every page in for writing now, in one pass of the
    // kernel, instead of one fault per page in the first render.
    const int populate = resident_when_mapped.load(std::memory_order_relaxed) ? MAP_POPULATE : 0;
    void* p = mmap(nullptr, whole_pages(bytes), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<double*>(p);
}

void unmap(double* region, std::size_t bytes) noexcept {
    if constexpr (FN_RING_MEMORY_FROM_HEAP)
        std::free(region);
    else if (region != nullptr)
        munmap(region, whole_pages(bytes));
}

} // namespace fn_ring_memory
