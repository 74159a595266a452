/*
 * Builds immutable arrays over a vector of raw pointers, with the rules for handling elements held
 * in a callback table copied into each array. Creation passes each value through the retain
 * callback, and destroy_array, reached from CFRelease when the last reference goes, hands the
 * stored values to the release callback. equal_arrays serves CFEqual and applies the first array's
 * equal callback.
 */
#include "platform/CoreFoundation/CFArray.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <new>

namespace {

const void* retain_cf(CFAllocatorRef, const void* value) {
    return CFRetain(value);
}
void release_cf(CFAllocatorRef, const void* value) {
    CFRelease(value);
}
Boolean equal_cf(const void* a, const void* b) {
    return CFEqual(a, b);
}

} // namespace

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retain_cf, release_cf, nullptr, equal_cf};

CFTypeID CFArrayGetTypeID() {
    return cf_detail::kArrayTypeID;
}

CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks) {
    if (numValues < 0 || (values == nullptr && numValues > 0)) {
        return nullptr;
    }
    auto* a = new (std::nothrow) CFArrayOpaque;
    if (a == nullptr) {
        return nullptr;
    }
    cf_detail::init_header(a->header, cf_detail::kArrayTypeID);
    // A null callBacks becomes a table of nulls, so later code tests single callbacks and not the
    // table pointer.
    a->callbacks =
        callBacks != nullptr ? *callBacks : CFArrayCallBacks{0, nullptr, nullptr, nullptr, nullptr};
    try {
        // With the room reserved here, push_back below cannot run out of memory after some values
        // are already retained.
        a->values.reserve(std::size_t(numValues));
    } catch (const std::bad_alloc&) {
        delete a;
        return nullptr;
    }
    for (CFIndex i = 0; i < numValues; ++i) {
        const void* v = values[i];
        // What the callback returns is stored, not what it was given, so a retain that makes a
        // copy puts the copy in the array.
        a->values.push_back(a->callbacks.retain != nullptr ? a->callbacks.retain(allocator, v) : v);
    }
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) {
    return theArray == nullptr ? 0 : static_cast<CFIndex>(theArray->values.size());
}

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    if (theArray == nullptr || idx < 0 || idx >= static_cast<CFIndex>(theArray->values.size())) {
        return nullptr;
    }
    return theArray->values[std::size_t(idx)];
}

namespace cf_detail {

void destroy_array(CFArrayOpaque* a) {
    if (a->callbacks.release != nullptr) {
        for (const void* v : a->values) {
            a->callbacks.release(kCFAllocatorDefault, v);
        }
    }
    delete a;
}

bool equal_arrays(const CFArrayOpaque* a, const CFArrayOpaque* b) {
    if (a->values.size() != b->values.size()) {
        return false;
    }
    const CFArrayEqualCallBack equal = a->callbacks.equal;
    for (std::size_t i = 0; i < a->values.size(); ++i) {
        const void* x = a->values[i];
        const void* y = b->values[i];
        // Identical pointers count as equal without asking the callback; different pointers
        // without a callback are unequal.
        if (x != y && (equal == nullptr || !equal(x, y))) {
            return false;
        }
    }
    return true;
}

} // namespace cf_detail
