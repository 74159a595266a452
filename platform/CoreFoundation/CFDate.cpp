/*
 * Converts the system's real-time clock to seconds since 2001 by subtracting the epoch offset.
 */
#include "platform/CoreFoundation/CFDate.h"

#include <ctime>

CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<double>(now.tv_sec) - kCFAbsoluteTimeIntervalSince1970) +
           static_cast<double>(now.tv_nsec) * 1e-9;
}
