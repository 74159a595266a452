// Private to the CoreFoundation stand-in: layouts of run loops, their sources,
// timers and observers, and of file-descriptor watchers.
#pragma once

#include "platform/CoreFoundation/CFFileDescriptor.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/TryLock.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace cf_detail {

// Guards the links from sources, timers and observers to the loops they are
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

struct CFRunLoopObserverOpaque {
    cf_detail::ObjectHeader header;
    CFIndex order;
    std::uint64_t sequence;
    CFOptionFlags activities;
    bool repeats;
    CFRunLoopObserverCallBack callout;
    CFRunLoopObserverContext context;
    std::atomic<bool> valid;
    CFRunLoopRef loop; // links_mutex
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

// Wakes every loop that source is in (used when a watcher's callbacks change).
void wake_loops_of(CFRunLoopSourceRef source);

// Creates a source that performs a file-descriptor watcher (retained by it).
CFRunLoopSourceRef make_watcher_source(CFFileDescriptorRef watcher, CFIndex order);

} // namespace cf_detail
