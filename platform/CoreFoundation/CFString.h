// Immutable strings. Characters are stored as UTF-8; lengths and indexes that
// count characters count UTF-16 code units, as callers of CFString expect.
#pragma once

#include "platform/CoreFoundation/CFBase.h"

// Layout shared by constant and created strings. utf8 is null-terminated and
// holds size bytes before the terminator. Treat as opaque outside the library.
struct CFStringOpaque {
    cf_detail::ObjectHeader header;
    const char* utf8;
    CFIndex size;
};
using CFStringRef = const CFStringOpaque*;

using CFStringEncoding = UInt32;
enum : CFStringEncoding {
    kCFStringEncodingASCII = 0x0600,
    kCFStringEncodingUTF8 = 0x08000100,
};

using CFStringCompareFlags = CFOptionFlags;
enum : CFStringCompareFlags {
    kCFCompareCaseInsensitive = 1, // ASCII letters compare without case
};

// CFSTR("text") is a constant string: built at compile time, never freed;
// retaining and releasing it is harmless. The argument must be a string
// literal in UTF-8. Usable from any thread, the audio thread included.
#define CFSTR(cstr)                                                                                \
    ([]() noexcept -> CFStringRef {                                                                \
        static constinit const CFStringOpaque cf_constant_string{                                  \
            {::cf_detail::kStringTypeID, ::cf_detail::kStaticRetainCount},                         \
            "" cstr "",                                                                            \
            static_cast<CFIndex>(sizeof("" cstr "") - 1)};                                         \
        return &cf_constant_string;                                                                \
    }())

CFTypeID CFStringGetTypeID();

// A new string from a null-terminated C string in the given encoding (UTF-8
// or ASCII). Returns null when cStr is null, the encoding is not one of those
// two, or the bytes are not valid in it. Any thread except the audio thread.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding);

// A new string from numBytes bytes (no terminator needed) in the given
// encoding; null under the same conditions as CFStringCreateWithCString, or
// when the bytes contain a zero byte or numBytes is negative.
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);

// A copy of str (for these immutable strings: str itself, retained).
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef str);

// Number of UTF-16 code units of str (0 for null). Any thread.
CFIndex CFStringGetLength(CFStringRef str);

// Copies str into buffer as a null-terminated C string in the given encoding.
// Returns false (and writes an empty string when bufferSize > 0) when the
// buffer cannot hold the whole string and its terminator, when the encoding
// is not UTF-8 or ASCII, or when str holds characters outside ASCII and ASCII
// is asked for. Allocates nothing. Any thread.
Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);

// The string's own null-terminated bytes when they are valid in the encoding
// (always for UTF-8), else null. Valid as long as str is. Any thread.
const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding);

// Largest number of bytes that length UTF-16 code units can take in the
// encoding, without the terminator.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);

// Orders two strings by Unicode code point (byte order of their UTF-8).
// With kCFCompareCaseInsensitive, ASCII letters compare without case. A null
// string orders before any other.
CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options);
