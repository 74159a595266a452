/*
 * Implements reference counting, equality and hashing for objects that begin with an ObjectHeader.
 * The type identifier in that header selects the branch in three switches: how to free, how to
 * compare and how to hash. A new type needs a case in destroy, or its last release frees nothing.
 * If it compares by contents, it needs matching cases in CFEqual and CFHash.
 */
#include "platform/CoreFoundation/CFBase.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <cmath>
#include <cstring>

using cf_detail::ObjectHeader;

namespace {

// CFTypeRef points to const, yet the count must change; the cast relies on the header being the
// object's first member.
ObjectHeader* mutable_header(CFTypeRef cf) {
    return const_cast<ObjectHeader*>(static_cast<const ObjectHeader*>(cf));
}

// Runs once the count has dropped from 1 to 0, so no other owner is left. The casts back to the
// full type hold because the header sits at offset 0.
void destroy(ObjectHeader* h) {
    switch (h->type_id) {
    case cf_detail::kStringTypeID:
        cf_detail::destroy_string(reinterpret_cast<CFStringOpaque*>(h));
        break;
    case cf_detail::kDataTypeID:
        cf_detail::destroy_data(reinterpret_cast<CFDataOpaque*>(h));
        break;
    case cf_detail::kNumberTypeID:
        cf_detail::destroy_number(reinterpret_cast<CFNumberOpaque*>(h));
        break;
    case cf_detail::kURLTypeID:
        cf_detail::destroy_url(reinterpret_cast<CFURLOpaque*>(h));
        break;
    case cf_detail::kArrayTypeID:
        cf_detail::destroy_array(reinterpret_cast<CFArrayOpaque*>(h));
        break;
    case cf_detail::kRunLoopTypeID:
        cf_detail::destroy_run_loop(h);
        break;
    case cf_detail::kRunLoopSourceTypeID:
        cf_detail::destroy_run_loop_source(h);
        break;
    case cf_detail::kRunLoopTimerTypeID:
        cf_detail::destroy_run_loop_timer(h);
        break;
    case cf_detail::kFileDescriptorTypeID:
        cf_detail::destroy_file_descriptor(h);
        break;
    case cf_detail::kBundleTypeID:
        cf_detail::destroy_bundle(h);
        break;
    default:
        break; // not one of ours: leave it alone rather than free it wrongly
    }
}

} // namespace

CFTypeRef CFRetain(CFTypeRef cf) {
    if (cf == nullptr) {
        return nullptr;
    }
    ObjectHeader* h = mutable_header(cf);
    // Constants carry a count of at least kStaticRetainCount and are never written to. Relaxed
    // order is enough here because the caller already holds a reference that keeps the object
    // alive.
    if (h->retain_count.load(std::memory_order_relaxed) >= cf_detail::kStaticRetainCount) {
        return cf;
    }
    h->retain_count.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

void CFRelease(CFTypeRef cf) {
    if (cf == nullptr) {
        return;
    }
    ObjectHeader* h = mutable_header(cf);
    if (h->retain_count.load(std::memory_order_relaxed) >= cf_detail::kStaticRetainCount) {
        return;
    }
    // fetch_sub returns the count before the subtraction, so 1 means this call gave up the last
    // reference. Acquire-release order makes the writes other threads made before their own
    // releases visible to destroy.
    if (h->retain_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        destroy(h);
    }
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    return cf == nullptr ? 0
                         : cf_detail::header_of(cf)->retain_count.load(std::memory_order_relaxed);
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
    return cf == nullptr ? 0 : cf_detail::header_of(cf)->type_id;
}

Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr) {
        return false;
    }
    const CFTypeID type = CFGetTypeID(a);
    if (type != CFGetTypeID(b)) {
        return false;
    }
    switch (type) {
    case cf_detail::kStringTypeID:
        return cf_detail::view_of(static_cast<CFStringRef>(a)) ==
               cf_detail::view_of(static_cast<CFStringRef>(b));
    case cf_detail::kDataTypeID:
        return static_cast<CFDataRef>(a)->bytes == static_cast<CFDataRef>(b)->bytes;
    case cf_detail::kNumberTypeID:
        return cf_detail::equal_numbers(static_cast<CFNumberRef>(a), static_cast<CFNumberRef>(b));
    case cf_detail::kURLTypeID: {
        auto* ua = static_cast<CFURLRef>(a);
        auto* ub = static_cast<CFURLRef>(b);
        return ua->is_directory == ub->is_directory && ua->path == ub->path;
    }
    case cf_detail::kArrayTypeID:
        return cf_detail::equal_arrays(static_cast<CFArrayRef>(a), static_cast<CFArrayRef>(b));
    // The remaining types compare by identity, which the pointer test at the top has already
    // settled.
    default:
        return false;
    }
}

// Equal objects must hash alike, so each case may use only what CFEqual compares for that type.
CFHashCode CFHash(CFTypeRef cf) {
    if (cf == nullptr) {
        return 0;
    }
    switch (CFGetTypeID(cf)) {
    case cf_detail::kStringTypeID: {
        const std::string_view v = cf_detail::view_of(static_cast<CFStringRef>(cf));
        return cf_detail::hash_bytes(v.data(), v.size());
    }
    case cf_detail::kDataTypeID: {
        auto* d = static_cast<CFDataRef>(cf);
        return cf_detail::hash_bytes(d->bytes.data(), d->bytes.size());
    }
    case cf_detail::kNumberTypeID: {
        // Equal numbers hash alike whether stored as integer or real.
        auto* n = static_cast<CFNumberRef>(cf);
        // Integer 3 and real 3.0 both become the double 3.0 and so hash the same eight bytes.
        double value = n->is_float ? n->real : static_cast<double>(n->integer);
        if (value == 0.0 || std::isnan(value)) {
            value = std::isnan(value) ? 1.5 : 0.0; // one hash for +0/-0 and for every NaN
        }
        return cf_detail::hash_bytes(&value, sizeof value);
    }
    case cf_detail::kURLTypeID: {
        auto* u = static_cast<CFURLRef>(cf);
        // The directory flag flips the lowest bit, so the same path hashes differently as a file
        // and as a folder.
        return cf_detail::hash_bytes(u->path.data(), u->path.size()) ^ (u->is_directory ? 1 : 0);
    }
    case cf_detail::kArrayTypeID:
        // Elements may be equal under a callback although their pointers differ, so only the count
        // is hashed. All arrays of two elements share the hash 2.
        return static_cast<CFHashCode>(static_cast<CFArrayRef>(cf)->values.size());
    default:
        return static_cast<CFHashCode>(reinterpret_cast<std::uintptr_t>(cf) >> 4);
    }
}

namespace cf_detail {

// Takes a reference only while the count is above zero, for callers whose pointer owns none, such
// as source_of in CFFileDescriptor.cpp. CFRetain has no such test and needs a reference already
// held. The object's memory must still exist during the call.
bool try_retain(CFTypeRef cf) {
    if (cf == nullptr) {
        return false;
    }
    ObjectHeader* h = mutable_header(cf);
    CFIndex count = h->retain_count.load(std::memory_order_relaxed);
    while (count > 0) {
        if (count >= kStaticRetainCount) {
            return true;
        }
        // A failed exchange reloads count, so the loop tests again for zero and for constants.
        // With a count of 2 it stores 3; if another thread brings it to 0 first, the loop ends and
        // the result is false.
        if (h->retain_count.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

CFHashCode hash_bytes(const void* bytes, std::size_t size) {
    // FNV-1a, 64-bit.
    std::uint64_t hash = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    // For size 0 the loop reads nothing and the starting value is the hash, so bytes may then be
    // null. The multiplication wraps modulo 2^64.
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ull;
    }
    return static_cast<CFHashCode>(hash);
}

} // namespace cf_detail
