// Immutable arrays of pointer-sized values.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

using CFArrayRetainCallBack = const void* (*)(CFAllocatorRef allocator, const void* value);
using CFArrayReleaseCallBack = void (*)(CFAllocatorRef allocator, const void* value);
using CFArrayCopyDescriptionCallBack = CFStringRef (*)(const void* value);
using CFArrayEqualCallBack = Boolean (*)(const void* value1, const void* value2);

// How an array treats its values. Any callback may be null: without retain
// and release the array stores the values as they are and never touches
// them; without equal, CFEqual compares values by identity.
struct CFArrayCallBacks {
    CFIndex version; // 0
    CFArrayRetainCallBack retain;
    CFArrayReleaseCallBack release;
    CFArrayCopyDescriptionCallBack copyDescription;
    CFArrayEqualCallBack equal;
};

struct CFArrayOpaque;
using CFArrayRef = const CFArrayOpaque*;

// Callbacks for arrays of CF objects: CFRetain on insertion, CFRelease when
// the array is freed, CFEqual for comparison.
extern const CFArrayCallBacks kCFTypeArrayCallBacks;

CFTypeID CFArrayGetTypeID();

// A new array of numValues values. callBacks is copied; null means no
// callbacks at all (the values are neither retained nor released). Returns
// null when numValues is negative, or positive with null values. Any thread
// except the audio thread.
CFArrayRef CFArrayCreate(CFAllocatorRef allocator, const void** values, CFIndex numValues,
                         const CFArrayCallBacks* callBacks);

// Number of values (0 for null). Any thread.
CFIndex CFArrayGetCount(CFArrayRef theArray);

// The value at idx, not retained for the caller; null when idx is outside
// 0 .. count-1. Any thread.
const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx);
