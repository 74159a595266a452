// JACK runs the clients of a cycle in the graph's order, so what an
// upstream client wrote into its port buffers is complete before a
// downstream client reads them, and a reader is done before the writer's
// next cycle. That order goes through the server's futexes in libjack,
// which ThreadSanitizer does not see; these calls tell it (a process
// callback acquires each port buffer it touches when it starts and releases
// them when it is done). They compile to nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace pelorin::live {

inline void jack_buffer_acquire([[maybe_unused]] const void* buffer) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(buffer));
#endif
}

inline void jack_buffer_release([[maybe_unused]] const void* buffer) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(buffer));
#endif
}

} // namespace pelorin::live
