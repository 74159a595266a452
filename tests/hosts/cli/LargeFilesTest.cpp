// Files past 4 GiB and recordings that were never closed, without writing
// gigabytes: inputs are sparse files (a real header, then `truncate`), which
// take no disk; outputs are checked where the decision is made, before
// rendering (the refusal of a container that cannot hold the output) and
// with PELORIN_TEST_LARGE_FILE_BYTES, which lowers the 4 GiB limit so that a
// small output takes the path of a large one.
#include "hosts/cli/CliError.h"
#include "hosts/cli/SoundFileReader.h"
#include "tests/hosts/cli/ProgramRun.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pelorin::cli {
namespace {

using test::TestFolder;

constexpr std::uint64_t kFiveGiB = std::uint64_t{5} << 30;

void put(std::string& bytes, std::uint64_t value, int length, bool little_endian) {
    for (int i = 0; i < length; ++i) {
        const int shift = 8 * (little_endian ? i : length - 1 - i);
        bytes += static_cast<char>((value >> shift) & 0xFF);
    }
}

// The "fmt " chunk of 16-bit PCM: `channels` at `rate`.
std::string wav_format_chunk(int channels, std::uint32_t rate) {
    std::string chunk = "fmt ";
    put(chunk, 16, 4, true);
    put(chunk, 1, 2, true);
    put(chunk, static_cast<std::uint64_t>(channels), 2, true);
    put(chunk, rate, 4, true);
    put(chunk, static_cast<std::uint64_t>(rate) * 2u * static_cast<std::uint64_t>(channels), 4,
        true);
    put(chunk, 2u * static_cast<std::uint64_t>(channels), 2, true);
    put(chunk, 16, 2, true);
    return chunk;
}

// Headers of recordings never closed, 16-bit stereo at 48 kHz, up to the
// first byte of the audio; the audio is what `truncate` adds after them.
std::string unclosed_wav() {
    std::string bytes = "RIFF";
    put(bytes, 0, 4, true);
    bytes += "WAVE" + wav_format_chunk(2, 48000) + "data";
    put(bytes, 0, 4, true);
    return bytes;
}

std::string unclosed_rf64() {
    std::string bytes = "RF64";
    put(bytes, 0xFFFFFFFFu, 4, true);
    bytes += "WAVEds64";
    put(bytes, 28, 4, true);
    put(bytes, 0, 8, true); // RIFF size
    put(bytes, 0, 8, true); // data size
    put(bytes, 0, 8, true); // sample count
    put(bytes, 0, 4, true); // table length
    bytes += wav_format_chunk(2, 48000) + "data";
    put(bytes, 0xFFFFFFFFu, 4, true);
    return bytes;
}

std::string unclosed_caf() {
    std::string bytes = "caff";
    put(bytes, 1, 2, false);
    put(bytes, 0, 2, false);
    bytes += "desc";
    put(bytes, 32, 8, false);
    put(bytes, 0x40E7700000000000u, 8, false); // 48000.0
    bytes += "lpcm";
    put(bytes, 0, 4, false);  // big-endian integers
    put(bytes, 4, 4, false);  // bytes per packet
    put(bytes, 1, 4, false);  // frames per packet
    put(bytes, 2, 4, false);  // channels
    put(bytes, 16, 4, false); // bits
    bytes += "data";
    put(bytes, UINT64_MAX, 8, false); // -1: unknown
    put(bytes, 0, 4, false);          // edit count
    return bytes;
}

std::string unclosed_aiff() {
    std::string bytes = "FORM";
    put(bytes, 0, 4, false);
    bytes += "AIFFCOMM";
    put(bytes, 18, 4, false);
    put(bytes, 2, 2, false);
    put(bytes, 0, 4, false); // frames: not written yet
    put(bytes, 16, 2, false);
    bytes += std::string("\x40\x0E\xBB\x80\0\0\0\0\0\0", 10); // 48000 as 80-bit float
    bytes += "SSND";
    put(bytes, 0, 4, false);
    put(bytes, 0, 8, false); // offset and block size
    return bytes;
}

// Writes `header` and extends the file with `audio_bytes` of zeros as a
// hole; false when the file system stores the hole (no sparse files).
bool write_sparse(const std::string& path, const std::string& header, std::uint64_t audio_bytes) {
    std::ofstream(path, std::ios::binary) << header;
    std::filesystem::resize_file(path, header.size() + audio_bytes);
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 &&
           static_cast<std::uint64_t>(status.st_blocks) * 512u < audio_bytes / 16;
}

#define SKIP_WITHOUT_SPARSE_FILES(written)                                                         \
    if (!(written))                                                                                \
    GTEST_SKIP() << "the file system of the temporary folder has no sparse files; the large "      \
                    "cases would take gigabytes of disk"

TEST(LargeFiles, UnclosedRecordingsPastFourGiBAreReadToTheirEnd) {
    TestFolder folder;
    struct Case {
        const char* name;
        std::string header;
        std::uint64_t audio_bytes; // after the header (CAF: the edit count is in the header)
        const char* warning;       // a part of the warning
    };
    const Case cases[] = {
        {"open.wav", unclosed_wav(), kFiveGiB, "the WAV header gives its audio data as 0 bytes"},
        {"open-rf64.wav", unclosed_rf64(), kFiveGiB,
         "the RF64 header gives its audio data as 0 bytes"},
        {"open.caf", unclosed_caf(), kFiveGiB,
         "the CAF header gives its audio data as unknown (-1)"},
        {"open.aiff", unclosed_aiff(), kFiveGiB, "the AIFF header gives its audio data as 0 bytes"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file(c.name);
        SKIP_WITHOUT_SPARSE_FILES(write_sparse(path, c.header, c.audio_bytes));
        // 4 bytes a frame; all of it is audio.
        const std::int64_t frames = static_cast<std::int64_t>(c.audio_bytes / 4);
        SoundFileReader reader(path);
        EXPECT_EQ(reader.channels(), 2) << c.name;
        EXPECT_EQ(reader.sample_rate(), 48000) << c.name;
        ASSERT_EQ(reader.frames(), frames) << c.name;
        // The last frames read, and then the end: what a job would reach.
        reader.seek(frames - 1000);
        std::vector<float> samples(2 * 1500, 1.0f);
        std::size_t got = 0;
        while (std::size_t more = reader.read(samples.data() + 2 * got, 500))
            got += more;
        EXPECT_EQ(got, 1000u) << c.name;
        EXPECT_EQ(samples[0], 0.0f) << c.name;
        ASSERT_EQ(reader.warnings().size(), 1u) << c.name;
        const std::string& warning = reader.warnings().front();
        EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
        EXPECT_NE(warning.find(std::to_string(c.audio_bytes) + " bytes follow"), std::string::npos)
            << warning;
        EXPECT_NE(warning.find(": " + std::to_string(frames) + " frames"), std::string::npos)
            << warning;
    }
}

// Runs the program with PELORIN_TEST_LARGE_FILE_BYTES set to `limit` ("" for
// none).
test::ProgramResult run_with_limit(const std::vector<std::string>& arguments,
                                   const std::string& limit) {
    if (limit.empty())
        ::unsetenv("PELORIN_TEST_LARGE_FILE_BYTES");
    else
        ::setenv("PELORIN_TEST_LARGE_FILE_BYTES", limit.c_str(), 1);
    test::ProgramResult result = test::run_program(arguments);
    ::unsetenv("PELORIN_TEST_LARGE_FILE_BYTES");
    return result;
}

std::string first_bytes(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

TEST(LargeFiles, OutputsTakeAContainerThatHoldsThem) {
    TestFolder folder;
    // 1 s of stereo at 8 kHz with a 1 s tail: 16000 frames, 128000 bytes as
    // float, 64000 as 16-bit.
    const std::string input = folder.file("in.wav");
    ASSERT_TRUE(test::write_sound_file(input, test::test_signal(8000, 2, 8000), 2, 8000));
    const std::string w64 = folder.file("in.w64");
    ASSERT_TRUE(test::write_sound_file(w64, test::test_signal(8000, 2, 8000), 2, 8000,
                                       SF_FORMAT_W64 | SF_FORMAT_FLOAT));
    const std::string caf = folder.file("in.caf");
    ASSERT_TRUE(test::write_sound_file(caf, test::test_signal(8000, 2, 8000), 2, 8000,
                                       SF_FORMAT_CAF | SF_FORMAT_FLOAT));
    // The same output as plain WAV, without the lowered limit: the samples
    // every other case must hold.
    const std::string reference = folder.file("reference.wav");
    ASSERT_EQ(run_with_limit({"process", input, reference, "--tail", "1", "-q"}, "").status, 0);
    const test::SoundFileContents expected = test::read_sound_file(reference);
    ASSERT_EQ(expected.info.frames, 16000);
    ASSERT_EQ(first_bytes(reference, 4), "RIFF");

    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::vector<std::string> options;
        std::string limit;
        int status;
        std::string magic;   // the output's first bytes; "" when none is written
        std::string message; // a part of standard error, "" for none expected
    };
    const Case cases[] = {
        {"float WAV below the limit stays WAV", input, "small.wav", {}, "200000", 0, "RIFF", ""},
        {"float WAV past the limit becomes RF64", input, "large.wav", {}, "100000", 0, "RF64", ""},
        {"16-bit WAV below the limit stays WAV",
         input,
         "small16.wav",
         {"--format", "wav:16"},
         "100000",
         0,
         "RIFF",
         ""},
        {"16-bit WAV past the limit becomes RF64",
         input,
         "large16.wav",
         {"--format", "wav:16"},
         "50000",
         0,
         "RF64",
         ""},
        {"to standard output past the limit: RF64 too",
         input,
         "-",
         {"--format", "wav"},
         "100000",
         0,
         "RF64",
         ""},
        {"AIFF past the limit is refused before rendering",
         input,
         "large.aiff",
         {},
         "100000",
         1,
         "",
         "more than an AIFF file can hold (4 GiB); write WAV (.wav, RF64 past 4 GiB) or FLAC"},
        {"AIFF below the limit is written", input, "small.aiff", {}, "200000", 0, "FORM", ""},
        {"FLAC holds it", input, "large.flac", {}, "1000", 0, "fLaC", ""},
        {"W64 holds it (no extension: the input's format)",
         w64,
         "large-w64",
         {},
         "1000",
         0,
         "riff",
         ""},
        {"CAF holds it (no extension: the input's format)",
         caf,
         "large-caf",
         {},
         "1000",
         0,
         "caff",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {
            "process", c.input, c.output == "-" ? "-" : folder.file(c.output), "--tail", "1", "-q"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const test::ProgramResult result = run_with_limit(arguments, c.limit);
        ASSERT_TRUE(result.finished) << c.what;
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        if (!c.message.empty()) {
            EXPECT_NE(result.err.find(c.message), std::string::npos)
                << c.what << ": " << result.err;
        }
        std::string written = c.output == "-" ? result.out : "";
        if (c.output != "-" && std::filesystem::exists(folder.file(c.output)))
            written = first_bytes(folder.file(c.output), 4);
        if (c.magic.empty()) {
            EXPECT_FALSE(std::filesystem::exists(folder.file(c.output))) << c.what;
            continue;
        }
        EXPECT_EQ(written.substr(0, 4), c.magic) << c.what;
        if (c.output == "-") {
            std::ofstream(folder.file("from-stdout.wav"), std::ios::binary) << result.out;
        }
        const test::SoundFileContents got =
            test::read_sound_file(folder.file(c.output == "-" ? "from-stdout.wav" : c.output));
        ASSERT_EQ(got.info.frames, 16000) << c.what;
        if (c.options.empty() && c.output.find(".aiff") == std::string::npos &&
            c.output.find(".flac") == std::string::npos) {
            EXPECT_EQ(got.samples, expected.samples) << c.what;
        }
    }
}

TEST(LargeFiles, ContainersThatCannotHoldTheOutputAreRefusedBeforeRendering) {
    TestFolder folder;
    // 5 GiB of 16-bit stereo: seven and a half hours at 48 kHz, which would
    // take far longer than the time limit to render.
    const std::string input = folder.file("long.wav");
    SKIP_WITHOUT_SPARSE_FILES(write_sparse(input, unclosed_wav(), kFiveGiB));
    for (const char* output : {"long.aiff", "long.aif"}) {
        const test::ProgramResult result =
            test::run_program({"process", input, folder.file(output), "-q"}, 20.0);
        ASSERT_TRUE(result.finished) << output << ": not refused before rendering";
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(folder.file(output) + ": the output would take about 5.0 GiB, "
                                                        "more than an AIFF file can hold"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file(output)));
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"long.wav"}));
}

TEST(LargeFiles, UnclosedRecordingsAreProcessedToTheirEnd) {
    TestFolder folder;
    // 3000 frames of a ramp after each header (big-endian for CAF and AIFF),
    // processed dry only at 0 dB: the output is the input.
    constexpr int kFrames = 3000;
    struct Case {
        const char* name;
        std::string header;
        bool little_endian;
        const char* warning;
    };
    const Case cases[] = {
        {"open.wav", unclosed_wav(), true, "the WAV header gives its audio data as 0 bytes"},
        {"open-rf64.wav", unclosed_rf64(), true, "the RF64 header gives its audio data as 0 bytes"},
        {"open.caf", unclosed_caf(), false, "the CAF header gives its audio data as unknown (-1)"},
        {"open.aiff", unclosed_aiff(), false, "the AIFF header gives its audio data as 0 bytes"},
    };
    for (const Case& c : cases) {
        std::string bytes = c.header;
        std::vector<float> expected;
        for (int i = 0; i < 2 * kFrames; ++i) {
            const int value = (i * 11) % 20000 - 10000;
            put(bytes, static_cast<std::uint16_t>(value), 2, c.little_endian);
            expected.push_back(static_cast<float>(value) / 32768.0f);
        }
        const std::string input = folder.file(c.name);
        const std::string output = folder.file("out.wav");
        std::ofstream(input, std::ios::binary) << bytes;
        const test::ProgramResult result = test::run_program(
            {"process", input, output, "--force", "--tail", "0", "-q", "--format", "wav:float",
             "--set", "dry_mix_level=0", "--set", "wet_mix_level=-80"});
        ASSERT_TRUE(result.finished) << c.name;
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, "pelorin: warning: " + input + ": " + c.warning + ", but " +
                                  std::to_string(4 * kFrames) +
                                  " bytes follow; they are read as the audio: " +
                                  std::to_string(kFrames) + " frames\n")
            << c.name;
        const test::SoundFileContents written = test::read_sound_file(output);
        EXPECT_EQ(written.info.frames, kFrames) << c.name;
        EXPECT_EQ(written.samples, expected) << c.name;
    }
}

} // namespace
} // namespace pelorin::cli
