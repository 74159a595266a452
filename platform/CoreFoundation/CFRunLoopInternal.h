// Private to the CoreFoundation stand-in: layouts of run loops, their sources
// and timers, and of file-descriptor watchers, and the helpers that
// CFRunLoop.cpp (loops and the run paths), CFRunLoopSource.cpp,
// CFRunLoopTimer.cpp and CFFileDescriptor.cpp share.
#pragma once

#include "platform/CoreFoundation/CFFileDescriptor.h"
#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/TryLock.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace cf_detail {

// Guards the links from sources and timers to the loops they are
// in, and from watchers to their source. Never taken together with a loop's
// TryLock, and never on the audio thread.
std::mutex& links_mutex();

} // namespace cf_detail

struct CFRunLoopSourceOpaque {
    cf_detail::ObjectHeader header;
    CFIndex order;
    std::uint64_t sequence;         // creation order, breaks ties of order
    CFRunLoopSourceContext context; // version 0 sources
    CFFileDescriptorRef watcher;    // file-descriptor sources (retained), else null
    std::atomic<bool> valid;
    std::atomic<bool> signalled;
    std::vector<CFRunLoopRef> loops; // loops it is in (not retained); links_mutex
};

struct CFRunLoopTimerOpaque {
    cf_detail::ObjectHeader header;
    CFIndex order;
    std::uint64_t sequence;
    CFTimeInterval interval;
    CFRunLoopTimerCallBack callout;
    CFRunLoopTimerContext context;
    std::atomic<CFAbsoluteTime> next_fire;
    std::atomic<bool> valid;
    CFRunLoopRef loop; // the one loop it may be in (not retained); links_mutex
};

struct CFFileDescriptorOpaque {
    cf_detail::ObjectHeader header;
    int fd;
    bool close_on_invalidate;
    CFFileDescriptorCallBack callout;
    CFFileDescriptorContext context;
    std::atomic<CFOptionFlags> enabled;
    std::atomic<bool> valid;
    std::atomic<bool> closed;
    CFRunLoopSourceRef source; // its run-loop source (not retained); links_mutex
};

namespace cf_detail {

struct SourceEntry {
    CFRunLoopSourceRef source; // retained
    CFStringRef mode;          // retained
};
struct TimerEntry {
    CFRunLoopTimerRef timer;
    CFStringRef mode;
};

} // namespace cf_detail

struct CFRunLoopOpaque {
    cf_detail::ObjectHeader header;
    cf_detail::TryLock lock;                     // guards the vectors below
    std::vector<cf_detail::SourceEntry> sources; // ascending (order, sequence)
    std::vector<cf_detail::TimerEntry> timers;
    std::atomic<int> active{0};            // 0 idle, 1 CFRunLoopRunInMode, 2 CFRunLoopRunPending
    std::atomic<std::thread::id> runner{}; // thread of the outermost run
    std::atomic<int> depth{0};             // nesting of CFRunLoopRunInMode
    std::atomic<bool> stop_requested{false};
    int wake_fd{-1};
};

namespace cf_detail {

// The next number of the creation order shared by sources and timers.
std::uint64_t next_sequence();

inline bool same_mode(CFStringRef a, CFStringRef b) {
    return view_of(a) == view_of(b);
}

inline bool is_common_marker(CFStringRef mode) {
    return same_mode(mode, kCFRunLoopCommonModes);
}

// Work added in entry_mode runs in run_mode. The common modes are the
// default mode alone.
inline bool entry_matches(CFStringRef entry_mode, CFStringRef run_mode) {
    if (same_mode(entry_mode, run_mode)) {
        return true;
    }
    return is_common_marker(entry_mode) && same_mode(run_mode, kCFRunLoopDefaultMode);
}

// Wakes rl if it waits (a write to its eventfd; null is ignored).
void wake(CFRunLoopRef rl);

template <class Object> void retain_context_info(Object& context) {
    if (context.retain != nullptr && context.info != nullptr) {
        context.info = const_cast<void*>(context.retain(context.info));
    }
}

template <class Object> void release_context_info(const Object& context) {
    if (context.release != nullptr && context.info != nullptr) {
        context.release(context.info);
    }
}

// Orders sources, and timers due at the same date: by order, then creation.
template <class Object> bool runs_before(const Object* a, const Object* b) {
    return a->order != b->order ? a->order < b->order : a->sequence < b->sequence;
}

// Entries taken out of a loop, released once its lock is let go.
struct Removed {
    std::vector<SourceEntry> sources;
    std::vector<TimerEntry> timers;

    // Without rl->lock or links_mutex() held: takes each in turn.
    void release(CFRunLoopRef rl);
};

// Fires timer if it is due at now. A one-shot timer is invalidated after its
// callout unless the callout gave it a new fire date; from the audio thread
// (defer) it is only marked invalid, and its loop drops it on its next run.
bool fire_timer(CFRunLoopTimerRef t, CFAbsoluteTime now, bool defer);

// Wakes every loop that source is in (used when a watcher's callbacks change).
void wake_loops_of(CFRunLoopSourceRef source);

// Creates a source that performs a file-descriptor watcher (retained by it).
CFRunLoopSourceRef make_watcher_source(CFFileDescriptorRef watcher, CFIndex order);

} // namespace cf_detail
