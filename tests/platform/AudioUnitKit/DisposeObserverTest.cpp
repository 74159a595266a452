// Observers of an instance's disposal: told once, before the component is
// closed, in the order they were added, and then forgotten.
#include "tests/platform/AudioUnitKit/TestGainEffect.h"

#include "platform/AudioUnitKit/AudioUnitHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kit_test::kGainDescription;
using kit_test::TestGainEntry;

// Each observer in a test points at the same log, so the order of its lines is the order of the
// calls across all observers, not just within one.
struct Log {
    std::vector<std::string> lines;
};

// Handed over as the refCon, so it must stay alive until the unit is disposed of. The tests keep
// it on the stack, declared before the unit is opened.
struct Observer {
    Log* log;
    std::string name;
    bool remove_next = false;
    Observer* next = nullptr;
};

void observe(void* refCon, AudioComponentInstance instance) {
    auto* o = static_cast<Observer*>(refCon);
    // The unit still answers while its observers are told.
    UInt32 version = 0;
    const bool alive = AudioComponentInstanceGetVersion(instance, &version) == noErr;
    o->log->lines.push_back(o->name + (alive ? " alive" : " dead"));
    // Runs inside the disposal, so the list of observers shrinks while it is being told. An
    // observer removed here must not be called afterwards.
    if (o->remove_next && o->next != nullptr) {
        EXPECT_EQ(AudioComponentInstanceRemoveDisposeObserver(instance, &observe, o->next), noErr);
    }
}

TEST(DisposeObserver, EachIsToldOnceBeforeTheCloseAndMayRemoveOthers) {
    Log log;
    // Declared before b because b takes its address. The order of calls follows the add calls
    // below, not these declarations.
    Observer c{&log, "c"};
    Observer b{&log, "b", true, &c};
    Observer a{&log, "a"};
    Observer gone{&log, "gone"};
    AudioComponentInstance unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &unit), noErr);
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(unit, &observe, &a), noErr);
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(unit, &observe, &a), noErr); // kept once
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(unit, &observe, &b), noErr);
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(unit, &observe, &c), noErr);
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(unit, &observe, &gone), noErr);
    EXPECT_EQ(AudioComponentInstanceRemoveDisposeObserver(unit, &observe, &gone), noErr);
    // The pair of function and refCon is no longer registered, so a second removal is an error,
    // not a silent success.
    EXPECT_EQ(AudioComponentInstanceRemoveDisposeObserver(unit, &observe, &gone), paramErr);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
    // Four observers were added, but two lines are expected: a was added twice and told once, b
    // removed c before its turn, and gone was removed before the disposal.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a alive", "b alive"}));
}

TEST(DisposeObserver, RefusesNullArguments) {
    // Only supplies a non-null refCon. The calls are expected to be refused, so observe never
    // casts it to an Observer.
    int ref = 0;
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(nullptr, &observe, &ref),
              badComponentInstance);
    EXPECT_EQ(AudioComponentInstanceRemoveDisposeObserver(nullptr, &observe, &ref),
              badComponentInstance);
    AudioComponentInstance unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &unit), noErr);
    EXPECT_EQ(AudioComponentInstanceAddDisposeObserver(unit, nullptr, &ref), paramErr);
    EXPECT_EQ(AudioComponentInstanceRemoveDisposeObserver(unit, nullptr, &ref), paramErr);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

} // namespace
