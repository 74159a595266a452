// The pelorin program as users run it: processing files gives the samples of
// the engine driven directly through the kit; parameters by name, symbol and
// identifier; value strings; the tail; presets saved and loaded; the demo;
// and bad input refused with its message and exit status, leaving no output.
#include "hosts/cli/CommandLine.h"

#include "engine/PelorinComponent.h"
#include "engine/PelorinEntry.h"
#include "hosts/presets/FactoryPreset.h"
#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CFRunLoop.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorin::cli {
namespace {

using test::TestFolder;

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

RunResult run(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    int status = run_command_line(arguments, out, err);
    return {status, out.str(), err.str()};
}

// The engine driven directly, as a host drives it: open through the entry,
// canonical format, initialize, set every value with AUParameterSet, run
// this thread's run loop, then process in place in blocks of `block` frames.
// `interleaved` holds the input followed by whatever tail is wanted.
std::vector<float> render_directly(std::vector<float> interleaved, int channels, int sample_rate,
                                   const std::array<float, kParameterCount>& values, UInt32 block) {
    AudioUnit unit = nullptr;
    EXPECT_EQ(AudioComponentInstanceNew(PelorinEntry, &kComponentDescription, &unit), noErr);
    const AudioStreamBasicDescription format =
        AudioStreamBasicDescriptionMakeCanonical(sample_rate, static_cast<UInt32>(channels));
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0,
                                   &format, sizeof format),
              noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                   &format, sizeof format),
              noErr);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                   kAudioUnitScope_Global, 0, &block, sizeof block),
              noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    for (UInt32 id = 0; id < kParameterCount; ++id) {
        const AudioUnitParameter parameter{unit, id, kAudioUnitScope_Global, 0};
        EXPECT_EQ(AUParameterSet(nullptr, nullptr, &parameter, values[id], 0), noErr);
    }
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);

    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<std::vector<float>> planar(static_cast<std::size_t>(channels),
                                           std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            planar[static_cast<std::size_t>(c)][i] = interleaved[i * channels + c];
    for (std::size_t offset = 0; offset < frames; offset += block) {
        UInt32 count = static_cast<UInt32>(std::min<std::size_t>(block, frames - offset));
        float* pointers[2] = {planar[0].data() + offset,
                              channels == 2 ? planar[1].data() + offset : nullptr};
        AudioBufferList list = AudioBufferListMake(
            std::span<float* const>(pointers, static_cast<std::size_t>(channels)), count);
        EXPECT_EQ(AudioUnitProcess(unit, nullptr, nullptr, count, &list), noErr);
    }
    AudioComponentInstanceDispose(unit);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[i * channels + c] = planar[static_cast<std::size_t>(c)][i];
    return interleaved;
}

std::array<float, kParameterCount> defaults() {
    std::array<float, kParameterCount> values{};
    for (const ParameterInfo& parameter : kParameters)
        values[parameter.id] = parameter.default_value;
    return values;
}

// Input with `tail_frames` frames of silence appended.
std::vector<float> with_tail(std::vector<float> samples, int channels, std::size_t tail_frames) {
    samples.resize(samples.size() + tail_frames * static_cast<std::size_t>(channels), 0.0f);
    return samples;
}

TEST(ProcessCommand, GivesTheSamplesOfTheEngineDrivenDirectly) {
    TestFolder folder;
    const int rate = 44100;
    for (int channels : {1, 2}) {
        const std::vector<float> input = test::test_signal(6000, channels, rate);
        const std::string in = folder.file("in" + std::to_string(channels) + ".wav");
        const std::string out = folder.file("out" + std::to_string(channels) + ".wav");
        ASSERT_TRUE(test::write_sound_file(in, input, channels, rate));

        RunResult result =
            run({"process", in, out, "--preset", "Ping Pong Echo", "--set",
                 "Feedback Vibrato Delay=20", "--set", "dry_mix_level=-6", "--tail", "0.1"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");

        std::array<float, kParameterCount> values = find_factory_preset("Ping Pong Echo")->values;
        values[kFeedbackVibratoDelay] = 20.0f;
        values[kDryMixLevel] = -6.0f;
        // 0.1 s at 44100 Hz is 4410 frames; the reference runs in blocks of
        // another size, which must not change the result.
        const std::vector<float> expected =
            render_directly(with_tail(input, channels, 4410), channels, rate, values, 1000);

        test::SoundFileContents written = test::read_sound_file(out);
        ASSERT_TRUE(written.ok);
        EXPECT_EQ(written.info.channels, channels);
        EXPECT_EQ(written.info.samplerate, rate);
        EXPECT_EQ(written.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT); // the input's format
        ASSERT_EQ(written.samples.size(), expected.size());
        EXPECT_EQ(written.samples, expected); // bit for bit
        // The effect did something: the echo and the dry level change the signal.
        EXPECT_NE(written.samples, with_tail(input, channels, 4410));
    }
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string>{"in1.wav", "in2.wav", "out1.wav", "out2.wav"}));
}

TEST(ProcessCommand, ParametersByNameSymbolOrIdentifierAgree) {
    TestFolder folder;
    const std::vector<float> input = test::test_signal(3000, 2, 48000);
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), input, 2, 48000));
    // Each group spells one setting differently.
    struct Group {
        std::uint32_t id;
        float value;
        std::vector<std::string> spellings;
    };
    const Group groups[] = {
        {kFeedbackLevel,
         0.8f,
         {"Feedback Level=0.8", "feedback_level=0.8", "6=0.8", "FEEDBACK LEVEL=+0.8"}},
        {kEffectType, 3.0f, {"Effect Type=Ping Pong", "effect_type=ping pong", "3=3"}},
        {kTapPoint, 3.0f, {"Tap Point=Four", "tap_point=3", "2=four"}},
        {kForwardVibratoDelay,
         12.0f,
         {"Forward Vibrato Delay=12ms", "forward_vibrato_delay=12", "8=12 ms"}},
    };
    for (const Group& group : groups) {
        // The setting as the engine gets it when driven directly.
        std::array<float, kParameterCount> values = defaults();
        values[kWetMixLevel] = -3.0f;
        values[group.id] = group.value;
        const std::vector<float> expected = render_directly(input, 2, 48000, values, 4096);
        EXPECT_NE(expected, render_directly(input, 2, 48000, defaults(), 4096));
        for (const std::string& spelling : group.spellings) {
            const std::string out = folder.file("out.wav");
            RunResult result = run({"process", folder.file("in.wav"), out, "--tail", "0", "--set",
                                    "wet_mix_level=-3", "--set", spelling});
            ASSERT_EQ(result.status, 0) << spelling << ": " << result.err;
            EXPECT_EQ(test::read_sound_file(out).samples, expected) << spelling;
        }
    }
}

TEST(ProcessCommand, RendersTheTailAfterTheInput) {
    TestFolder folder;
    const int rate = 22050;
    const std::size_t frames = 1000;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("in.wav"), test::test_signal(frames, 1, rate), 1, rate));
    // The engine's tail time is 5 s; --tail overrides it, rounded up to frames.
    const std::pair<std::vector<std::string>, std::size_t> cases[] = {
        {{}, frames + 5 * rate},
        {{"--tail", "0"}, frames},
        {{"--tail", "0.5"}, frames + static_cast<std::size_t>(std::ceil(0.5 * rate))},
        {{"--tail=0.0001"}, frames + 3}, // 2.205 frames, rounded up
    };
    for (const auto& [options, expected_frames] : cases) {
        std::vector<std::string> arguments = {"process", folder.file("in.wav"),
                                              folder.file("out.wav"), "--set",
                                              "Feedback Vibrato Delay=10"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        RunResult result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        test::SoundFileContents written = test::read_sound_file(folder.file("out.wav"));
        EXPECT_EQ(static_cast<std::size_t>(written.info.frames), expected_frames);
    }
    // With feedback, echoes ring on in the tail: it is not silence.
    test::SoundFileContents written = test::read_sound_file(folder.file("out.wav"));
    RunResult result = run({"process", folder.file("in.wav"), folder.file("out.wav"), "--set",
                            "Feedback Vibrato Delay=10"});
    ASSERT_EQ(result.status, 0);
    written = test::read_sound_file(folder.file("out.wav"));
    double tail_energy = 0.0;
    for (std::size_t i = frames; i < frames + 2000; ++i)
        tail_energy += written.samples[i] * written.samples[i];
    EXPECT_GT(tail_energy, 0.0);
}

TEST(ProcessCommand, FormatOptionConvertsTheOutput) {
    TestFolder folder;
    const std::vector<float> input = test::test_signal(2000, 2, 48000);
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), input, 2, 48000,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::pair<const char*, int> cases[] = {
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"wav:24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"aiff:float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& [request, expected] : cases) {
        const std::string out = folder.file(std::string("out.") + request);
        RunResult result =
            run({"process", folder.file("in.wav"), out, "--format", request, "--tail", "0"});
        ASSERT_EQ(result.status, 0) << request << ": " << result.err;
        test::SoundFileContents written = test::read_sound_file(out);
        EXPECT_EQ(written.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), expected)
            << request;
        EXPECT_EQ(written.info.frames, 2000) << request;
    }
}

TEST(ProcessCommand, BatchWritesEachInputIntoTheFolder) {
    TestFolder folder;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("a.wav"), test::test_signal(3000, 1, 44100), 1, 44100));
    ASSERT_TRUE(
        test::write_sound_file(folder.file("b.wav"), test::test_signal(4000, 2, 48000), 2, 48000));
    ASSERT_TRUE(
        test::write_sound_file(folder.file("c.wav"), test::test_signal(500, 2, 32000), 2, 32000));
    std::ofstream(folder.file("bad.wav")) << "not audio";
    RunResult result =
        run({"process", folder.file("a.wav"), folder.file("b.wav"), folder.file("bad.wav"),
             folder.file("c.wav"), "--out-dir", folder.file("out"), "--preset", "gentle_chorus",
             "--tail", "0.2", "--jobs", "3"});
    // One file failed: status 1, one line naming it; the others are complete.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(folder.file("bad.wav")), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    TestFolder single;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        ASSERT_EQ(run({"process", folder.file(name), single.file(name), "--preset", "Gentle Chorus",
                       "--tail", "0.2"})
                      .status,
                  0);
        EXPECT_EQ(test::read_sound_file(folder.file(std::string("out/") + name)).samples,
                  test::read_sound_file(single.file(name)).samples)
            << name;
    }
    std::vector<std::string> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "out"))
        outputs.push_back(entry.path().filename().string());
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
}

TEST(PresetCommands, SavedPresetGivesTheSameOutputWhenLoaded) {
    TestFolder folder;
    const std::vector<float> input = test::test_signal(4000, 2, 44100);
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), input, 2, 44100));
    const std::vector<std::string> settings = {
        "--preset", "Stuttering Space Echo", "--set", "Effect Rate=7.25", "--set", "tap_point=Two"};

    std::vector<std::string> save = {"preset", "save", folder.file("mine.preset")};
    save.insert(save.end(), settings.begin(), settings.end());
    RunResult saved = run(save);
    ASSERT_EQ(saved.status, 0) << saved.err;

    // The file is the kit's class-info document with every value.
    std::ifstream file(folder.file("mine.preset"));
    nlohmann::json document = nlohmann::json::parse(file);
    EXPECT_EQ(document["format"], "audio-unit-class-info");
    EXPECT_EQ(document["subtype"], "Plrn");
    EXPECT_EQ(document["name"], "Stuttering Space Echo");
    EXPECT_EQ(document["parameters"].size(), kParameterCount);

    std::vector<std::string> direct = {"process", folder.file("in.wav"), folder.file("a.wav"),
                                       "--tail", "0.05"};
    direct.insert(direct.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(direct).status, 0);
    RunResult loaded = run({"process", folder.file("in.wav"), folder.file("b.wav"), "--tail",
                            "0.05", "--preset", folder.file("mine.preset")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const auto a = test::read_sound_file(folder.file("a.wav")).samples;
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, test::read_sound_file(folder.file("b.wav")).samples);

    // show lists the stored values, value strings included.
    RunResult shown = run({"preset", "show", folder.file("mine.preset")});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("name: Stuttering Space Echo"), std::string::npos);
    EXPECT_NE(shown.out.find("Effect Rate"), std::string::npos);
    EXPECT_NE(shown.out.find("7.25 Hz"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("Two"), std::string::npos);
    EXPECT_NE(shown.out.find("Chopper"), std::string::npos);

    // --name, and a preset read back whole.
    ASSERT_EQ(run({"preset", "save", folder.file("named.preset"), "--name", "My Sound", "--set",
                   "feedback_level=-0.25"})
                  .status,
              0);
    RunResult named = run({"preset", "show", folder.file("named.preset")});
    EXPECT_NE(named.out.find("name: My Sound"), std::string::npos);
    EXPECT_NE(named.out.find("-0.25"), std::string::npos);
}

TEST(ListingCommands, ParamsListsTheTable) {
    RunResult table = run({"params"});
    ASSERT_EQ(table.status, 0);
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 18); // header + 17
    for (const ParameterInfo& parameter : kParameters)
        EXPECT_NE(table.out.find(parameter.name), std::string::npos) << parameter.name;
    EXPECT_NE(table.out.find("3 Ping Pong"), std::string::npos);

    RunResult json = run({"params", "--json"});
    ASSERT_EQ(json.status, 0);
    nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 17u);
    // A few rows of the table, written out here.
    EXPECT_EQ(list[6]["name"], "Feedback Level");
    EXPECT_EQ(list[6]["symbol"], "feedback_level");
    EXPECT_EQ(list[6]["unit"], "linear gain");
    EXPECT_EQ(list[6]["min"], -1.0);
    EXPECT_EQ(list[6]["max"], 1.0);
    EXPECT_EQ(list[6]["default"], 0.5);
    EXPECT_EQ(list[8]["unit_code"], 24);
    EXPECT_EQ(list[8]["max"], 4500.0);
    EXPECT_EQ(list[16]["symbol"], "feedback_vibrato_lfo_fm_index");
    EXPECT_EQ(list[2]["value_strings"], nlohmann::json({"One", "Two", "Three", "Four"}));
    EXPECT_EQ(list[3]["value_strings"][3], "Ping Pong");
    EXPECT_TRUE(list[4]["value_strings"].empty());
}

TEST(ListingCommands, PresetsListsEveryFactoryPreset) {
    RunResult table = run({"presets"});
    ASSERT_EQ(table.status, 0);
    RunResult json = run({"presets", "--json"});
    ASSERT_EQ(json.status, 0);
    nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), factory_presets().size());
    for (std::size_t i = 0; i < factory_presets().size(); ++i) {
        const FactoryPreset& preset = factory_presets()[i];
        EXPECT_NE(table.out.find(preset.name), std::string::npos);
        EXPECT_EQ(list[i]["name"], preset.name);
        // Every value reads back as the preset's float, written as briefly
        // as that allows ("0.6", not "0.6000000238418579").
        for (const ParameterInfo& parameter : kParameters) {
            const nlohmann::json& value =
                list[i]["values"][std::string(lv2_symbol(parameter.id).view())];
            EXPECT_EQ(static_cast<float>(value.get<double>()), preset.values[parameter.id]);
            EXPECT_LE(value.dump().size(), 10u) << value.dump();
        }
    }
}

TEST(HelpAndVersion, EveryCommandHasHelp) {
    for (const char* command : {"process", "params", "presets", "preset", "demo"}) {
        for (const char* flag : {"--help", "-h"}) {
            RunResult result = run({command, flag});
            EXPECT_EQ(result.status, 0) << command;
            EXPECT_EQ(result.out.rfind(std::string("Usage: pelorin ") + command, 0), 0u)
                << result.out;
        }
        RunResult via_help = run({"help", command});
        EXPECT_EQ(via_help.status, 0);
        EXPECT_EQ(via_help.out, run({command, "--help"}).out);
    }
    RunResult help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: pelorin COMMAND", 0), 0u);
    // The release is the project's version; the engine's component version
    // 0x00010300 is major 1, minor 3, bug fix 0.
    RunResult version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("pelorin ") + PELORIN_PROJECT_VERSION + " (engine 1.3.0)\n");
    RunResult nothing = run({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_NE(nothing.err.find("Usage: pelorin"), std::string::npos);
}

// ------------------------------------------------------------- bad input

struct BadCase {
    const char* what;
    std::vector<std::string> arguments; // "@" is replaced by the folder
    int status;
    std::string message_part; // "@" replaced likewise
};

std::string in_folder(const std::string& text, const TestFolder& folder) {
    std::string result = text;
    for (std::size_t at = result.find('@'); at != std::string::npos; at = result.find('@'))
        result.replace(at, 1, folder.path().string());
    return result;
}

TEST(BadInput, IsRefusedWithAMessageAndNothingIsLeftBehind) {
    TestFolder folder;
    const std::vector<float> stereo = test::test_signal(2000, 2, 44100);
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), stereo, 2, 44100));
    std::ofstream(folder.file("text.wav")) << "RIFF? no, just text that is not audio at all\n";
    // A WAV cut off in the middle of its audio data.
    ASSERT_TRUE(test::write_sound_file(folder.file("cut.wav"), stereo, 2, 44100,
                                       SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::filesystem::resize_file(folder.path() / "cut.wav",
                                 std::filesystem::file_size(folder.path() / "cut.wav") - 3000);
    ASSERT_TRUE(
        test::write_sound_file(folder.file("six.wav"), test::test_signal(100, 6, 44100), 6, 44100));
    ASSERT_TRUE(
        test::write_sound_file(folder.file("slow.wav"), test::test_signal(100, 1, 800), 1, 800));
    // Preset files: not JSON, a valid one cut in half, and another component's.
    std::ofstream(folder.file("bad.preset")) << "{ this is not a preset";
    ASSERT_EQ(run({"preset", "save", folder.file("good.preset")}).status, 0);
    std::string good;
    {
        std::ifstream in(folder.file("good.preset"));
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(folder.file("half.preset")) << good.substr(0, good.size() / 2);
    std::string foreign = good;
    foreign.replace(foreign.find("\"Plrn\""), 6, "\"Xyzw\"");
    std::ofstream(folder.file("foreign.preset")) << foreign;
    nlohmann::json out_of_range = nlohmann::json::parse(good);
    out_of_range["parameters"][0]["value"] = 5.0; // Dry Mix Level goes up to 0 dB
    std::ofstream(folder.file("range.preset")) << out_of_range.dump(2);
    std::filesystem::create_directory(folder.path() / "sub");
    std::filesystem::create_symlink(folder.path() / "in.wav", folder.path() / "link.wav");
    std::filesystem::create_hard_link(folder.path() / "in.wav", folder.path() / "hard.wav");
    const std::string locked = test::unwritable_folder(folder);
    const std::vector<std::string> fixtures = folder.entries();
    // The input as seen from the current folder, through "..".
    const std::string relative_input =
        (std::filesystem::relative(folder.path(), std::filesystem::current_path()) / "sub" / ".." /
         "in.wav")
            .string();

    const std::string out = folder.file("out.wav");
    const std::vector<BadCase> cases = {
        {"missing file", {"process", "@/missing.wav", out}, 1, "@/missing.wav: No such file"},
        {"not audio", {"process", "@/text.wav", out}, 1, "@/text.wav: not an audio file"},
        {"truncated WAV", {"process", "@/cut.wav", out}, 1, "@/cut.wav: the file is truncated"},
        {"six channels", {"process", "@/six.wav", out}, 1, "@/six.wav: has 6 channels"},
        {"sample rate below the effect's range",
         {"process", "@/slow.wav", out},
         1,
         "@/slow.wav: sample rate 800 Hz is outside the effect's range of 1000 to 768000 Hz"},
        {"unknown parameter",
         {"process", "@/in.wav", out, "--set", "Feedback Lvl=0.5"},
         2,
         "unknown parameter \"Feedback Lvl\""},
        {"value out of range",
         {"process", "@/in.wav", out, "--set", "feedback_level=1.5"},
         2,
         "Feedback Level takes -1 to 1"},
        {"unparsable value",
         {"process", "@/in.wav", out, "--set", "Effect Rate=fast"},
         2,
         "Effect Rate takes 0 to 20 Hz"},
        {"unknown value string",
         {"process", "@/in.wav", out, "--set", "Effect Type=Flanger"},
         2,
         "None, Panner, Tremolo, Ping Pong, Chopper"},
        {"malformed preset",
         {"process", "@/in.wav", out, "--preset", "@/bad.preset"},
         1,
         "@/bad.preset: not a readable preset"},
        {"truncated preset",
         {"process", "@/in.wav", out, "--preset", "@/half.preset"},
         1,
         "@/half.preset: not a readable preset"},
        {"foreign preset",
         {"process", "@/in.wav", out, "--preset", "@/foreign.preset"},
         1,
         "@/foreign.preset: not a Pelorin preset"},
        {"preset value out of range",
         {"process", "@/in.wav", out, "--preset", "@/range.preset"},
         1,
         "@/range.preset: Dry Mix Level is"},
        {"unknown preset",
         {"process", "@/in.wav", out, "--preset", "No Such Preset"},
         2,
         "neither a factory preset"},
        {"unwritable folder",
         {"process", "@/in.wav", locked + "/out.wav"},
         1,
         locked + "/out.wav: cannot write into folder"},
        {"output equals input", {"process", "@/in.wav", "@/in.wav"}, 2, "is the input file"},
        {"output equals input, other spelling",
         {"process", "@/in.wav", "@/sub/../in.wav"},
         2,
         "is the input file"},
        {"output is a link to the input",
         {"process", "@/in.wav", "@/link.wav"},
         2,
         "is the input file"},
        {"output is a hard link to the input",
         {"process", "@/in.wav", "@/hard.wav"},
         2,
         "is the input file"},
        {"output equals input, relative spelling",
         {"process", "@/in.wav", "relative"},
         2,
         "is the input file"},
        {"batch output onto its input",
         {"process", "@/in.wav", "--out-dir", "@"},
         2,
         "is the input file"},
        {"two inputs onto one output",
         {"process", "@/in.wav", "@/sub/../in.wav", "--out-dir", "@/o"},
         2,
         "two inputs"},
        {"unknown option",
         {"process", "@/in.wav", out, "--colour"},
         2,
         "unknown option '--colour'"},
        {"missing output", {"process", "@/in.wav"}, 2, "expected INPUT and OUTPUT"},
        {"bad tail", {"process", "@/in.wav", out, "--tail", "-1"}, 2, "--tail \"-1\""},
        {"bad format", {"process", "@/in.wav", out, "--format", "mp3"}, 2, "--format \"mp3\""},
        {"option without value", {"process", "@/in.wav", out, "--set"}, 2, "needs a value"},
        {"unknown command", {"proces", "@/in.wav", out}, 2, "unknown command 'proces'"},
        {"preset save into missing folder",
         {"preset", "save", "@/nowhere/x.preset"},
         1,
         "@/nowhere/x.preset"},
    };
    for (const BadCase& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(argument == "relative" ? relative_input
                                                       : in_folder(argument, folder));
        RunResult result = run(arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        // One line, "pelorin: ...", naming what is at fault.
        EXPECT_EQ(result.err.rfind("pelorin: ", 0), 0u) << c.what << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
            << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(in_folder(c.message_part, folder)), std::string::npos)
            << c.what << ": " << result.err;
        EXPECT_EQ(folder.entries(), fixtures) << c.what;
        for (const auto& entry : std::filesystem::directory_iterator(locked))
            EXPECT_EQ(entry.path().filename().string().find("out.wav"), std::string::npos)
                << c.what;
    }
}

// ------------------------------------------------------------------ demo

TEST(DemoCommand, WritesTheDrySignalAndEveryPresetWithItsPicture) {
    TestFolder folder;
    const std::string target = folder.file("demo");
    RunResult result = run({"demo", "--out-dir", target});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(target), std::string::npos);

    std::vector<std::string> expected = {"dry.wav"};
    for (const FactoryPreset& preset : factory_presets()) {
        expected.push_back(preset.identifier() + ".png");
        expected.push_back(preset.identifier() + ".wav");
        EXPECT_NE(result.out.find(preset.name), std::string::npos);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(target))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);

    // The dry signal lasts 6 s; each rendering adds the engine's 5 s tail.
    test::SoundFileContents dry = test::read_sound_file(target + "/dry.wav");
    EXPECT_EQ(dry.info.channels, 2);
    EXPECT_EQ(dry.info.samplerate, 48000);
    EXPECT_EQ(dry.info.frames, 6 * 48000);
    for (const FactoryPreset& preset : factory_presets()) {
        test::SoundFileContents wet =
            test::read_sound_file(target + "/" + preset.identifier() + ".wav");
        ASSERT_TRUE(wet.ok) << preset.name;
        EXPECT_EQ(wet.info.channels, 2);
        EXPECT_EQ(wet.info.frames, 11 * 48000) << preset.name;
        float peak = 0.0f;
        for (float v : wet.samples)
            peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.05f) << preset.name; // sound came through

        // The channels differ, so that what moves sound between them shows.
        std::size_t differing = 0;
        for (std::size_t i = 0; i + 1 < wet.samples.size(); i += 2)
            differing += wet.samples[i] != wet.samples[i + 1];
        EXPECT_GT(differing, wet.samples.size() / 4) << preset.name;

        std::ifstream png(target + "/" + preset.identifier() + ".png", std::ios::binary);
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << preset.name;
        // The header chunk's width and height (big-endian, after its length
        // and name): room for the waveforms, the spectrogram and the sweeps.
        unsigned char header[16] = {};
        png.read(reinterpret_cast<char*>(header), 16);
        auto big_endian = [&](int at) {
            return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
        };
        EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 4, 4), "IHDR");
        EXPECT_EQ(big_endian(8), 1200) << preset.name;
        EXPECT_EQ(big_endian(12), 1160) << preset.name;
    }
}

// --------------------------------------------------------- the program itself

TEST(Program, ExitStatusAndErrorLineAsAUserSeesThem) {
    TestFolder folder;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("in.wav"), test::test_signal(1000, 1, 44100), 1, 44100));
    struct Case {
        std::string arguments;
        int status;
        std::string err_part;
    };
    const std::string dir = folder.path().string();
    const Case cases[] = {
        {"--version", 0, ""},
        {"process '" + dir + "/in.wav' '" + dir + "/out.wav' --tail 0 -q", 0, ""},
        {"process '" + dir + "/nope.wav' '" + dir + "/x.wav'", 1,
         "pelorin: " + dir + "/nope.wav: No such file or directory\n"},
        {"process '" + dir + "/in.wav' '" + dir + "/y.wav' --set nope=1", 2,
         "unknown parameter \"nope\""},
    };
    for (const Case& c : cases) {
        const std::string command = std::string(PELORIN_PROGRAM) + " " + c.arguments + " >'" + dir +
                                    "/stdout.txt' 2>'" + dir + "/stderr.txt'";
        int raw = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(raw)) << command;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << command;
        std::ifstream err_file(dir + "/stderr.txt");
        std::string err((std::istreambuf_iterator<char>(err_file)),
                        std::istreambuf_iterator<char>());
        if (c.err_part.empty())
            EXPECT_EQ(err, "") << command;
        else
            EXPECT_NE(err.find(c.err_part), std::string::npos) << command << ": " << err;
    }
    EXPECT_EQ(test::read_sound_file(folder.file("out.wav")).info.frames, 1000);
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("y.wav")));
}

} // namespace
} // namespace pelorin::cli
