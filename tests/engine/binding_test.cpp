// The engine as the kit presents it to a host: version, latency, tail,
// channel configurations, parameter info and value strings, the editor
// property, every error number, the float conversion (denormal and
// non-finite samples, the floating-point mode), in-place and pulled renders,
// bypass, renders cut at scheduled events, and presets.
#include "tests/engine/engine_host.h"

#include "engine/PelorinBundle.h"
#include "engine/PelorinParameters.h"

#include "platform/AudioUnitKit/AUClassInfo.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

using namespace engine_test;

namespace {

// A null reference, or a string whose UTF-8 form does not fit 255 bytes and the terminator, comes
// back as a visible marker. A comparison against the expected name then fails with readable output
// instead of crashing the program.
std::string string_of(CFStringRef s) {
    char buffer[256] = {};
    if (s == nullptr || !CFStringGetCString(s, buffer, sizeof(buffer), kCFStringEncodingUTF8))
        return "<none>";
    return buffer;
}

TEST(Binding, VersionLatencyTailAndChannels) {
    HostedEngine host(2);
    UInt32 version = 0;
    EXPECT_EQ(AudioComponentInstanceGetVersion(host.unit, &version), noErr);
    // Component versions pack major, minor and bug-fix numbers into 16, 8 and 8 bits, so
    // 0x00010300 reads as 1.3.0.
    EXPECT_EQ(version, 0x00010300u);

    // Starts at -1 because the expected latency is 0.0: a call that reported success without
    // writing anything would otherwise pass.
    Float64 seconds = -1.0;
    UInt32 size = sizeof(seconds);
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                   &seconds, &size),
              noErr);
    EXPECT_EQ(seconds, 0.0);
    // The size is both input and output. It goes in as the room available and comes back as the
    // bytes written, so it is set again before the variable is reused.
    size = sizeof(seconds);
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global,
                                   0, &seconds, &size),
              noErr);
    EXPECT_EQ(seconds, 5.0);

    // There is room for four entries though two are expected, so an extra configuration would show
    // up in the returned size. The size is asserted before the entries are looked at.
    AUChannelInfo channels[4] = {};
    size = sizeof(channels);
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_SupportedNumChannels,
                                   kAudioUnitScope_Global, 0, channels, &size),
              noErr);
    ASSERT_EQ(size, 2 * sizeof(AUChannelInfo));
    EXPECT_EQ(channels[0].inChannels, 1);
    EXPECT_EQ(channels[0].outChannels, 1);
    EXPECT_EQ(channels[1].inChannels, 2);
    EXPECT_EQ(channels[1].outChannels, 2);
}

// Names, units, ranges and defaults as hosts list them.
struct InfoCase {
    // The row index in the table below is the parameter id, so the rows must stay in id order. The
    // unit column holds raw AudioUnitParameterUnit values: 0 generic, 1 indexed, 8 hertz, 13
    // decibels, 14 linear gain, 24 milliseconds.
    const char* name;
    UInt32 unit;
    float min, max, def;
};

const InfoCase kInfo[17] = {
    {"Dry Mix Level", 13, -80, 0, -80},
    {"Wet Mix Level", 13, -80, 0, 0},
    {"Tap Point", 1, 0, 3, 0},
    {"Effect Type", 1, 0, 4, 1},
    {"Effect Width", 0, 0, 1, 0.5f},
    {"Effect Rate", 8, 0, 20, 0},
    {"Feedback Level", 14, -1, 1, 0.5f},
    {"Forward Vibrato Rate", 8, 0, 10, 0},
    {"Forward Vibrato Delay", 24, 0, 4500, 0},
    {"Forward Vibrato Depth", 24, 0, 500, 0},
    {"Feedback Vibrato Rate", 8, 0, 10, 0},
    {"Feedback Vibrato Delay", 24, 0, 4500, 0},
    {"Feedback Vibrato Depth", 24, 0, 500, 0},
    {"Forward Vibrato LFO FM Factor", 0, 0, 20, 0},
    {"Forward Vibrato LFO FM Index", 0, 0, 20, 0},
    {"Feedback Vibrato LFO FM Factor", 0, 0, 20, 0},
    {"Feedback Vibrato LFO FM Index", 0, 0, 20, 0},
};

TEST(Binding, ParameterInfo) {
    HostedEngine host(2);
    for (UInt32 id = 0; id < 17; ++id) {
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof(info);
        ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo,
                                       kAudioUnitScope_Global, id, &info, &size),
                  noErr);
        // 0xC8000000 is writable (bit 31), readable (bit 30) and has-CFString-name (bit 27). The
        // flag that would make the caller release the name is not among them, which is why the
        // loop reads cfNameString and does not release it.
        EXPECT_EQ(info.flags, 0xC8000000u) << id;
        EXPECT_STREQ(info.name, kInfo[id].name);
        EXPECT_EQ(string_of(info.cfNameString), kInfo[id].name);
        EXPECT_EQ(info.unit, kInfo[id].unit) << id;
        EXPECT_EQ(info.minValue, kInfo[id].min) << id;
        EXPECT_EQ(info.maxValue, kInfo[id].max) << id;
        EXPECT_EQ(info.defaultValue, kInfo[id].def) << id;
        // A unit name accompanies only the custom unit type, and no row of the table uses that
        // type.
        EXPECT_EQ(info.unitName, nullptr);
        EXPECT_EQ(info.clumpID, 0u);
    }
    // The shared table hosts generate their ports from says the same.
    for (UInt32 id = 0; id < 17; ++id) {
        EXPECT_STREQ(pelorin::kParameters[id].name, kInfo[id].name);
        EXPECT_EQ(pelorin::kParameters[id].default_value, kInfo[id].def);
    }
}

TEST(Binding, ParameterInfoErrors) {
    HostedEngine host(2);
    struct Case {
        AudioUnitScope scope;
        UInt32 id;
    };
    // Id 17 is the first one past the valid range 0 to 16. Ids 0 and 3 do exist in the global
    // scope, so in the last two cases the scope alone is what gets them refused.
    for (Case c : {Case{kAudioUnitScope_Global, 17}, Case{kAudioUnitScope_Global, 1000},
                   Case{kAudioUnitScope_Input, 0}, Case{kAudioUnitScope_Output, 3}}) {
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof(info);
        EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ParameterInfo, c.scope, c.id,
                                       &info, &size),
                  -10878)
            << c.scope << "/" << c.id;
    }
}

// A symbol is the parameter name in lower case with underscores for spaces: "Tap Point" becomes
// tap_point. LV2 symbols have to be valid C identifiers, so the names cannot be used as they are.
// Id 17, one past the last parameter, is asked for too.
TEST(Binding, LV2SymbolsOfTheNames) {
    EXPECT_EQ(pelorin::lv2_symbol(0).view(), "dry_mix_level");
    EXPECT_EQ(pelorin::lv2_symbol(2).view(), "tap_point");
    EXPECT_EQ(pelorin::lv2_symbol(13).view(), "forward_vibrato_lfo_fm_factor");
    EXPECT_EQ(pelorin::lv2_symbol(16).view(), "feedback_vibrato_lfo_fm_index");
    EXPECT_EQ(pelorin::lv2_symbol(17).view(), "");
}

// Returns the strings in index order and hands the property call's result back through status. A
// failed query gives an empty vector, so callers check status to tell a refusal from an empty
// list.
std::vector<std::string> value_strings(AudioUnit unit, UInt32 id, OSStatus* status) {
    CFArrayRef array = nullptr;
    UInt32 size = sizeof(array);
    *status = AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, id, &array, &size);
    std::vector<std::string> result;
    if (*status == noErr && array != nullptr) {
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            result.push_back(string_of(static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, i))));
        // The strings belong to the array and were only borrowed from it. They have been copied
        // into std::string by now, so the array can go.
        CFRelease(array);
    }
    return result;
}

// The position of a string is the parameter value it names, so the count must match the range in
// kInfo: Tap Point runs 0 to 3 and has four strings, Effect Type runs 0 to 4 and has five.
TEST(Binding, ValueStrings) {
    HostedEngine host(2);
    OSStatus status = 0;
    EXPECT_EQ(value_strings(host.unit, 2, &status),
              (std::vector<std::string>{"One", "Two", "Three", "Four"}));
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(value_strings(host.unit, 3, &status),
              (std::vector<std::string>{"None", "Panner", "Tremolo", "Ping Pong", "Chopper"}));
    EXPECT_EQ(status, noErr);

    // Other ids have none; asking without a place for the array answers 0.
    for (UInt32 id : {0u, 5u, 16u, 17u}) {
        value_strings(host.unit, id, &status);
        EXPECT_EQ(status, -10879) << id;
        UInt32 size = 0;
        Boolean writable = true;
        // The info call succeeds for the same ids whose value was just refused with -10879, even
        // for 17, which is no parameter at all. Its success therefore does not tell a host that
        // strings exist; only fetching them does.
        EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_ParameterValueStrings,
                                           kAudioUnitScope_Global, id, &size, &writable),
                  noErr)
            << id;
    }
    // Any scope but the global one: -10879.
    UInt32 size = 0;
    // Id 2 has strings in the global scope, so this refusal comes from the scope and not from the
    // id. The writable result is optional and is left out here.
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_ParameterValueStrings,
                                       kAudioUnitScope_Input, 2, &size, nullptr),
              -10879);
}

// The editor property: 16 bytes, read only; the URL of the editor bundle in
// the engine's bundle folder and the factory's class name, or -43.
class EditorProperty : public ::testing::Test {
  protected:
    // The process id keeps test programs running at the same time out of each other's folder, and
    // the first remove_all clears what an aborted run may have left under the same id. Each test
    // thus starts with an empty registered folder. If the registration fails, the fatal assertion
    // keeps the test body from running.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("pelorin-engine-bundle-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(pelorin::register_bundle_folder(folder.c_str()));
    }
    // The registration outlives the fixture, so the default folder is put back before this one is
    // deleted. Otherwise later tests would look for the editor in a folder that is gone.
    void TearDown() override {
        pelorin::register_default_bundle_folder();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(EditorProperty, SizeAndAccess) {
    HostedEngine host(2);
    UInt32 size = 0;
    // Starts true, so the check for false below proves that the call wrote it.
    Boolean writable = true;
    EXPECT_EQ(AudioUnitGetPropertyInfo(host.unit, kAudioUnitProperty_CocoaUI,
                                       kAudioUnitScope_Global, 0, &size, &writable),
              noErr);
    // Two 8-byte pointers on a 64-bit platform: the bundle URL and a single class name.
    EXPECT_EQ(size, 16u);
    EXPECT_FALSE(writable);
}

// Two different situations must give the same answer. First the registered folder exists but is
// empty, as SetUp left it; then the registered path itself does not exist, which the registration
// accepts all the same.
TEST_F(EditorProperty, MissingEditorIsFileNotFound) {
    HostedEngine host(2);
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof(info);
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &info, &size),
              -43);

    // A bundle folder that does not exist at all: -43 as well.
    ASSERT_TRUE(pelorin::register_bundle_folder((folder / "gone").c_str()));
    EXPECT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0,
                                   &info, &size),
              -43);
}

TEST_F(EditorProperty, NamesTheEditorBundle) {
    // The bundle is found directly in the folder or under Resources. The folder is emptied on each
    // pass so that only one of the two places holds it, and the URL has to name that place. An
    // empty directory with the right name is enough for the lookup.
    for (const char* sub : {"", "Resources"}) {
        std::filesystem::remove_all(folder);
        const auto editor = folder / sub / "FNPelorinViewFactory.bundle";
        std::filesystem::create_directories(editor);
        HostedEngine host(2);
        AudioUnitCocoaViewInfo info{};
        UInt32 size = sizeof(info);
        ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_CocoaUI,
                                       kAudioUnitScope_Global, 0, &info, &size),
                  noErr);
        EXPECT_EQ(size, 16u);
        ASSERT_NE(info.mCocoaAUViewBundleLocation, nullptr);
        UInt8 path[4096] = {};
        ASSERT_TRUE(CFURLGetFileSystemRepresentation(info.mCocoaAUViewBundleLocation, true, path,
                                                     sizeof(path)));
        // Both sides are canonicalized because the temporary folder may be reached through a
        // symbolic link or be spelled with extra separators, and a plain comparison would then
        // fail for the same directory.
        EXPECT_EQ(std::filesystem::weakly_canonical(reinterpret_cast<const char*>(path)),
                  std::filesystem::weakly_canonical(editor));
        EXPECT_EQ(string_of(info.mCocoaAUViewClass[0]), "FNPelorinViewFactory");
        CFRelease(info.mCocoaAUViewBundleLocation);
    }
}

// The library registers the folder of the module holding the engine, here
// the test program's own folder, when nothing overrides it.
TEST(Bundle, DefaultFolderIsTheModulesFolder) {
    const std::string module = pelorin::engine_module_folder();
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(std::filesystem::is_directory(module));
    const char* saved = std::getenv("PELORIN_BUNDLE_DIR");
    ::unsetenv("PELORIN_BUNDLE_DIR");
    // The environment variable takes precedence over the module's folder, as the next check shows,
    // so it has to be unset before the fallback can be seen.
    EXPECT_EQ(pelorin::register_default_bundle_folder(), module);
    ::setenv("PELORIN_BUNDLE_DIR", "/tmp/pelorin-elsewhere", 1);
    EXPECT_EQ(pelorin::register_default_bundle_folder(), "/tmp/pelorin-elsewhere");
    if (saved != nullptr)
        ::setenv("PELORIN_BUNDLE_DIR", saved, 1);
    else
        ::unsetenv("PELORIN_BUNDLE_DIR");
    // The environment is looked at when the function is called, and the registration stays in
    // force for the rest of the program. Without this last call, later tests would inherit the
    // path set just above.
    pelorin::register_default_bundle_folder();
}

// Every error number a host can meet on the engine's way.
TEST(Errors, InitializeAndRender) {
    {
        // 1 in, 2 out is not a supported configuration.
        HostedEngine host(2);
        // Setting the formats succeeds even for a pair the engine does not support. The
        // combination of input and output is judged only at initialize, which answers -10868
        // (format not supported).
        ASSERT_EQ(host.set_format(1, 2, 44100.0), noErr);
        EXPECT_EQ(AudioUnitInitialize(host.unit), -10868);
        Channels io = silence(2, 64);
        // A failed initialize leaves the unit uninitialized, so rendering answers -10867 and not
        // the format error.
        EXPECT_EQ(host.process_block(io, 0, 64), -10867);
    }
    {
        // Three channels neither.
        HostedEngine host(2);
        ASSERT_EQ(host.set_format(3, 3, 44100.0), noErr);
        EXPECT_EQ(AudioUnitInitialize(host.unit), -10868);
    }
    {
        // A unit that failed its first initialize can still be set up properly.
        HostedEngine host(2);
        ASSERT_EQ(host.set_format(2, 1, 44100.0), noErr);
        EXPECT_EQ(AudioUnitInitialize(host.unit), -10868);
        ASSERT_EQ(host.set_format(1, 1, 44100.0), noErr);
        // The helper was built for two channels. Its count is brought in line with the new mono
        // format before it renders one-channel input.
        host.channels = 1;
        host.start();
        // Dry at 0 dB is a gain of exactly 1, and wet at -80, the bottom of its range, is muted.
        // The output must therefore equal the input sample for sample, which makes this pair of
        // settings a simple proof that the unit renders.
        host.set(pelorin::kDryMixLevel, 0.0f);
        host.set(pelorin::kWetMixLevel, -80.0f);
        const Channels input = noise(1, 500);
        EXPECT_TRUE(same_samples(host.process(input), input));
    }
    {
        HostedEngine host(2, 44100.0, 256);
        Channels io = silence(2, 512);
        EXPECT_EQ(host.process_block(io, 0, 64), -10867); // before initialize
        host.start();
        // The buffers hold 512 frames, so 257 fits in memory and it is the unit's own maximum of
        // 256 that refuses it. The next call shows that a refused render leaves the unit usable.
        EXPECT_EQ(host.process_block(io, 0, 257), -10874); // above the maximum
        EXPECT_EQ(host.process_block(io, 0, 256), noErr);
    }
}

// A maximum frame count of 0, or above the kit's limit, is refused; the
// buffers are never sized from it.
TEST(Errors, MaximumFramesOutOfRangeAreRefused) {
    // The refused values are zero, the first one above the limit (1048577) and the largest a
    // UInt32 can hold. The maximum of 512 given here must survive all three refusals, which the
    // full 512-frame render at the end confirms.
    HostedEngine host(2, 44100.0, 512);
    for (UInt32 frames : {0u, (1u << 20) + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                       kAudioUnitScope_Global, 0, &frames, sizeof(frames)),
                  -10851)
            << frames;
    }
    host.start();
    Channels io = noise(2, 512);
    EXPECT_EQ(host.process_block(io, 0, 512), noErr);
}

TEST(Errors, InsaneSampleRatesAreRefused) {
    HostedEngine host(2);
    // Unlike an unsupported channel pair, a bad rate is refused as soon as the format is set. NaN
    // needs its own case because every ordered comparison with it is false, so a check that only
    // looks for "too low" or "too high" would let it through.
    for (double rate : {0.0, -44100.0, 10.0, 1.0e9, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()}) {
        const auto format = AudioStreamBasicDescriptionMakeCanonical(rate, 2);
        EXPECT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_StreamFormat,
                                       kAudioUnitScope_Output, 0, &format, sizeof(format)),
                  -10868)
            << rate;
    }
    // The edges of the accepted range work.
    for (double rate : {8000.0, 96000.0}) {
        HostedEngine edge(1, rate);
        edge.start();
        edge.set(pelorin::kDryMixLevel, 0.0f);
        const Channels input = noise(1, 300);
        EXPECT_EQ(edge.process(input)[0].size(), 300u);
    }
}

// Input samples that are denormal, NaN or infinite are read as 0.0.
TEST(Conversion, BadInputSamplesReadAsZero) {
    for (UInt32 channels : {1u, 2u}) {
        HostedEngine host(channels, 44100.0);
        // The reference is driven in step with the host: broadcast goes with start, and event with
        // each set. Both sides must receive the same values in the same order before the first
        // sample, since the outputs are compared sample for sample.
        ReferenceEngine reference(44100.0);
        host.start();
        reference.broadcast();
        // The strong feedback makes the check sharper: a NaN or infinity that got into the
        // fed-back signal would return again and again and spoil the samples after it, not just
        // the one where it arrived.
        for (auto [id, v] :
             {std::pair{pelorin::kDryMixLevel, 0.0f}, std::pair{pelorin::kFeedbackLevel, 0.9f},
              std::pair{pelorin::kFeedbackVibratoDelay, 3.0f}}) {
            host.set(id, v);
            reference.event(id, v);
        }
        Channels input = noise(channels, 1000, 3);
        // The last two values lie below the smallest normal float, about 1.18e-38, and so are
        // denormal. The five values go to samples 100, 150, 200, 250 and 300, with ordinary noise
        // between them, and the reference gets 0.0 at the same places.
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.0e-40f, -1.0e-42f};
        for (std::size_t k = 0; k < 5; ++k)
            for (auto& ch : input)
                ch[100 + 50 * k] = bad[k];
        Channels cleaned = input;
        for (std::size_t k = 0; k < 5; ++k)
            for (auto& ch : cleaned)
                ch[100 + 50 * k] = 0.0f;

        const Channels out = host.process(input);
        EXPECT_TRUE(same_samples(out, reference.process_all(cleaned, 256)));
        for (std::size_t k = 0; k < 5; ++k)
            EXPECT_EQ(out[0][100 + 50 * k], out[0][100 + 50 * k]); // not NaN
    }
}

TEST(Conversion, DenormalInputIsSilence) {
    HostedEngine host(1);
    host.start();
    host.set(pelorin::kDryMixLevel, 0.0f);
    host.set(pelorin::kWetMixLevel, -80.0f);
    // Two denormals are followed by two small values that are still normal. 1.0e-30 and the
    // smallest normal float must come through unchanged, so the cut lies exactly at the denormal
    // border and is not a general noise threshold.
    const Channels input = {{1.0e-40f, -3.0e-39f, 1.0e-30f, std::numeric_limits<float>::min()}};
    const Channels out = host.process(input);
    // The bits are compared because -0.0 equals 0.0 as a float. The negative denormal has to
    // become positive zero, not 0x80000000.
    EXPECT_EQ(std::bit_cast<uint32_t>(out[0][0]), 0u);
    EXPECT_EQ(std::bit_cast<uint32_t>(out[0][1]), 0u);
    EXPECT_EQ(out[0][2], 1.0e-30f);
    EXPECT_EQ(out[0][3], std::numeric_limits<float>::min());
}

// Output samples that are not finite reach the host as 0.0: an infinite dry
// gain (+inf dB is above the mute) turns every sample into inf or NaN.
TEST(Conversion, NonFiniteOutputBecomesZero) {
    HostedEngine host(2);
    host.start();
    host.set(pelorin::kWetMixLevel, -80.0f);
    // The value lies above the parameter's maximum of 0 dB and must still reach the engine. Were
    // it clamped to 0 dB, the output would be the noise itself and the check for zeros would fail.
    host.set(pelorin::kDryMixLevel, std::numeric_limits<float>::infinity());
    Channels input = noise(2, 64);
    // Noise times infinity gives an infinity, while zero times infinity gives NaN. This sample
    // makes sure the NaN case occurs.
    input[0][0] = 0.0f;
    const Channels out = host.process(input);
    EXPECT_TRUE(all_zero(out));
}

TEST(Conversion, ClearsTheSilenceFlag) {
    HostedEngine host(2);
    host.start();
    // The input is pure silence, the case where claiming a silent output would be most tempting.
    // The flag must be clear even then.
    Channels io = silence(2, 32);
    ASSERT_EQ(host.process_block(io, 0, 32), noErr);
    EXPECT_EQ(host.last_flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
}

#if defined(__x86_64__)
// The render flushes denormals only while it runs; the caller's mode,
// whatever it is, comes back.
TEST(Conversion, FloatingPointModeIsRestored) {
    HostedEngine host(2);
    host.start();
    const unsigned int saved = _mm_getcsr();
    // Default mode; round toward zero with flush-to-zero; denormals-are-zero only.
    for (unsigned int mode : {0x1F80u, 0xFF80u, 0x1FC0u}) {
        _mm_setcsr(mode);
        Channels io = noise(2, 128);
        const OSStatus status = host.process_block(io, 0, 128);
        const unsigned int after = _mm_getcsr();
        // The caller's mode is put back before the checks run, so the test framework and the next
        // pass do not work under the mode being tested.
        _mm_setcsr(saved);
        EXPECT_EQ(status, noErr);
        // The low six bits are sticky exception flags that ordinary arithmetic sets, so they may
        // differ. With the inexact bit raised, 0xFF80 reads back as 0xFFA0, and masking with ~0x3F
        // gives 0xFF80 again. The rounding, exception mask and denormal bits are still compared.
        EXPECT_EQ(after & ~0x3Fu, mode & ~0x3Fu) << std::hex << mode; // exception flags aside
    }
}
#endif

// The whole input is read before anything is written, so processing in place
// gives what a render with separate buffers gives.
TEST(Render, InPlaceMatchesSeparateBuffers) {
    // The render callback is a plain C function pointer, so its lambda cannot capture anything.
    // The input and the current offset reach it through this struct and the callback's reference
    // pointer.
    struct Source {
        const Channels* input;
        std::size_t first;
    };
    HostedEngine pulled(2, 44100.0);
    HostedEngine in_place(2, 44100.0);
    for (HostedEngine* h : {&pulled, &in_place}) {
        h->start();
        h->set(pelorin::kDryMixLevel, -3.0f);
        h->set(pelorin::kEffectType, 3.0f);
        h->set(pelorin::kForwardVibratoDepth, 1.0f);
        h->set(pelorin::kForwardVibratoRate, 2.0f);
    }
    const Channels input = noise(2, 1024, 17);
    Source source{&input, 0};
    AURenderCallbackStruct callback{
        [](void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
           AudioBufferList* data) -> OSStatus {
            auto* s = static_cast<Source*>(ref);
            for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
                auto* out = static_cast<float*>(data->mBuffers[c].mData);
                for (UInt32 i = 0; i < frames; ++i)
                    out[i] = (*s->input)[c][s->first + i];
            }
            return noErr;
        },
        &source};
    ASSERT_EQ(AudioUnitSetProperty(pulled.unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &callback, sizeof(callback)),
              noErr);
    Channels out = silence(2, 1024);
    for (std::size_t first = 0; first < 1024; first += 256) {
        // The callback ignores the time stamp and reads from this offset, so it has to be moved on
        // before each render pulls its 256 frames.
        source.first = first;
        float* pointers[2] = {out[0].data() + first, out[1].data() + first};
        AudioBufferList list = AudioBufferListMake(pointers, 256);
        ASSERT_EQ(AudioUnitRender(pulled.unit, nullptr, nullptr, 0, 256, &list), noErr);
    }
    // Both sides use blocks of 256. The engine takes some settings once per block, so a different
    // cut could change the sound and hide what is being compared.
    EXPECT_TRUE(same_samples(out, in_place.process(input, 256)));
}

// While bypassed the kit passes the input and the engine's oscillators and
// delay lines stand still; afterwards they resume where they were.
TEST(Render, BypassFreezesTheEngine) {
    HostedEngine host(2, 44100.0);
    ReferenceEngine reference(44100.0);
    host.start();
    reference.broadcast();
    // The modulation is switched on so that lost or extra time can be heard. The bypassed stretch
    // of 3000 samples is about 68 ms, a fifth of a cycle at 3 Hz, so an oscillator that kept
    // running would be clearly out of place afterwards.
    for (auto [id, v] :
         {std::pair{pelorin::kEffectType, 2.0f}, std::pair{pelorin::kEffectRate, 3.0f},
          std::pair{pelorin::kForwardVibratoRate, 1.0f},
          std::pair{pelorin::kForwardVibratoDepth, 2.0f},
          std::pair{pelorin::kFeedbackVibratoDelay, 7.0f}}) {
        host.set(id, v);
        reference.event(id, v);
    }
    const Channels a = noise(2, 1000, 1);
    EXPECT_TRUE(same_samples(host.process(a), reference.process_all(a, 256)));

    UInt32 bypass = 1;
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect,
                                   kAudioUnitScope_Global, 0, &bypass, sizeof(bypass)),
              noErr);
    // The reference is not given this block at all. It stays where the first block left it, and
    // the last comparison holds only if the bypassed engine did not advance either.
    const Channels b = noise(2, 3000, 2);
    EXPECT_TRUE(same_samples(host.process(b), b));

    bypass = 0;
    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_BypassEffect,
                                   kAudioUnitScope_Global, 0, &bypass, sizeof(bypass)),
              noErr);
    const Channels c = noise(2, 1000, 3);
    EXPECT_TRUE(same_samples(host.process(c), reference.process_all(c, 256)));
}

// A block cut at scheduled events is rendered as several calls; the engine
// follows the scheduled values only through parameter events, so the sound
// is that of the uncut block until a notification comes.
TEST(Render, ScheduledEventsCutTheBlockButAreNotHeard) {
    HostedEngine host(1, 44100.0);
    ReferenceEngine reference(44100.0);
    host.start();
    reference.broadcast();
    host.set(pelorin::kDryMixLevel, -6.0f);
    reference.event(pelorin::kDryMixLevel, -6.0f);

    AudioUnitParameterEvent events[2] = {};
    events[0].scope = kAudioUnitScope_Global;
    events[0].parameter = pelorin::kWetMixLevel;
    events[0].eventType = kParameterEvent_Immediate;
    // The pair is the frame offset within the next block and the value to take from there.
    events[0].eventValues.immediate = {100, -30.0f};
    events[1] = events[0];
    events[1].parameter = pelorin::kTapPoint;
    events[1].eventValues.immediate = {300, 3.0f};
    ASSERT_EQ(AudioUnitScheduleParameters(host.unit, events, 2), noErr);

    // The kit renders [0,100), [100,300), [300,512): three blocks for the
    // engine, which takes its per-block settings (unchanged) three times.
    Channels io = noise(1, 512, 4);
    Channels expected = silence(1, 512);
    // The reference must run before the host: process_block renders in place and overwrites io,
    // which is the reference's input here. The last arguments are first frame and count, so the
    // pieces 100, 200 and 212 add up to 512.
    reference.process(io, expected, 0, 100);
    reference.process(io, expected, 100, 200);
    reference.process(io, expected, 300, 212);
    ASSERT_EQ(host.process_block(io, 0, 512), noErr);
    EXPECT_TRUE(same_samples(io, expected));
    // The scheduled values did reach the parameter store, although the samples above show that the
    // engine still plays the old ones.
    EXPECT_EQ(host.stored(pelorin::kWetMixLevel), -30.0f);
    EXPECT_EQ(host.stored(pelorin::kTapPoint), 3.0f);

    for (AudioUnitParameterID id : {pelorin::kWetMixLevel, pelorin::kTapPoint}) {
        const AudioUnitParameter p = parameter_of(host.unit, id);
        // Null for the listener and the object addresses every listener of this parameter. The
        // reference is given the stored value, since that is what a notification makes the engine
        // take over.
        EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
        reference.event(id, host.stored(id));
    }
    // The notifications have to be delivered before the next render, or the engine would play that
    // block with its old settings.
    deliver_events();
    const Channels next = noise(1, 512, 5);
    EXPECT_TRUE(same_samples(host.process(next, 512), reference.process_all(next, 512)));
}

// Restoring a preset through the kit changes the store only; the sound
// follows when the host notifies the listeners.
TEST(Presets, RestoreIsHeardAfterANotification) {
    HostedEngine host(2, 44100.0);
    ReferenceEngine reference(44100.0);
    host.start();
    reference.broadcast();
    const std::vector<std::pair<AudioUnitParameterID, float>> saved_settings = {
        {pelorin::kEffectType, 4.0f},         {pelorin::kEffectRate, 2.0f},
        {pelorin::kFeedbackLevel, -0.4f},     {pelorin::kForwardVibratoDepth, 3.0f},
        {pelorin::kForwardVibratoRate, 0.5f}, {pelorin::kTapPoint, 1.0f}};
    for (const auto& [id, v] : saved_settings)
        host.set(id, v);

    AUClassInfo preset;
    UInt32 size = sizeof(preset);
    ASSERT_EQ(AudioUnitGetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                   0, &preset, &size),
              noErr);
    // The preset holds the whole set of parameters, not only the six changed above.
    EXPECT_EQ(preset.parameters.size(), 17u);

    // Change things, then restore: the store goes back, the sound does not.
    const std::vector<std::pair<AudioUnitParameterID, float>> later = {
        {pelorin::kEffectType, 1.0f}, {pelorin::kFeedbackLevel, 0.9f}, {pelorin::kTapPoint, 3.0f}};
    for (const auto& [id, v] : later)
        host.set(id, v);
    // The reference replays both lists in the order the host received them. Nothing was rendered
    // in between, so sending the events late makes no difference.
    for (const auto& [id, v] : saved_settings)
        reference.event(id, v);
    for (const auto& [id, v] : later)
        reference.event(id, v);
    const Channels a = noise(2, 600, 1);
    EXPECT_TRUE(same_samples(host.process(a), reference.process_all(a, 256)));

    ASSERT_EQ(AudioUnitSetProperty(host.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                   0, &preset, sizeof(preset)),
              noErr);
    // Restoring the preset should have queued nothing. Running the delivery here would bring any
    // such event to the engine, and the comparison below would then fail.
    deliver_events();
    for (const auto& [id, v] : saved_settings)
        EXPECT_EQ(host.stored(id), v) << id;
    const Channels b = noise(2, 600, 2);
    // Store and sound now disagree on purpose. The stored Effect Type is 4 again, while the engine
    // and the reference, which got no event, still play type 1.
    EXPECT_TRUE(same_samples(host.process(b), reference.process_all(b, 256)));

    // The notification goes out for all 17 ids, including those that never changed, and the
    // reference receives the same sequence. From here on both sides play the stored preset.
    for (UInt32 id = 0; id < 17; ++id) {
        const AudioUnitParameter p = parameter_of(host.unit, id);
        EXPECT_EQ(AUParameterListenerNotify(nullptr, nullptr, &p), noErr);
        reference.event(id, host.stored(id));
    }
    deliver_events();
    const Channels c = noise(2, 600, 3);
    EXPECT_TRUE(same_samples(host.process(c), reference.process_all(c, 256)));
}

} // namespace
