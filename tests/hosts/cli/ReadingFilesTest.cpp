// How the pelorin program reads what it is given: WAV headers that disagree
// with the file (read as documented, with a warning), Ogg streams that give
// no length, and the memory a batch may hold while its files are read.
#include "hosts/cli/CliError.h"
#include "hosts/cli/CommandLine.h"
#include "hosts/cli/MemoryBudget.h"
#include "hosts/cli/SoundFileReader.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelorin::cli {
namespace {

using test::TestFolder;

void append_32(std::string& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void append_16(std::string& bytes, std::uint16_t value) {
    bytes += static_cast<char>(value & 0xFF);
    bytes += static_cast<char>(value >> 8);
}

// A mono 16-bit 8000 Hz WAV written byte by byte: the header with a data
// chunk announcing `announced` bytes, the samples, then `after`.
std::string wav_bytes(const std::vector<std::int16_t>& samples, std::uint32_t announced,
                      const std::string& after) {
    std::string data;
    for (std::int16_t sample : samples)
        append_16(data, static_cast<std::uint16_t>(sample));
    std::string bytes = "RIFF";
    append_32(bytes, static_cast<std::uint32_t>(4 + 24 + 8 + data.size() + after.size()));
    bytes += "WAVEfmt ";
    append_32(bytes, 16);
    append_16(bytes, 1);        // PCM
    append_16(bytes, 1);        // mono
    append_32(bytes, 8000);     // frames per second
    append_32(bytes, 8000 * 2); // bytes per second
    append_16(bytes, 2);        // bytes per frame
    append_16(bytes, 16);       // bits per sample
    bytes += "data";
    append_32(bytes, announced);
    return bytes + data + after;
}

// A LIST chunk as WAV writers put after the audio.
std::string list_chunk() {
    std::string chunk = "LIST";
    append_32(chunk, 12);
    return chunk + "INFOIART" + std::string(4, '\0');
}

std::vector<std::int16_t> ramp(std::size_t frames) {
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(100 * (static_cast<int>(i % 200) - 100));
    return samples;
}

TEST(WavHeader, ThatDisagreesWithTheFileIsReadAsDocumented) {
    TestFolder folder;
    const std::vector<std::int16_t> samples = ramp(300); // 600 bytes of audio
    struct Case {
        const char* what;
        std::vector<std::int16_t> samples;
        std::uint32_t announced;
        std::string after;
        std::size_t frames;  // what is read
        std::string warning; // a part of the one warning, "" for none
    };
    const Case cases[] = {
        {"0 bytes announced, audio follows", samples, 0, "", 300,
         "the WAV header gives its audio data as 0 bytes, but 600 bytes follow; they are read as "
         "the audio"},
        {"0 bytes announced, audio and a LIST chunk follow", samples, 0, list_chunk(), 310,
         "but 620 bytes follow"},
        {"0 bytes announced, nothing follows", {}, 0, "", 0, ""},
        {"0 bytes announced, only a LIST chunk follows", {}, 0, list_chunk(), 0, ""},
        {"size right, a LIST chunk after", samples, 600, list_chunk(), 300, ""},
        {"size right, a pad byte after", samples, 600, std::string(1, '\0'), 300, ""},
        {"size right, bytes that are no chunk after", samples, 600, std::string(100, '\x7'), 300,
         "100 bytes after the audio data its WAV header gives are not chunks of a WAV file; they "
         "are not read"},
        {"size smaller than the audio", samples, 400, "", 200,
         "200 bytes after the audio data its WAV header gives"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.file("case.wav");
        std::ofstream(path, std::ios::binary) << wav_bytes(c.samples, c.announced, c.after);
        SoundFileReader reader(path);
        std::vector<float> read(1000);
        std::size_t total = 0;
        while (std::size_t got = reader.read(read.data() + total, 64))
            total += got;
        EXPECT_EQ(total, c.frames) << c.what;
        EXPECT_EQ(reader.frames(), static_cast<std::int64_t>(c.frames)) << c.what;
        for (std::size_t i = 0; i < std::min(total, c.samples.size()); ++i)
            ASSERT_EQ(read[i], c.samples[i] / 32768.0f) << c.what << ", frame " << i;
        if (c.warning.empty()) {
            EXPECT_TRUE(reader.warnings().empty()) << c.what << ": " << reader.warnings().front();
        } else {
            ASSERT_EQ(reader.warnings().size(), 1u) << c.what;
            EXPECT_EQ(reader.warnings().front().rfind(path + ": ", 0), 0u);
            EXPECT_NE(reader.warnings().front().find(c.warning), std::string::npos)
                << c.what << ": " << reader.warnings().front();
        }
    }
}

TEST(WavHeader, TheWarningReachesStandardErrorAndTheAudioTheOutput) {
    TestFolder folder;
    std::ofstream(folder.file("open.wav"), std::ios::binary) << wav_bytes(ramp(500), 0, "");
    std::ostringstream out, err;
    const int status = run_command_line(
        {"process", folder.file("open.wav"), folder.file("out.wav"), "--tail", "0"}, out, err);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(err.str(), "pelorin: warning: " + folder.file("open.wav") +
                             ": the WAV header gives its audio data as 0 bytes, but 1000 bytes "
                             "follow; they are read as the audio: 500 frames\n");
    EXPECT_EQ(test::read_sound_file(folder.file("out.wav")).info.frames, 500);
}

TEST(OggStream, ThatGivesNoLengthIsReadAsFarAsItDecodes) {
    TestFolder folder;
    const std::string whole = folder.file("whole.ogg");
    ASSERT_TRUE(test::write_sound_file(whole, test::test_signal(48000, 1, 48000), 1, 48000,
                                       SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    // Cut near its end, the stream loses its last page and with it its
    // length: libsndfile then decodes nothing from it.
    const std::string cut = folder.file("cut.ogg");
    std::filesystem::copy_file(whole, cut);
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) * 9 / 10);
    std::ostringstream out, err;
    const int status =
        run_command_line({"process", cut, folder.file("out.ogg"), "--tail", "0"}, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "pelorin: " + cut +
                             ": the file is damaged or truncated (no audio could be decoded "
                             "from it)\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("out.ogg")));
}

TEST(JobMemory, CoversWhatAJobWasMeasuredToTake) {
    // Measured peaks of one job (mono or stereo alike): 55 MB at 48 kHz,
    // 190 MB at 192 kHz, 729 MB at 768 kHz.
    const std::pair<int, std::uint64_t> measured[] = {
        {48000, 55'000'000}, {192000, 190'000'000}, {768000, 729'000'000}};
    for (const auto& [rate, bytes] : measured) {
        EXPECT_GE(job_memory_bytes(rate), bytes * 9 / 10) << rate;
        EXPECT_LE(job_memory_bytes(rate), bytes * 2) << rate;
    }
    EXPECT_GT(available_memory_bytes(), 0u);
}

TEST(MemoryBudget, GrantsWhatFitsAndMakesTheRestWait) {
    MemoryBudget budget(100);
    budget.acquire(60);
    budget.acquire(40); // exactly the limit
    EXPECT_EQ(budget.held(), 100u);

    std::atomic<bool> granted{false};
    std::thread waiting([&] {
        budget.acquire(30);
        granted = true;
    });
    // It cannot be granted while 100 are held; a wrongly granted request
    // would have shown by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(granted.load());
    budget.release(40);
    waiting.join();
    EXPECT_TRUE(granted.load());
    EXPECT_EQ(budget.held(), 90u);
    budget.release(60);
    budget.release(30);
    EXPECT_EQ(budget.held(), 0u);

    // More than the whole budget: granted once nothing else is held.
    {
        MemoryBudget::Hold huge(&budget, 1000);
        EXPECT_EQ(budget.held(), 1000u);
    }
    EXPECT_EQ(budget.held(), 0u);
    MemoryBudget::Hold none(nullptr, 1000); // no budget: nothing to hold
}

} // namespace
} // namespace pelorin::cli
