// The render path allocates nothing: render, process, scheduled events,
// bypass and parameter access, counted through this program's allocator.
#include "tests/platform/AudioUnitKit/KitFixture.h"
#include "tests/support/CountingAllocator.h"

#include <atomic>
#include <new>

using namespace kit_test;

namespace {

using RealTime = KitFixture;

TEST_F(RealTime, RenderingAllocatesNothing) {
    ASSERT_EQ(SetChannels(2, 2), noErr);
    ASSERT_EQ(SetMaxFrames(256), noErr);
    source = Ramp(2, 256);
    ASSERT_EQ(ConnectSource(), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<float> left(256), right(256);
    float* channels[] = {left.data(), right.data()};
    AudioUnitParameterEvent event{};
    event.scope = kAudioUnitScope_Global;
    event.parameter = kGainParameter;
    event.eventType = kParameterEvent_Immediate;
    event.eventValues.immediate = {100, 0.5f};
    const UInt32 on = 1;
    const UInt32 off = 0;

    // The counter sees allocations at all.
    const long probe = pelorin_test::allocation_count();
    ::operator delete(::operator new(16)); // a direct call, which cannot be left out
    ASSERT_EQ(pelorin_test::allocation_count(), probe + 1);

    const long before = pelorin_test::allocation_count();
    for (int round = 0; round < 3; ++round) {
        AudioBufferList list = AudioBufferListMake(channels, 256);
        ASSERT_EQ(AudioUnitScheduleParameters(unit, &event, 1), noErr);
        ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 256, &list), noErr);
        ASSERT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 256, &list), noErr);
        ASSERT_EQ(SetGain(1.0f), noErr);
        AudioUnitParameterValue value = 0;
        ASSERT_EQ(AudioUnitGetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, &value),
                  noErr);
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect,
                                       kAudioUnitScope_Global, 0, round == 1 ? &on : &off,
                                       sizeof on),
                  noErr);
    }
    EXPECT_EQ(pelorin_test::allocation_count(), before);
    // Rounds 0 and 1 processed (two slices of the render, one process each);
    // round 2 ran bypassed (switched on at the end of round 1).
    EXPECT_EQ(effect().calls.size(), 6u);
}

} // namespace
