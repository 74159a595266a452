#include "platform/CoreFoundation/CFRunLoop.h"

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFRunLoopInternal.h"

#include <cmath>
#include <limits>
#include <mutex>

// Run-loop timers. A timer belongs to at most one loop (its link is guarded by
// links_mutex()); its fire date is an atomic the run paths read without a lock.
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
using cf_detail::same_mode;
using cf_detail::TimerEntry;
using cf_detail::wake;

} // namespace

namespace cf_detail {

// Fires timer if it is due at now. A one-shot timer is invalidated after its
// callout unless the callout gave it a new fire date; from the audio thread
// (defer) it is only marked invalid, and its loop drops it on its next run.
bool fire_timer(CFRunLoopTimerRef t, CFAbsoluteTime now, bool defer) {
    if (!t->valid.load(std::memory_order_acquire)) {
        return false;
    }
    const double fire = t->next_fire.load(std::memory_order_relaxed);
    if (!(fire <= now)) {
        return false;
    }
    constexpr double never = std::numeric_limits<double>::infinity();
    const bool repeats = t->interval > 0.0;
    if (repeats) {
        double next;
        if (!std::isfinite(fire)) {
            next = now + t->interval;
        } else {
            // Skip the dates missed while the loop was busy.
            const double k = std::floor((now - fire) / t->interval) + 1.0;
            next = fire + k * t->interval;
            if (!(next > now)) {
                next = now + t->interval;
            }
        }
        t->next_fire.store(next, std::memory_order_relaxed);
    } else {
        t->next_fire.store(never, std::memory_order_relaxed);
    }
    t->callout(t, t->context.info);
    if (!repeats && t->next_fire.load(std::memory_order_relaxed) == never) {
        if (defer) {
            t->valid.store(false, std::memory_order_release);
        } else {
            CFRunLoopTimerInvalidate(t);
        }
    }
    return true;
}

void destroy_run_loop_timer(void* object) {
    auto* t = static_cast<CFRunLoopTimerOpaque*>(object);
    release_context_info(t->context);
    delete t;
}

} // namespace cf_detail

CFTypeID CFRunLoopTimerGetTypeID() {
    return cf_detail::kRunLoopTimerTypeID;
}

// ---- Timers ----

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags, CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
    if (callout == nullptr || std::isnan(fireDate) || std::isnan(interval)) {
        return nullptr;
    }
    auto* t = new CFRunLoopTimerOpaque;
    cf_detail::init_header(t->header, cf_detail::kRunLoopTimerTypeID);
    t->order = order;
    t->sequence = cf_detail::next_sequence();
    t->interval = interval > 0.0 ? interval : 0.0;
    t->callout = callout;
    t->context = context != nullptr ? *context : CFRunLoopTimerContext{};
    retain_context_info(t->context);
    t->next_fire.store(fireDate, std::memory_order_relaxed);
    t->valid.store(true, std::memory_order_relaxed);
    t->loop = nullptr;
    return t;
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode) {
    if (rl == nullptr || timer == nullptr || mode == nullptr ||
        !timer->valid.load(std::memory_order_acquire)) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        if (timer->loop != nullptr && timer->loop != rl) {
            return; // a timer belongs to one loop
        }
        timer->loop = rl;
    }
    rl->lock.lock();
    for (const auto& e : rl->timers) {
        if (e.timer == timer && same_mode(e.mode, mode)) {
            rl->lock.unlock();
            return;
        }
    }
    rl->timers.push_back(
        TimerEntry{static_cast<CFRunLoopTimerRef>(const_cast<void*>(CFRetain(timer))),
                   static_cast<CFStringRef>(CFRetain(mode))});
    rl->lock.unlock();
    wake(rl);
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode) {
    if (rl == nullptr || timer == nullptr || mode == nullptr) {
        return;
    }
    Removed removed;
    rl->lock.lock();
    for (auto it = rl->timers.begin(); it != rl->timers.end(); ++it) {
        if (it->timer == timer && same_mode(it->mode, mode)) {
            removed.timers.push_back(*it);
            rl->timers.erase(it);
            break;
        }
    }
    rl->lock.unlock();
    removed.release(rl);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode) {
    if (rl == nullptr || timer == nullptr || mode == nullptr) {
        return false;
    }
    bool found = false;
    rl->lock.lock();
    for (const auto& e : rl->timers) {
        found = found || (e.timer == timer && timer->valid.load(std::memory_order_acquire) &&
                          entry_matches(e.mode, mode));
    }
    rl->lock.unlock();
    return found;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    if (timer == nullptr) {
        return;
    }
    timer->valid.store(false, std::memory_order_release);
    CFRunLoopRef rl = nullptr;
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        if (timer->loop != nullptr && cf_detail::try_retain(timer->loop)) {
            rl = timer->loop;
        }
    }
    if (rl == nullptr) {
        return;
    }
    Removed removed;
    rl->lock.lock();
    for (auto it = rl->timers.begin(); it != rl->timers.end();) {
        if (it->timer == timer) {
            removed.timers.push_back(*it);
            it = rl->timers.erase(it);
        } else {
            ++it;
        }
    }
    rl->lock.unlock();
    removed.release(rl);
    CFRelease(rl);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
    return timer != nullptr && timer->valid.load(std::memory_order_acquire);
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
    return timer == nullptr ? 0.0 : timer->next_fire.load(std::memory_order_relaxed);
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate) {
    if (timer == nullptr || std::isnan(fireDate)) {
        return;
    }
    timer->next_fire.store(fireDate, std::memory_order_relaxed);
    CFRunLoopRef rl = nullptr;
    {
        std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
        if (timer->loop != nullptr && cf_detail::try_retain(timer->loop)) {
            rl = timer->loop;
        }
    }
    if (rl != nullptr) {
        wake(rl);
        CFRelease(rl);
    }
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer) {
    return timer == nullptr ? 0.0 : timer->interval;
}

Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer) {
    return timer != nullptr && timer->interval > 0.0;
}
