/*
 * Stores a number as one of two wide forms, SInt64 or double, and converts it to and from the
 * narrower C types a caller names. A type constant first goes through info_of, which reduces it to
 * a kind and a byte width that drive the rest. Creation widens the caller's bytes without loss,
 * while reading back narrows them, clamps what does not fit and reports any loss. Equality across
 * the two forms reuses the same checked double-to-integer conversion.
 */
#include "platform/CoreFoundation/CFNumber.h"

#include "platform/CoreFoundation/CFInternal.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

enum class Kind { integer, real, unknown };

struct TypeInfo {
    Kind kind;
    std::size_t size; // bytes
};

// The width is that of the caller's variable, so kCFNumberLongType needs a long of 8 bytes.
// Kind::unknown makes CFNumberCreate return null and CFNumberGetValue return false.
TypeInfo info_of(CFNumberType type) {
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return {Kind::integer, 1};
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return {Kind::integer, 2};
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return {Kind::integer, 4};
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return {Kind::integer, 8};
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return {Kind::real, 4};
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return {Kind::real, 8};
    default:
        return {Kind::unknown, 0};
    }
}

// memcpy lets p be unaligned, and the return sign-extends: the single byte 0xFF gives -1. The
// default branch reads 8 bytes, the only other integer width info_of hands out.
SInt64 read_integer(const void* p, std::size_t size) {
    switch (size) {
    case 1: {
        SInt8 v;
        std::memcpy(&v, p, 1);
        return v;
    }
    case 2: {
        SInt16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 4: {
        SInt32 v;
        std::memcpy(&v, p, 4);
        return v;
    }
    default: {
        SInt64 v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// The casts would silently drop high bits, so callers clamp v to the range of size first.
void write_integer(void* p, std::size_t size, SInt64 v) {
    switch (size) {
    case 1: {
        const auto x = static_cast<SInt8>(v);
        std::memcpy(p, &x, 1);
        break;
    }
    case 2: {
        const auto x = static_cast<SInt16>(v);
        std::memcpy(p, &x, 2);
        break;
    }
    case 4: {
        const auto x = static_cast<SInt32>(v);
        std::memcpy(p, &x, 4);
        break;
    }
    default:
        std::memcpy(p, &v, 8);
        break;
    }
}

SInt64 integer_min(std::size_t size) {
    // One byte gives -(1 << 7) = -128. Eight bytes are handled apart because negating 1 << 63
    // would overflow.
    return size >= 8 ? std::numeric_limits<SInt64>::min() : -(SInt64{1} << (8 * size - 1));
}
SInt64 integer_max(std::size_t size) {
    return size >= 8 ? std::numeric_limits<SInt64>::max() : (SInt64{1} << (8 * size - 1)) - 1;
}

// A double converted to an integer of the given size without undefined
// behaviour: NaN gives 0, values beyond the range give the nearest bound,
// fractions are dropped. exact tells whether nothing was lost.
SInt64 double_to_integer(double v, std::size_t size, bool& exact) {
    // NaN must be caught first: its comparisons below are all false, so it would reach the cast,
    // which is undefined for it.
    if (std::isnan(v)) {
        exact = false;
        return 0;
    }
    const SInt64 lo = integer_min(size);
    const SInt64 hi = integer_max(size);
    // 2^63 as a double; every SInt64 bound below it converts exactly enough.
    const double lo_d = static_cast<double>(lo);
    // An exclusive bound. One byte gives 128.0, so 127.5 passes and truncates to 127, while 128.0
    // is clamped to 127.
    const double hi_limit = size >= 8 ? 9223372036854775808.0 : static_cast<double>(hi) + 1.0;
    if (v < lo_d) {
        exact = false;
        return lo;
    }
    if (v >= hi_limit) {
        exact = false;
        return hi;
    }
    const double t = std::trunc(v);
    exact = (t == v);
    return static_cast<SInt64>(t);
}

} // namespace

CFTypeID CFNumberGetTypeID() {
    return cf_detail::kNumberTypeID;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    const TypeInfo info = info_of(theType);
    if (valuePtr == nullptr || info.kind == Kind::unknown) {
        return nullptr;
    }
    auto* n = new (std::nothrow) CFNumberOpaque;
    if (n == nullptr) {
        return nullptr;
    }
    // The count starts at 1, and that reference belongs to the caller.
    cf_detail::init_header(n->header, cf_detail::kNumberTypeID);
    n->integer = 0;
    n->real = 0.0;
    if (info.kind == Kind::integer) {
        n->is_float = false;
        n->integer = read_integer(valuePtr, info.size);
    } else {
        n->is_float = true;
        if (info.size == 4) {
            float f;
            std::memcpy(&f, valuePtr, 4);
            n->real = f;
        } else {
            std::memcpy(&n->real, valuePtr, 8);
        }
    }
    return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
    if (number == nullptr) {
        return 0;
    }
    return number->is_float ? kCFNumberFloat64Type : kCFNumberSInt64Type;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
    return number != nullptr && number->is_float;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    const TypeInfo info = info_of(theType);
    if (number == nullptr || valuePtr == nullptr || info.kind == Kind::unknown) {
        return false;
    }
    if (info.kind == Kind::integer) {
        if (number->is_float) {
            bool exact = true;
            write_integer(valuePtr, info.size, double_to_integer(number->real, info.size, exact));
            return exact;
        }
        const SInt64 lo = integer_min(info.size);
        const SInt64 hi = integer_max(info.size);
        const SInt64 v = number->integer;
        // 300 read as kCFNumberSInt8Type writes 127 and returns false, so the output is set even
        // when the result is false.
        write_integer(valuePtr, info.size, v < lo ? lo : (v > hi ? hi : v));
        return v >= lo && v <= hi;
    }
    const double d = number->is_float ? number->real : static_cast<double>(number->integer);
    bool exact = true;
    if (!number->is_float) {
        // An integer is exact as a double when the conversion back gives it again.
        bool back_exact = true;
        // 2^53 + 1 becomes 2^53 as a double and fails the comparison. The largest SInt64 rounds up
        // to 2^63, which clamps back to the same integer, so only back_exact reveals that loss.
        exact = double_to_integer(d, 8, back_exact) == number->integer && back_exact;
    }
    if (info.size == 4) {
        const double limit = static_cast<double>(std::numeric_limits<float>::max());
        float f;
        // Casting a finite double beyond float's range is undefined, so infinity is written by
        // hand. A value that is already infinite takes the other branch and counts as exact.
        if (std::isfinite(d) && std::fabs(d) > limit) {
            f = d > 0 ? std::numeric_limits<float>::infinity()
                      : -std::numeric_limits<float>::infinity();
            exact = false;
        } else {
            f = static_cast<float>(d);
            // NaN never equals itself, so it needs its own test to count as exact. 0.5 survives
            // the round trip, 0.1 does not.
            exact = exact && (std::isnan(d) || static_cast<double>(f) == d);
        }
        std::memcpy(valuePtr, &f, 4);
        return exact;
    }
    std::memcpy(valuePtr, &d, 8);
    return exact;
}

namespace cf_detail {

void destroy_number(CFNumberOpaque* n) {
    delete n;
}

// Neither pointer may be null. Two NaN values compare unequal.
bool equal_numbers(const CFNumberOpaque* a, const CFNumberOpaque* b) {
    if (a->is_float == b->is_float) {
        return a->is_float ? a->real == b->real : a->integer == b->integer;
    }
    const CFNumberOpaque* r = a->is_float ? a : b;
    const CFNumberOpaque* i = a->is_float ? b : a;
    bool exact = true;
    // The comparison is made on integers because a large SInt64 would be rounded as a double. 3.0
    // equals 3; 3.5 truncates to 3 but is not exact, so it differs.
    const SInt64 v = double_to_integer(r->real, 8, exact);
    return exact && v == i->integer;
}

} // namespace cf_detail
