#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The replacements pair malloc with free themselves; GCC, seeing them inlined
// into new and delete expressions, takes that for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);
std::atomic<std::size_t> size_limit{kNoLimit};
std::atomic<long> process_count{0};
thread_local long thread_count = 0;
// Allocations of this thread left before the one that fails; -1: none fails,
// -2: the chosen one has failed.
thread_local long failure_countdown = -1;
// Ring mappings recorded on this thread while a Ring_Mapping_Record lives.
constexpr int kMostRingRecords = 64;
thread_local bool recording_rings = false;
thread_local int ring_record_count = 0;
thread_local std::size_t ring_record_bytes[kMostRingRecords];

// Counts one allocation of `size` bytes; false when it is to fail.
bool admit(std::size_t size) noexcept {
    process_count.fetch_add(1, std::memory_order_relaxed);
    ++thread_count;
    if (size > size_limit.load(std::memory_order_relaxed))
        return false;
    if (failure_countdown >= 0 && failure_countdown-- == 0) {
        failure_countdown = -2;
        return false;
    }
    return true;
}

void* allocate(std::size_t size, std::size_t alignment) noexcept {
    if (!admit(size))
        return nullptr;
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
    if (void* p = allocate(size, alignment))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace pelorin_test {

long allocation_count() {
    return process_count.load();
}
long thread_allocation_count() {
    return thread_count;
}

Allocation_Size_Limit::Allocation_Size_Limit(std::size_t limit)
    : previous_(size_limit.exchange(limit)) {}
Allocation_Size_Limit::~Allocation_Size_Limit() {
    size_limit.store(previous_);
}

// previous_ must be read before the body overwrites the countdown. An outer guard's countdown
// stands still while an inner one lives.
Allocation_Failure_At::Allocation_Failure_At(long index) : previous_(failure_countdown) {
    failure_countdown = index;
}
Allocation_Failure_At::~Allocation_Failure_At() {
    failure_countdown = previous_;
}
// Reads the calling thread's countdown, not the object, so ask on the constructing thread before
// the guard ends.
bool Allocation_Failure_At::failed() const {
    return failure_countdown == -2;
}

Ring_Mapping_Record::Ring_Mapping_Record() {
    recording_rings = true;
    ring_record_count = 0;
}
Ring_Mapping_Record::~Ring_Mapping_Record() {
    recording_rings = false;
}
int Ring_Mapping_Record::count() const {
    return ring_record_count;
}
std::size_t Ring_Mapping_Record::bytes(int i) const {
    return i >= 0 && i < ring_record_count ? ring_record_bytes[i] : 0;
}

} // namespace pelorin_test

// The delay lines map their rings from the system (dsp/delay_lines/
// RingMemory.h) rather than through operator new: each mapping is counted
// and can be failed like any other allocation. Exported (see CMakeLists.txt),
// so plugins a test loads find it too.
extern "C" [[gnu::visibility("default")]] bool pelorin_ring_memory_admit(std::size_t bytes) {
    if (recording_rings && ring_record_count < kMostRingRecords)
        ring_record_bytes[ring_record_count++] = bytes;
    return admit(bytes);
}

void* operator new(std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new[](std::size_t size) {
    return allocate_or_throw(size, 0);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
