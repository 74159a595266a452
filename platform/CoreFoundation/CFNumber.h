// Immutable numbers: an integer (64-bit) or a floating-point value (double).
#pragma once

#include "platform/CoreFoundation/CFBase.h"

struct CFNumberOpaque;
using CFNumberRef = const CFNumberOpaque*;

using CFNumberType = CFIndex;
enum : CFNumberType {
    kCFNumberSInt8Type = 1,
    kCFNumberSInt16Type = 2,
    kCFNumberSInt32Type = 3,
    kCFNumberSInt64Type = 4,
    kCFNumberFloat32Type = 5,
    kCFNumberFloat64Type = 6,
    kCFNumberCharType = 7,
    kCFNumberShortType = 8,
    kCFNumberIntType = 9,
    kCFNumberLongType = 10,
    kCFNumberLongLongType = 11,
    kCFNumberFloatType = 12,
    kCFNumberDoubleType = 13,
    kCFNumberCFIndexType = 14,
};

CFTypeID CFNumberGetTypeID();

// A new number from *valuePtr read as theType. Null for an unknown type or a
// null valuePtr.
CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType theType, const void* valuePtr);

// kCFNumberSInt64Type for integers, kCFNumberFloat64Type for floating point.
CFNumberType CFNumberGetType(CFNumberRef number);

Boolean CFNumberIsFloatType(CFNumberRef number);

// Writes the value converted to theType into *valuePtr. Returns false when the
// conversion is lossy (a fraction dropped, a value out of the type's range, a
// NaN or infinity to an integer type: those write 0 or the nearest bound) or
// when the type is unknown. No conversion is undefined behaviour.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr);
