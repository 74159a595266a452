/*
 * Keeps immutable byte buffers by copying the caller's bytes into a vector at creation, which the
 * getters then read until destroy_data frees the object on its last release.
 */
#include "platform/CoreFoundation/CFData.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <new>

CFTypeID CFDataGetTypeID() {
    return cf_detail::kDataTypeID;
}

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (bytes == nullptr && length > 0)) {
        return nullptr;
    }
    auto* d = new (std::nothrow) CFDataOpaque;
    if (d == nullptr) {
        return nullptr;
    }
    cf_detail::init_header(d->header, cf_detail::kDataTypeID);
    try {
        // Null bytes get this far only with length 0, where the range is empty.
        d->bytes.assign(bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        delete d;
        return nullptr;
    }
    return d;
}

CFIndex CFDataGetLength(CFDataRef data) {
    return data == nullptr ? 0 : static_cast<CFIndex>(data->bytes.size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data) {
    // An empty buffer gives null whatever the vector's own data pointer is.
    return data == nullptr || data->bytes.empty() ? nullptr : data->bytes.data();
}

namespace cf_detail {
void destroy_data(CFDataOpaque* d) {
    delete d;
}
} // namespace cf_detail
