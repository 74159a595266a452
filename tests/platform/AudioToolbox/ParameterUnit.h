// A unit with four global parameters and nothing else, for listener tests.
#pragma once

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AUBase.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/AudioUnitKit/ComponentEntryPoint.h"

#include <gtest/gtest.h>

namespace toolbox_test {

inline constexpr UInt32 kParameterCount = 4;
inline constexpr AudioComponentDescription kDescription{kAudioUnitType_Effect, 0x50617261u,
                                                        0x54657374u, 0, 0}; // 'Para', 'Test'

class ParameterUnit : public AUBase {
  public:
    explicit ParameterUnit(AudioComponentInstance instance) : AUBase(instance, 0, 0) {
        Globals()->UseIndexedParameters(kParameterCount);
    }
};

inline OSStatus ParameterUnitEntry(ComponentParameters* p, void* storage) {
    return ComponentEntryPoint<ParameterUnit>::Dispatch(p, storage);
}

// A parameter value change event of `id` of `unit`.
inline AudioUnitEvent ValueChange(AudioUnit unit, AudioUnitParameterID id) {
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter = AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
    return event;
}

inline AudioUnitParameter Parameter(AudioUnit unit, AudioUnitParameterID id) {
    return AudioUnitParameter{unit, id, kAudioUnitScope_Global, 0};
}

// What a listener received, in a fixed-size log (delivery must not allocate).
struct Delivery {
    void* object;
    AudioUnitEventType type;
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
};

struct DeliveryLog {
    static constexpr std::size_t kCapacity = 256;
    Delivery entries[kCapacity];
    std::size_t count = 0;

    static void Record(void* refCon, void* object, const AudioUnitEvent* event, UInt64,
                       AudioUnitParameterValue value) {
        auto& log = *static_cast<DeliveryLog*>(refCon);
        if (log.count < kCapacity)
            log.entries[log.count++] = Delivery{object, event->mEventType,
                                                event->mArgument.mParameter.mParameterID, value};
    }
};

class ToolboxFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(AudioComponentInstanceNew(&ParameterUnitEntry, &kDescription, &unit), noErr);
    }
    void TearDown() override {
        for (AUEventListenerRef listener : listeners)
            if (listener != nullptr) {
                EXPECT_EQ(AUListenerDispose(listener), noErr);
            }
        EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
    }

    // A listener on this thread's run loop in `mode`, logging into `log`,
    // disposed at the end of the test.
    AUEventListenerRef Listen(DeliveryLog& log, CFStringRef mode = kTestMode) {
        AUEventListenerRef listener = nullptr;
        EXPECT_EQ(AUEventListenerCreate(&DeliveryLog::Record, &log, CFRunLoopGetCurrent(), mode,
                                        0.005f, 0.05f, &listener),
                  noErr);
        listeners.push_back(listener);
        return listener;
    }

    void Register(AUEventListenerRef listener, void* object, AudioUnitParameterID id) {
        const AudioUnitEvent event = ValueChange(unit, id);
        ASSERT_EQ(AUEventListenerAddEventType(listener, object, &event), noErr);
    }

    // One pass of this thread's run loop in the test mode.
    CFIndex RunTestMode() { return CFRunLoopRunPending(CFRunLoopGetCurrent(), kTestMode); }

    static inline const CFStringRef kTestMode = CFSTR("kit-test-mode");
    AudioUnit unit = nullptr;
    std::vector<AUEventListenerRef> listeners;
};

} // namespace toolbox_test
