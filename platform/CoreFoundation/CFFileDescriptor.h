// File descriptors watched by a run loop: a callback runs on the loop's
// thread when the descriptor becomes readable or writable.
//
// Callbacks are one-shot: once a callback type has been delivered it is
// disabled, and the callback re-enables it (CFFileDescriptorEnableCallBacks)
// when it wants the next one. Readiness is level-triggered: a descriptor that
// is still readable when re-enabled is reported again on the next pass.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "platform/CoreFoundation/CFString.h"

using CFFileDescriptorNativeDescriptor = int;

struct CFFileDescriptorOpaque;
using CFFileDescriptorRef = CFFileDescriptorOpaque*;

enum : CFOptionFlags {
    kCFFileDescriptorReadCallBack = 1UL << 0,
    kCFFileDescriptorWriteCallBack = 1UL << 1,
};

using CFFileDescriptorCallBack = void (*)(CFFileDescriptorRef f, CFOptionFlags callBackTypes,
                                          void* info);

struct CFFileDescriptorContext {
    CFIndex version; // 0
    void* info;
    void* (*retain)(void* info);
    void (*release)(void* info);
    CFStringRef (*copyDescription)(void* info);
};

CFTypeID CFFileDescriptorGetTypeID();

// A new watcher of fd with no callback type enabled yet. With
// closeOnInvalidate the descriptor is closed when the watcher is invalidated
// (or freed). context may be null; it is copied and its info retained. Null
// for a negative fd or a null callout. Any thread except the audio thread.
CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef allocator,
                                           CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate,
                                           CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context);

// The watched descriptor (-1 for null). Any thread.
CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f);

// Enables or disables callback types (a mask of the kCFFileDescriptor...
// values). Enabling wakes the loops the watcher's source is in. Any thread
// except the audio thread.
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);

// Stops watching: invalidates the watcher's run-loop source and closes the
// descriptor if closeOnInvalidate was given. Any thread except the audio thread.
void CFFileDescriptorInvalidate(CFFileDescriptorRef f);
Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f);

// A new run-loop source for f (one per watcher: later calls return the same
// source, retained again); add it to a loop with CFRunLoopAddSource. Null for
// an invalidated watcher. Any thread except the audio thread.
CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef allocator,
                                                       CFFileDescriptorRef f, CFIndex order);
