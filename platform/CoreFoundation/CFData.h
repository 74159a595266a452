// Immutable byte buffers.
#pragma once

#include "platform/CoreFoundation/CFBase.h"

struct CFDataOpaque;
using CFDataRef = const CFDataOpaque*;

CFTypeID CFDataGetTypeID();

// A new buffer holding a copy of length bytes (length 0 gives an empty one;
// null bytes with a positive length, or a negative length, give null).
CFDataRef CFDataCreate(CFAllocatorRef alloc, const UInt8* bytes, CFIndex length);

CFIndex CFDataGetLength(CFDataRef data);

// The bytes, valid as long as data is (may be null when the length is 0).
const UInt8* CFDataGetBytePtr(CFDataRef data);
