#include "platform/CoreFoundation/CFRunLoop.h"

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFRunLoopInternal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

// Run loops and their two run paths: CFRunLoopRunInMode on the loop's own
// thread, and CFRunLoopRunPending, which may run on the audio thread. Sources,
// and timers have their own files.
//
// Lock order: links_mutex() and a loop's lock are never held together. Each
// function here lets one go before it takes the other, and no callback runs
// with either held, so callbacks may change the work of any loop. Neither is
// taken on the audio thread, where CFRunLoopRunPending only tries the loop's
// lock and gives up when it is held.

namespace {

using cf_detail::entry_matches;
using cf_detail::is_common_marker;
using cf_detail::Removed;
using cf_detail::runs_before;
using cf_detail::same_mode;
using cf_detail::SourceEntry;
using cf_detail::TimerEntry;
using cf_detail::wake;

constexpr CFIndex string_size(const char* s) {
    CFIndex n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

constinit const CFStringOpaque default_mode_storage{
    {cf_detail::kStringTypeID, cf_detail::kStaticRetainCount},
    "kCFRunLoopDefaultMode",
    string_size("kCFRunLoopDefaultMode")};
constinit const CFStringOpaque common_modes_storage{
    {cf_detail::kStringTypeID, cf_detail::kStaticRetainCount},
    "kCFRunLoopCommonModes",
    string_size("kCFRunLoopCommonModes")};

std::atomic<std::uint64_t> sequence_counter{1};

void drain_wake(CFRunLoopRef rl) {
    std::uint64_t value;
    while (::read(rl->wake_fd, &value, sizeof value) > 0) {
    }
}

CFRunLoopRef make_loop() {
    auto* rl = new CFRunLoopOpaque;
    cf_detail::init_header(rl->header, cf_detail::kRunLoopTypeID);
    rl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return rl;
}

bool is_main_thread() {
    return ::getpid() == ::gettid();
}

CFRunLoopRef main_loop() {
    static CFRunLoopRef loop = make_loop(); // never freed
    return loop;
}

struct ThreadLoop {
    CFRunLoopRef loop = nullptr;
    ~ThreadLoop() { CFRelease(loop); }
};

thread_local ThreadLoop thread_loop;

// Sorts timers about to fire by fire date, order and creation. An insertion
// sort: it never allocates and stays within bounds even if another thread
// moves a fire date while it runs.
template <class Pointer> void sort_timers(Pointer* first, Pointer* last) {
    auto before = [](Pointer x, Pointer y) {
        auto* a = static_cast<const CFRunLoopTimerOpaque*>(x);
        auto* b = static_cast<const CFRunLoopTimerOpaque*>(y);
        const double fa = a->next_fire.load(std::memory_order_relaxed);
        const double fb = b->next_fire.load(std::memory_order_relaxed);
        if (fa != fb) {
            return fa < fb;
        }
        return runs_before(a, b);
    };
    for (Pointer* i = first; i != last; ++i) {
        for (Pointer* j = i; j != first && before(*j, *(j - 1)); --j) {
            Pointer t = *j;
            *j = *(j - 1);
            *(j - 1) = t;
        }
    }
}

// A snapshot of the work of one mode, taken under the loop's lock and used
// without it (callbacks may change the loop's work freely).
struct Snapshot {
    std::vector<CFRunLoopSourceRef> version0;
    std::vector<CFRunLoopSourceRef> watchers;
    std::vector<CFRunLoopTimerRef> timers;
    bool has_work = false;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        for (auto* s : version0) {
            CFRelease(s);
        }
        for (auto* s : watchers) {
            CFRelease(s);
        }
        for (auto* t : timers) {
            CFRelease(t);
        }
    }
};

void unlink_source(CFRunLoopSourceRef source, CFRunLoopRef rl) {
    std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
    auto& loops = source->loops;
    for (auto it = loops.begin(); it != loops.end(); ++it) {
        if (*it == rl) {
            loops.erase(it);
            break;
        }
    }
}

// Under rl->lock: moves entries of invalidated work to removed.
void purge_invalid(CFRunLoopRef rl, Removed& removed) {
    for (auto it = rl->sources.begin(); it != rl->sources.end();) {
        if (!it->source->valid.load(std::memory_order_acquire)) {
            removed.sources.push_back(*it);
            it = rl->sources.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = rl->timers.begin(); it != rl->timers.end();) {
        if (!it->timer->valid.load(std::memory_order_acquire)) {
            removed.timers.push_back(*it);
            it = rl->timers.erase(it);
        } else {
            ++it;
        }
    }
}

void take_snapshot(CFRunLoopRef rl, CFStringRef mode, Snapshot& snap) {
    Removed removed;
    rl->lock.lock();
    purge_invalid(rl, removed);
    for (const auto& e : rl->sources) {
        if (!entry_matches(e.mode, mode)) {
            continue;
        }
        snap.has_work = true;
        CFRunLoopSourceRef s = e.source;
        if (s->watcher == nullptr) {
            snap.version0.push_back(
                static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(s))));
        } else if (s->watcher->valid.load(std::memory_order_acquire) &&
                   s->watcher->enabled.load(std::memory_order_acquire) != 0) {
            snap.watchers.push_back(
                static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(s))));
        }
    }
    for (const auto& e : rl->timers) {
        if (entry_matches(e.mode, mode)) {
            snap.has_work = true;
            snap.timers.push_back(
                static_cast<CFRunLoopTimerRef>(const_cast<void*>(CFRetain(e.timer))));
        }
    }
    rl->lock.unlock();
    removed.release(rl);
}

// Waits on the wake-up descriptor and the watched descriptors for at most
// timeout seconds, then runs the callbacks of the ready ones. Returns whether
// any callback ran.
bool wait_and_deliver(CFRunLoopRef rl, const std::vector<CFRunLoopSourceRef>& watchers,
                      double timeout) {
    std::vector<pollfd> fds;
    fds.reserve(watchers.size() + 1);
    fds.push_back(pollfd{rl->wake_fd, POLLIN, 0});
    for (auto* s : watchers) {
        const CFOptionFlags enabled = s->watcher->enabled.load(std::memory_order_acquire);
        short events = 0;
        if ((enabled & kCFFileDescriptorReadCallBack) != 0) {
            events |= POLLIN;
        }
        if ((enabled & kCFFileDescriptorWriteCallBack) != 0) {
            events |= POLLOUT;
        }
        fds.push_back(pollfd{s->watcher->fd, events, 0});
    }
    if (!(timeout > 0.0)) {
        timeout = 0.0;
    }
    if (timeout > 3600.0) {
        timeout = 3600.0; // the loop waits again; keeps the conversion in range
    }
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(timeout);
    ts.tv_nsec = static_cast<long>((timeout - static_cast<double>(ts.tv_sec)) * 1e9);
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_nsec = 999999999L;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), &ts, nullptr);
    if (ready <= 0) {
        return false;
    }
    if (fds[0].fd >= 0 && (fds[0].revents & POLLIN) != 0) {
        drain_wake(rl);
    }
    bool handled = false;
    for (std::size_t i = 0; i < watchers.size(); ++i) {
        const short revents = fds[i + 1].revents;
        if (revents == 0) {
            continue;
        }
        CFFileDescriptorRef w = watchers[i]->watcher;
        CFOptionFlags ready_types = 0;
        if ((revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            ready_types |= kCFFileDescriptorReadCallBack;
        }
        if ((revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            ready_types |= kCFFileDescriptorWriteCallBack;
        }
        // One-shot: what is delivered is disabled until the callback asks again.
        const CFOptionFlags before = w->enabled.fetch_and(~ready_types, std::memory_order_acq_rel);
        const CFOptionFlags types = before & ready_types;
        if (types != 0 && w->valid.load(std::memory_order_acquire) &&
            watchers[i]->valid.load(std::memory_order_acquire)) {
            w->callout(w, types, w->context.info);
            handled = true;
        }
    }
    return handled;
}

// Entering and leaving a run of rl by CFRunLoopRunInMode on this thread.
class RunScope {
  public:
    explicit RunScope(CFRunLoopRef rl) : rl_(rl) {
        const std::thread::id me = std::this_thread::get_id();
        if (rl->runner.load(std::memory_order_acquire) == me) {
            outer_ = false; // nested in a callback of a run on this thread
        } else {
            // A stop from before this run is forgotten before the run shows
            // as running: a CFRunLoopStop made once CFRunLoopIsRunning answers
            // true always reaches this run.
            rl->stop_requested.store(false, std::memory_order_relaxed);
            int idle = 0;
            while (!rl->active.compare_exchange_weak(idle, 1, std::memory_order_acq_rel)) {
                idle = 0;
                std::this_thread::yield(); // a CFRunLoopRunPending elsewhere; it is short
            }
            rl->runner.store(me, std::memory_order_release);
            outer_ = true;
        }
        rl->depth.fetch_add(1, std::memory_order_acq_rel);
    }
    ~RunScope() {
        rl_->depth.fetch_sub(1, std::memory_order_acq_rel);
        if (outer_) {
            rl_->runner.store(std::thread::id{}, std::memory_order_release);
            rl_->active.store(0, std::memory_order_release);
        }
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

  private:
    CFRunLoopRef rl_;
    bool outer_;
};

} // namespace

constinit const CFStringRef kCFRunLoopDefaultMode = &default_mode_storage;
constinit const CFStringRef kCFRunLoopCommonModes = &common_modes_storage;

namespace cf_detail {

std::mutex& links_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::uint64_t next_sequence() {
    return sequence_counter.fetch_add(1, std::memory_order_relaxed);
}

void wake(CFRunLoopRef rl) {
    if (rl != nullptr && rl->wake_fd >= 0) {
        const std::uint64_t one = 1;
        ssize_t written;
        do {
            written = ::write(rl->wake_fd, &one, sizeof one);
        } while (written < 0 && errno == EINTR);
    }
}

// The lock and links_mutex() are taken one after the other, never together.
void Removed::release(CFRunLoopRef rl) {
    for (const auto& e : sources) {
        bool still_in = false;
        rl->lock.lock();
        for (const auto& other : rl->sources) {
            still_in = still_in || other.source == e.source;
        }
        rl->lock.unlock();
        if (!still_in) {
            unlink_source(e.source, rl);
        }
        CFRelease(e.mode);
        CFRelease(e.source);
    }
    for (const auto& e : timers) {
        CFRelease(e.mode);
        CFRelease(e.timer);
    }
    sources.clear();
    timers.clear();
}

void destroy_run_loop(void* object) {
    auto* rl = static_cast<CFRunLoopOpaque*>(object);
    {
        std::lock_guard<std::mutex> guard(links_mutex());
        for (const auto& e : rl->sources) {
            auto& loops = e.source->loops;
            for (auto it = loops.begin(); it != loops.end();) {
                it = (*it == rl) ? loops.erase(it) : it + 1;
            }
        }
        for (const auto& e : rl->timers) {
            if (e.timer->loop == rl) {
                e.timer->loop = nullptr;
            }
        }
    }
    for (const auto& e : rl->sources) {
        CFRelease(e.mode);
        CFRelease(e.source);
    }
    for (const auto& e : rl->timers) {
        CFRelease(e.mode);
        CFRelease(e.timer);
    }
    if (rl->wake_fd >= 0) {
        ::close(rl->wake_fd);
    }
    delete rl;
}

} // namespace cf_detail

CFTypeID CFRunLoopGetTypeID() {
    return cf_detail::kRunLoopTypeID;
}

// ---- Run loops ----

CFRunLoopRef CFRunLoopGetCurrent() {
    if (thread_loop.loop != nullptr) {
        return thread_loop.loop;
    }
    if (is_main_thread()) {
        // Remembered like any thread's loop, so later calls make no system
        // call; the extra reference keeps it when the main thread's
        // thread-local storage goes at exit.
        thread_loop.loop = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(main_loop())));
        return thread_loop.loop;
    }
    thread_loop.loop = make_loop();
    return thread_loop.loop;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
    if (mode == nullptr || is_common_marker(mode)) {
        return kCFRunLoopRunFinished;
    }
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    RunScope scope(rl);

    const CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
    const CFAbsoluteTime deadline =
        (std::isnan(seconds) || seconds <= 0.0) ? start : start + seconds;

    CFRunLoopRunResult result = kCFRunLoopRunFinished;
    for (;;) {
        Snapshot snap;
        take_snapshot(rl, mode, snap);
        if (!snap.has_work) {
            result = kCFRunLoopRunFinished;
            break;
        }

        if (!snap.timers.empty()) {
            const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
            sort_timers(snap.timers.data(), snap.timers.data() + snap.timers.size());
            for (auto* t : snap.timers) {
                cf_detail::fire_timer(t, now, false);
            }
        }

        bool handled = false;
        for (auto* s : snap.version0) {
            if (s->valid.load(std::memory_order_acquire) &&
                s->signalled.exchange(false, std::memory_order_acq_rel)) {
                if (s->context.perform != nullptr) {
                    s->context.perform(s->context.info);
                }
                handled = true;
            }
        }
        if (handled && returnAfterSourceHandled) {
            result = kCFRunLoopRunHandledSource;
            break;
        }
        if (rl->stop_requested.exchange(false, std::memory_order_acq_rel)) {
            result = kCFRunLoopRunStopped;
            break;
        }
        const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
        if (now >= deadline) {
            result = kCFRunLoopRunTimedOut;
            break;
        }

        double timeout = deadline - now;
        for (auto* t : snap.timers) {
            if (t->valid.load(std::memory_order_acquire)) {
                const double until = t->next_fire.load(std::memory_order_relaxed) - now;
                if (until < timeout) {
                    timeout = until;
                }
            }
        }
        if ((!snap.version0.empty() || rl->wake_fd < 0) && timeout > kCFRunLoopSourcePollInterval) {
            timeout = kCFRunLoopSourcePollInterval;
        }
        for (auto* s : snap.version0) {
            if (s->signalled.load(std::memory_order_acquire)) {
                timeout = 0.0; // signalled during this pass: look again at once
            }
        }

        const bool delivered = wait_and_deliver(rl, snap.watchers, timeout);
        if (delivered && returnAfterSourceHandled) {
            result = kCFRunLoopRunHandledSource;
            break;
        }
        if (rl->stop_requested.exchange(false, std::memory_order_acq_rel)) {
            result = kCFRunLoopRunStopped;
            break;
        }
    }
    return result;
}

void CFRunLoopRun() {
    CFRunLoopRunResult result;
    do {
        result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false);
    } while (result != kCFRunLoopRunStopped && result != kCFRunLoopRunFinished);
}

void CFRunLoopStop(CFRunLoopRef rl) {
    if (rl == nullptr || rl->depth.load(std::memory_order_acquire) == 0) {
        return;
    }
    rl->stop_requested.store(true, std::memory_order_release);
    wake(rl);
}

Boolean CFRunLoopIsRunning(CFRunLoopRef rl) {
    return rl != nullptr && rl->active.load(std::memory_order_acquire) != 0;
}

CFIndex CFRunLoopRunPending(CFRunLoopRef rl, CFStringRef mode) {
    if (rl == nullptr || mode == nullptr) {
        return 0;
    }
    int idle = 0;
    if (!rl->active.compare_exchange_strong(idle, 2, std::memory_order_acquire)) {
        return 0;
    }
    rl->runner.store(std::this_thread::get_id(), std::memory_order_release);

    // Work is collected in chunks on the stack (no allocation), each under a
    // short try of the lock and performed without it. A performed source's
    // signal is cleared and a fired timer's date moves on, so each round
    // collects new work; the number of rounds is bounded so that a source
    // that signals itself again cannot keep this call going.
    constexpr std::size_t kChunk = 64;
    CFIndex performed = 0;
    std::size_t rounds_left = 0;
    bool clock_read = false;
    CFAbsoluteTime now = 0.0;
    for (bool first = true;; first = false) {
        if (!rl->lock.try_lock()) {
            break; // being changed by another thread: the rest waits for the next call
        }
        if (first) {
            rounds_left = (rl->sources.size() + rl->timers.size()) / kChunk + 1;
        }
        CFRunLoopSourceRef sources[kChunk];
        CFRunLoopTimerRef timers[kChunk];
        std::size_t source_count = 0;
        std::size_t timer_count = 0;
        for (const auto& e : rl->sources) {
            CFRunLoopSourceRef s = e.source;
            if (source_count == kChunk) {
                break;
            }
            if (s->watcher == nullptr && s->signalled.load(std::memory_order_acquire) &&
                s->valid.load(std::memory_order_acquire) && entry_matches(e.mode, mode)) {
                CFRetain(s);
                sources[source_count++] = s;
            }
        }
        if (!clock_read) {
            for (const auto& e : rl->timers) {
                if (e.timer->valid.load(std::memory_order_acquire) && entry_matches(e.mode, mode)) {
                    now = CFAbsoluteTimeGetCurrent(); // only when the mode has timers
                    clock_read = true;
                    break;
                }
            }
        }
        if (clock_read) {
            for (const auto& e : rl->timers) {
                CFRunLoopTimerRef t = e.timer;
                if (timer_count == kChunk) {
                    break;
                }
                if (t->valid.load(std::memory_order_acquire) &&
                    t->next_fire.load(std::memory_order_relaxed) <= now &&
                    entry_matches(e.mode, mode)) {
                    CFRetain(t);
                    timers[timer_count++] = t;
                }
            }
        }
        rl->lock.unlock();
        if (source_count == 0 && timer_count == 0) {
            break;
        }

        for (std::size_t i = 0; i < source_count; ++i) {
            CFRunLoopSourceRef s = sources[i];
            if (s->valid.load(std::memory_order_acquire) &&
                s->signalled.exchange(false, std::memory_order_acq_rel)) {
                if (s->context.perform != nullptr) {
                    s->context.perform(s->context.info);
                }
                ++performed;
            }
        }
        sort_timers(timers, timers + timer_count);
        for (std::size_t i = 0; i < timer_count; ++i) {
            if (cf_detail::fire_timer(timers[i], now, true)) {
                ++performed;
            }
        }
        for (std::size_t i = 0; i < source_count; ++i) {
            CFRelease(sources[i]);
        }
        for (std::size_t i = 0; i < timer_count; ++i) {
            CFRelease(timers[i]);
        }
        if (--rounds_left == 0) {
            break;
        }
    }
    rl->runner.store(std::thread::id{}, std::memory_order_release);
    rl->active.store(0, std::memory_order_release);
    return performed;
}
