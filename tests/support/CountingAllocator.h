#pragma once

// Test support: a program that links pelorin_test_counting_allocator has its
// global operator new and delete replaced (every form: plain, array, nothrow,
// aligned, sized). The replacements count every allocation, process-wide and
// per thread, and fail requests above a size limit or at a chosen position,
// so tests can show that a path allocates nothing and that a failed
// allocation is handled. The delay lines' ring mappings (which do not go
// through operator new) are counted and failed the same way, through the
// ring memory's test seam (pelorin_ring_memory_admit).

#include <cstddef>

namespace pelorin_test {

// Allocations made so far by the whole program.
long allocation_count();

// Allocations made so far by the calling thread.
long thread_allocation_count();

// Allocations made by the calling thread while f runs.
template <class F> long allocations_during(F&& f) {
    const long before = thread_allocation_count();
    f();
    return thread_allocation_count() - before;
}

// While it lives, every request for more than `limit` bytes fails as if
// memory were exhausted (std::bad_alloc, or null for the nothrow forms).
class Allocation_Size_Limit {
  public:
    explicit Allocation_Size_Limit(std::size_t limit);
    ~Allocation_Size_Limit();
    Allocation_Size_Limit(const Allocation_Size_Limit&) = delete;
    Allocation_Size_Limit& operator=(const Allocation_Size_Limit&) = delete;

  private:
    std::size_t previous_;
};

// While it lives, the calling thread's allocation number `index` (counting
// from 0 at construction) fails as if memory were exhausted; every other
// allocation succeeds. Lets a test fail each allocation of an operation in
// turn.
class Allocation_Failure_At {
  public:
    explicit Allocation_Failure_At(long index);
    ~Allocation_Failure_At();
    Allocation_Failure_At(const Allocation_Failure_At&) = delete;
    Allocation_Failure_At& operator=(const Allocation_Failure_At&) = delete;

    // Whether the failure happened (the operation reached that allocation).
    bool failed() const;

  private:
    long previous_;
};

// While it lives, the sizes of the calling thread's ring mappings (the
// delay lines' rings, admitted or refused) are recorded, the first 64.
class Ring_Mapping_Record {
  public:
    Ring_Mapping_Record();
    ~Ring_Mapping_Record();
    Ring_Mapping_Record(const Ring_Mapping_Record&) = delete;
    Ring_Mapping_Record& operator=(const Ring_Mapping_Record&) = delete;

    int count() const;
    std::size_t bytes(int i) const;
};

} // namespace pelorin_test
