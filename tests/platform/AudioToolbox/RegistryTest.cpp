// The process's listeners and registrations: no limit but memory, each
// notification reaching only the registrations of its own event whatever
// else is registered, disposal that keeps everybody else's registrations,
// and running out of memory while registering or disposing.
#include "tests/platform/AudioToolbox/ParameterUnit.h"
#include "tests/support/CountingAllocator.h"

#include <memory>
#include <vector>

using namespace toolbox_test;

namespace {

// What one listener received, in order; pre-sized so delivery stays
// allocation-free.
struct Heard {
    struct Entry {
        void* object;
        AudioUnit unit;
        AudioUnitParameterID id;
        AudioUnitParameterValue value;
    };
    explicit Heard(std::size_t capacity = 16) { entries.reserve(capacity); }
    std::vector<Entry> entries;

    static void Record(void* refCon, void* object, const AudioUnitEvent* event, UInt64,
                       AudioUnitParameterValue value) {
        auto& heard = *static_cast<Heard*>(refCon);
        if (heard.entries.size() < heard.entries.capacity())
            heard.entries.push_back(Entry{object, event->mArgument.mParameter.mAudioUnit,
                                          event->mArgument.mParameter.mParameterID, value});
    }
};

// Units opened for one test and closed at its end, each with the fixture's
// four parameters.
class Units {
  public:
    explicit Units(std::size_t count) : units_(count, nullptr) {
        for (AudioUnit& unit : units_)
            EXPECT_EQ(AudioComponentInstanceNew(&ParameterUnitEntry, &kDescription, &unit), noErr);
    }
    ~Units() {
        for (AudioUnit unit : units_) {
            if (unit != nullptr) {
                EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
            }
        }
    }
    Units(const Units&) = delete;
    Units& operator=(const Units&) = delete;
    AudioUnit operator[](std::size_t i) const { return units_[i]; }
    std::size_t size() const { return units_.size(); }

  private:
    std::vector<AudioUnit> units_;
};

class Registry : public ToolboxFixture {
  protected:
    using ToolboxFixture::Listen;
    // A listener in the test mode recording into `heard`, disposed at the
    // end of the test.
    AUEventListenerRef Listen(Heard& heard) {
        AUEventListenerRef listener = nullptr;
        EXPECT_EQ(AUEventListenerCreate(&Heard::Record, &heard, CFRunLoopGetCurrent(), kTestMode, 0,
                                        0, &listener),
                  noErr);
        listeners.push_back(listener);
        return listener;
    }
};

int gObjects[8]; // addresses used as registration objects

// More listeners than a fixed table of a few hundred would hold, each on a
// unit of its own and registered for all four parameters: a change of one
// unit's parameter reaches that unit's listener alone, with its value.
TEST_F(Registry, HoldsAThousandListenersThatEachHearOnlyTheirOwnUnit) {
    constexpr std::size_t kCount = 1000;
    Units units(kCount);
    std::vector<std::unique_ptr<Heard>> heard;
    for (std::size_t i = 0; i < kCount; ++i) {
        heard.push_back(std::make_unique<Heard>());
        AUEventListenerRef listener = Listen(*heard.back());
        ASSERT_NE(listener, nullptr) << i;
        for (AudioUnitParameterID id = 0; id < kParameterCount; ++id) {
            const AudioUnitEvent event = ValueChange(units[i], id);
            ASSERT_EQ(AUEventListenerAddEventType(listener, &gObjects[id], &event), noErr) << i;
        }
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        const AudioUnitParameter p = Parameter(units[i], static_cast<UInt32>(i % kParameterCount));
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, static_cast<float>(i) + 0.5f, 0), noErr);
    }
    RunTestMode();
    for (std::size_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(heard[i]->entries.size(), 1u) << i;
        const Heard::Entry& e = heard[i]->entries[0];
        EXPECT_EQ(e.unit, units[i]) << i;
        EXPECT_EQ(e.id, i % kParameterCount) << i;
        EXPECT_EQ(e.object, &gObjects[i % kParameterCount]) << i;
        EXPECT_EQ(e.value, static_cast<float>(i) + 0.5f) << i;
    }
    // Listeners go before their units (the fixture disposes of them after
    // this body, while `units` closes at its end).
    for (AUEventListenerRef listener : listeners)
        ASSERT_EQ(AUListenerDispose(listener), noErr);
    listeners.clear();
}

// One listener with thousands of registrations (objects k = 0 .. n-1, object
// k on parameter k % 4): a change of every parameter is delivered once per
// registration, in registration order.
TEST_F(Registry, HoldsThousandsOfRegistrationsOfOneListenerInOrder) {
    constexpr std::size_t kCount = 5000;
    std::vector<char> objects(kCount);
    Heard heard(kCount + 1);
    AUEventListenerRef listener = Listen(heard);
    for (std::size_t k = 0; k < kCount; ++k) {
        const AudioUnitEvent event = ValueChange(unit, static_cast<UInt32>(k % kParameterCount));
        ASSERT_EQ(AUEventListenerAddEventType(listener, &objects[k], &event), noErr) << k;
    }
    for (AudioUnitParameterID id = 0; id < kParameterCount; ++id) {
        const AudioUnitParameter p = Parameter(unit, id);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 10.0f + static_cast<float>(id), 0), noErr);
    }
    RunTestMode();
    ASSERT_EQ(heard.entries.size(), kCount);
    for (std::size_t k = 0; k < kCount; ++k) {
        EXPECT_EQ(heard.entries[k].object, &objects[k]) << k;
        EXPECT_EQ(heard.entries[k].id, k % kParameterCount) << k;
        EXPECT_EQ(heard.entries[k].value, 10.0f + static_cast<float>(k % kParameterCount)) << k;
    }
}

// Several listeners share an event; disposing of some leaves the others'
// registrations whole, in any order of disposal.
TEST_F(Registry, DisposalKeepsTheOtherListenersOfAnEvent) {
    struct Case {
        std::vector<std::size_t> disposed; // of listeners 0 to 3, in this order
    };
    const Case cases[] = {{{0}}, {{3}}, {{1, 2}}, {{2, 0, 3}}, {{0, 1, 2, 3}}};
    for (const Case& c : cases) {
        Heard heard[4];
        AUEventListenerRef each[4] = {};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(AUEventListenerCreate(&Heard::Record, &heard[i], CFRunLoopGetCurrent(),
                                            kTestMode, 0, 0, &each[i]),
                      noErr);
            const AudioUnitEvent event = ValueChange(unit, 1);
            ASSERT_EQ(AUEventListenerAddEventType(each[i], &gObjects[i], &event), noErr);
        }
        for (std::size_t i : c.disposed) {
            ASSERT_EQ(AUListenerDispose(each[i]), noErr);
            each[i] = nullptr;
        }
        const AudioUnitParameter p = Parameter(unit, 1);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, 3.0f, 0), noErr);
        RunTestMode();
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t expected = each[i] != nullptr ? 1 : 0;
            ASSERT_EQ(heard[i].entries.size(), expected) << i << " of case " << &c - cases;
            if (expected == 1) {
                EXPECT_EQ(heard[i].entries[0].object, &gObjects[i]);
                EXPECT_EQ(AUListenerDispose(each[i]), noErr);
            }
        }
    }
}

// Units and their listeners come and go by the hundred (the index grows and
// drops what was disposed) while one listener stays: it keeps hearing its
// own unit, and every newcomer hears its own.
TEST_F(Registry, ComingAndGoingUnitsLeaveTheRestUntouched) {
    Heard stayer(64);
    AUEventListenerRef listener = Listen(stayer);
    Register(listener, &gObjects[0], 2);
    const AudioUnitParameter staying = Parameter(unit, 2);
    for (int round = 0; round < 12; ++round) {
        constexpr std::size_t kCount = 100;
        Units units(kCount);
        std::vector<std::unique_ptr<Heard>> heard;
        std::vector<AUEventListenerRef> round_listeners;
        for (std::size_t i = 0; i < kCount; ++i) {
            heard.push_back(std::make_unique<Heard>());
            AUEventListenerRef l = nullptr;
            ASSERT_EQ(AUEventListenerCreate(&Heard::Record, heard.back().get(),
                                            CFRunLoopGetCurrent(), kTestMode, 0, 0, &l),
                      noErr);
            round_listeners.push_back(l);
            for (AudioUnitParameterID id = 0; id < kParameterCount; ++id) {
                const AudioUnitEvent event = ValueChange(units[i], id);
                ASSERT_EQ(AUEventListenerAddEventType(l, nullptr, &event), noErr);
            }
        }
        const float value = static_cast<float>(round);
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &staying, value, 0), noErr);
        for (std::size_t i = 0; i < kCount; ++i) {
            const AudioUnitParameter p = Parameter(units[i], 3);
            ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p, value + 100.0f, 0), noErr);
        }
        RunTestMode();
        ASSERT_EQ(stayer.entries.size(), static_cast<std::size_t>(round) + 1);
        EXPECT_EQ(stayer.entries.back().value, value);
        EXPECT_EQ(stayer.entries.back().unit, unit);
        for (std::size_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(heard[i]->entries.size(), 1u) << round << " " << i;
            EXPECT_EQ(heard[i]->entries[0].unit, units[i]);
            EXPECT_EQ(heard[i]->entries[0].id, 3u);
            EXPECT_EQ(heard[i]->entries[0].value, value + 100.0f);
        }
        for (AUEventListenerRef l : round_listeners)
            ASSERT_EQ(AUListenerDispose(l), noErr);
    }
}

// With memory exhausted, creating and registering fail with memFullErr and
// leave nothing behind; disposing still succeeds (a listener whose
// registration cannot be taken out of a shared list is skipped there until
// the list is next rewritten), and the listeners that remain hear
// everything they registered for.
TEST_F(Registry, RunningOutOfMemoryFailsCleanly) {
    constexpr std::size_t kShared = 40; // a's registrations of parameter 0
    char objects[kShared];
    Heard first(4 * kShared), second, third;
    AUEventListenerRef a = Listen(first);
    AUEventListenerRef b = Listen(second);
    for (char& object : objects)
        Register(a, &object, 0);
    Register(b, &gObjects[1], 0);
    {
        pelorin_test::Allocation_Size_Limit nothing(0);
        AUEventListenerRef none = reinterpret_cast<AUEventListenerRef>(&gObjects[7]);
        EXPECT_EQ(AUEventListenerCreate(&Heard::Record, &third, CFRunLoopGetCurrent(), kTestMode, 0,
                                        0, &none),
                  memFullErr);
        EXPECT_EQ(none, nullptr);
        const AudioUnitEvent newEvent = ValueChange(unit, 1);
        EXPECT_EQ(AUEventListenerAddEventType(a, &gObjects[0], &newEvent), memFullErr);
        const AudioUnitEvent sharedEvent = ValueChange(unit, 0);
        EXPECT_EQ(AUEventListenerAddEventType(a, &gObjects[0], &sharedEvent), memFullErr);
    }
    {
        // Small requests pass, but not a list of kShared registrations.
        pelorin_test::Allocation_Size_Limit small(kShared * sizeof(void*) / 2);
        EXPECT_EQ(AUListenerDispose(b), noErr);
    }
    listeners = {a};
    const AudioUnitParameter p0 = Parameter(unit, 0);
    const AudioUnitParameter p1 = Parameter(unit, 1);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 5.0f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p1, 6.0f, 0), noErr);
    RunTestMode();
    // The failed registrations are absent: only the objects of parameter 0.
    ASSERT_EQ(first.entries.size(), kShared);
    for (std::size_t k = 0; k < kShared; ++k) {
        EXPECT_EQ(first.entries[k].object, &objects[k]);
        EXPECT_EQ(first.entries[k].value, 5.0f);
    }
    EXPECT_TRUE(second.entries.empty());

    // Registering works again once memory is back, and rewrites the list of
    // parameter 0 (freeing what b left in it: the leak checker sees to that).
    Register(a, &gObjects[0], 1);
    AUEventListenerRef c = Listen(third);
    Register(c, &gObjects[2], 0);
    first.entries.clear();
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p0, 7.0f, 0), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &p1, 8.0f, 0), noErr);
    RunTestMode();
    ASSERT_EQ(first.entries.size(), kShared + 1);
    EXPECT_EQ(first.entries[0].value, 7.0f);
    EXPECT_EQ(first.entries[kShared].id, 1u);
    EXPECT_EQ(first.entries[kShared].value, 8.0f);
    ASSERT_EQ(third.entries.size(), 1u);
    EXPECT_EQ(third.entries[0].value, 7.0f);
    EXPECT_TRUE(second.entries.empty());
}

} // namespace
