// Absolute time.
#pragma once

#include "platform/CoreFoundation/CFBase.h"

// Seconds since 2001-01-01 00:00:00 UTC, from the system's real-time clock.
// Any thread (reads the clock; no allocation, no lock).
CFAbsoluteTime CFAbsoluteTimeGetCurrent();

// Seconds between the Unix epoch (1970-01-01) and 2001-01-01, both UTC.
inline constexpr CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
