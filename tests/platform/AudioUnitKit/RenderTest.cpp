// Initialize, render and process through the host-facing API: refusals,
// channel configurations, in-place processing, bypass and the cutting of a
// render at scheduled parameter events.
#include "tests/platform/AudioUnitKit/KitFixture.h"

#include <array>

using namespace kit_test;

namespace {

using Render = KitFixture;

// The expected status also decides the effect's side: noErr means that exactly one Initialize call
// got through to the effect, any other status that none did.
struct ChannelCase {
    UInt32 in;
    UInt32 out;
    OSStatus expected;
};

class ChannelConfigurations : public KitFixture,
                              public ::testing::WithParamInterface<ChannelCase> {};

// Setting the channel counts must succeed even for a pair the effect does not list, such as 1 in
// and 2 out. The refusal comes at initialize, so the ASSERT on SetChannels holds for every row.
TEST_P(ChannelConfigurations, AreCheckedAtInitialize) {
    const ChannelCase& c = GetParam();
    ASSERT_EQ(SetChannels(c.in, c.out), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), c.expected);
    // The effect raises initializeCount after the base Initialize has succeeded, so a count of 0
    // shows that a bad pair was stopped no later than in the base class.
    EXPECT_EQ(effect().IsInitialized(), c.expected == noErr);
    // A refused configuration creates nothing in the effect.
    EXPECT_EQ(effect().initializeCount, c.expected == noErr ? 1 : 0);
}

// The 3->3 row matters most: its counts are equal, yet it is refused, because a unit with a table
// accepts only what the table lists.
INSTANTIATE_TEST_SUITE_P(Kit, ChannelConfigurations,
                         ::testing::Values(ChannelCase{1, 1, noErr}, ChannelCase{2, 2, noErr},
                                           ChannelCase{1, 2, kAudioUnitErr_FormatNotSupported},
                                           ChannelCase{2, 1, kAudioUnitErr_FormatNotSupported},
                                           ChannelCase{3, 3, kAudioUnitErr_FormatNotSupported}));

// A unit without a table of configurations needs equal counts.
OSStatus PlainEntry(ComponentParameters* p, void* storage) {
    // AUEffectBase itself serves as the component here, so the answers come from its defaults and
    // not from any override.
    return ComponentEntryPoint<AUEffectBase>::Dispatch(p, storage);
}

// One instance goes through a refused and then an accepted initialize, which also shows that a
// refusal does not spoil the unit for a later try.
TEST(RenderPlain, WithoutAConfigurationTableInputAndOutputCountsMustMatch) {
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&PlainEntry, &kGainDescription, &unit), noErr);
    const auto mono = AudioStreamBasicDescriptionMakeCanonical(48000.0, 1);
    const auto quad = AudioStreamBasicDescriptionMakeCanonical(48000.0, 4);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                   &mono, sizeof mono),
              noErr);
    // Only the input was set to one channel. The output still has its initial format, so this
    // refusal depends on that format not being mono.
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                   &quad, sizeof quad),
              noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                   &quad, sizeof quad),
              noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    // The base effect passes its four channels through.
    std::array<std::array<float, 8>, 4> data{};
    // Channel c holds 10c to 10c + 7, so channel 2 starts at 20 and channel 3 at 30. No value
    // occurs twice, and a swapped or shifted channel would show up.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 8; ++i)
            data[c][i] = static_cast<float>(10 * c + i);
    // The copy must be taken before the call, since AudioUnitProcess works on the memory of data
    // itself.
    const auto expected = data;
    float* channels[] = {data[0].data(), data[1].data(), data[2].data(), data[3].data()};
    AudioBufferList list = AudioBufferListMake(channels, 8);
    EXPECT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 8, &list), noErr);
    EXPECT_EQ(data, expected);
    // This is a plain TEST without the fixture, so the unit must be disposed of by hand.
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

// Source, format and buffer list stay the same through all three states, so nothing but the
// initialized state can change the answers.
TEST_F(Render, IsRefusedBeforeInitializeAndAfterUninitialize) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    source = Ramp(1, 16);
    ASSERT_EQ(ConnectSource(), noErr);
    std::array<float, 16> out{};
    float* channels[] = {out.data()};
    AudioBufferList list = AudioBufferListMake(channels, 16);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 16, &list), kAudioUnitErr_Uninitialized);
    EXPECT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 16, &list), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 16, &list), noErr);
    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(effect().cleanupCount, 1);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 16, &list), kAudioUnitErr_Uninitialized);
    // Of the four render and process calls, only the render between initialize and uninitialize
    // may reach ProcessBufferLists.
    EXPECT_EQ(effect().calls.size(), 1u);
}

// The limit is inclusive: with a maximum of 32, a call for 33 frames is refused and one for 32
// goes through.
TEST_F(Render, RefusesMoreFramesThanTheMaximum) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    ASSERT_EQ(SetMaxFrames(32), noErr);
    source = Ramp(1, 33);
    ASSERT_EQ(ConnectSource(), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The source and the buffers have room for 33 frames, so the refusal cannot be put down to a
    // short buffer.
    std::array<float, 33> out{};
    float* channels[] = {out.data()};
    AudioBufferList list = AudioBufferListMake(channels, 33);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 33, &list),
              kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 33, &list),
              kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_TRUE(effect().calls.empty());
    // The list was made for 33 frames. A buffer larger than the request is accepted, and the
    // effect is told 32.
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 32, &list), noErr);
    ASSERT_EQ(effect().calls.size(), 1u);
    EXPECT_EQ(effect().calls[0].frames, 32u);
}

// The effect throws std::bad_alloc after the base Initialize has succeeded. The exception must not
// cross the host-facing call: it comes back as memFullErr, and Cleanup runs to undo the base part.
TEST_F(Render, AFailedAllocationDuringInitializeLeavesTheUnitUninitialized) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    effect().throwOnInitialize = true;
    EXPECT_EQ(AudioUnitInitialize(unit), memFullErr);
    EXPECT_FALSE(effect().IsInitialized());
    EXPECT_EQ(effect().cleanupCount, 1); // the half-done initialize was undone
    std::array<float, 4> out{};
    float* channels[] = {out.data()};
    AudioBufferList list = AudioBufferListMake(channels, 4);
    EXPECT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 4, &list), kAudioUnitErr_Uninitialized);
    // The same instance must initialize normally once the cause is gone, so the undo has to leave
    // it ready for another try.
    effect().throwOnInitialize = false;
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 4, &list), noErr);
}

// Each refusal has one thing wrong: no callback, output element 1, one buffer for two channels,
// buffers that are too short, and no list at all. The good render comes last, so the empty call
// record can be checked before it.
TEST_F(Render, PullsInputThroughTheCallbackAndChecksTheCall) {
    ASSERT_EQ(SetChannels(2, 2), noErr);
    source = Ramp(2, 24);
    // The gain is set before initialize and expected in the output afterwards, so initializing
    // must not put parameters back to their first values.
    ASSERT_EQ(SetGain(0.5f), noErr);
    std::array<float, 24> left{}, right{};
    float* channels[] = {left.data(), right.data()};
    AudioBufferList list = AudioBufferListMake(channels, 24);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 24, &list), kAudioUnitErr_NoConnection);
    ASSERT_EQ(ConnectSource(), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 1, 24, &list), kAudioUnitErr_InvalidElement);
    AudioBufferList oneBuffer = AudioBufferListMake(std::span(channels, 1), 24);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 24, &oneBuffer), paramErr);
    // 20 frames of float take 80 bytes a channel, while the render asks for 24 frames, or 96
    // bytes. Going on would write past the end of what the list declares.
    AudioBufferList shortBuffers = AudioBufferListMake(channels, 20);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 24, &shortBuffers), paramErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 24, nullptr), paramErr);
    EXPECT_TRUE(effect().calls.empty());

    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time{512.0, 0, 1.0, 0, kAudioTimeStampSampleTimeValid, 0};
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 24, &list), noErr);
    // Exact comparison of floats works here because the effect computes the very same product,
    // sample times gain, in the same type.
    for (UInt32 i = 0; i < 24; ++i) {
        EXPECT_EQ(left[i], source[0][i] * 0.5f);
        EXPECT_EQ(right[i], source[1][i] * 0.5f);
    }
}

// Fails at once and leaves the buffers untouched. The test that installs it expects this exact
// number, so the two must be changed together.
OSStatus FailingPull(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                     AudioBufferList*) {
    return -4711;
}

// The status of the callback has to come out of AudioUnitRender unchanged, and the effect must not
// run on input that was never delivered.
TEST_F(Render, PassesOnTheCallbacksError) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    AURenderCallbackStruct callback{&FailingPull, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &callback, sizeof callback),
              noErr);
    // The callback supplies input, so the same structure that was accepted for the input scope is
    // refused for the output scope.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Output, 0, &callback, sizeof callback),
              kAudioUnitErr_InvalidScope);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::array<float, 8> out{};
    float* channels[] = {out.data()};
    AudioBufferList list = AudioBufferListMake(channels, 8);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 8, &list), -4711);
    EXPECT_TRUE(effect().calls.empty());
}

// Three renders of the same source must give the same samples: into the caller's buffer in place,
// with separate buffers, and into memory that the unit provides.
TEST_F(Render, InPlaceProcessingHandsTheSameBuffersAsInputAndOutput) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    source = Ramp(1, 16);
    ASSERT_EQ(ConnectSource(), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(SetGain(2.0f), noErr);

    // In place (the default): the output buffer is both input and output.
    std::array<float, 16> out{};
    float* channels[] = {out.data()};
    AudioBufferList list = AudioBufferListMake(channels, 16);
    ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 16, &list), noErr);
    ASSERT_EQ(effect().calls.size(), 1u);
    EXPECT_TRUE(effect().calls[0].inPlace);
    // The recorded pointer equals the caller's, so the effect wrote straight into the caller's
    // memory and not into a buffer that was copied over later.
    EXPECT_EQ(effect().calls[0].out0, out.data());
    for (UInt32 i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], source[0][i] * 2.0f);

    // Not in place: distinct buffers, same result.
    const UInt32 off = 0;
    // The property is changed while the unit is initialized and must hold from the next render on,
    // without a new initialize.
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_InPlaceProcessing,
                                   kAudioUnitScope_Global, 0, &off, sizeof off),
              noErr);
    // Without this, the samples of the first render would still be there and would satisfy the
    // checks below even if nothing was written.
    out.fill(0.0f);
    ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 16, &list), noErr);
    ASSERT_EQ(effect().calls.size(), 2u);
    EXPECT_FALSE(effect().calls[1].inPlace);
    for (UInt32 i = 0; i < 16; ++i)
        EXPECT_EQ(out[i], source[0][i] * 2.0f);

    // A buffer without data is pointed at the unit's own memory.
    AudioBufferList empty{};
    // A null data pointer with size 0 asks the unit for memory. The render fills in both fields:
    // 16 frames of float give 64 bytes. The memory stays the unit's, so the test reads it while
    // the unit is open and frees nothing.
    empty.mNumberBuffers = 1;
    empty.mBuffers[0] = AudioBuffer{1, 0, nullptr};
    ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 16, &empty), noErr);
    const auto* own = static_cast<const float*>(empty.mBuffers[0].mData);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(empty.mBuffers[0].mDataByteSize, 16 * sizeof(float));
    for (UInt32 i = 0; i < 16; ++i)
        EXPECT_EQ(own[i], source[0][i] * 2.0f);
}

// No source is connected: AudioUnitProcess takes its input from the list it is given, so it needs
// no callback, unlike AudioUnitRender.
TEST_F(Render, ProcessWorksInPlaceOnTheCallersBuffers) {
    ASSERT_EQ(SetChannels(2, 2), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The value lies outside the 0 to 2 that GetParameterInfo reports. The sign change expected
    // below needs it to be stored without clamping.
    ASSERT_EQ(SetGain(-1.0f), noErr);
    auto data = Ramp(2, 10);
    // The samples are overwritten in place, so the input has to be saved for the comparison.
    const auto input = data;
    float* channels[] = {data[0].data(), data[1].data()};
    AudioBufferList list = AudioBufferListMake(channels, 10);
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitProcess(unit, &flags, nullptr, 10, &list), noErr);
    ASSERT_EQ(effect().calls.size(), 1u);
    EXPECT_TRUE(effect().calls[0].inPlace);
    EXPECT_EQ(effect().calls[0].in0, data[0].data());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(data[c][i], -input[c][i]);
    AudioBufferList oneBuffer = AudioBufferListMake(std::span(channels, 1), 10);
    EXPECT_EQ(AudioUnitProcess(unit, &flags, nullptr, 10, &oneBuffer), paramErr);
}

// With a gain of 0.25, a processed sample would come out at a quarter of its value, so any slice
// that slipped past the bypass would be seen.
TEST_F(Render, BypassCopiesInputAndLeavesTheEffectAlone) {
    ASSERT_EQ(SetChannels(2, 2), noErr);
    source = Ramp(2, 32);
    ASSERT_EQ(ConnectSource(), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(SetGain(0.25f), noErr);
    const UInt32 on = 1;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                   &on, sizeof on),
              noErr);
    // Bypass has to deliver the input under both settings: with in-place processing on, and with
    // it off, where input and output buffers differ. The output arrays start at zero in each
    // round, so nothing carries over.
    for (UInt32 inPlace : {1u, 0u}) {
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_InPlaceProcessing,
                                       kAudioUnitScope_Global, 0, &inPlace, sizeof inPlace),
                  noErr);
        std::array<float, 32> left{}, right{};
        float* channels[] = {left.data(), right.data()};
        AudioBufferList list = AudioBufferListMake(channels, 32);
        ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 32, &list), noErr);
        for (UInt32 i = 0; i < 32; ++i) {
            EXPECT_EQ(left[i], source[0][i]);
            EXPECT_EQ(right[i], source[1][i]);
        }
        // The list now holds the unchanged input from the render above. A bypassed process must
        // leave it as it is.
        ASSERT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 32, &list), noErr);
        EXPECT_EQ(left[31], source[0][31]);
    }
    // Two rounds of one render and one process each, and none of the four reached the effect.
    EXPECT_TRUE(effect().calls.empty());
    // Leaving bypass resumes processing without a reset.
    const UInt32 off = 0;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                   &off, sizeof off),
              noErr);
    std::array<float, 32> left{}, right{};
    float* channels[] = {left.data(), right.data()};
    AudioBufferList list = AudioBufferListMake(channels, 32);
    // The loop ended with in-place processing off, so this render runs with separate buffers.
    ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 32, &list), noErr);
    EXPECT_EQ(effect().calls.size(), 1u);
    EXPECT_EQ(left[3], source[0][3] * 0.25f);
    EXPECT_EQ(effect().resetCount, 0);
}

// Builds an event that sets the gain to value at once, at frame offset of the next render or
// process call. Starting from an empty event keeps the fields not named here at zero.
AudioUnitParameterEvent GainEvent(UInt32 offset, float value) {
    AudioUnitParameterEvent event{};
    event.scope = kAudioUnitScope_Global;
    event.element = 0;
    event.parameter = kGainParameter;
    event.eventType = kParameterEvent_Immediate;
    event.eventValues.immediate.bufferOffset = offset;
    event.eventValues.immediate.value = value;
    return event;
}

// Sorted by offset, the events fall at 0, 10, 40, 40 and 100. A render of 64 frames is thus cut
// into 0 to 9 with gain 3, 10 to 39 with gain 2 and 40 to 63 with gain 4. Neither the event at 0
// nor the second one at 40 may cause an empty slice.
TEST_F(Render, IsCutAtScheduledParameterEvents) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    source = Ramp(1, 64);
    ASSERT_EQ(ConnectSource(), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // This gain must not be heard at all, since the event at offset 0 replaces it before the first
    // slice.
    ASSERT_EQ(SetGain(1.0f), noErr);
    // Out of order on purpose; two at offset 40 keep their order (the later wins).
    const AudioUnitParameterEvent events[] = {GainEvent(40, 5.0f), GainEvent(10, 2.0f),
                                              GainEvent(0, 3.0f), GainEvent(40, 4.0f),
                                              GainEvent(100, 9.0f)};
    ASSERT_EQ(AudioUnitScheduleParameters(unit, events, 5), noErr);
    std::array<float, 64> out{};
    float* channels[] = {out.data()};
    AudioBufferList list = AudioBufferListMake(channels, 64);
    ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 64, &list), noErr);

    // A reference and not a copy, so the record of the second render can be read through it at the
    // end.
    const auto& calls = effect().calls;
    ASSERT_EQ(calls.size(), 3u);
    const UInt32 frames[] = {10, 30, 24};
    const float gains[] = {3.0f, 2.0f, 4.0f};
    // Each slice must write where the one before it stopped, so the output pointers move on by 10
    // and then by 30 frames.
    const UInt32 starts[] = {0, 10, 40};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(calls[k].frames, frames[k]);
        EXPECT_EQ(calls[k].gain, gains[k]);
        EXPECT_EQ(calls[k].out0, out.data() + starts[k]);
    }
    for (UInt32 i = 0; i < 64; ++i) {
        const float gain = i < 10 ? 3.0f : i < 40 ? 2.0f : 4.0f;
        EXPECT_EQ(out[i], source[0][i] * gain) << i;
    }
    // The event past the end took effect after the last slice.
    AudioUnitParameterValue gain = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, 9.0f);
    // The events were used up: the next render is one call.
    ASSERT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 64, &list), noErr);
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].frames, 64u);
}

// The count lives outside the callback because the test passes it no context pointer. It must be
// set to zero before each use.
int gPulls = 0;
OSStatus CountingPull(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                      AudioBufferList*) {
    ++gPulls;
    return noErr;
}

// With no frames there is no slice to process, yet a scheduled change must not be lost or held
// back for a later call.
TEST_F(Render, AnEmptyCallPullsAndProcessesNothingButAppliesEvents) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    AURenderCallbackStruct callback{&CountingPull, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &callback, sizeof callback),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const AudioUnitParameterEvent events[] = {GainEvent(0, 0.125f)};
    ASSERT_EQ(AudioUnitScheduleParameters(unit, events, 1), noErr);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    // A null pointer with size 0 is acceptable here, since no sample is read or written.
    list.mBuffers[0] = AudioBuffer{1, 0, nullptr};
    gPulls = 0;
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 0, &list), noErr);
    EXPECT_EQ(gPulls, 0);
    EXPECT_TRUE(effect().calls.empty());
    AudioUnitParameterValue gain = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, 0.125f);
}

// Bypass skips the effect but not the schedule. Otherwise the unit would come back from bypass
// with an outdated gain.
TEST_F(Render, ScheduledEventsReachTheStoreWhileBypassed) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Switched on through the object itself, not through the host's property call as in the bypass
    // test above.
    effect().SetBypassEffect(true);
    const AudioUnitParameterEvent events[] = {GainEvent(3, 0.5f)};
    ASSERT_EQ(AudioUnitScheduleParameters(unit, events, 1), noErr);
    std::array<float, 8> data{1, 2, 3, 4, 5, 6, 7, 8};
    float* channels[] = {data.data()};
    AudioBufferList list = AudioBufferListMake(channels, 8);
    ASSERT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 8, &list), noErr);
    EXPECT_TRUE(effect().calls.empty());
    AudioUnitParameterValue gain = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, 0.5f);
}

// A batch is taken whole or not at all. In each pair the good event comes first, so a scheduler
// that stored events while still checking would be caught with the gain of 7.
TEST_F(Render, RefusesBadScheduledEventsAndKeepsNoneOfThem) {
    ASSERT_EQ(SetChannels(1, 1), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    AudioUnitParameterEvent ramped = GainEvent(0, 1.0f);
    ramped.eventType = kParameterEvent_Ramped;
    AudioUnitParameterEvent badId = GainEvent(0, 1.0f);
    // The effect has the parameters 0 to 2, so this one does not exist.
    badId.parameter = 77;
    AudioUnitParameterEvent badScope = GainEvent(0, 1.0f);
    badScope.scope = 5;
    struct Case {
        AudioUnitParameterEvent bad;
        OSStatus expected;
    };
    for (const Case& c : {Case{ramped, paramErr}, Case{badId, kAudioUnitErr_InvalidParameter},
                          Case{badScope, kAudioUnitErr_InvalidScope}}) {
        const AudioUnitParameterEvent events[] = {GainEvent(2, 7.0f), c.bad};
        EXPECT_EQ(AudioUnitScheduleParameters(unit, events, 2), c.expected);
    }
    EXPECT_EQ(AudioUnitScheduleParameters(unit, nullptr, 1), paramErr);
    // Every event in this batch is valid by itself; the batch is refused purely for being one
    // longer than the limit.
    std::vector<AudioUnitParameterEvent> many(kAUMaxScheduledParameterEvents + 1,
                                              GainEvent(1, 7.0f));
    EXPECT_EQ(AudioUnitScheduleParameters(unit, many.data(), static_cast<UInt32>(many.size())),
              paramErr);
    std::array<float, 4> data{1, 2, 3, 4};
    float* channels[] = {data.data()};
    AudioBufferList list = AudioBufferListMake(channels, 4);
    ASSERT_EQ(AudioUnitProcess(unit, nullptr, nullptr, 4, &list), noErr);
    // A kept event at offset 1 or 2 would have cut these 4 frames into two calls.
    ASSERT_EQ(effect().calls.size(), 1u); // no event was kept, so no cut
    // This is the gain set in the constructor of the effect; any event that was kept would have
    // made it 7.
    EXPECT_EQ(effect().calls[0].gain, 1.0f);
}

// The reset is made before initialize and must be accepted in that state too. The effect's Reset
// only counts, so the unchanged gain shows that the kit itself leaves the parameters alone.
TEST_F(Render, ResetReachesTheEffectAndKeepsParameters) {
    ASSERT_EQ(SetGain(0.75f), noErr);
    EXPECT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(effect().resetCount, 1);
    AudioUnitParameterValue gain = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kGainParameter, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, 0.75f);
    // Initializing twice initializes once.
    ASSERT_EQ(SetChannels(1, 1), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    // The second call reports success without running the effect's Initialize again, so nothing is
    // set up twice.
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(effect().initializeCount, 1);
}

} // namespace

namespace {

// What a unit that overrides nothing answers.
TEST(RenderPlain, TheBaseAnswersForWhatAUnitDoesNotHave) {
    AudioUnit unit = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&PlainEntry, &kGainDescription, &unit), noErr);
    // Starts at a value the base does not report, so the 0 below must have been written by the
    // call.
    Float64 seconds = -1;
    UInt32 size = sizeof seconds;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_EQ(seconds, 0.0);
    // Latency has a default of 0, but tail time has none: a unit that does not claim a tail lacks
    // the property altogether.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              kAudioUnitErr_InvalidProperty);
    AUChannelInfo configs[2];
    // The size goes in as the room available and comes back as the amount written, so it is set
    // anew whenever the type of the buffer changes.
    size = sizeof configs;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels,
                                   kAudioUnitScope_Global, 0, configs, &size),
              kAudioUnitErr_InvalidProperty);
    AudioUnitParameterInfo info{};
    size = sizeof info;
    // The property itself is known; it is parameter 0 that is missing, hence a different error
    // from the one for the queries above.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   0, &info, &size),
              kAudioUnitErr_InvalidParameter);
    CFArrayRef strings = nullptr;
    size = sizeof strings;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, 0, &strings, &size),
              kAudioUnitErr_InvalidProperty);
    // A refused query must not hand out an array, so there is nothing to release here.
    EXPECT_EQ(strings, nullptr);
    UInt32 count = 0;
    size = sizeof count;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ElementCount, 3, 0, &count, &size),
              kAudioUnitErr_InvalidScope);
    AudioUnitParameterValue value = 0;
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &value),
              kAudioUnitErr_InvalidParameter);
    // Starts at 1, so that the version 0 of the base can be told from a call that wrote nothing.
    UInt32 version = 1;
    EXPECT_EQ(AudioComponentInstanceGetVersion(unit, &version), noErr);
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

} // namespace
