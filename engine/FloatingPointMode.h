// Scoped floating-point mode for the render: denormal results flush to zero
// and denormal operands read as zero while the guard lives; the thread's
// previous mode is restored when it goes. Only the calling thread is
// affected; no system call (a register read and write). Audio thread.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace pelorin {

class FloatingPointModeGuard {
  public:
#if defined(__x86_64__) || defined(__i386__)
    // MXCSR: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
    static constexpr unsigned int kFlushBits = 0x8040u;
    // A thread already in that mode (a host that keeps it for its audio
    // thread) is left as it is: no register write either way.
    FloatingPointModeGuard() : saved(_mm_getcsr()) {
        if ((saved & kFlushBits) != kFlushBits)
            _mm_setcsr(saved | kFlushBits);
    }
    ~FloatingPointModeGuard() {
        if ((saved & kFlushBits) != kFlushBits)
            _mm_setcsr(saved);
    }

  private:
    unsigned int saved;
#elif defined(__aarch64__)
    // FPCR: flush-to-zero (bit 24) covers results and operands.
    static constexpr std::uint64_t kFlushBits = std::uint64_t{1} << 24;
    FloatingPointModeGuard() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved));
        const std::uint64_t flushing = saved | kFlushBits;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushing));
    }
    ~FloatingPointModeGuard() {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
    }

  private:
    std::uint64_t saved;
#else
    FloatingPointModeGuard() = default;
#endif

  public:
    FloatingPointModeGuard(const FloatingPointModeGuard&) = delete;
    FloatingPointModeGuard& operator=(const FloatingPointModeGuard&) = delete;
};

} // namespace pelorin
