// Reference counting, strings, URLs, arrays, data and numbers.
#include "platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A created string starts with a count of 1, owned by the caller. Each CFRetain must be paired
// with one CFRelease, and CFRetain returns its argument so that it can be used inside an
// expression.
TEST(CFObjects, RetainAndReleaseCountReferences) {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "abc", kCFStringEncodingUTF8);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFGetTypeID(s), CFStringGetTypeID());
    CFRelease(s); // the last reference: freed (ASan reports a leak otherwise)

    // Null is accepted by all three calls: retain gives null back, release does nothing and the
    // count reads 0.
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    CFRelease(nullptr);
    EXPECT_EQ(CFGetRetainCount(nullptr), 0);
}

TEST(CFObjects, ConstantStringsAreNeverFreed) {
    CFStringRef k = CFSTR("constant");
    const CFIndex before = CFGetRetainCount(k);
    // Constant strings carry a fixed marker as their count. Retain and release leave it alone,
    // which is why three releases without a matching retain still leave the text readable below.
    EXPECT_EQ(before, cf_detail::kStaticRetainCount);
    for (int i = 0; i < 3; ++i) {
        CFRelease(k); // harmless
    }
    CFRetain(k);
    EXPECT_EQ(CFGetRetainCount(k), before);
    EXPECT_STREQ(CFStringGetCStringPtr(k, kCFStringEncodingUTF8), "constant");
    EXPECT_EQ(CFStringGetLength(k), 8);
    // The same literal at another place is another object with equal content.
    CFStringRef other = CFSTR("constant");
    EXPECT_TRUE(CFEqual(k, other));
    // Equal objects must have equal hashes, or a hashed collection could miss a key that CFEqual
    // would match.
    EXPECT_EQ(CFHash(k), CFHash(other));
    EXPECT_FALSE(CFEqual(k, CFSTR("constants")));
}

TEST(CFStrings, RoundTripUtf8AndCountUtf16Units) {
    // The literals are split because a hex escape takes every hex digit that follows: "\x9Fe"
    // would be read as one oversized escape, and so would "\xAC5".
    const char* texts[] = {"", "plain",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e \xF0\x9D\x84\x9E",
                           "\xE2\x82\xAC"
                           "5"};
    // The same texts as UTF-16, the reference for the lengths.
    const std::u16string utf16[] = {u"", u"plain", u"Grüße 𝄞", u"€5"};
    // The length counts UTF-16 units, not bytes or characters. The third text has 12 bytes in
    // UTF-8 but length 8, as its last character takes four bytes and a surrogate pair; the fourth
    // has 4 bytes and length 2.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        CFStringRef s = CFStringCreateWithCString(nullptr, texts[i], kCFStringEncodingUTF8);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(CFStringGetLength(s), static_cast<CFIndex>(utf16[i].size()));
        const CFIndex bytes = static_cast<CFIndex>(std::strlen(texts[i]));
        // One extra byte for the terminator, and a filler of 'x' so that a missing terminator or
        // an untouched buffer shows up in the comparison.
        std::vector<char> buffer(std::size_t(bytes) + 1, 'x');
        ASSERT_TRUE(CFStringGetCString(s, buffer.data(), bytes + 1, kCFStringEncodingUTF8));
        EXPECT_STREQ(buffer.data(), texts[i]);
        // The empty text is left out because its short size would be 0, which leaves no room even
        // for the terminator, so there would be no "" to look for in the buffer.
        if (bytes > 0) {
            // One byte short of the terminator: refused, and the buffer holds "".
            EXPECT_FALSE(CFStringGetCString(s, buffer.data(), bytes, kCFStringEncodingUTF8));
            EXPECT_EQ(buffer[0], '\0');
        }
        // The maximum is worked out from the length alone, so it has to cover the worst case for
        // that many UTF-16 units. It is compared with the byte count without a terminator.
        EXPECT_LE(bytes,
                  CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8));
        CFRelease(s);
    }
}

TEST(CFStrings, RejectsBadInput) {
    // In order: a lead byte with nothing after it, an overlong form of '/', an encoded surrogate
    // (U+D800), a value above U+10FFFF (U+110000), and a byte that UTF-8 never uses. Each must be
    // refused whole, not repaired or cut short.
    const char* invalid[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
    for (const char* bytes : invalid) {
        EXPECT_EQ(CFStringCreateWithCString(nullptr, bytes, kCFStringEncodingUTF8), nullptr);
    }
    EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
    // An encoding value the library does not know is refused even though the text is plain ASCII.
    // The next line is the reverse: a known encoding, but bytes outside its range.
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "abc", 0x1234), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3\xBC", kCFStringEncodingASCII), nullptr);

    // A zero inside the counted bytes is refused, since the C string calls could not show the text
    // after it. With a count of 1 the zero lies outside the input and the string is just "a".
    const UInt8 with_zero[] = {'a', 0, 'b'};
    EXPECT_EQ(CFStringCreateWithBytes(nullptr, with_zero, 3, kCFStringEncodingUTF8, false),
              nullptr);
    CFStringRef ab = CFStringCreateWithBytes(nullptr, with_zero, 1, kCFStringEncodingUTF8, false);
    ASSERT_NE(ab, nullptr);
    EXPECT_TRUE(CFEqual(ab, CFSTR("a")));
    CFRelease(ab);

    // Non-ASCII text asked for as ASCII.
    CFStringRef u = CFStringCreateWithCString(nullptr, "\xC3\xBC", kCFStringEncodingUTF8);
    char buffer[8];
    // Conversion fails as a whole when one character does not fit the target encoding. The direct
    // pointer is refused for the same reason, while UTF-8 still works on the same string.
    EXPECT_FALSE(CFStringGetCString(u, buffer, sizeof buffer, kCFStringEncodingASCII));
    EXPECT_EQ(CFStringGetCStringPtr(u, kCFStringEncodingASCII), nullptr);
    EXPECT_TRUE(CFStringGetCString(u, buffer, sizeof buffer, kCFStringEncodingUTF8));
    CFRelease(u);
    // A size of 0 fails even for a non-null buffer because the terminator needs one byte.
    EXPECT_FALSE(CFStringGetCString(CFSTR("x"), buffer, 0, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
}

TEST(CFStrings, CompareOrdersByCodePoint) {
    struct Case {
        CFStringRef a;
        CFStringRef b;
        CFStringCompareFlags flags;
        CFComparisonResult expected;
    };
    // The first differing code point decides, and a prefix sorts before the longer text, so "abc"
    // comes after "ab". Capitals precede small letters (U+0041 < U+0061) unless the
    // case-insensitive flag is set. A null string sorts before even the empty one.
    const Case cases[] = {
        {CFSTR("abc"), CFSTR("abc"), 0, kCFCompareEqualTo},
        {CFSTR("abc"), CFSTR("abd"), 0, kCFCompareLessThan},
        {CFSTR("abc"), CFSTR("ab"), 0, kCFCompareGreaterThan},
        {CFSTR("ABC"), CFSTR("abc"), 0, kCFCompareLessThan},
        {CFSTR("ABC"), CFSTR("abc"), kCFCompareCaseInsensitive, kCFCompareEqualTo},
        {CFSTR("z"), CFSTR("\xC3\xA9"), 0, kCFCompareLessThan}, // U+007A < U+00E9
        {nullptr, CFSTR(""), 0, kCFCompareLessThan},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CFStringCompare(c.a, c.b, c.flags), c.expected)
            << CFStringGetCStringPtr(c.a, kCFStringEncodingUTF8);
    }
    // The copy is checked by content only; whether it is a new object or the same one with another
    // reference is left open. Either way the caller owes one release.
    CFStringRef copy = CFStringCreateCopy(nullptr, CFSTR("abc"));
    EXPECT_TRUE(CFEqual(copy, CFSTR("abc")));
    CFRelease(copy);
}

TEST(CFURLs, PathsRoundTrip) {
    struct Case {
        const char* given;
        bool directory;
        const char* path;
    };
    // Trailing slashes are dropped from the stored path, all of them in "relative//", but the root
    // keeps its single one. Whether the URL is a directory is therefore carried by the flag, not
    // by the text of the path.
    const Case cases[] = {
        {"/usr/lib/lv2/pelorin.lv2/", true, "/usr/lib/lv2/pelorin.lv2"},
        {"/tmp/file.json", false, "/tmp/file.json"},
        {"/", true, "/"},
        {"relative//", true, "relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        CFURLRef url = CFURLCreateFromFileSystemRepresentation(
            nullptr, reinterpret_cast<const UInt8*>(c.given), CFIndex(std::strlen(c.given)),
            c.directory);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(bool(CFURLHasDirectoryPath(url)), c.directory);
        UInt8 buffer[64];
        ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
        EXPECT_STREQ(reinterpret_cast<const char*>(buffer), c.path);
        // The smallest buffer that works is the path plus its terminator: "/tmp/file.json" has 14
        // characters, so 15 bytes succeed and 14 are refused.
        const CFIndex needed = CFIndex(std::strlen(c.path)) + 1;
        EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, needed - 1));
        EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, needed));

        CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
        ASSERT_NE(path, nullptr);
        EXPECT_STREQ(CFStringGetCStringPtr(path, kCFStringEncodingUTF8), c.path);
        // Going from URL to path and back must give an equal URL. The directory flag has to be
        // passed again, because the path text no longer shows it.
        CFURLRef again =
            CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, c.directory);
        EXPECT_TRUE(CFEqual(url, again));
        CFRelease(again);
        CFRelease(path);
        CFRelease(url);
    }
    // A null buffer with a non-zero length and an empty path are both refused with null, so no URL
    // without a path comes into being.
    EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(nullptr, nullptr, 3, false), nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(nullptr, CFSTR(""), kCFURLPOSIXPathStyle, false),
              nullptr);
}

// The retain and release callbacks of an array get no user pointer, so the counts have to live
// outside the test. They keep their values between uses and must be reset before counting.
int retains = 0;
int releases = 0;
const void* counting_retain(CFAllocatorRef, const void* v) {
    ++retains;
    return v;
}
void counting_release(CFAllocatorRef, const void*) {
    ++releases;
}

// With null callbacks the array stores bare pointers and takes no references. The caller must keep
// the values alive for as long as the array is read; here a and b are released after it.
TEST(CFArrays, WithoutCallbacksTheValuesAreLeftAlone) {
    CFStringRef a = CFStringCreateWithCString(nullptr, "one", kCFStringEncodingUTF8);
    CFStringRef b = CFStringCreateWithCString(nullptr, "two", kCFStringEncodingUTF8);
    const void* values[] = {a, b};
    CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, values, 2, nullptr);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(CFArrayGetCount(array), 2);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), a);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), b);
    // An index equal to the count and a negative index both give null instead of reading outside
    // the storage.
    EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);
    EXPECT_EQ(CFArrayGetValueAtIndex(array, -1), nullptr);
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFRelease(a);
    CFRelease(b);
}

TEST(CFArrays, TypeCallbacksRetainAndRelease) {
    CFStringRef a = CFStringCreateWithCString(nullptr, "one", kCFStringEncodingUTF8);
    // The same string appears twice, and the array takes one reference per slot, not per distinct
    // value: 1 from the creation plus 2 from the array makes 3.
    const void* values[] = {a, a, CFSTR("k")};
    CFArrayRef array = CFArrayCreate(nullptr, values, 3, &kCFTypeArrayCallBacks);
    EXPECT_EQ(CFGetRetainCount(a), 3);
    // These are other string objects with the same text, so equality of the arrays has to come
    // from comparing the elements by content rather than by address.
    const void* equal_values[] = {CFSTR("one"), CFSTR("one"), CFSTR("k")};
    CFArrayRef equal = CFArrayCreate(nullptr, equal_values, 3, &kCFTypeArrayCallBacks);
    EXPECT_TRUE(CFEqual(array, equal));
    CFRelease(equal);
    CFRelease(array);
    EXPECT_EQ(CFGetRetainCount(a), 1);
    CFRelease(a);

    retains = releases = 0;
    const CFArrayCallBacks counting = {0, counting_retain, counting_release, nullptr, nullptr};
    int x = 0;
    int y = 0;
    // Addresses of plain integers are not CF objects. The array can hold them because it touches
    // its values solely through the given callbacks; the repeated &x again counts once per slot.
    const void* plain[] = {&x, &y, &x};
    CFArrayRef counted = CFArrayCreate(nullptr, plain, 3, &counting);
    EXPECT_EQ(retains, 3);
    EXPECT_EQ(releases, 0);
    CFRelease(counted);
    EXPECT_EQ(releases, 3);

    // A missing value list is refused when the count is 2 but accepted when it is 0, which gives a
    // valid empty array. A negative count is refused even with a real list.
    EXPECT_EQ(CFArrayCreate(nullptr, nullptr, 2, nullptr), nullptr);
    EXPECT_EQ(CFArrayCreate(nullptr, plain, -1, nullptr), nullptr);
    CFArrayRef empty = CFArrayCreate(nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(CFArrayGetCount(empty), 0);
    CFRelease(empty);
}

TEST(CFData, CopiesBytes) {
    UInt8 bytes[] = {0, 1, 2, 255};
    CFDataRef data = CFDataCreate(nullptr, bytes, 4);
    bytes[0] = 9; // the data holds its own copy
    ASSERT_EQ(CFDataGetLength(data), 4);
    EXPECT_EQ(CFDataGetBytePtr(data)[0], 0);
    EXPECT_EQ(CFDataGetBytePtr(data)[3], 255);
    // Null bytes with length 0 make a valid empty object that still needs its release, while null
    // bytes with a length of 3 give null.
    CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
    EXPECT_EQ(CFDataGetLength(empty), 0);
    EXPECT_FALSE(CFEqual(data, empty));
    CFRelease(empty);
    CFRelease(data);
    EXPECT_EQ(CFDataCreate(nullptr, nullptr, 3), nullptr);
}

TEST(CFNumbers, ConversionsReportLoss) {
    // One conversion: either real or integer is stored, then read back as type to. The return
    // value tells whether the number survived unchanged, and expected is what must be written in
    // both cases.
    struct Case {
        double real;    // used when is_float
        SInt64 integer; // used otherwise
        bool is_float;
        CFNumberType to;
        bool exact;
        double expected; // the value written, as a double
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Values out of range are clamped to the nearest limit (300 becomes 127 in 8 bits), fractions
    // are cut towards zero (-2.5 becomes -2), and NaN becomes 0 as an integer. Too large for a
    // float gives infinity. Being in range is not enough to be exact: 2^53 + 1 has no double of
    // its own and turns into 2^53.
    const Case cases[] = {
        {0, 42, false, kCFNumberSInt8Type, true, 42},
        {0, 300, false, kCFNumberSInt8Type, false, 127},
        {0, -40000, false, kCFNumberSInt16Type, false, -32768},
        {0, 1 << 20, false, kCFNumberFloat32Type, true, 1048576},
        {0, (SInt64{1} << 53) + 1, false, kCFNumberFloat64Type, false, 9007199254740992.0},
        {2.5, 0, true, kCFNumberIntType, false, 2},
        {-2.5, 0, true, kCFNumberIntType, false, -2},
        {3.0, 0, true, kCFNumberSInt32Type, true, 3},
        {nan, 0, true, kCFNumberSInt64Type, false, 0},
        {inf, 0, true, kCFNumberSInt32Type, false, 2147483647},
        {-1e300, 0, true, kCFNumberSInt64Type, false, -9223372036854775808.0},
        {1e300, 0, true, kCFNumberFloat32Type, false, inf},
        {0.1, 0, true, kCFNumberFloat32Type, false, double(0.1f)},
        {0.5, 0, true, kCFNumberFloat64Type, true, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.is_float ? c.real : double(c.integer));
        CFNumberRef n = c.is_float ? CFNumberCreate(nullptr, kCFNumberDoubleType, &c.real)
                                   : CFNumberCreate(nullptr, kCFNumberSInt64Type, &c.integer);
        ASSERT_NE(n, nullptr);
        double written = 0;
        // One piece of storage large enough for each target type, zeroed first. The switch must
        // read the member that matches the requested type, as the others would show unrelated
        // bits.
        union {
            SInt8 i8;
            SInt16 i16;
            SInt32 i32;
            SInt64 i64;
            float f;
            double d;
        } out{};
        // A false result does not mean that nothing was written: the clamped or rounded value is
        // stored all the same, so the checks below run in both cases.
        EXPECT_EQ(bool(CFNumberGetValue(n, c.to, &out)), c.exact);
        switch (c.to) {
        case kCFNumberSInt8Type:
            written = out.i8;
            break;
        case kCFNumberSInt16Type:
            written = out.i16;
            break;
        case kCFNumberSInt32Type:
        case kCFNumberIntType:
            written = out.i32;
            break;
        case kCFNumberSInt64Type:
            written = double(out.i64);
            break;
        case kCFNumberFloat32Type:
            written = out.f;
            break;
        default:
            written = out.d;
            break;
        }
        // Exact comparison works because each expected value can be represented in its target
        // type. NaN is not among them, which matters since NaN never equals itself.
        EXPECT_EQ(written, c.expected);
        EXPECT_EQ(bool(CFNumberIsFloatType(n)), c.is_float);
        CFRelease(n);
    }
}

TEST(CFNumbers, EqualityAcrossRepresentations) {
    const SInt32 three = 3;
    const double three_real = 3.0;
    const double three_and_a_half = 3.5;
    CFNumberRef a = CFNumberCreate(nullptr, kCFNumberSInt32Type, &three);
    CFNumberRef b = CFNumberCreate(nullptr, kCFNumberFloat64Type, &three_real);
    CFNumberRef c = CFNumberCreate(nullptr, kCFNumberFloat64Type, &three_and_a_half);
    // The integer 3 and the real 3.0 are equal by value despite their different storage, so their
    // hashes have to agree as well. A number never equals a string with the same digits.
    EXPECT_TRUE(CFEqual(a, b));
    EXPECT_EQ(CFHash(a), CFHash(b));
    EXPECT_FALSE(CFEqual(a, c));
    EXPECT_FALSE(CFEqual(a, CFSTR("3")));
    EXPECT_EQ(CFNumberCreate(nullptr, 999, &three), nullptr);
    CFRelease(a);
    CFRelease(b);
    CFRelease(c);
}

} // namespace
