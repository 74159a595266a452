#pragma once

#include <cstddef>

// Memory for the rings of the fractional delay lines: anonymous private
// mappings, whose pages are zero until written, so a new ring costs no
// clearing. The pages are made resident (touched for writing) when the ring
// is mapped, on the owner's thread, so the audio thread never takes the
// first-touch page faults. Unmapping gives the memory back to the system at
// once (it is not kept by the heap). In AddressSanitizer builds the rings come
// from the (checked) heap instead, so accesses outside a ring are caught.
namespace fn_ring_memory {

// A zeroed, resident region of `bytes` bytes (rounded up to whole pages),
// aligned to a page. Throws std::bad_alloc when it cannot be had.
double* map_zeroed(std::size_t bytes);
// Gives back a region map_zeroed returned for `bytes`; null does nothing.
void unmap(double* region, std::size_t bytes) noexcept;

// Whether map_zeroed makes its pages resident at once (the default). A
// program that renders offline, with no real-time thread, turns it off so a
// short render faults in only the pages it writes. Process-wide; host thread.
void set_resident_when_mapped(bool resident) noexcept;

} // namespace fn_ring_memory

// Test seam: a test program may define this (tests/support/CountingAllocator
// does) to count each ring mapping as an allocation of `bytes` bytes and to
// refuse it (false: map_zeroed throws std::bad_alloc as if memory ran out).
// Programs that do not define it map rings unchecked.
extern "C" [[gnu::weak]] bool pelorin_ring_memory_admit(std::size_t bytes);
