// What the program says, run as a user runs it: every message of a batch
// names its own file with its own reason, names with control characters
// are printed escaped, damaged files and failed writes are named in the
// user's terms, and clipped or non-finite samples are counted.
#include "tests/hosts/cli/ProgramRun.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace pelorin::cli {
namespace {

using test::TestFolder;

void put(std::string& bytes, std::uint64_t value, int length, bool little_endian) {
    for (int i = 0; i < length; ++i) {
        const int shift = 8 * (little_endian ? i : length - 1 - i);
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
}

// A 16-bit PCM WAV with `channels` at `rate` and `frames` frames of a ramp.
std::string wav_file(int channels, std::uint32_t rate, std::uint32_t frames) {
    const std::uint32_t block = 2u * static_cast<std::uint32_t>(channels);
    std::string bytes = "RIFF";
    put(bytes, 36 + frames * block, 4, true);
    bytes += "WAVEfmt ";
    put(bytes, 16, 4, true);
    put(bytes, 1, 2, true);
    put(bytes, static_cast<std::uint64_t>(channels), 2, true);
    put(bytes, rate, 4, true);
    put(bytes, static_cast<std::uint64_t>(rate) * block, 4, true);
    put(bytes, block, 2, true);
    put(bytes, 16, 2, true);
    bytes += "data";
    put(bytes, frames * block, 4, true);
    for (std::uint32_t i = 0; i < frames * static_cast<std::uint32_t>(channels); ++i)
        put(bytes, (i * 37u) & 0x3FFFu, 2, true);
    return bytes;
}

// An AIFF header with no channels.
std::string aiff_without_channels() {
    std::string bytes = "FORM";
    put(bytes, 46, 4, false);
    bytes += "AIFFCOMM";
    put(bytes, 18, 4, false);
    put(bytes, 0, 2, false);
    put(bytes, 10, 4, false);
    put(bytes, 16, 2, false);
    bytes += std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10);
    bytes += "SSND";
    put(bytes, 8, 4, false);
    put(bytes, 0, 8, false);
    return bytes;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Why libsndfile, asked alone, refuses `path`.
std::string libsndfile_reason(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file != nullptr) {
        sf_close(file);
        return "(opened)";
    }
    return sf_strerror(nullptr);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

TEST(BatchMessages, EachNamesItsOwnFileAndReason) {
    TestFolder folder;
    // 18 files processed at once: good ones, texts, WAVs and AIFFs without
    // channels, interleaved so that refusals happen while other files open.
    std::vector<std::string> inputs;
    std::vector<std::string> expected; // standard error, in the order of the inputs
    for (int i = 0; i < 18; ++i) {
        const std::string name =
            folder.file("in" + std::to_string(i) + (i % 4 == 3 ? ".aiff" : ".wav"));
        inputs.push_back(name);
        switch (i % 4) {
        case 0:
            write(name, wav_file(2, 8000, 800));
            break;
        case 1:
            write(name, "this is text number " + std::to_string(i) + ", not audio\n");
            expected.push_back("pelorin: " + name + ": not an audio file that can be read (" +
                               libsndfile_reason(name) + ")");
            break;
        case 2:
            write(name, wav_file(0, 8000, 0));
            expected.push_back("pelorin: " + name +
                               ": the WAV header gives 0 channels; the file is damaged");
            break;
        case 3:
            write(name, aiff_without_channels());
            expected.push_back("pelorin: " + name + ": not an audio file that can be read (" +
                               libsndfile_reason(name) + ")");
            break;
        }
    }
    ASSERT_NE(libsndfile_reason(inputs[1]), libsndfile_reason(inputs[3]));
    std::vector<std::string> arguments = {"process"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    for (const char* option : {"--out-dir", "", "-j", "18", "--tail", "0", "-q"})
        arguments.push_back(option);
    for (int run = 0; run < 10; ++run) {
        const std::string out_dir = folder.file("out" + std::to_string(run));
        arguments[arguments.size() - 6] = out_dir;
        const test::ProgramResult result = test::run_program(arguments, 60.0);
        ASSERT_TRUE(result.finished) << "run " << run;
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(lines(result.err), expected) << "run " << run;
        for (int i = 0; i < 18; i += 4)
            EXPECT_TRUE(std::filesystem::exists(out_dir + "/in" + std::to_string(i) + ".wav"));
    }
}

// Control characters that a terminal acts on: an escape sequence that sets
// the window's title, a bell, a carriage return, and U+009B (CSI).
const std::string kHostileName = "x\x1b]0;owned\x07y\rz\xC2\x9B"
                                 "2J";
const std::string kHostileEscaped = "x\\x1b]0;owned\\x07y\\x0dz\\x9b2J";

// True when `text` holds no control character but line feeds.
bool only_printable(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

TEST(Messages, ControlCharactersInNamesArePrintedEscaped) {
    TestFolder folder;
    const std::string hostile = folder.file(kHostileName + ".wav");
    const std::string shown = folder.file(kHostileEscaped + ".wav");
    const std::string good = folder.file("good.wav");
    write(good, wav_file(1, 8000, 800));
    std::string unclosed = wav_file(1, 8000, 800);
    unclosed.replace(40, 4, std::string(4, '\0')); // the data size: 0
    const std::string hostile_folder = folder.file(kHostileName);
    struct Case {
        const char* what;
        std::string content; // of `hostile`; "" for none (it does not exist)
        std::vector<std::string> arguments;
        int status;
        std::string message; // a part of standard error
    };
    const Case cases[] = {
        {"an input that is missing",
         "",
         {"process", hostile, folder.file("o1.wav")},
         1,
         shown + ": No such file or directory"},
        {"an input that is not audio",
         "text\n",
         {"process", hostile, folder.file("o2.wav")},
         1,
         shown + ": not an audio file that can be read"},
        {"a warning about the input",
         unclosed,
         {"process", hostile, folder.file("o3.wav"), "--tail", "0"},
         0,
         "pelorin: warning: " + shown + ": the WAV header gives its audio data as 0 bytes"},
        {"an output with an unknown extension",
         "",
         {"process", good, folder.file(kHostileName + ".xyz")},
         2,
         folder.file(kHostileEscaped + ".xyz") + ": the extension"},
        {"an output folder that does not exist",
         "",
         {"process", good, hostile_folder + "/out.wav"},
         1,
         folder.file(kHostileEscaped) + "/out.wav"},
        {"a preset that is neither",
         "",
         {"process", good, folder.file("o4.wav"), "--preset", kHostileName},
         2,
         "--preset \"" + kHostileEscaped + "\""},
        {"a parameter that is unknown",
         "",
         {"process", good, folder.file("o5.wav"), "--set", kHostileName + "=1"},
         2,
         kHostileEscaped},
        {"a preset file that is damaged",
         "{\"format\": 1",
         {"preset", "show", hostile},
         1,
         shown + ": not a readable preset"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(hostile);
        if (!c.content.empty())
            write(hostile, c.content);
        const test::ProgramResult result = test::run_program(c.arguments);
        ASSERT_TRUE(result.finished) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_TRUE(only_printable(result.err)) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
    }
}

void limit_file_size() {
    // A file-size limit with SIGXFSZ ignored: writes past it fail (EFBIG),
    // as they do on a full disk (ENOSPC).
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

std::string preset_with(const std::string& replace, const std::string& with) {
    // The program's own preset file, with one part changed.
    const test::ProgramResult saved = test::run_program({"preset", "save", "-"});
    std::string text = saved.out;
    const std::size_t at = text.find(replace);
    if (at != std::string::npos)
        text.replace(at, replace.size(), with);
    return text;
}

std::string utf16(const std::string& text) {
    std::string wide = "\xFF\xFE";
    for (char c : text) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

TEST(Messages, DamagedFilesAndFailedWritesAreNamedInTheUsersTerms) {
    TestFolder folder;
    const std::string good = folder.file("good.wav");
    write(good, wav_file(2, 48000, 48000));
    const std::string whole = wav_file(1, 8000, 100);
    struct Case {
        const char* what;
        std::string input; // bytes of the input file
        std::vector<std::string> extra;
        void (*in_child)();
        int status;
        std::string message;
    };
    const std::string cut_header = whole.substr(0, 43); // inside the data chunk's header
    const std::string no_data = whole.substr(0, 44);    // the header says 200 bytes
    std::string rate_zero = wav_file(1, 0, 100);
    std::string rate_max = wav_file(1, 0xFFFFFFFFu, 100);
    const std::string number = preset_with("\"value\": 0.0", "\"value\": 1e400");
    const std::string element = preset_with("\"element\": 0", "\"element\": 7");
    const Case cases[] = {
        {"a WAV cut inside the data chunk's header",
         cut_header,
         {},
         nullptr,
         1,
         "in.wav: the file is truncated (it ends inside a chunk of its WAV header, before the "
         "audio data)"},
        {"a WAV whose audio is missing",
         no_data,
         {},
         nullptr,
         1,
         "in.wav: the file is truncated (its audio data should be 200 bytes, only 0 are there)"},
        {"a sample rate of 0",
         rate_zero,
         {},
         nullptr,
         1,
         "in.wav: the WAV header gives a sample rate of 0 Hz, which no audio has; the file is "
         "damaged"},
        {"a sample rate of 4294967295",
         rate_max,
         {},
         nullptr,
         1,
         "in.wav: the WAV header gives a sample rate of 4294967295 Hz, which no audio has"},
        {"Ogg on a full disk",
         "",
         {"--format", "ogg"},
         limit_file_size,
         1,
         "out.wav: write error (File too large)"},
        {"FLAC on a full disk",
         "",
         {"--format", "flac"},
         limit_file_size,
         1,
         "out.wav: write error (File too large)"},
        {"WAV on a full disk", "", {}, limit_file_size, 1, "out.wav: write error (File too large)"},
        {"a preset value of 1e400",
         "",
         {"--preset", folder.file("number.preset")},
         nullptr,
         1,
         "number.preset: not a readable preset (the number 1e400 in it is beyond the range of "
         "any value)"},
        {"a preset parameter of another element",
         "",
         {"--preset", folder.file("element.preset")},
         nullptr,
         1,
         "element.preset: names parameter 0 of scope 0, element 7, which Pelorin does "
         "not have"},
        {"a UTF-16 preset",
         "",
         {"--preset", folder.file("utf16.preset")},
         nullptr,
         1,
         "utf16.preset: not a readable preset (the file is UTF-16 or UTF-32 text; preset files "
         "are JSON in UTF-8)"},
    };
    ASSERT_NE(number.find("1e400"), std::string::npos);
    ASSERT_NE(element.find("\"element\": 7"), std::string::npos);
    write(folder.file("number.preset"), number);
    write(folder.file("element.preset"), element);
    write(folder.file("utf16.preset"), utf16(preset_with("", "")));
    for (const Case& c : cases) {
        const std::string input = c.input.empty() ? good : folder.file("in.wav");
        if (!c.input.empty())
            write(input, c.input);
        std::vector<std::string> arguments = {"process", input, folder.file("out.wav"), "-q"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const test::ProgramResult result =
            test::run_program(arguments, 20.0, false, "/dev/null", c.in_child);
        ASSERT_TRUE(result.finished) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("out.wav"))) << c.what;
    }
}

// A float WAV of `samples` (mono, 8 kHz).
std::string float_wav(const std::vector<float>& samples) {
    std::string bytes = "RIFF";
    put(bytes, 36 + 4 * samples.size(), 4, true);
    bytes += "WAVEfmt ";
    put(bytes, 16, 4, true);
    put(bytes, 3, 2, true); // IEEE float
    put(bytes, 1, 2, true);
    put(bytes, 8000, 4, true);
    put(bytes, 32000, 4, true);
    put(bytes, 4, 2, true);
    put(bytes, 32, 2, true);
    bytes += "data";
    put(bytes, 4 * samples.size(), 4, true);
    for (float sample : samples) {
        std::uint32_t word = 0;
        std::memcpy(&word, &sample, 4);
        put(bytes, word, 4, true);
    }
    return bytes;
}

TEST(Messages, ClippedAndNonFiniteSamplesAreCounted) {
    TestFolder folder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<float> input;
        std::string line; // the count's line, "" for none
    };
    const Case cases[] = {
        {"nothing to count", {0.5f, -0.5f, 0.25f, 0.0f}, ""},
        {"peaks of 4.0",
         {4.0f, 0.5f, -4.0f, 2.0f, 0.0f},
         "3 output samples reached full scale and were clipped to ±1.0"},
        {"full scale itself",
         {1.0f, -1.0f, 0.5f},
         "2 output samples reached full scale and were "
         "clipped to ±1.0"},
        {"NaN and infinities",
         {nan, 0.5f, inf, -inf, 0.25f},
         "3 input samples were not numbers (NaN or infinite) and were read as 0"},
        {"both",
         {nan, 4.0f, 0.5f},
         "1 output samples reached full scale and were clipped to ±1.0; 1 input samples were "
         "not numbers (NaN or infinite) and were read as 0"},
    };
    for (const Case& c : cases) {
        const std::string input = folder.file("in.wav");
        const std::string output = folder.file("out.wav");
        write(input, float_wav(c.input));
        // Dry only, at 0 dB: the output is the input, clipped.
        const test::ProgramResult result =
            test::run_program({"process", input, output, "--force", "--tail", "0", "-q", "--set",
                               "dry_mix_level=0", "--set", "wet_mix_level=-80"});
        ASSERT_TRUE(result.finished) << c.what;
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_EQ(result.err,
                  c.line.empty() ? "" : "pelorin: warning: " + output + ": " + c.line + "\n")
            << c.what;
        const test::SoundFileContents written = test::read_sound_file(output);
        ASSERT_EQ(written.samples.size(), c.input.size()) << c.what;
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            const float in = c.input[i];
            const float expected =
                !std::isfinite(in) ? 0.0f : std::fmax(-1.0f, std::fmin(1.0f, in));
            EXPECT_EQ(written.samples[i], expected) << c.what << ", sample " << i;
        }
    }
}

} // namespace
} // namespace pelorin::cli
