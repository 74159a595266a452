// Properties through the host-facing API: stream formats and their limits,
// maximum frames, the kit's read-only properties, parameters.
#include "tests/platform/AudioUnitKit/KitFixture.h"

#include <cmath>
#include <limits>

using namespace kit_test;

namespace {

using Properties = KitFixture;

// A rate and the status that setting it must give, the same for both scopes and both properties.
struct RateCase {
    Float64 rate;
    OSStatus expected;
};

// The fixture's unit is opened anew for each rate, so a refused rate can be compared with the
// default format.
class SampleRates : public KitFixture, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SampleRates, AcceptsTheRangeAndRefusesEverythingElse) {
    const RateCase& c = GetParam();
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        EXPECT_EQ(SetFormat(scope, c.rate, 1), c.expected) << c.rate;
        // The sample-rate property goes through the same check.
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, scope, 0, &c.rate,
                                       sizeof c.rate),
                  c.expected);
        // Read after both calls. An accepted rate must still show the one channel set first, so
        // setting the rate alone keeps the rest of the format.
        const AudioStreamBasicDescription format = GetFormat(scope);
        // The refused branch compares with the default and not with c.rate, which also matters for
        // NaN, as it is not equal even to itself.
        if (c.expected == noErr) {
            EXPECT_EQ(format.mSampleRate, c.rate);
            EXPECT_EQ(format.mChannelsPerFrame, 1u);
        } else {
            // A refused format changes nothing.
            EXPECT_EQ(format.mSampleRate, kAUDefaultSampleRate);
            EXPECT_EQ(format.mChannelsPerFrame, kAUDefaultChannels);
        }
    }
}

constexpr Float64 kInf = std::numeric_limits<Float64>::infinity();
constexpr OSStatus kRefused = kAudioUnitErr_FormatNotSupported;

// Both ends of the range are accepted and a value just outside each is refused: 768000 passes and
// 768000.5 does not. NaN needs its own case because every ordered comparison with it is false, so
// a check for "too low or too high" alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Kit, SampleRates,
    ::testing::Values(RateCase{8000.0, noErr}, RateCase{44100.0, noErr}, RateCase{768000.0, noErr},
                      RateCase{kAUMinimumSampleRate, noErr},
                      RateCase{kAUMinimumSampleRate - 1.0, kRefused}, RateCase{768000.5, kRefused},
                      RateCase{0.0, kRefused}, RateCase{-48000.0, kRefused},
                      RateCase{std::numeric_limits<Float64>::quiet_NaN(), kRefused},
                      RateCase{kInf, kRefused}, RateCase{-kInf, kRefused}));

TEST_F(Properties, RefusesFormatsOtherThanCanonicalFloat) {
    // An accepted format to start from. Each copy below spoils one aspect, so a refusal can be put
    // down to that aspect.
    AudioStreamBasicDescription base = AudioStreamBasicDescriptionMakeCanonical(48000.0, 2);
    auto interleaved = base;
    // Leaves out the non-interleaved flag and is otherwise the same float format.
    interleaved.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    auto integer = base;
    integer.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked |
                           kAudioFormatFlagIsNonInterleaved;
    auto sixteenBit = base;
    sixteenBit.mBitsPerChannel = 16;
    // The byte counts follow the new width, 16 / 8 = 2, so the format is consistent in itself and
    // refused for its sample size alone.
    sixteenBit.mBytesPerFrame = sixteenBit.mBytesPerPacket = 2;
    auto otherId = base;
    otherId.mFormatID = 0x2E6D7033u; // '.mp3'
    auto noChannels = base;
    noChannels.mChannelsPerFrame = 0;
    auto tooManyChannels = base;
    // One more than a buffer list can hold; with zero above, this covers both sides of the channel
    // limit.
    tooManyChannels.mChannelsPerFrame = kAudioBufferListCapacity + 1;
    for (const auto& format :
         {interleaved, integer, sixteenBit, otherId, noChannels, tooManyChannels})
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                       kAudioUnitScope_Output, 0, &format, sizeof format),
                  kAudioUnitErr_FormatNotSupported);
    auto most = base;
    // Exactly the capacity is still allowed. The byte counts need no change because in a
    // non-interleaved format they describe a single channel.
    most.mChannelsPerFrame = kAudioBufferListCapacity;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                   &most, sizeof most),
              noErr);
}

// The two scopes get different rates and channel counts, so a format stored in the wrong place or
// shared between them would be seen.
TEST_F(Properties, StreamFormatsBelongToTheirScopeAndElement) {
    ASSERT_EQ(SetFormat(kAudioUnitScope_Input, 96000.0, 1), noErr);
    ASSERT_EQ(SetFormat(kAudioUnitScope_Output, 48000.0, 2), noErr);
    EXPECT_EQ(GetFormat(kAudioUnitScope_Input).mSampleRate, 96000.0);
    EXPECT_EQ(GetFormat(kAudioUnitScope_Input).mChannelsPerFrame, 1u);
    EXPECT_EQ(GetFormat(kAudioUnitScope_Output).mSampleRate, 48000.0);
    EXPECT_EQ(GetFormat(kAudioUnitScope_Output).mChannelsPerFrame, 2u);
    // The effect's own output element must hold what the host set, not a separate copy that went
    // stale.
    EXPECT_EQ(effect().GetOutput(0)->GetStreamFormat().mSampleRate, 48000.0);

    // A format the output would accept, so the refusals below come from the scope, the size or the
    // pointer.
    const AudioStreamBasicDescription format = AudioStreamBasicDescriptionMakeCanonical(48000, 2);
    AudioStreamBasicDescription read{};
    UInt32 size = sizeof read;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0,
                                   &format, sizeof format),
              kAudioUnitErr_InvalidScope);
    EXPECT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, 7, 0, &format, sizeof format),
        kAudioUnitErr_InvalidScope);
    // There is one output element, so index 0 is the only good one and 1 is the first past the
    // end.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1,
                                   &read, &size),
              kAudioUnitErr_InvalidElement);
    // The size must match the structure; one byte short is refused before any of the format is
    // used.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                   &format, sizeof format - 1),
              kAudioUnitErr_InvalidPropertyValue);
    // A null pointer with a full size is a bad argument, reported differently from a bad value.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                   nullptr, sizeof format),
              paramErr);
}

// Formats and maximum frames can be set before AudioUnitInitialize and again after
// AudioUnitUninitialize. In between, only a set that changes nothing succeeds.
TEST_F(Properties, FormatsAndMaximumFramesAreFixedWhileInitialized) {
    ASSERT_EQ(SetChannels(2, 2), noErr);
    ASSERT_EQ(SetMaxFrames(512), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Setting what is already there is fine; anything else is not.
    EXPECT_EQ(SetFormat(kAudioUnitScope_Output, 48000.0, 2), noErr);
    EXPECT_EQ(SetFormat(kAudioUnitScope_Output, 44100.0, 2), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(SetFormat(kAudioUnitScope_Input, 48000.0, 1), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(SetMaxFrames(512), noErr);
    EXPECT_EQ(SetMaxFrames(1024), kAudioUnitErr_PropertyNotWritable);
    // The refused 44100 must not have been stored in spite of the error.
    EXPECT_EQ(GetFormat(kAudioUnitScope_Output).mSampleRate, 48000.0);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    // The same call that was refused a few lines above now succeeds, so the lock ends with the
    // uninitialize.
    EXPECT_EQ(SetFormat(kAudioUnitScope_Output, 44100.0, 2), noErr);
    EXPECT_EQ(SetMaxFrames(1024), noErr);
}

TEST_F(Properties, MaximumFramesRefusesZeroAndMoreThanTheLimit) {
    EXPECT_EQ(SetMaxFrames(0), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(SetMaxFrames(kAUMaxFramesPerSliceLimit + 1), kAudioUnitErr_InvalidPropertyValue);
    // The largest UInt32, where a limit check that first added to the value would wrap round to a
    // small number.
    EXPECT_EQ(SetMaxFrames(0xFFFFFFFFu), kAudioUnitErr_InvalidPropertyValue);
    // After three refusals the effect still has its default, so none of the bad values was stored
    // on the way.
    EXPECT_EQ(effect().GetMaxFramesPerSlice(), kAUDefaultMaxFramesPerSlice);
    // The limit itself and 1 are both accepted, which makes the range inclusive at both ends.
    EXPECT_EQ(SetMaxFrames(kAUMaxFramesPerSliceLimit), noErr);
    EXPECT_EQ(SetMaxFrames(1), noErr);
    UInt32 frames = 0;
    UInt32 size = sizeof frames;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &frames, &size),
              noErr);
    EXPECT_EQ(frames, 1u);
    EXPECT_EQ(effect().GetMaxFramesPerSlice(), 1u);
}

TEST_F(Properties, ServesTheUnitsReadOnlyProperties) {
    // Starts at a value no case expects, so a call that returned noErr without writing would be
    // caught.
    Float64 seconds = -1;
    UInt32 size = sizeof seconds;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_EQ(seconds, 0.25);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    // The variable still held 0.25 from the latency, so 1.5 proves that the tail time was really
    // written.
    EXPECT_EQ(seconds, 1.5);

    for (AudioUnitScope scope :
         {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output}) {
        UInt32 count = 0;
        size = sizeof count;
        EXPECT_EQ(
            AudioUnitGetProperty(unit, kAudioUnitProperty_ElementCount, scope, 0, &count, &size),
            noErr);
        EXPECT_EQ(count, 1u);
    }

    // Has room for four entries while the unit offers two. The size goes in as the room available
    // and comes back as the bytes written.
    AUChannelInfo configs[4] = {};
    size = sizeof configs;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels,
                                   kAudioUnitScope_Global, 0, configs, &size),
              noErr);
    // Fatal, since the entries below mean something only if two were filled in: one channel in and
    // out, then two in and out.
    ASSERT_EQ(size, 2 * sizeof(AUChannelInfo));
    EXPECT_EQ(configs[0].inChannels, 1);
    EXPECT_EQ(configs[0].outChannels, 1);
    EXPECT_EQ(configs[1].inChannels, 2);
    EXPECT_EQ(configs[1].outChannels, 2);

    AudioUnitParameterID ids[8] = {};
    size = sizeof ids;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global,
                                   0, ids, &size),
              noErr);
    ASSERT_EQ(size, kGainParameterCount * sizeof(AudioUnitParameterID));
    // The ids are 0, 1, 2 and so on without gaps, which is what lets other tests loop over them
    // with a plain counter.
    for (UInt32 i = 0; i < kGainParameterCount; ++i)
        EXPECT_EQ(ids[i], i);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Input, 0,
                                   ids, &size),
              noErr);
    // A scope without parameters is not an error. The call succeeds with an empty list, reported
    // as zero bytes.
    EXPECT_EQ(size, 0u);

    // Read-only properties cannot be set.
    const Float64 latency = 1.0;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &latency, sizeof latency),
              kAudioUnitErr_PropertyNotWritable);
    // Starts as true, so the false expected below must have been written by the call.
    Boolean writable = true;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0,
                                       &size, &writable),
              noErr);
    EXPECT_EQ(size, sizeof(Float64));
    EXPECT_FALSE(writable);
}

// The size argument works both ways: the room in the buffer on the way in, the property's size on
// the way out. Each call spoils one argument and leaves the others good.
TEST_F(Properties, GetPropertyChecksTheCallersBuffer) {
    Float64 latency = 0;
    UInt32 size = 0;
    // No buffer: only the size comes back.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   nullptr, &size),
              noErr);
    EXPECT_EQ(size, sizeof(Float64));
    // One byte too small for a Float64, that is 7 instead of 8. The property is refused, not cut
    // short.
    size = sizeof latency - 1;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &latency, &size),
              paramErr);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &latency, nullptr),
              paramErr);
    // Restored to a good size, so the wrong scope is the only thing left to refuse.
    size = sizeof latency;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Input, 0,
                                   &latency, &size),
              kAudioUnitErr_InvalidScope);
    // Properties the unit does not have, the editor's among them.
    AudioUnitCocoaViewInfo view{};
    size = sizeof view;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &view, &size),
              kAudioUnitErr_InvalidProperty);
    // Both output pointers are null, and the unknown id is still reported as such.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, 9999, kAudioUnitScope_Global, 0, nullptr, nullptr),
              kAudioUnitErr_InvalidProperty);
    EXPECT_EQ(sizeof(AudioUnitCocoaViewInfo), 16u);
}

TEST_F(Properties, BypassAndInPlaceAreGlobalSwitches) {
    for (AudioUnitPropertyID id :
         {kAudioUnitProperty_BypassEffect, kAudioUnitProperty_InPlaceProcessing}) {
        // Neither 0 nor 1, so a read that wrote nothing would not pass for a real switch value for
        // long: it would spoil the values computed from it.
        UInt32 value = 7;
        UInt32 size = sizeof value;
        ASSERT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &value, &size), noErr);
        const UInt32 initial = value;
        // A switch that is on gets 0, one that is off gets 5. Any set value other than zero reads
        // back as 1, so bypass goes 0, 5, 1 and in place goes 1, 0, 0.
        const UInt32 flipped = initial ? 0 : 5;
        EXPECT_EQ(
            AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &flipped, sizeof flipped),
            noErr);
        ASSERT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &value, &size), noErr);
        EXPECT_EQ(value, initial ? 0u : 1u);
        EXPECT_EQ(
            AudioUnitSetProperty(unit, id, kAudioUnitScope_Output, 0, &flipped, sizeof flipped),
            kAudioUnitErr_InvalidScope);
        // Two bytes where a UInt32 takes four: the value is good and only the size is wrong.
        EXPECT_EQ(AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &flipped, 2),
                  kAudioUnitErr_InvalidPropertyValue);
    }
    // Both started the other way round: bypass off, in place on.
    EXPECT_TRUE(effect().IsBypassEffect());
    EXPECT_FALSE(effect().ProcessesInPlace());
}

// For these two properties the element argument carries the parameter's id and not an element
// index.
TEST_F(Properties, ParameterInfoAndValueStringsReachTheUnit) {
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   kModeParameter, &info, &size),
              noErr);
    EXPECT_STREQ(info.name, "Mode");
    EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Indexed);
    // Ids start at 0, so the count itself is the first id that does not exist.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   kGainParameterCount, &info, &size),
              kAudioUnitErr_InvalidParameter);

    CFArrayRef strings = nullptr;
    size = sizeof strings;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, kModeParameter, &strings, &size),
              noErr);
    // Fatal, because the next line would use the array, and counting the entries of a null array
    // is not allowed.
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    char text[16];
    ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1)),
                                   text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_STREQ(text, "Hard");
    // The caller releases the array it was given. The string taken from it is only borrowed, so
    // this comes after the text has been copied out and compared.
    CFRelease(strings);
    // The parameter exists but has no named values, so the property is reported as absent, not the
    // parameter as invalid.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, kGainParameter, &strings, &size),
              kAudioUnitErr_InvalidProperty);
}

TEST_F(Properties, ParametersLiveInTheGlobalScope) {
    AudioUnitParameterValue value = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, kLevelParameter, kAudioUnitScope_Global, 0, &value),
              noErr);
    // The value before any set call, which is the effect's default for this parameter.
    EXPECT_EQ(value, -6.0f);
    // Stored as given: no clamping to the published range.
    EXPECT_EQ(AudioUnitSetParameter(unit, kLevelParameter, kAudioUnitScope_Global, 0, 1e6f, 0),
              noErr);
    ASSERT_EQ(AudioUnitGetParameter(unit, kLevelParameter, kAudioUnitScope_Global, 0, &value),
              noErr);
    // One million is exact in a float, so equality shows that the value was stored unchanged.
    EXPECT_EQ(value, 1e6f);
    EXPECT_EQ(AudioUnitSetParameter(unit, kGainParameterCount, kAudioUnitScope_Global, 0, 1, 0),
              kAudioUnitErr_InvalidParameter);
    // The input scope exists but has no parameters, so the id is at fault here. With scope 9
    // below, it is the scope itself.
    EXPECT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Input, 0, 1, 0),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitSetParameter(unit, 0, 9, 0, 1, 0), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 1, 1, 0),
              kAudioUnitErr_InvalidElement);
    // Scope, element and id are all good, so the missing place for the result is what is refused.
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, nullptr), paramErr);
}

} // namespace
