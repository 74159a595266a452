// Base types of the CoreFoundation stand-in: scalar types, opaque object
// references and the reference-counting rules shared by every object.
//
// Ownership follows the Create/Copy rule: a caller that obtains an object from
// a function whose name contains "Create" or "Copy" owns one reference and
// gives it up with CFRelease; "Get" functions return an object the caller
// does not own (CFRetain it to keep it). Retain and release are thread-safe
// atomic operations and may be called from any thread, the audio thread
// included (releasing the last reference frees memory, which the audio thread
// should leave to others).
//
// Threads: strings, URLs, arrays, data and numbers are immutable, so their
// getters may be called from any thread, the audio thread included (they
// allocate nothing); functions that create or copy objects allocate and are
// for any thread but the audio thread. The run loop, bundle and preferences
// headers say the context of each of their functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

using UInt8 = std::uint8_t;
using SInt8 = std::int8_t;
using UInt16 = std::uint16_t;
using SInt16 = std::int16_t;
using UInt32 = std::uint32_t;
using SInt32 = std::int32_t;
using UInt64 = std::uint64_t;
using SInt64 = std::int64_t;
using Float32 = float;
using Float64 = double;
using Boolean = unsigned char;

using CFIndex = long; // signed, pointer-sized counts and indexes
using CFOptionFlags = unsigned long;
using CFTypeID = unsigned long;
using CFHashCode = unsigned long;
using CFTimeInterval = double; // seconds
using CFAbsoluteTime = double; // seconds since 2001-01-01 00:00:00 UTC

using CFTypeRef = const void*;

enum CFComparisonResult : CFIndex {
    kCFCompareLessThan = -1,
    kCFCompareEqualTo = 0,
    kCFCompareGreaterThan = 1,
};

// Allocators exist only as a parameter of the creation functions; every
// object is allocated from the C++ free store whatever is passed.
struct CFAllocatorOpaque;
using CFAllocatorRef = const CFAllocatorOpaque*;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace cf_detail {

// Type identifiers, returned by CFGetTypeID and the CF...GetTypeID functions.
enum : CFTypeID {
    kStringTypeID = 1,
    kURLTypeID,
    kArrayTypeID,
    kDataTypeID,
    kNumberTypeID,
    kRunLoopTypeID,
    kRunLoopSourceTypeID,
    kRunLoopTimerTypeID,
    kFileDescriptorTypeID,
    kBundleTypeID,
};

// Retain count of objects that live for the whole program (CFSTR constants
// and the library's own constant strings): retain and release leave it alone.
inline constexpr CFIndex kStaticRetainCount = CFIndex{1} << 62;

// First member of every object; CFTypeRef points at it.
struct ObjectHeader {
    CFTypeID type_id;
    std::atomic<CFIndex> retain_count;
};

} // namespace cf_detail

// Adds one reference and returns cf. Null is returned as null. Any thread.
CFTypeRef CFRetain(CFTypeRef cf);

// Gives up one reference; the last one frees the object. Null is ignored, and
// so are constant strings. Any thread.
void CFRelease(CFTypeRef cf);

// The current reference count (kStaticRetainCount for constants, 0 for null).
// For tests and diagnostics only: another thread may change it at any time.
CFIndex CFGetRetainCount(CFTypeRef cf);

// The type identifier of cf (0 for null). Any thread.
CFTypeID CFGetTypeID(CFTypeRef cf);

// True when both are the same object, or of the same type with equal
// contents: strings (same characters), URLs (same path and directory flag),
// numbers (same value), data (same bytes), arrays (same count and equal
// elements, by the array's equal callback or else by identity). Other types
// compare by identity. Two nulls are equal; null and an object are not.
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

// A hash consistent with CFEqual. Any thread.
CFHashCode CFHash(CFTypeRef cf);
