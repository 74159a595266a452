// Run loops: one per thread, created on first use. A run loop waits for and
// dispatches the work of its sources and timers while its thread
// runs it in a mode; work added in other modes waits until the loop runs in
// one of them. Work added to kCFRunLoopCommonModes runs in each of the common
// modes, which are the default mode alone.
//
// Sources of version 0 are signalled (CFRunLoopSourceSignal) from any thread
// and performed by their loop on its next pass. Signalling is a store to an
// atomic flag: no allocation, no lock, no system call, so the audio thread
// may signal. A loop waiting while it holds version-0 sources in the running
// mode therefore never sleeps longer than kCFRunLoopSourcePollInterval, and
// notices a signal within that time without being woken.
//
// Sources made from file descriptors (CFFileDescriptor.h) are performed when
// their descriptor is ready. Callbacks always run on the thread running the
// loop, one at a time, and may add or remove work of any loop.
#pragma once

#include "platform/CoreFoundation/CFBase.h"
#include "platform/CoreFoundation/CFDate.h"
#include "platform/CoreFoundation/CFString.h"

struct CFRunLoopOpaque;
using CFRunLoopRef = CFRunLoopOpaque*;
struct CFRunLoopSourceOpaque;
using CFRunLoopSourceRef = CFRunLoopSourceOpaque*;
struct CFRunLoopTimerOpaque;
using CFRunLoopTimerRef = CFRunLoopTimerOpaque*;

using CFRunLoopMode = CFStringRef;

// The mode run loops normally run in.
extern const CFStringRef kCFRunLoopDefaultMode;
// The common-modes set; a loop cannot be run in it, only work added to it.
extern const CFStringRef kCFRunLoopCommonModes;

// Longest sleep of a loop waiting in a mode that has version-0 sources.
inline constexpr CFTimeInterval kCFRunLoopSourcePollInterval = 0.004;

// Results of CFRunLoopRunInMode.
using CFRunLoopRunResult = SInt32;
enum : CFRunLoopRunResult {
    kCFRunLoopRunFinished = 1,      // the mode has no sources or timers
    kCFRunLoopRunStopped = 2,       // CFRunLoopStop was called
    kCFRunLoopRunTimedOut = 3,      // the time ran out
    kCFRunLoopRunHandledSource = 4, // a source was performed and the caller asked to return
};

CFTypeID CFRunLoopGetTypeID();
CFTypeID CFRunLoopSourceGetTypeID();
CFTypeID CFRunLoopTimerGetTypeID();

// ---- Run loops ----

// The calling thread's run loop (created on first call; not retained for the
// caller; it lives while its thread does and while references are held).
// Any thread but the audio thread (the first call allocates).
CFRunLoopRef CFRunLoopGetCurrent();

// Runs the calling thread's loop in mode until the time runs out, the loop is
// stopped, the mode has no sources or timers, or (with
// returnAfterSourceHandled) one source has been performed. seconds <= 0 or
// NaN runs one pass over the pending work without waiting; +infinity has no
// time limit. Runs may nest (a callback may run the loop in another mode).
// Running kCFRunLoopCommonModes or an unknown mode with no work returns
// kCFRunLoopRunFinished at once. The loop's own thread.
CFRunLoopRunResult CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled);

// Runs the calling thread's loop in the default mode until stopped or until
// the mode has no sources or timers left. The loop's own thread.
void CFRunLoopRun();

// Makes the innermost running CFRunLoopRunInMode of rl return
// kCFRunLoopRunStopped; without a run in progress it has no effect. Any
// thread except the audio thread (wakes the loop, a system call).
void CFRunLoopStop(CFRunLoopRef rl);

// True when rl is running (CFRunLoopRunInMode or CFRunLoopRunPending) on some
// thread right now. Any thread.
Boolean CFRunLoopIsRunning(CFRunLoopRef rl);

// EXTENSION of this platform layer (there is no such call elsewhere).
// Performs, on the calling thread, every signalled version-0 source of rl
// added in mode (or in the common modes, when mode is one of them) and every
// timer of that mode that is due, then returns the number of sources and
// timers performed. File-descriptor sources are left to the loop's own runs. Never blocks,
// allocates nothing, never waits for a lock (it only tries the loop's own short bookkeeping lock,
// and gives up when that is held) and makes no system call except reading the clock when the mode
// has timers; a spent one-shot timer is only marked invalid here and dropped
// from the loop by a later run or change of the loop. So a host
// whose audio thread is not the thread that owns rl can deliver that loop's
// parameter events from the audio thread before rendering. (Callbacks do what
// they do; a source freed by another thread while being performed is freed
// here.) It must not run at the same time as another run of rl: when rl is
// already running, or its work is being changed by another thread at that
// instant, it returns 0 at once and the work stays pending for the next call.
// Any thread.
CFIndex CFRunLoopRunPending(CFRunLoopRef rl, CFStringRef mode);

// ---- Version-0 sources ----

struct CFRunLoopSourceContext {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
    Boolean (*equal)(const void* info1, const void* info2);
    CFHashCode (*hash)(const void* info);
    void (*schedule)(void* info, CFRunLoopRef rl, CFStringRef mode);
    void (*cancel)(void* info, CFRunLoopRef rl, CFStringRef mode);
    void (*perform)(void* info);
};

// A new version-0 source. The context is copied; info is retained through
// context->retain (if given) and released through context->release when the
// source is freed. Sources of one loop are performed in ascending order, then
// in the order they were added. Null for a null context or a version other
// than 0. Any thread except the audio thread.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator, CFIndex order,
                                         CFRunLoopSourceContext* context);

// Adds source to rl in mode (retaining it); adding it again to the same mode
// does nothing. The context's schedule callback runs on the calling thread.
// An invalidated source is not added. Any thread except the audio thread.
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);

// Removes source from rl's mode (releasing it) and calls its cancel callback
// on the calling thread. Any thread except the audio thread.
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);

// True when source is in rl's mode (directly or through the common modes).
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode);

// Marks a version-0 source as ready: its loop performs it on its next pass in
// a mode it was added to (several signals before that give one perform). An
// atomic store: no allocation, no lock, no system call. Any thread, the audio
// thread included.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);

// Removes source from every loop and mode and keeps it from running again;
// the source object itself lives until its last release. Any thread except
// the audio thread.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);

// Queries of a source; any thread, the audio thread included.
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source);
CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source);

// Copies the source's context (for a version-0 source) into *context.
void CFRunLoopSourceGetContext(CFRunLoopSourceRef source, CFRunLoopSourceContext* context);

// ---- Timers ----

using CFRunLoopTimerCallBack = void (*)(CFRunLoopTimerRef timer, void* info);

struct CFRunLoopTimerContext {
    CFIndex version; // 0
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};

// A new timer that first fires at fireDate, then every interval seconds if
// interval > 0 (fire dates missed while the loop was busy are skipped, not
// made up); with interval <= 0 it fires once and is then invalidated. Timers
// due in the same pass fire in the order of their fire dates, then of their
// order, then of addition. context may be null; it is copied and its info
// retained as for sources. flags is unused. Null for a null callout, or a
// fireDate or interval that is NaN. Any thread except the audio thread.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);

// Adds timer to rl in mode (retaining it). A timer belongs to one loop: adding
// it to a second loop is refused. Any thread except the audio thread.
void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode);

// Removes timer from rl's mode (releasing it); it stays tied to rl. Any
// thread except the audio thread.
void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode);

// True when timer is valid and in rl's mode (directly or through the common
// modes). Any thread except the audio thread.
Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode);

// Removes timer from its loop and keeps it from firing again. Any thread
// except the audio thread; a timer's callback may invalidate its own timer.
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);

// Queries of a timer; any thread, the audio thread included.
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);

// Moves the next fire date (a NaN date is ignored) and wakes the timer's loop.
// Any thread except the audio thread; a callout may move its own timer.
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate);

// Queries of a timer; any thread.
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer);
