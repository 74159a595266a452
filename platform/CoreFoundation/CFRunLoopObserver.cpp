/*
 * Keeps the observers that a run loop tells about its activities, each entry pairing an observer
 * with a mode. Adding puts an entry at its sorted place in the loop's list; notify_observers picks
 * the entries that match an activity and mode, and calls their observers with the lock released.
 * Invalidation clears the valid flag before it takes the entries out, so a notification already
 * under way skips an observer whose turn has not come. Entries hold references to the observer and
 * the mode, while the observer's link back to its loop holds none.
 */
#include "platform/CoreFoundation/CFRunLoop.h"

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFRunLoopInternal.h"

#include <mutex>
#include <vector>

// Run-loop observers, called at the activities of CFRunLoopRunInMode.
//
// Lock order: links_mutex() and a loop's lock are never held together. Each
// function here lets one go before it takes the other, and no callback runs
// with either held, so callbacks may change the work of any loop. Neither is
// taken on the audio thread, where CFRunLoopRunPending only tries the loop's
// lock and gives up when it is held.

namespace {

using cf_detail::ObserverEntry;
using cf_detail::Removed;
using cf_detail::retain_context_info;
using cf_detail::runs_before;
using cf_detail::same_mode;

} // namespace

namespace cf_detail {

// Works in two passes: under the lock it collects the matching observers into due, then it makes
// the calls without the lock. due keeps the order of rl->observers, so callouts run by order, then
// creation.
void notify_observers(CFRunLoopRef rl, CFStringRef mode, CFRunLoopActivity activity) {
    std::vector<CFRunLoopObserverRef> due;
    rl->lock.lock();
    for (const auto& e : rl->observers) {
        CFRunLoopObserverRef o = e.observer;
        if ((o->activities & activity) != 0 && o->valid.load(std::memory_order_acquire) &&
            entry_matches(rl, e.mode, mode)) {
            // An observer added in several modes can have more than one entry that matches, and
            // must still be called once per activity.
            bool seen = false;
            for (auto* d : due) {
                seen = seen || d == o;
            }
            if (!seen) {
                // This reference keeps the observer alive until its turn, since an earlier callout
                // may take it out of the loop and so drop the entry's reference.
                due.push_back(static_cast<CFRunLoopObserverRef>(const_cast<void*>(CFRetain(o))));
            }
        }
    }
    rl->lock.unlock();
    for (auto* o : due) {
        // Checked again because an earlier callout in this round may have invalidated it.
        if (o->valid.load(std::memory_order_acquire)) {
            o->callout(o, activity, o->context.info);
            if (!o->repeats) {
                CFRunLoopObserverInvalidate(o);
            }
        }
        CFRelease(o);
    }
}

// Each loop entry keeps a reference, so by now no loop lists the observer and only the context's
// info is left to give back.
void destroy_run_loop_observer(void* object) {
    auto* o = static_cast<CFRunLoopObserverOpaque*>(object);
    release_context_info(o->context);
    delete o;
}

} // namespace cf_detail

CFTypeID CFRunLoopObserverGetTypeID() {
    return cf_detail::kRunLoopObserverTypeID;
}

// ---- Observers ----

CFRunLoopObserverRef CFRunLoopObserverCreate(CFAllocatorRef, CFOptionFlags activities,
                                             Boolean repeats, CFIndex order,
                                             CFRunLoopObserverCallBack callout,
                                             CFRunLoopObserverContext* context) {
    if (callout == nullptr) {
        return nullptr;
    }
    auto* o = new CFRunLoopObserverOpaque;
    cf_detail::init_header(o->header, cf_detail::kRunLoopObserverTypeID);
    o->order = order;
    o->sequence = cf_detail::next_sequence();
    o->activities = activities;
    o->repeats = repeats;
    o->callout = callout;
    // A null context becomes a zeroed one: the callout gets a null info, and the retain and
    // release helpers do nothing.
    o->context = context != nullptr ? *context : CFRunLoopObserverContext{};
    retain_context_info(o->context);
    o->valid.store(true, std::memory_order_relaxed);
    o->loop = nullptr;
    return o;
}

void CFRunLoopAddObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFStringRef mode) {
    if (rl == nullptr || observer == nullptr || mode == nullptr ||
        !observer->valid.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        // An observer stays with its first loop. Adding it to another is ignored without an error,
        // while further modes of the same loop are accepted.
        if (observer->loop != nullptr && observer->loop != rl) {
            return;
        }
        observer->loop = rl;
    }
    rl->lock.lock();
    for (const auto& e : rl->observers) {
        if (e.observer == observer && same_mode(e.mode, mode)) {
            rl->lock.unlock();
            return;
        }
    }
    // Walks past entries that run before the observer or tie with it. With orders 0, 5 and 5 in
    // the list, an observer of order 5 created after both goes last; one created before both goes
    // right after the 0.
    auto position = rl->observers.begin();
    while (position != rl->observers.end() && !runs_before(observer, position->observer)) {
        ++position;
    }
    rl->observers.insert(position, ObserverEntry{static_cast<CFRunLoopObserverRef>(
                                                     const_cast<void*>(CFRetain(observer))),
                                                 static_cast<CFStringRef>(CFRetain(mode))});
    rl->lock.unlock();
}

void CFRunLoopRemoveObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFStringRef mode) {
    if (rl == nullptr || observer == nullptr || mode == nullptr) {
        return;
    }
    Removed removed;
    rl->lock.lock();
    for (auto it = rl->observers.begin(); it != rl->observers.end(); ++it) {
        if (it->observer == observer && same_mode(it->mode, mode)) {
            // The entry only changes hands under the lock. Its references are dropped by
            // removed.release after the unlock, because a last release can run the context's
            // release callback.
            removed.observers.push_back(*it);
            rl->observers.erase(it);
            break;
        }
    }
    rl->lock.unlock();
    removed.release(rl);
}

// Takes out the observer's entries in every mode, where CFRunLoopRemoveObserver takes out the one
// that was named.
void CFRunLoopObserverInvalidate(CFRunLoopObserverRef observer) {
    if (observer == nullptr) {
        return;
    }
    observer->valid.store(false, std::memory_order_release);
    CFRunLoopRef rl = nullptr;
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        // The link holds no reference, so the loop may already be going away; if it cannot be
        // retained, its list is left alone.
        if (observer->loop != nullptr && cf_detail::try_retain(observer->loop)) {
            rl = observer->loop;
        }
    }
    if (rl == nullptr) {
        return;
    }
    Removed removed;
    rl->lock.lock();
    for (auto it = rl->observers.begin(); it != rl->observers.end();) {
        if (it->observer == observer) {
            removed.observers.push_back(*it);
            it = rl->observers.erase(it);
        } else {
            ++it;
        }
    }
    rl->lock.unlock();
    removed.release(rl);
    CFRelease(rl);
}

Boolean CFRunLoopObserverIsValid(CFRunLoopObserverRef observer) {
    return observer != nullptr && observer->valid.load(std::memory_order_acquire);
}
