// Run loops: version-0 sources, modes, CFRunLoopRunPending, timers,
// descriptor watchers, run results. Several tests use a second
// thread; none depends on how fast anything runs (waits have generous limits
// only so that a fault fails instead of hanging).
#include "platform/CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr CFTimeInterval kLongWait = 30.0; // never reached when all is well

// A version-0 source that counts its performs and records where they ran.
struct Probe {
    // Atomic because some tests poll or read it while the perform runs on another thread.
    std::atomic<int> performs{0};
    std::thread::id thread;
    // Shared between several probes and not locked, so it may be set only when all of their
    // performs happen on one thread.
    std::vector<int>* order_log = nullptr;
    int tag = 0;
    CFRunLoopRef stop_loop = nullptr; // stops this loop when performed

    static void perform(void* info) {
        auto* p = static_cast<Probe*>(info);
        // The thread is stored before the count goes up, so whoever sees the new count can also
        // read the thread. Swapping the two steps would make that read a race.
        p->thread = std::this_thread::get_id();
        p->performs.fetch_add(1);
        if (p->order_log != nullptr) {
            p->order_log->push_back(p->tag);
        }
        if (p->stop_loop != nullptr) {
            CFRunLoopStop(p->stop_loop);
        }
    }

    // The source stores a pointer to this probe and takes no reference, as no retain callback is
    // set. The probe must therefore stay at its address until the source has run for the last
    // time. The caller owns the returned source.
    CFRunLoopSourceRef make_source(CFIndex order = 0) {
        CFRunLoopSourceContext context{};
        context.info = this;
        context.perform = &Probe::perform;
        return CFRunLoopSourceCreate(kCFAllocatorDefault, order, &context);
    }
};

// A source that is never signalled, so a mode has work and runs wait.
CFRunLoopSourceRef idle_source() {
    // A zeroed context means version 0 and no callbacks, which the create call accepts. The caller
    // must release the source.
    CFRunLoopSourceContext context{};
    return CFRunLoopSourceCreate(nullptr, 0, &context);
}

TEST(CFRunLoop, EachThreadHasItsOwnLoop) {
    CFRunLoopRef here = CFRunLoopGetCurrent();
    EXPECT_EQ(here, CFRunLoopGetCurrent());
    CFRunLoopRef there = nullptr;
    // The other loop is not retained and its thread has ended, so the pointer may be compared but
    // not used. The loop of this thread is still alive, so a difference in address is meaningful.
    std::thread([&] { there = CFRunLoopGetCurrent(); }).join();
    EXPECT_NE(there, here);
    EXPECT_EQ(CFGetTypeID(here), CFRunLoopGetTypeID());
}

TEST(CFRunLoop, EmptyModeFinishesAndPassesTimeOut) {
    // A mode without sources or timers has nothing to wait for, so the run returns at once in
    // spite of its one second. The common modes name a set and not a mode that can be run, and
    // give the same result.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("NothingHere"), 1.0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopCommonModes, 1.0, false), kCFRunLoopRunFinished);

    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopSourceRef idle = idle_source();
    // With the idle source the mode has work, and the result changes from finished to timed out. A
    // time out of 0.0 makes one pass without waiting.
    CFRunLoopAddSource(rl, idle, kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunTimedOut);
    const CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, true), kCFRunLoopRunTimedOut);
    EXPECT_GE(CFAbsoluteTimeGetCurrent() - start, 0.05); // it waited its time out
    // Tests on the main thread share its run loop, so each has to take its sources out again. One
    // left behind would turn the finished result below into a timed-out one.
    CFRunLoopRemoveSource(rl, idle, kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0, false), kCFRunLoopRunFinished);
    CFRelease(idle);
}

TEST(CFRunLoop, ReturnAfterSourceHandled) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Probe probe;
    CFRunLoopSourceRef source = probe.make_source();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);

    // A signal sets a mark and does not add to a queue: two signals before the run lead to one
    // perform.
    CFRunLoopSourceSignal(source);
    CFRunLoopSourceSignal(source); // several signals, one perform
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, true),
              kCFRunLoopRunHandledSource);
    EXPECT_EQ(probe.performs.load(), 1);

    // Without returnAfterSourceHandled the run goes on to its time out.
    CFRunLoopSourceSignal(source);
    // Even with no time to wait, the pass delivers what is already pending, so the count reaches 2
    // although the run reports a time out.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(probe.performs.load(), 2);

    // Invalidating takes the source out of its modes and gives up the loop's reference. The
    // release then drops the one from make_source, and nothing points to the probe when it goes
    // out of scope.
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

TEST(CFRunLoop, SourceSignalledFromAnotherThreadRunsOnTheLoopThread) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Probe probe;
    CFRunLoopSourceRef source = probe.make_source();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);

    // The signal is an atomic store, with no wake-up: the waiting loop must
    // notice it by itself.
    std::thread signaller([&] {
        // Waiting until the loop runs makes the signal arrive during the run. Sent earlier, it
        // would simply be found pending at the start and the test would prove less.
        while (!CFRunLoopIsRunning(rl)) {
            std::this_thread::yield();
        }
        CFRunLoopSourceSignal(source);
    });
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, true),
              kCFRunLoopRunHandledSource);
    signaller.join();
    EXPECT_EQ(probe.performs.load(), 1);
    // The perform belongs to the thread that runs the loop, not to the one that signalled.
    EXPECT_EQ(probe.thread, std::this_thread::get_id());

    CFRunLoopRemoveSource(rl, source, kCFRunLoopDefaultMode);
    CFRelease(source);
}

// Runs on a thread of its own with a new loop.
void sources_run_only_in_their_modes() {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopSourceRef idle = idle_source();
    // The idle source is put in all three modes so that each run below makes a real pass instead
    // of finishing at once for lack of work.
    CFRunLoopAddSource(rl, idle, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(rl, idle, CFSTR("Other"));
    CFRunLoopAddSource(rl, idle, CFSTR("Extra"));

    Probe in_other;
    Probe in_common;
    CFRunLoopSourceRef other = in_other.make_source();
    CFRunLoopSourceRef common = in_common.make_source();
    CFRunLoopAddSource(rl, other, CFSTR("Other"));
    // Adding to the common modes puts the source in the default mode, which is one of them, but
    // not in "Extra", although that mode exists in this loop.
    CFRunLoopAddSource(rl, common, kCFRunLoopCommonModes);
    EXPECT_TRUE(CFRunLoopContainsSource(rl, common, kCFRunLoopDefaultMode));
    EXPECT_FALSE(CFRunLoopContainsSource(rl, common, CFSTR("Extra")));
    EXPECT_FALSE(CFRunLoopContainsSource(rl, other, kCFRunLoopDefaultMode));

    // Both are signalled, but just one is in the mode that runs next. The signal for the other is
    // not lost: it stays pending through two runs and is delivered once "Other" runs.
    CFRunLoopSourceSignal(other);
    CFRunLoopSourceSignal(common);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_EQ(in_other.performs.load(), 0);
    EXPECT_EQ(in_common.performs.load(), 1);

    CFRunLoopSourceSignal(common);
    CFRunLoopRunInMode(CFSTR("Extra"), 0.0, false); // not a common mode
    EXPECT_EQ(in_common.performs.load(), 1);

    // A mode named by a created string matches the constant of the same text.
    CFStringRef other_name = CFStringCreateWithCString(nullptr, "Other", kCFStringEncodingUTF8);
    CFRunLoopRunInMode(other_name, 0.0, false);
    EXPECT_EQ(in_other.performs.load(), 1);
    CFRelease(other_name);

    for (CFRunLoopSourceRef s : {idle, other, common}) {
        CFRunLoopSourceInvalidate(s);
        CFRelease(s);
    }
}

// The loop is made on the new thread and is not used after the join, so the checks have to run
// inside the thread function.
TEST(CFRunLoop, SourcesRunOnlyInTheirModes) {
    std::thread(sources_run_only_in_their_modes).join();
}

TEST(CFRunLoop, SourcesRunInAscendingOrder) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::vector<int> log;
    Probe probes[4];
    // Signalled in the order 0, 1, 2, 3 but performed by order value: -1 is probe 1, the two 2s
    // are probes 2 and 3, and 5 is probe 0. This gives the log 1, 2, 3, 0 in a single pass.
    const CFIndex orders[] = {5, -1, 2, 2};
    std::vector<CFRunLoopSourceRef> sources;
    for (int i = 0; i < 4; ++i) {
        probes[i].tag = i;
        probes[i].order_log = &log;
        sources.push_back(probes[i].make_source(orders[i]));
        CFRunLoopAddSource(rl, sources.back(), kCFRunLoopDefaultMode);
        CFRunLoopSourceSignal(sources.back());
    }
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    // By order, and for equal orders by creation.
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 0}));
    for (auto* s : sources) {
        CFRunLoopSourceInvalidate(s);
        CFRelease(s);
    }
}

// Reached through the info pointer, because lambdas used as C callbacks cannot capture. The lists
// get one mode name per schedule or cancel call, so both the number and the order of the calls can
// be checked.
struct ContextCounts {
    int retains = 0;
    int releases = 0;
    std::vector<std::string> scheduled;
    std::vector<std::string> cancelled;
};

TEST(CFRunLoop, SourceContextCallbacks) {
    ContextCounts counts;
    CFRunLoopSourceContext context{};
    context.info = &counts;
    // The create call runs this once. The returned pointer is the one to be used as info from then
    // on, so a retain callback must return the object and not null.
    context.retain = [](const void* info) -> const void* {
        ++static_cast<ContextCounts*>(const_cast<void*>(info))->retains;
        return info;
    };
    context.release = [](const void* info) {
        ++static_cast<ContextCounts*>(const_cast<void*>(info))->releases;
    };
    context.schedule = [](void* info, CFRunLoopRef, CFStringRef mode) {
        static_cast<ContextCounts*>(info)->scheduled.push_back(
            CFStringGetCStringPtr(mode, kCFStringEncodingUTF8));
    };
    context.cancel = [](void* info, CFRunLoopRef, CFStringRef mode) {
        static_cast<ContextCounts*>(info)->cancelled.push_back(
            CFStringGetCStringPtr(mode, kCFStringEncodingUTF8));
    };
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    EXPECT_EQ(counts.retains, 1);
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    // schedule is called once for each mode the source newly enters, at the time of the add and
    // with the name of that mode. The loop does not have to run for this.
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(rl, source, CFSTR("Other"));
    CFRunLoopAddSource(rl, source, CFSTR("Other")); // already there: nothing happens
    EXPECT_EQ(counts.scheduled, (std::vector<std::string>{"kCFRunLoopDefaultMode", "Other"}));
    EXPECT_EQ(CFGetRetainCount(source), 3); // ours and one per mode

    CFRunLoopSourceInvalidate(source);
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    // One cancel for each mode it was in. Only the number is checked, so the order in which the
    // modes are left is not fixed by this test.
    EXPECT_EQ(counts.cancelled.size(), 2u);
    EXPECT_FALSE(CFRunLoopContainsSource(rl, source, kCFRunLoopDefaultMode));
    EXPECT_FALSE(CFRunLoopContainsSource(rl, source, CFSTR("Other")));
    EXPECT_EQ(CFGetRetainCount(source), 1);
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode); // invalid: refused
    EXPECT_FALSE(CFRunLoopContainsSource(rl, source, kCFRunLoopDefaultMode));
    // Invalidating ends the source's work but keeps its info. The release callback waits for the
    // last reference to the source, so the info must stay valid until then.
    EXPECT_EQ(counts.releases, 0);
    CFRelease(source);
    EXPECT_EQ(counts.releases, 1);

    CFRunLoopSourceContext wrong_version{};
    // A context of version 1 is laid out differently in CoreFoundation, so its fields must not be
    // read as those of version 0. Creation is refused, as it is for a missing context.
    wrong_version.version = 1;
    EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, &wrong_version), nullptr);
    EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, nullptr), nullptr);
}

// A thread that owns a run loop and parks, so other threads can use the loop.
class LoopThread {
  public:
    // The constructor returns after the thread has handed over its loop, so loop() never gives
    // null to a caller. The thread then waits without running the loop, which leaves it free for
    // CFRunLoopRunPending.
    LoopThread() {
        thread_ = std::thread([this] {
            CFRunLoopRef rl = CFRunLoopGetCurrent();
            // Taken on the owning thread before the pointer is passed on, so the loop cannot go
            // away with its thread while another one still uses it. The destructor gives this
            // reference back.
            CFRetain(rl);
            loop_.set_value(rl);
            release_.get_future().wait();
        });
        rl_ = loop_.get_future().get();
    }
    // The thread is ended first and the loop released after that, so the reference from the
    // constructor outlasts the thread.
    ~LoopThread() {
        finish();
        CFRelease(rl_);
    }
    // Can be called more than once: after the join the thread is no longer joinable, and a second
    // set_value on the same promise, which would throw, is skipped.
    void finish() {
        if (thread_.joinable()) {
            release_.set_value();
            thread_.join();
        }
    }
    CFRunLoopRef loop() const { return rl_; }

  private:
    // Each promise is used for a single hand-over: loop_ carries the loop out of the thread,
    // release_ tells the thread to end.
    std::promise<CFRunLoopRef> loop_;
    std::promise<void> release_;
    std::thread thread_;
    CFRunLoopRef rl_ = nullptr;
};

TEST(CFRunLoopRunPending, PerformsAnotherThreadsLoopHere) {
    LoopThread owner;
    CFRunLoopRef rl = owner.loop();
    Probe probe;
    CFRunLoopSourceRef source = probe.make_source();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);

    // The return value counts what was delivered in this call, so 0 means that nothing was pending
    // in the given mode.
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 0); // nothing signalled
    CFRunLoopSourceSignal(source);
    EXPECT_EQ(CFRunLoopRunPending(rl, CFSTR("Other")), 0); // wrong mode: stays pending
    EXPECT_EQ(probe.performs.load(), 0);
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 1);
    EXPECT_EQ(probe.performs.load(), 1);
    // The perform ran on the calling thread, although the loop belongs to another. Callbacks used
    // this way must not rely on running on the owner's thread.
    EXPECT_EQ(probe.thread, std::this_thread::get_id());
    // Delivery consumed the signal, so a second call finds nothing.
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 0);

    // Sources added to the common modes count as the default mode's.
    Probe common_probe;
    CFRunLoopSourceRef common = common_probe.make_source();
    CFRunLoopAddSource(rl, common, kCFRunLoopCommonModes);
    CFRunLoopSourceSignal(common);
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 1);
    EXPECT_EQ(common_probe.performs.load(), 1);

    // A null loop counts as one without work and is no error.
    EXPECT_EQ(CFRunLoopRunPending(nullptr, kCFRunLoopDefaultMode), 0);
    CFRunLoopSourceInvalidate(common);
    CFRelease(common);
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

TEST(CFRunLoopRunPending, FiresDueTimers) {
    LoopThread owner;
    CFRunLoopRef rl = owner.loop();
    std::vector<int> fired;
    CFRunLoopTimerContext context{};
    context.info = &fired;
    // Writes the interval down as the name of the timer, cut to a whole number. This works because
    // the intervals used here are whole and all different.
    auto callout = [](CFRunLoopTimerRef timer, void* info) {
        static_cast<std::vector<int>*>(info)->push_back(int(CFRunLoopTimerGetInterval(timer)));
    };
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // Intervals tell the timers apart: 0 is a one-shot, due; 1000 repeats,
    // due; the third is due only in an hour.
    CFRunLoopTimerRef once = CFRunLoopTimerCreate(nullptr, now - 2.0, 0.0, 0, 0, callout, &context);
    CFRunLoopTimerRef every =
        CFRunLoopTimerCreate(nullptr, now - 1.0, 1000.0, 0, 0, callout, &context);
    CFRunLoopTimerRef later =
        CFRunLoopTimerCreate(nullptr, now + 3600.0, 7.0, 0, 0, callout, &context);
    for (auto* t : {once, every, later}) {
        CFRunLoopAddTimer(rl, t, kCFRunLoopDefaultMode);
    }
    // Two of the three are due. The one-shot has the earlier date (now - 2 against now - 1), so
    // its 0 comes first in the list. Timers count in the result just as sources do.
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 2);
    EXPECT_EQ(fired, (std::vector<int>{0, 1000}));
    EXPECT_FALSE(CFRunLoopTimerIsValid(once));
    EXPECT_TRUE(CFRunLoopTimerIsValid(every));
    // The repeating timer moved on by whole intervals from its first date.
    EXPECT_EQ(CFRunLoopTimerGetNextFireDate(every), (now - 1.0) + 1.0 * 1000.0);
    // The repeating timer is next due at now + 999, so it cannot fire again here. The one-shot is
    // spent and the third is an hour away.
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 0);
    // The one-shot has already become invalid by firing. Invalidating it again is accepted and
    // does not replace the release.
    for (auto* t : {once, every, later}) {
        CFRunLoopTimerInvalidate(t);
        CFRelease(t);
    }
}

TEST(CFRunLoopRunPending, RefusesWhileTheLoopRuns) {
    CFRunLoopRef rl = nullptr;
    // Its source goes into a mode that the runner never runs, so a perform could come only from
    // the CFRunLoopRunPending call on this thread.
    Probe parked;
    CFRunLoopSourceRef parked_source = parked.make_source();
    std::promise<CFRunLoopRef> ready;
    std::promise<CFRunLoopRunResult> result;
    std::thread runner([&] {
        CFRunLoopRef own = CFRunLoopGetCurrent();
        // The test goes on using the loop after the runner has ended, so it needs a reference of
        // its own, released at the very end.
        CFRetain(own);
        CFRunLoopSourceRef idle = idle_source();
        CFRunLoopAddSource(own, idle, kCFRunLoopDefaultMode);
        CFRunLoopAddSource(own, parked_source, CFSTR("Parked"));
        ready.set_value(own);
        result.set_value(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, false));
        CFRunLoopSourceInvalidate(idle);
        CFRelease(idle);
    });
    rl = ready.get_future().get();
    // Necessary because an early call would find the loop idle and deliver the source, and the
    // refusal would not be tested.
    while (!CFRunLoopIsRunning(rl)) {
        std::this_thread::yield();
    }
    // The refusal covers the whole loop, not just the mode being run: "Parked" is idle, yet 0
    // comes back. The signal is kept for the call after the loop has stopped.
    CFRunLoopSourceSignal(parked_source);
    EXPECT_EQ(CFRunLoopRunPending(rl, CFSTR("Parked")), 0); // the loop is running elsewhere
    CFRunLoopStop(rl);
    // Getting the result waits for the run to return. The join after it makes sure that the runner
    // has also finished its own clean-up before the loop is used here.
    EXPECT_EQ(result.get_future().get(), kCFRunLoopRunStopped);
    runner.join();
    EXPECT_EQ(parked.performs.load(), 0);
    EXPECT_EQ(CFRunLoopRunPending(rl, CFSTR("Parked")), 1); // still pending, now delivered
    EXPECT_EQ(parked.performs.load(), 1);
    CFRunLoopSourceInvalidate(parked_source);
    CFRelease(parked_source);
    CFRelease(rl);
}

// Signals from one thread, deliveries from another, and sources coming and
// going on a third: every signal is delivered, none twice, and no data race
// (ThreadSanitizer checks this program).
TEST(CFRunLoopRunPending, ConcurrentSignalsAndChanges) {
    LoopThread owner;
    CFRunLoopRef rl = owner.loop();
    Probe probe;
    CFRunLoopSourceRef source = probe.make_source();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);

    constexpr int kSignals = 2000;
    std::atomic<int> delivered_signals{0}; // signals known to precede a delivery
    std::atomic<bool> done{false};
    std::atomic<long> performed{0};

    // Polls without a pause and adds up the returned counts, so that they can be compared with the
    // number of performs seen by the probe.
    std::thread audio([&] {
        while (!done.load()) {
            performed += CFRunLoopRunPending(rl, kCFRunLoopDefaultMode);
        }
    });
    // The extra sources are never signalled, so they add nothing to the totals. Their purpose is
    // to change the mode's list of sources while the other thread is reading it.
    std::thread churn([&] {
        while (!done.load()) {
            CFRunLoopSourceRef extra = idle_source();
            CFRunLoopAddSource(rl, extra, kCFRunLoopDefaultMode);
            CFRunLoopRemoveSource(rl, extra, kCFRunLoopDefaultMode);
            CFRelease(extra);
        }
    });
    for (int i = 0; i < kSignals; ++i) {
        CFRunLoopSourceSignal(source);
        // Wait for this signal to be taken before sending the next, so that
        // each one is seen on its own.
        while (probe.performs.load() <= i) {
            std::this_thread::yield();
        }
        delivered_signals.fetch_add(1);
    }
    done.store(true);
    // The perform is counted before CFRunLoopRunPending returns and its result is added. Reading
    // the sum before the join could miss the last delivery.
    audio.join();
    churn.join();
    EXPECT_EQ(delivered_signals.load(), kSignals);
    EXPECT_EQ(probe.performs.load(), kSignals);
    // Equal totals on both sides: the probe rules out lost or doubled performs, the sum rules out
    // a wrong return value.
    EXPECT_EQ(performed.load(), kSignals);
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 0);
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
}

TEST(CFRunLoopTimer, DueTimersFireInDateOrder) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::vector<int> log;
    struct Info {
        std::vector<int>* log;
        int tag;
    };
    auto callout = [](CFRunLoopTimerRef, void* info) {
        auto* i = static_cast<Info*>(info);
        i->log->push_back(i->tag);
    };
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    // (fire date offset, order): expected firing by date, then by order.
    const double offsets[] = {-1.0, -3.0, -2.0, -3.0};
    // Timers 1 and 3 share the earliest date, and order 1 beats order 5, so 3 fires before 1. Then
    // come timer 2 at -2 seconds and timer 0 at -1, which gives 3, 1, 2, 0.
    const CFIndex orders[] = {0, 5, 0, 1};
    // Each timer keeps a pointer into this array, so the array has a fixed size and outlives the
    // run. A growing vector could move the entries.
    Info infos[4];
    std::vector<CFRunLoopTimerRef> timers;
    for (int i = 0; i < 4; ++i) {
        infos[i] = Info{&log, i};
        CFRunLoopTimerContext context{};
        context.info = &infos[i];
        timers.push_back(
            CFRunLoopTimerCreate(nullptr, now + offsets[i], 0.0, 0, orders[i], callout, &context));
        CFRunLoopAddTimer(rl, timers.back(), kCFRunLoopDefaultMode);
    }
    // Firing a timer does not count as handling a source.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(log, (std::vector<int>{3, 1, 2, 0}));
    // Spent one-shot timers leave the mode, which then has no work.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, true), kCFRunLoopRunFinished);
    for (auto* t : timers) {
        EXPECT_FALSE(CFRunLoopTimerIsValid(t)); // one-shot timers end after firing
        EXPECT_FALSE(CFRunLoopContainsTimer(rl, t, kCFRunLoopDefaultMode));
        // Firing took the loop's reference away, so this drops the last one.
        CFRelease(t);
    }
}

TEST(CFRunLoopTimer, RepeatingTimerWaitsForItsDatesAndStopsTheLoop) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    struct State {
        std::vector<CFAbsoluteTime> fired_at;
        std::vector<CFAbsoluteTime> due_at;
        CFRunLoopRef rl;
    } state{{}, {}, rl};
    CFRunLoopTimerContext context{};
    context.info = &state;
    // Stops the loop at the third firing, which ends the run with the stopped result long before
    // its time out. The callout runs on the loop's own thread, so the vector needs no lock.
    auto callout = [](CFRunLoopTimerRef, void* info) {
        auto* s = static_cast<State*>(info);
        s->fired_at.push_back(CFAbsoluteTimeGetCurrent());
        if (s->fired_at.size() == 3) {
            CFRunLoopStop(s->rl);
        }
    };
    const CFAbsoluteTime first = CFAbsoluteTimeGetCurrent() + 0.02;
    const CFTimeInterval interval = 0.01;
    CFRunLoopTimerRef timer =
        CFRunLoopTimerCreate(nullptr, first, interval, 0, 0, callout, &context);
    // Added to the common modes and run in the default mode, which is one of them. Invalidating
    // later takes it out of there as well.
    CFRunLoopAddTimer(rl, timer, kCFRunLoopCommonModes);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, false), kCFRunLoopRunStopped);
    ASSERT_EQ(state.fired_at.size(), 3u);
    // Never early: the n-th firing comes no sooner than first + n * interval.
    for (std::size_t n = 0; n < 3; ++n) {
        // Only a lower limit is checked, so a slow machine cannot break the test: the third firing
        // (n = 2) must come at first + 0.02 or later.
        EXPECT_GE(state.fired_at[n], first + double(n) * interval);
    }
    EXPECT_TRUE(CFRunLoopTimerDoesRepeat(timer));
    // The next date lies after the last firing even if the callouts ran late, so dates that have
    // passed are skipped and not made up for in a burst.
    EXPECT_GT(CFRunLoopTimerGetNextFireDate(timer), state.fired_at[2]);
    CFRunLoopTimerInvalidate(timer);
    EXPECT_FALSE(CFRunLoopContainsTimer(rl, timer, kCFRunLoopDefaultMode));
    CFRelease(timer);
}

TEST(CFRunLoopTimer, OneShotTimerCanRearmItselfAndBelongsToOneLoop) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    int fired = 0;
    CFRunLoopTimerContext context{};
    context.info = &fired;
    auto callout = [](CFRunLoopTimerRef timer, void* info) {
        // Re-arms on the first firing only, with a date already in the past. A one-shot timer
        // becomes invalid after its callout unless that callout has given it a new date.
        if (++*static_cast<int*>(info) == 1) {
            CFRunLoopTimerSetNextFireDate(timer, CFAbsoluteTimeGetCurrent() - 1.0);
        }
    };
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() - 1.0, 0.0,
                                                   0, 0, callout, &context);
    CFRunLoopAddTimer(rl, timer, kCFRunLoopDefaultMode);
    LoopThread other;
    // A timer belongs to the first loop it was added to, and adding it to a second one has no
    // effect.
    CFRunLoopAddTimer(other.loop(), timer, kCFRunLoopDefaultMode); // refused
    EXPECT_FALSE(CFRunLoopContainsTimer(other.loop(), timer, kCFRunLoopDefaultMode));

    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    // The new date was already due during this pass, yet the timer fired once. A timer re-armed in
    // its callout waits for the next run, so it cannot hold a pass forever.
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer)); // re-armed by its callout
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
    CFRelease(timer);

    // A timer without a callout would have nothing to do, and a NaN date cannot be put in order
    // with others, so both are refused with null.
    EXPECT_EQ(CFRunLoopTimerCreate(nullptr, 0.0, 0.0, 0, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(CFRunLoopTimerCreate(nullptr, std::nan(""), 0.0, 0, 0, callout, nullptr), nullptr);
}

struct PipeWatch {
    // As pipe() fills it: the first is the read end, which is watched, and the second the write
    // end. The tests close what the watcher does not.
    int fds[2] = {-1, -1};
    std::vector<CFOptionFlags> calls;
    bool rearm = false;

    // Records the call but leaves the byte in the pipe. The descriptor therefore stays readable,
    // which the tests use to show that a second callback depends on enabling and not on new data.
    static void callout(CFFileDescriptorRef f, CFOptionFlags types, void* info) {
        auto* w = static_cast<PipeWatch*>(info);
        w->calls.push_back(types);
        if (w->rearm) {
            CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
        }
    }
};

TEST(CFFileDescriptor, ReadCallbackWhenThePipeHasData) {
    PipeWatch watch;
    ASSERT_EQ(::pipe(watch.fds), 0);
    CFFileDescriptorContext context{};
    context.info = &watch;
    // The third argument hands the descriptor over: with true it is closed on invalidation, so the
    // test must not close the read end itself.
    CFFileDescriptorRef f =
        CFFileDescriptorCreate(nullptr, watch.fds[0], true, &PipeWatch::callout, &context);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(CFFileDescriptorGetNativeDescriptor(f), watch.fds[0]);
    // A descriptor has one source. Each call returns that same object with one more reference, so
    // both results need a release.
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    CFRunLoopSourceRef same = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    EXPECT_EQ(source, same);
    CFRelease(same);
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    // Adding the source to a mode is not enough: the callback has to be enabled before readable
    // data leads to a call.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);

    // Nothing to read: the run times out without a callback.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true), kCFRunLoopRunTimedOut);
    EXPECT_TRUE(watch.calls.empty());

    std::thread writer([&] {
        // Holds the write back until the loop runs, so the data arrives while the loop waits and
        // has to wake it.
        while (!CFRunLoopIsRunning(rl)) {
            std::this_thread::yield();
        }
        const char byte = 'x';
        EXPECT_EQ(::write(watch.fds[1], &byte, 1), 1);
    });
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, true),
              kCFRunLoopRunHandledSource);
    writer.join();
    EXPECT_EQ(watch.calls, (std::vector<CFOptionFlags>{kCFFileDescriptorReadCallBack}));

    // One-shot: the byte is still there, but the callback was not re-enabled.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(watch.calls.size(), 1u);
    // Enabling again is enough to get the second call at once, as the unread byte from before
    // still makes the pipe readable. Nothing new is written.
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, true),
              kCFRunLoopRunHandledSource);
    EXPECT_EQ(watch.calls.size(), 2u);

    // Invalidating closes the descriptor (closeOnInvalidate) and removes the source.
    CFFileDescriptorInvalidate(f);
    EXPECT_FALSE(CFFileDescriptorIsValid(f));
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    // Asking for the flags of a closed descriptor fails with EBADF. The check comes right after
    // the invalidation because a file opened in between could be given the same number.
    EXPECT_EQ(::fcntl(watch.fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_FALSE(CFRunLoopContainsSource(rl, source, kCFRunLoopDefaultMode));
    CFRelease(source);
    CFRelease(f);
    ::close(watch.fds[1]);
}

TEST(CFFileDescriptor, WatcherInAnotherModeWaits) {
    PipeWatch watch;
    ASSERT_EQ(::pipe(watch.fds), 0);
    CFFileDescriptorContext context{};
    context.info = &watch;
    // With false the descriptor stays the test's own, so both ends are closed by hand at the end.
    CFFileDescriptorRef f =
        CFFileDescriptorCreate(nullptr, watch.fds[0], false, &PipeWatch::callout, &context);
    CFRunLoopSourceRef source = CFFileDescriptorCreateRunLoopSource(nullptr, f, 0);
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopAddSource(rl, source, CFSTR("Watching"));
    CFRunLoopSourceRef idle = idle_source();
    // Gives the default mode something to wait for. Without it the run would report finished, not
    // timed out.
    CFRunLoopAddSource(rl, idle, kCFRunLoopDefaultMode);
    CFFileDescriptorEnableCallBacks(f, kCFFileDescriptorReadCallBack);
    const char byte = 'y';
    // Written before any run, so the pipe is readable all the time and just the mode decides
    // whether the callback comes.
    ASSERT_EQ(::write(watch.fds[1], &byte, 1), 1);

    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true), kCFRunLoopRunTimedOut);
    EXPECT_TRUE(watch.calls.empty());
    EXPECT_EQ(CFRunLoopRunPending(rl, CFSTR("Watching")), 0); // descriptors need the loop's own run
    // The earlier runs in the wrong mode did not use up the enabled callback, so it comes now
    // without being enabled again.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("Watching"), kLongWait, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(watch.calls.size(), 1u);

    CFFileDescriptorInvalidate(f);
    EXPECT_NE(::fcntl(watch.fds[0], F_GETFD), -1); // not ours to close
    CFRunLoopSourceInvalidate(idle);
    CFRelease(idle);
    CFRelease(source);
    CFRelease(f);
    ::close(watch.fds[0]);
    ::close(watch.fds[1]);
    // A negative descriptor is refused at creation, before any source could watch it.
    EXPECT_EQ(CFFileDescriptorCreate(nullptr, -1, false, &PipeWatch::callout, nullptr), nullptr);
}

TEST(CFRunLoop, StopFromAnotherThread) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    CFRunLoopSourceRef idle = idle_source();
    CFRunLoopAddSource(rl, idle, kCFRunLoopDefaultMode);
    std::thread stopper([&] {
        // A stop sent to a loop that is not running has no effect, as shown further down. Sent too
        // early it would be lost, and the run would last for its full time out.
        while (!CFRunLoopIsRunning(rl)) {
            std::this_thread::yield();
        }
        CFRunLoopStop(rl);
    });
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, false), kCFRunLoopRunStopped);
    stopper.join();
    EXPECT_FALSE(CFRunLoopIsRunning(rl));
    CFRunLoopStop(rl); // not running: no effect on the next run
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false), kCFRunLoopRunTimedOut);
    CFRunLoopSourceInvalidate(idle);
    CFRelease(idle);
}

TEST(CFRunLoop, NestedRunInAnotherModeFromACallback) {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    Probe inner;
    CFRunLoopSourceRef inner_source = inner.make_source();
    CFRunLoopAddSource(rl, inner_source, CFSTR("Inner"));
    // Carries the inner source into the callback and the result of the nested run back out, since
    // the perform function has only its info pointer.
    struct Outer {
        CFRunLoopSourceRef inner_source;
        CFRunLoopRunResult nested_result = 0;
    } outer{inner_source};
    CFRunLoopSourceContext context{};
    context.info = &outer;
    context.perform = [](void* info) {
        auto* o = static_cast<Outer*>(info);
        // The signal comes before the nested run, so that run finds the inner source pending,
        // performs it and returns to the callback without waiting.
        CFRunLoopSourceSignal(o->inner_source);
        o->nested_result = CFRunLoopRunInMode(CFSTR("Inner"), kLongWait, true);
    };
    CFRunLoopSourceRef outer_source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(rl, outer_source, kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(outer_source);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kLongWait, true),
              kCFRunLoopRunHandledSource);
    // Both runs report a handled source: the nested one for the inner source, the outer one for
    // the callback that contained it.
    EXPECT_EQ(outer.nested_result, kCFRunLoopRunHandledSource);
    EXPECT_EQ(inner.performs.load(), 1);
    // Leaving the inner run must not mark the loop as idle too early, nor leaving the outer one
    // keep it marked as running; after both it is idle.
    EXPECT_FALSE(CFRunLoopIsRunning(rl));
    for (auto* s : {inner_source, outer_source}) {
        CFRunLoopSourceInvalidate(s);
        CFRelease(s);
    }
}

TEST(CFRunLoop, LoopOfAnEndedThreadStaysUsableWhileReferenced) {
    CFRunLoopRef rl = nullptr;
    Probe probe;
    CFRunLoopSourceRef source = probe.make_source();
    std::thread([&] {
        rl = CFRunLoopGetCurrent();
        // Without this reference the loop could go away when its thread ends, and the pointer used
        // below would be left hanging.
        CFRetain(rl);
        CFRunLoopAddSource(rl, source, kCFRunLoopDefaultMode);
    }).join();
    // One reference from make_source and one held by the default mode of the loop, which outlives
    // the thread.
    EXPECT_EQ(CFGetRetainCount(source), 2);
    CFRunLoopSourceSignal(source);
    EXPECT_EQ(CFRunLoopRunPending(rl, kCFRunLoopDefaultMode), 1);
    CFRelease(rl); // the loop goes, and gives up its reference to the source
    EXPECT_EQ(CFGetRetainCount(source), 1);
    // The end of a loop takes the source out but does not invalidate it, so it could still be
    // added to another loop.
    EXPECT_TRUE(CFRunLoopSourceIsValid(source));
    CFRunLoopSourceInvalidate(source); // no loop left to remove it from
    CFRelease(source);
}

} // namespace
