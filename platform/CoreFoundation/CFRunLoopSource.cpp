/*
 * Manages the two kinds of source a run loop can hold: version-0 sources, which are signalled by
 * hand, and sources that stand for a file-descriptor watcher. Both share one struct and one path
 * through adding, removal and invalidation; a watcher's source has an empty context, so schedule
 * and cancel are skipped for it. Loop entries hold references to the source, while the source
 * keeps an unretained list of its loops, which invalidation and wake_loops_of walk. Callbacks and
 * wakes come after the locks are let go.
 */
#include "platform/CoreFoundation/CFRunLoop.h"

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFRunLoopInternal.h"

#include <mutex>
#include <vector>

// Run-loop sources: version-0 sources and the sources of file-descriptor
// watchers, and their links to the loops they are in.
//
// Lock order: links_mutex() and a loop's lock are never held together. Each
// function here lets one go before it takes the other, and no callback runs
// with either held, so callbacks may change the work of any loop. Neither is
// taken on the audio thread, where CFRunLoopRunPending only tries the loop's
// lock and gives up when it is held.

namespace {

using cf_detail::entry_matches;
using cf_detail::Removed;
using cf_detail::retain_context_info;
using cf_detail::runs_before;
using cf_detail::same_mode;
using cf_detail::SourceEntry;
using cf_detail::wake;

} // namespace

namespace cf_detail {

// Gives back the one thing this kind of source holds: a reference to its watcher, or the info of
// its version-0 context.
void destroy_run_loop_source(void* object) {
    auto* s = static_cast<CFRunLoopSourceOpaque*>(object);
    if (s->watcher != nullptr) {
        {
            std::lock_guard<std::mutex> guard(links_mutex());
            // Cleared only if it still names this source; a link to another one must stay.
            if (s->watcher->source == s) {
                s->watcher->source = nullptr;
            }
        }
        // Outside the mutex, since this may be the last reference and set off the watcher's own
        // destruction.
        CFRelease(s->watcher);
    } else {
        release_context_info(s->context);
    }
    delete s;
}

// Retains the loops under the mutex and wakes them after it, so none can go away in between. A
// loop that can no longer be retained is passed over.
void wake_loops_of(CFRunLoopSourceRef source) {
    std::vector<CFRunLoopRef> loops;
    {
        std::lock_guard<std::mutex> guard(links_mutex());
        for (CFRunLoopRef rl : source->loops) {
            if (try_retain(rl)) {
                loops.push_back(rl);
            }
        }
    }
    for (CFRunLoopRef rl : loops) {
        wake(rl);
        CFRelease(rl);
    }
}

CFRunLoopSourceRef make_watcher_source(CFFileDescriptorRef watcher, CFIndex order) {
    auto* s = new CFRunLoopSourceOpaque;
    init_header(s->header, kRunLoopSourceTypeID);
    s->order = order;
    s->sequence = cf_detail::next_sequence();
    // Left empty so that the shared add, remove and invalidate paths find no schedule or cancel to
    // call.
    s->context = CFRunLoopSourceContext{};
    // The source owns the watcher but the watcher's link back is not retained, which keeps the two
    // from holding each other alive.
    s->watcher = static_cast<CFFileDescriptorRef>(const_cast<void*>(CFRetain(watcher)));
    s->valid.store(true, std::memory_order_relaxed);
    s->signalled.store(false, std::memory_order_relaxed);
    return s;
}

} // namespace cf_detail

CFTypeID CFRunLoopSourceGetTypeID() {
    return cf_detail::kRunLoopSourceTypeID;
}

// ---- Version-0 sources ----

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order,
                                         CFRunLoopSourceContext* context) {
    if (context == nullptr || context->version != 0) {
        return nullptr;
    }
    auto* s = new CFRunLoopSourceOpaque;
    cf_detail::init_header(s->header, cf_detail::kRunLoopSourceTypeID);
    s->order = order;
    s->sequence = cf_detail::next_sequence();
    s->context = *context;
    // Applied to the copy, because the retain callback may return a different info; that one is
    // then passed to the callbacks and released at the end.
    retain_context_info(s->context);
    s->watcher = nullptr;
    s->valid.store(true, std::memory_order_relaxed);
    s->signalled.store(false, std::memory_order_relaxed);
    return s;
}

// Keeps one entry per pair of source and mode. Unlike an observer or a timer, a source may be in
// several loops. Adding a pair that is already there returns early, with no second schedule call.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    if (rl == nullptr || source == nullptr || mode == nullptr ||
        !source->valid.load(std::memory_order_acquire)) {
        return;
    }
    rl->lock.lock();
    for (const auto& e : rl->sources) {
        if (e.source == source && same_mode(e.mode, mode)) {
            rl->lock.unlock();
            return;
        }
    }
    // Keeps rl->sources ascending. A source already listed in another mode ties with itself and
    // lands after that entry.
    auto position = rl->sources.begin();
    while (position != rl->sources.end() && !runs_before(source, position->source)) {
        ++position;
    }
    rl->sources.insert(
        position, SourceEntry{static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(source))),
                              static_cast<CFStringRef>(CFRetain(mode))});
    rl->lock.unlock();
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        // One link per loop is enough however many modes the source has there; a second would make
        // invalidation visit the loop twice.
        bool linked = false;
        for (CFRunLoopRef other : source->loops) {
            linked = linked || other == rl;
        }
        if (!linked) {
            source->loops.push_back(rl);
        }
    }
    if (source->context.schedule != nullptr) {
        source->context.schedule(source->context.info, rl, mode);
    }
    // The source may have been signalled before it was added, and a signal alone wakes nothing.
    wake(rl);
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    if (rl == nullptr || source == nullptr || mode == nullptr) {
        return;
    }
    Removed removed;
    rl->lock.lock();
    for (auto it = rl->sources.begin(); it != rl->sources.end(); ++it) {
        if (it->source == source && same_mode(it->mode, mode)) {
            removed.sources.push_back(*it);
            rl->sources.erase(it);
            break;
        }
    }
    rl->lock.unlock();
    // Without a matching entry there was nothing to undo, so cancel must not run.
    if (removed.sources.empty()) {
        return;
    }
    // Has to come before removed.release, which may drop the last reference to the source.
    if (source->context.cancel != nullptr) {
        source->context.cancel(source->context.info, rl, mode);
    }
    removed.release(rl);
}

// Tells whether the source would run in mode, not whether it was added under that name. An entry
// in the common modes is found when asked for the default mode, but a default entry is not found
// when asked for the common modes. CFRunLoopRemoveSource, by contrast, needs the exact mode.
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    if (rl == nullptr || source == nullptr || mode == nullptr) {
        return false;
    }
    bool found = false;
    rl->lock.lock();
    for (const auto& e : rl->sources) {
        found = found || (e.source == source && source->valid.load(std::memory_order_acquire) &&
                          entry_matches(e.mode, mode));
    }
    rl->lock.unlock();
    return found;
}

// Only sets a flag, so repeated signals count as one until it is cleared, and a waiting loop
// sleeps on unless the caller wakes it separately.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
    if (source != nullptr) {
        source->signalled.store(true, std::memory_order_release);
    }
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
    // The exchange lets a single caller through, so repeated or concurrent calls do the removal
    // once.
    if (source == nullptr || !source->valid.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    std::vector<CFRunLoopRef> loops;
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        for (CFRunLoopRef rl : source->loops) {
            if (cf_detail::try_retain(rl)) {
                loops.push_back(rl);
            }
        }
    }
    for (CFRunLoopRef rl : loops) {
        Removed removed;
        rl->lock.lock();
        for (auto it = rl->sources.begin(); it != rl->sources.end();) {
            if (it->source == source) {
                removed.sources.push_back(*it);
                it = rl->sources.erase(it);
            } else {
                ++it;
            }
        }
        rl->lock.unlock();
        if (source->context.cancel != nullptr) {
            // One cancel for each mode the source was in. The entries in removed still hold the
            // source and e.mode, so their release must follow this loop.
            for (const auto& e : removed.sources) {
                source->context.cancel(source->context.info, rl, e.mode);
            }
        }
        removed.release(rl);
        wake(rl);
        CFRelease(rl);
    }
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
    return source != nullptr && source->valid.load(std::memory_order_acquire);
}

// Null gives 0, which is also an ordinary order.
CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source) {
    return source == nullptr ? 0 : source->order;
}

void CFRunLoopSourceGetContext(CFRunLoopSourceRef source, CFRunLoopSourceContext* context) {
    // The copied info is not retained for the caller; it stays the source's. A watcher's source
    // yields an empty context, and a null source leaves the caller's struct as it was.
    if (source != nullptr && context != nullptr) {
        *context = source->context;
    }
}
