// File URLs: an absolute or relative file-system path plus a directory flag.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFString.h"

struct CFURLOpaque;
using CFURLRef = const CFURLOpaque*;

using CFURLPathStyle = CFIndex;
enum : CFURLPathStyle {
    kCFURLPOSIXPathStyle = 0,
};

CFTypeID CFURLGetTypeID();

// A new file URL from bufLen bytes of a path (no terminator needed). Trailing
// slashes are dropped (the root "/" stays); isDirectory marks a folder.
// Returns null for a null buffer, a negative or zero length, or a zero byte
// inside the path. Any thread except the audio thread.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef alloc, const UInt8* buffer,
                                                 CFIndex bufLen, Boolean isDirectory);

// A new file URL from a path string; only kCFURLPOSIXPathStyle is known
// (other styles, a null or an empty path give null).
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                       CFURLPathStyle pathStyle, Boolean isDirectory);

// Copies the path, null-terminated, into buffer. False when the buffer is too
// small (nothing useful is written then) or url is null. resolveAgainstBase is
// accepted and has no effect: these URLs have no base.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);

// A new string with the path (POSIX style only), or null for another style
// or a path that is not valid UTF-8.
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);

// True when the URL was made for a folder.
Boolean CFURLHasDirectoryPath(CFURLRef url);
