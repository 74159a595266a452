/*
 * Wraps a POSIX file descriptor in a counted object and ties it to a run loop source. The object's
 * pointer to that source owns no reference, so it is read under links_mutex and turned into a real
 * reference with try_retain before use. Enabling callbacks and invalidating both reach the run
 * loops through the source. Invalidation happens once and cannot be undone.
 */
#include "platform/CoreFoundation/CFFileDescriptor.h"

#include "platform/CoreFoundation/CFInternal.h"
#include "platform/CoreFoundation/CFRunLoopInternal.h"

#include <unistd.h>

namespace {

// The watcher's source, retained for the caller, or null.
CFRunLoopSourceRef source_of(CFFileDescriptorRef f) {
    std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
    // try_retain refuses a source whose count has already reached zero, so one that is being
    // destroyed is reported as null.
    if (f->source != nullptr && cf_detail::try_retain(f->source)) {
        return f->source;
    }
    return nullptr;
}

void close_once(CFFileDescriptorRef f) {
    // Both invalidation and destruction come here, and the exchange lets only the first one close.
    // A second close could hit an unrelated file that has since been given the same number.
    // Without close_on_invalidate the descriptor is left open for its owner.
    if (f->close_on_invalidate && !f->closed.exchange(true, std::memory_order_acq_rel)) {
        ::close(f->fd);
    }
}

} // namespace

namespace cf_detail {

void destroy_file_descriptor(void* object) {
    auto* f = static_cast<CFFileDescriptorOpaque*>(object);
    close_once(f);
    if (f->context.release != nullptr && f->context.info != nullptr) {
        f->context.release(f->context.info);
    }
    delete f;
}

} // namespace cf_detail

CFTypeID CFFileDescriptorGetTypeID() {
    return cf_detail::kFileDescriptorTypeID;
}

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate,
                                           CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context) {
    if (fd < 0 || callout == nullptr) {
        return nullptr;
    }
    auto* f = new CFFileDescriptorOpaque;
    cf_detail::init_header(f->header, cf_detail::kFileDescriptorTypeID);
    f->fd = fd;
    f->close_on_invalidate = closeOnInvalidate;
    f->callout = callout;
    f->context = context != nullptr ? *context : CFFileDescriptorContext{};
    if (f->context.retain != nullptr && f->context.info != nullptr) {
        // The context keeps what retain returned, which may differ from the pointer passed in;
        // that same pointer goes to release on destruction.
        f->context.info = f->context.retain(f->context.info);
    }
    f->enabled.store(0, std::memory_order_relaxed);
    f->valid.store(true, std::memory_order_relaxed);
    f->closed.store(false, std::memory_order_relaxed);
    f->source = nullptr;
    return f;
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f) {
    return f == nullptr ? -1 : f->fd;
}

void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes) {
    if (f == nullptr) {
        return;
    }
    const CFOptionFlags known = kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack;
    // Bits other than read and write are dropped, and bits already enabled stay set. The loops are
    // woken afterwards, so the new mask is in place before they run again.
    f->enabled.fetch_or(callBackTypes & known, std::memory_order_acq_rel);
    if (CFRunLoopSourceRef source = source_of(f)) {
        cf_detail::wake_loops_of(source);
        CFRelease(source);
    }
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes) {
    if (f != nullptr) {
        f->enabled.fetch_and(~callBackTypes, std::memory_order_acq_rel);
    }
}

void CFFileDescriptorInvalidate(CFFileDescriptorRef f) {
    // The exchange lets one caller through; repeated or concurrent calls return here.
    if (f == nullptr || !f->valid.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    f->enabled.store(0, std::memory_order_release);
    if (CFRunLoopSourceRef source = source_of(f)) {
        CFRunLoopSourceInvalidate(source);
        CFRelease(source);
    }
    // The close comes after the source is invalidated, because the system may reuse the number as
    // soon as it is closed.
    close_once(f);
}

Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f) {
    return f != nullptr && f->valid.load(std::memory_order_acquire);
}

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef f,
                                                       CFIndex order) {
    if (f == nullptr || !f->valid.load(std::memory_order_acquire)) {
        return nullptr;
    }
    // The lock spans both the test and the store, so two threads cannot each make a source for the
    // same descriptor.
    std::lock_guard<std::mutex> guard(cf_detail::links_mutex());
    if (f->source != nullptr && cf_detail::try_retain(f->source)) {
        // A source that is still alive is shared and returned with a reference added; order has no
        // effect in that case.
        return f->source;
    }
    f->source = cf_detail::make_watcher_source(f, order);
    return f->source;
}
