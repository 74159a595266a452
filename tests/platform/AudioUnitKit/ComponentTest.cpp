// Opening and closing components through their entry, and the mapping of
// construction failures to status codes.
#include "tests/platform/AudioUnitKit/TestGainEffect.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kit_test;

namespace {

// Counts live instances, so a test can see that a partly built object was freed.
struct Tracker {
    // One counter serves every FailingEffect instantiation, because Tracker is not a template.
    // Tests compare it with a reading taken beforehand rather than with zero.
    static inline int alive = 0;
    Tracker() { ++alive; }
    ~Tracker() { --alive; }
};

// The first four values throw from the constructor body. PostConstructor lets the constructor
// finish and throws from the virtual call that follows it.
enum class Failure { BadAlloc, Int, Short, Other, PostConstructor };

template <Failure kind> class FailingEffect : public AUEffectBase {
  public:
    explicit FailingEffect(AudioComponentInstance instance) : AUEffectBase(instance) {
        // `tracker_` and the base are already built here, so a throw unwinds both: `alive` goes
        // from n to n + 1 and back to n. The destructor of FailingEffect itself does not run in
        // that case.
        switch (kind) {
        case Failure::BadAlloc:
            throw std::bad_alloc();
        case Failure::Int:
            throw OSStatus{-12345};
        case Failure::Short:
            throw static_cast<short>(-7);
        case Failure::Other:
            throw std::runtime_error("no");
        case Failure::PostConstructor:
            break;
        }
    }
    // The object is complete by now, so the language no longer destroys it when this throws;
    // whoever called must delete it. Without that, `alive` would stay one too high.
    void PostConstructor() override {
        AUEffectBase::PostConstructor();
        throw OSStatus{4242};
    }

  private:
    Tracker tracker_;
};

// Gives each failure a plain function of its own, since an entry is passed as a function pointer
// and has no other way to carry the kind.
template <Failure kind> OSStatus FailingEntry(ComponentParameters* p, void* storage) {
    return ComponentEntryPoint<FailingEffect<kind>>::Dispatch(p, storage);
}

// `name` becomes the suffix of the generated test's name, so it must be unique and made of
// letters, digits and underscores.
struct OpenFailureCase {
    const char* name;
    AudioComponentEntryProc entry;
    OSStatus expected;
};

class OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(OpenFailure, MapsTheThrownValueFreesTheObjectAndReleasesTheMutex) {
    const OpenFailureCase& c = GetParam();
    const int aliveBefore = Tracker::alive;
    // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
    // failed open overwrites the caller's variable.
    AudioComponentInstance unit = reinterpret_cast<AudioComponentInstance>(1);
    EXPECT_EQ(AudioComponentInstanceNew(c.entry, &kGainDescription, &unit), c.expected);
    EXPECT_EQ(unit, nullptr);
    EXPECT_EQ(Tracker::alive, aliveBefore);
    // The process-wide mutex was released: the next open goes through.
    AudioComponentInstance good = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &good), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(good), noErr);
}

// Thrown integers arrive as the status unchanged, while bad_alloc becomes -108 and the
// runtime_error -1. Short needs its own case because a C++ handler for int does not catch a short.
INSTANTIATE_TEST_SUITE_P(
    Kit, OpenFailure,
    ::testing::Values(OpenFailureCase{"bad_alloc", &FailingEntry<Failure::BadAlloc>, -108},
                      OpenFailureCase{"int", &FailingEntry<Failure::Int>, -12345},
                      OpenFailureCase{"short", &FailingEntry<Failure::Short>, -7},
                      OpenFailureCase{"other", &FailingEntry<Failure::Other>, -1},
                      OpenFailureCase{"post_constructor", &FailingEntry<Failure::PostConstructor>,
                                      4242}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Component, OpensStoresTheObjectAndCloses) {
    AudioComponentInstance unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &unit), noErr);
    ASSERT_NE(unit, nullptr);
    TestGainEffect& effect = EffectOf(unit);
    EXPECT_EQ(effect.GetComponentInstance(), unit);
    // The elements exist: one input and one output bus with the default format.
    ASSERT_NE(effect.GetInput(0), nullptr);
    ASSERT_NE(effect.GetOutput(0), nullptr);
    // A null element just past the end pins the input count to exactly one.
    EXPECT_EQ(effect.GetInput(1), nullptr);
    EXPECT_EQ(effect.GetOutput(0)->GetStreamFormat().mSampleRate, kAUDefaultSampleRate);
    EXPECT_EQ(effect.GetOutput(0)->NumberChannels(), kAUDefaultChannels);
    EXPECT_EQ(effect.GetMaxFramesPerSlice(), kAUDefaultMaxFramesPerSlice);

    UInt32 version = 0;
    EXPECT_EQ(AudioComponentInstanceGetVersion(unit, &version), noErr);
    EXPECT_EQ(version, kGainVersion);
    AudioComponentDescription description{};
    EXPECT_EQ(AudioComponentInstanceGetDescription(unit, &description), noErr);
    EXPECT_EQ(description.componentSubType, kGainDescription.componentSubType);
    EXPECT_EQ(description.componentManufacturer, kGainDescription.componentManufacturer);

    // Dispose uninitializes an initialized unit (the kit's cleanup runs).
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

// A null argument to the open call gives paramErr, while a null unit gives badComponentInstance.
// The unit takes precedence: the render call below passes null for its pointers too and still
// reports the instance.
TEST(Component, RefusesNullArgumentsAndNullUnits) {
    AudioComponentInstance unit = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(nullptr, &kGainDescription, &unit), paramErr);
    EXPECT_EQ(AudioComponentInstanceNew(&TestGainEntry, nullptr, &unit), paramErr);
    EXPECT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, nullptr), paramErr);
    EXPECT_EQ(AudioComponentInstanceDispose(nullptr), badComponentInstance);
    EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(AudioUnitGetParameter(nullptr, 0, 0, 0, &value), badComponentInstance);
    EXPECT_EQ(AudioUnitRender(nullptr, nullptr, nullptr, 0, 0, nullptr), badComponentInstance);
    // The entry itself refuses calls without an object and unknown selectors.
    ComponentParameters params{0, 0, kAudioUnitInitializeSelect, nullptr};
    EXPECT_EQ(TestGainEntry(&params, nullptr), badComponentInstance);
    // Both arguments are null here, and paramErr shows that the parameter block is checked before
    // the storage.
    EXPECT_EQ(TestGainEntry(nullptr, nullptr), paramErr);
}

TEST(Component, AnswersCanDoAndRefusesUnknownSelectors) {
    AudioComponentInstance unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &unit), noErr);
    // Calling the entry directly requires the object's storage as second argument; with null it
    // would answer badComponentInstance, as the test above shows.
    void* storage = GetComponentInstanceStorage(unit);
    const SInt16 served[] = {kComponentOpenSelect, kComponentCloseSelect, kAudioUnitRenderSelect,
                             kAudioUnitProcessSelect, kAudioUnitGetPropertySelect};
    for (SInt16 selector : served) {
        ComponentCanDoParams can{selector};
        // The block's own selector is the can-do request; the selector being asked about travels
        // in `can`. The answer is 1 or 0, not a status code.
        ComponentParameters params{0, sizeof can, kComponentCanDoSelect, &can};
        EXPECT_EQ(TestGainEntry(&params, storage), 1) << selector;
    }
    // The same unknown selector, 99, is tried both ways: asking about it yields 0, and calling it
    // yields badComponentSelector.
    ComponentCanDoParams cannot{99};
    ComponentParameters canDo{0, sizeof cannot, kComponentCanDoSelect, &cannot};
    EXPECT_EQ(TestGainEntry(&canDo, storage), 0);
    ComponentParameters unknown{0, 0, 99, nullptr};
    EXPECT_EQ(TestGainEntry(&unknown, storage), badComponentSelector);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

} // namespace
