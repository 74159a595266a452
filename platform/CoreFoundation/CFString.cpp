/*
 * Implements immutable strings stored as UTF-8 bytes with a closing NUL. The creating functions
 * that take raw text check it first and then pass it to make_string, which copies without a check
 * of its own, so what they store is valid UTF-8 with no NUL inside. The readers build on that:
 * length is counted from lead bytes, and the stored pointer can serve as a C string. Lengths are
 * in UTF-16 units, whereas buffer sizes are in bytes.
 */
#include "platform/CoreFoundation/CFString.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <cstring>
#include <new>

namespace {

// Reads the bytes as unsigned, since with a signed char a byte of 0x80 or more would be negative
// and pass the test.
bool is_ascii(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

bool known_encoding(CFStringEncoding encoding) {
    return encoding == kCFStringEncodingUTF8 || encoding == kCFStringEncodingASCII;
}

// The bytes are acceptable as a string in the encoding.
bool valid_in(std::string_view bytes, CFStringEncoding encoding) {
    if (encoding == kCFStringEncodingASCII) {
        return is_ascii(bytes);
    }
    return encoding == kCFStringEncodingUTF8 && cf_detail::is_valid_utf8(bytes);
}

// Bytes of multi-byte sequences lie outside A to Z and pass through unchanged, so folding keeps
// UTF-8 intact but does not match accented capitals with their small letters.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace

namespace cf_detail {

// Takes the length and first bits from the lead byte, then adds six bits per continuation byte. E2
// 82 AC starts as 0x2, becomes 0x82 and then 0x20AC, which is above the minimum 0x800 and
// accepted. A NUL byte counts as valid here, so a caller that cannot take one must look for it.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        std::uint32_t minimum = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
            minimum = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
            minimum = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            // Reached by a continuation byte, 0x80 to 0xBF, in lead position and by 0xF8 and
            // above.
            return false;
        }
        // The sequence needs extra + 1 bytes. With n = 5, i = 3 and extra = 2, two bytes remain
        // where three are needed, and the loop below would read past the end.
        if (n - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            // C0 80, for example, decodes to 0, below the minimum of 0x80 for two bytes.
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// The caller must have checked the bytes. Returns null if either allocation fails, leaving nothing
// behind.
CFStringRef make_string(std::string_view utf8) {
    auto* s = new (std::nothrow) CFStringOpaque;
    if (s == nullptr) {
        return nullptr;
    }
    char* bytes = new (std::nothrow) char[utf8.size() + 1];
    if (bytes == nullptr) {
        delete s;
        return nullptr;
    }
    std::memcpy(bytes, utf8.data(), utf8.size());
    // Lets CFStringGetCStringPtr hand out the buffer itself; size does not count this byte.
    bytes[utf8.size()] = '\0';
    init_header(s->header, kStringTypeID);
    s->utf8 = bytes;
    s->size = static_cast<CFIndex>(utf8.size());
    return s;
}

void destroy_string(CFStringOpaque* s) {
    delete[] s->utf8;
    delete s;
}

} // namespace cf_detail

CFTypeID CFStringGetTypeID() {
    return cf_detail::kStringTypeID;
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr || !known_encoding(encoding)) {
        return nullptr;
    }
    const std::string_view bytes{cStr};
    if (!valid_in(bytes, encoding)) {
        return nullptr;
    }
    return cf_detail::make_string(bytes);
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0) || !known_encoding(encoding)) {
        return nullptr;
    }
    const std::string_view view{reinterpret_cast<const char*>(bytes), std::size_t(numBytes)};
    // A NUL inside would cut the text short for whoever reads it as a C string.
    if (view.find('\0') != std::string_view::npos || !valid_in(view, encoding)) {
        return nullptr;
    }
    return cf_detail::make_string(view);
}

// Shares the object, as no function here changes a string once it is made. The caller still owes a
// CFRelease for the result.
CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef str) {
    return static_cast<CFStringRef>(CFRetain(str));
}

// Counts UTF-16 units by skipping continuation bytes. One ASCII letter, one three-byte character
// and one four-byte character take 8 bytes and give 1 + 1 + 2 = 4.
CFIndex CFStringGetLength(CFStringRef str) {
    CFIndex units = 0;
    for (unsigned char c : cf_detail::view_of(str)) {
        if ((c & 0xC0) != 0x80) {
            units += (c >= 0xF0) ? 2 : 1; // four-byte sequences need a surrogate pair
        }
    }
    return units;
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
    if (buffer == nullptr || bufferSize <= 0) {
        return false;
    }
    // Set ahead of the remaining checks, so a later failure leaves an empty string in the buffer.
    buffer[0] = '\0';
    if (str == nullptr || !known_encoding(encoding)) {
        return false;
    }
    const std::string_view bytes = cf_detail::view_of(str);
    // Room for the closing NUL is required and text is never cut to fit: 5 bytes fail with a
    // bufferSize of 5 and succeed with 6.
    if (static_cast<CFIndex>(bytes.size()) >= bufferSize || !valid_in(bytes, encoding)) {
        return false;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    return true;
}

// The pointer belongs to the string and is good only while the string lives. Asking for ASCII
// gives null if the text has any other character.
const char* CFStringGetCStringPtr(CFStringRef str, CFStringEncoding encoding) {
    if (str == nullptr || !known_encoding(encoding) ||
        !valid_in(cf_detail::view_of(str), encoding)) {
        return nullptr;
    }
    return str->utf8;
}

// Leaves out the closing NUL: 10 units in UTF-8 give 30, so a buffer for CFStringGetCString needs
// 31.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (length < 0) {
        return 0;
    }
    if (encoding == kCFStringEncodingASCII) {
        return length;
    }
    // One UTF-16 unit takes at most three bytes of UTF-8 (a surrogate pair,
    // two units, takes four).
    constexpr CFIndex limit = (CFIndex{1} << 62) / 3;
    // Capped so that the multiplication cannot overflow for huge lengths.
    return length > limit ? limit * 3 : length * 3;
}

CFComparisonResult CFStringCompare(CFStringRef a, CFStringRef b, CFStringCompareFlags options) {
    // Null sorts before any string, and two nulls are equal.
    if (a == nullptr || b == nullptr) {
        if (a == b) {
            return kCFCompareEqualTo;
        }
        return a == nullptr ? kCFCompareLessThan : kCFCompareGreaterThan;
    }
    const std::string_view x = cf_detail::view_of(a);
    const std::string_view y = cf_detail::view_of(b);
    const bool fold = (options & kCFCompareCaseInsensitive) != 0;
    const std::size_t n = x.size() < y.size() ? x.size() : y.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned comparison puts non-ASCII text after ASCII and follows code point order. "Zeta"
        // comes before "alpha" because 0x5A is less than 0x61, but after it when fold turns the Z
        // into z.
        unsigned char cx = static_cast<unsigned char>(fold ? ascii_lower(x[i]) : x[i]);
        unsigned char cy = static_cast<unsigned char>(fold ? ascii_lower(y[i]) : y[i]);
        if (cx != cy) {
            return cx < cy ? kCFCompareLessThan : kCFCompareGreaterThan;
        }
    }
    // One string is a prefix of the other here, and the shorter sorts first, "ab" before "abc".
    if (x.size() == y.size()) {
        return kCFCompareEqualTo;
    }
    return x.size() < y.size() ? kCFCompareLessThan : kCFCompareGreaterThan;
}
