#include "tests/rt/RealtimeGuard.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RT_GUARD_SANITIZER_HOOKS 1
#else
#define RT_GUARD_SANITIZER_HOOKS 0
#endif

#define RT_EXPORT extern "C" __attribute__((visibility("default")))

namespace rt {
namespace {

// Plain data with constant initialisation: reading it never allocates.
struct State {
    bool armed;
    unsigned count[kKindCount];
    const char* first;
};
__attribute__((tls_model("initial-exec"))) thread_local State state = {false, {}, nullptr};

inline void hit(Kind kind, const char* what) {
    if (!state.armed)
        return;
    ++state.count[kind];
    if (state.first == nullptr)
        state.first = what;
}

// The next definition of a function after this program's (libc's, or a
// sanitizer's interceptor), looked up once.
template <class F> F next_definition(F& cache, const char* name) {
    if (cache == nullptr)
        cache = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
    return cache;
}

#define RT_FORWARD(name, ...)                                                                      \
    static decltype(&::name) real_##name = nullptr;                                                \
    return next_definition(real_##name, #name)(__VA_ARGS__)

} // namespace

unsigned Hits::total() const {
    unsigned t = 0;
    for (unsigned c : count)
        t += c;
    return t;
}

std::string Hits::describe() const {
    if (total() == 0)
        return "none";
    static const char* const names[kKindCount] = {"allocations", "frees", "locks",
                                                  "sleeps or yields", "system calls"};
    std::string s;
    for (int k = 0; k < kKindCount; ++k)
        if (count[k] != 0) {
            if (!s.empty())
                s += ", ";
            s += std::to_string(count[k]) + " " + names[k];
        }
    return s + " (first: " + (first != nullptr ? first : "?") + ")";
}

void arm() {
    state.first = nullptr;
    for (unsigned& c : state.count)
        c = 0;
    state.armed = true;
}

Hits disarm() {
    state.armed = false;
    Hits h;
    for (int k = 0; k < kKindCount; ++k)
        h.count[k] = state.count[k];
    h.first = state.first;
    return h;
}

} // namespace rt

using rt::hit;
using rt::next_definition;

// ---- Allocation ----

#if RT_GUARD_SANITIZER_HOOKS

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

namespace {
void on_malloc(const volatile void*, std::size_t) {
    hit(rt::kAllocate, "malloc (sanitizer hook)");
}
void on_free(const volatile void*) {
    hit(rt::kFree, "free (sanitizer hook)");
}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
} // namespace

#else

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void __libc_free(void*);
}

RT_EXPORT void* malloc(std::size_t size) {
    hit(rt::kAllocate, "malloc");
    return __libc_malloc(size);
}
RT_EXPORT void* calloc(std::size_t n, std::size_t size) {
    hit(rt::kAllocate, "calloc");
    return __libc_calloc(n, size);
}
RT_EXPORT void* realloc(void* p, std::size_t size) {
    hit(rt::kAllocate, "realloc");
    return __libc_realloc(p, size);
}
RT_EXPORT void free(void* p) {
    if (p != nullptr)
        hit(rt::kFree, "free");
    __libc_free(p);
}
RT_EXPORT void* memalign(std::size_t alignment, std::size_t size) {
    hit(rt::kAllocate, "memalign");
    return __libc_memalign(alignment, size);
}
RT_EXPORT void* aligned_alloc(std::size_t alignment, std::size_t size) {
    hit(rt::kAllocate, "aligned_alloc");
    return __libc_memalign(alignment, size);
}
RT_EXPORT void* valloc(std::size_t size) {
    hit(rt::kAllocate, "valloc");
    return __libc_valloc(size);
}
RT_EXPORT int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    hit(rt::kAllocate, "posix_memalign");
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr && size != 0)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

#endif

// ---- Memory mappings (the delay lines' rings, and anything else that maps
// memory from the system) ----
//
// Not under ThreadSanitizer, whose runtime maps memory through these names
// before it can forward a call (its passes look for races; the plain and
// the AddressSanitizer passes watch the mappings).
#if !defined(__SANITIZE_THREAD__)

RT_EXPORT void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
                     off_t offset) {
    hit(rt::kAllocate, "mmap");
    RT_FORWARD(mmap, address, length, protection, flags, fd, offset);
}
RT_EXPORT int munmap(void* address, std::size_t length) {
    hit(rt::kFree, "munmap");
    RT_FORWARD(munmap, address, length);
}
RT_EXPORT void* mremap(void* address, std::size_t length, std::size_t new_length, int flags, ...) {
    hit(rt::kAllocate, "mremap");
    va_list args;
    va_start(args, flags);
    void* new_address = (flags & 2 /* MREMAP_FIXED */) != 0 ? va_arg(args, void*) : nullptr;
    va_end(args);
    RT_FORWARD(mremap, address, length, new_length, flags, new_address);
}
RT_EXPORT int madvise(void* address, std::size_t length, int advice) {
    hit(rt::kSystemCall, "madvise");
    RT_FORWARD(madvise, address, length, advice);
}
RT_EXPORT int mprotect(void* address, std::size_t length, int protection) {
    hit(rt::kSystemCall, "mprotect");
    RT_FORWARD(mprotect, address, length, protection);
}
#endif

// ---- Locks and waits ----

RT_EXPORT int pthread_mutex_lock(pthread_mutex_t* m) {
    hit(rt::kLock, "pthread_mutex_lock");
    RT_FORWARD(pthread_mutex_lock, m);
}
RT_EXPORT int pthread_mutex_trylock(pthread_mutex_t* m) {
    hit(rt::kLock, "pthread_mutex_trylock");
    RT_FORWARD(pthread_mutex_trylock, m);
}
RT_EXPORT int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t) {
    hit(rt::kLock, "pthread_mutex_timedlock");
    RT_FORWARD(pthread_mutex_timedlock, m, t);
}
RT_EXPORT int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    hit(rt::kLock, "pthread_rwlock_rdlock");
    RT_FORWARD(pthread_rwlock_rdlock, l);
}
RT_EXPORT int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    hit(rt::kLock, "pthread_rwlock_wrlock");
    RT_FORWARD(pthread_rwlock_wrlock, l);
}
RT_EXPORT int pthread_spin_lock(pthread_spinlock_t* l) {
    hit(rt::kLock, "pthread_spin_lock");
    RT_FORWARD(pthread_spin_lock, l);
}
RT_EXPORT int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    hit(rt::kLock, "pthread_cond_wait");
    RT_FORWARD(pthread_cond_wait, c, m);
}
RT_EXPORT int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t) {
    hit(rt::kLock, "pthread_cond_timedwait");
    RT_FORWARD(pthread_cond_timedwait, c, m, t);
}
RT_EXPORT int sem_wait(sem_t* s) {
    hit(rt::kLock, "sem_wait");
    RT_FORWARD(sem_wait, s);
}
RT_EXPORT int sem_timedwait(sem_t* s, const timespec* t) {
    hit(rt::kLock, "sem_timedwait");
    RT_FORWARD(sem_timedwait, s, t);
}

// ---- Sleeps and yields ----

RT_EXPORT int nanosleep(const timespec* t, timespec* rest) {
    hit(rt::kSleep, "nanosleep");
    RT_FORWARD(nanosleep, t, rest);
}
RT_EXPORT int clock_nanosleep(clockid_t c, int flags, const timespec* t, timespec* rest) {
    hit(rt::kSleep, "clock_nanosleep");
    RT_FORWARD(clock_nanosleep, c, flags, t, rest);
}
RT_EXPORT int usleep(useconds_t us) {
    hit(rt::kSleep, "usleep");
    RT_FORWARD(usleep, us);
}
RT_EXPORT unsigned sleep(unsigned s) {
    hit(rt::kSleep, "sleep");
    RT_FORWARD(sleep, s);
}
RT_EXPORT int sched_yield() {
    hit(rt::kSleep, "sched_yield");
    RT_FORWARD(sched_yield);
}
RT_EXPORT int poll(pollfd* fds, nfds_t n, int timeout) {
    hit(rt::kSleep, "poll");
    RT_FORWARD(poll, fds, n, timeout);
}
RT_EXPORT int select(int n, fd_set* r, fd_set* w, fd_set* e, timeval* t) {
    hit(rt::kSleep, "select");
    RT_FORWARD(select, n, r, w, e, t);
}

// ---- System calls ----

RT_EXPORT ssize_t read(int fd, void* buffer, std::size_t n) {
    hit(rt::kSystemCall, "read");
    RT_FORWARD(read, fd, buffer, n);
}
RT_EXPORT ssize_t write(int fd, const void* buffer, std::size_t n) {
    hit(rt::kSystemCall, "write");
    RT_FORWARD(write, fd, buffer, n);
}
RT_EXPORT long syscall(long number, ...) {
    hit(rt::kSystemCall, "syscall");
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& x : a)
        x = va_arg(args, long);
    va_end(args);
    static long (*real)(long, ...) = nullptr;
    return next_definition(real, "syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
