// Audio file input and output of the pelorin program: output formats, the
// temporary file renamed into place, and how
// damaged or foreign input is refused.
#include "hosts/cli/CliError.h"
#include "hosts/cli/OutputFormat.h"
#include "hosts/cli/SoundFileReader.h"
#include "hosts/cli/SoundFileWriter.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <unistd.h>

namespace pelorin::cli {
namespace {

using test::TestFolder;

// Checks how audio leaves and enters the program on disk. choose_output_format() turns the input's
// format and the user's request into one libsndfile format code. TemporaryOutputFile lends its
// descriptor to whoever writes, and SoundFileWriter sits on top of it: write, finish, then commit.
// SoundFileReader goes the other way and reports trouble as a CliError, whose status and text the
// tests inspect. Tests that touch the disk work in a TestFolder of their own, so listing that
// folder shows exactly what was left behind.
struct FormatCase {
    int input;
    const char* request;
    int expected;
};

TEST(OutputFormat, KeepsTheInputOrTakesTheRequest) {
    const FormatCase cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav:24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav:float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "aiff:double", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE},
        // The input's sample type when the new container takes it...
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        // ...else the container's usual one.
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {SF_FORMAT_OGG | SF_FORMAT_VORBIS, "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
    };
    // Channels and rate stay at 2 and 48000, so a differing result can only come from the format
    // or the request.
    for (const FormatCase& c : cases)
        EXPECT_EQ(choose_output_format(c.input, c.request, 2, 48000, "out"), c.expected)
            << c.request;
}

TEST(OutputFormat, RejectsUnknownRequestsAsUsageErrors) {
    // Container names are lower case, so "WAV" is unknown; "wav:" lacks the sample type after the
    // colon and ":24" the container before it.
    for (const char* request : {"mp3", "WAV", "wav:12", "wav:", ":24", "flac:float"}) {
        try {
            // flac:float is well-formed but cannot be written: a failure.
            choose_output_format(SF_FORMAT_WAV | SF_FORMAT_PCM_16, request, 2, 48000, "out.x");
            // Reached only when nothing was thrown. ADD_FAILURE records the failure and lets the
            // loop go on to the remaining requests.
            ADD_FAILURE() << "accepted " << request;
        } catch (const CliError& error) {
            EXPECT_EQ(error.status(),
                      std::strcmp(request, "flac:float") == 0 ? kExitFailure : kExitUsage)
                << request << ": " << error.what();
        }
    }
    // This check takes the request text alone, so a bad request can be refused before any input
    // format is known.
    EXPECT_NO_THROW(check_format_request("ogg:vorbis"));
    EXPECT_THROW(check_format_request("aiff:32bit"), CliError);
}

TEST(OutputFormat, ExtensionsFollowTheContainer) {
    EXPECT_EQ(format_extension(SF_FORMAT_WAV | SF_FORMAT_PCM_16), "wav");
    EXPECT_EQ(format_extension(SF_FORMAT_FLAC | SF_FORMAT_PCM_24), "flac");
    EXPECT_EQ(format_extension(SF_FORMAT_AIFF | SF_FORMAT_FLOAT), "aiff");
    EXPECT_EQ(format_extension(SF_FORMAT_OGG | SF_FORMAT_VORBIS), "ogg");
    // A container that cannot be requested gives an empty extension instead of an error, so
    // callers have to handle "".
    EXPECT_EQ(format_extension(SF_FORMAT_AU | SF_FORMAT_PCM_16), "");
}

TEST(TemporaryOutputFile, AppearsOnlyWhenCommitted) {
    // Unnamed files where the file system has them (the temporary folder's
    // have), else a hidden temporary name, as PELORIN_TEST_NAMED_TEMPORARY_FILES
    // makes it.
    for (const bool named : {false, true}) {
        TestFolder folder;
        if (named)
            ::setenv("PELORIN_TEST_NAMED_TEMPORARY_FILES", "1", 1);
        const std::string target = folder.file("out.bin");
        {
            TemporaryOutputFile file(target);
            ASSERT_EQ(::write(file.fd(), "abc", 3), 3);
            EXPECT_FALSE(std::filesystem::exists(target));
            if (named) {
                // While it is written only the hidden temporary file exists.
                ASSERT_EQ(folder.entries().size(), 1u);
                EXPECT_EQ(folder.entries()[0][0], '.');
            } else {
                // While it is written nothing has a name.
                EXPECT_TRUE(folder.entries().empty());
                EXPECT_TRUE(file.temporary_path().empty());
            }
            file.commit();
        }
        ::unsetenv("PELORIN_TEST_NAMED_TEMPORARY_FILES");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"out.bin"}) << named;
        std::ifstream in(target);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "abc") << named;
    }
}

TEST(TemporaryOutputFile, LeavesNothingWhenNotCommitted) {
    TestFolder folder;
    { std::ofstream(folder.file("existing.bin")) << "old"; }
    {
        // No commit() follows in either block, so it is the destructor at the closing brace that
        // has to remove the temporary file.
        TemporaryOutputFile file(folder.file("new.bin"));
        ASSERT_EQ(::write(file.fd(), "abc", 3), 3);
    }
    {
        // An existing destination is kept as it was.
        TemporaryOutputFile file(folder.file("existing.bin"));
        ASSERT_EQ(::write(file.fd(), "new", 3), 3);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"existing.bin"});
    std::ifstream in(folder.file("existing.bin"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
}

TEST(TemporaryOutputFile, UnwritableOrMissingFolderIsAFailure) {
    TestFolder folder;
    const std::string locked = test::unwritable_folder(folder);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file. Being a regular file, it cannot serve as the folder of the third target.
    std::ofstream(folder.file("plain.txt")) << "x";
    // Four ways to fail: a folder without write permission, a folder that does not exist, a file
    // used as a folder, and an empty file name.
    const std::string targets[] = {locked + "/out.wav", folder.file("missing/out.wav"),
                                   folder.file("plain.txt/out.wav"), folder.file("")};
    for (const std::string& target : targets) {
        try {
            // The constructor itself must throw. A caller thus learns of a bad destination before
            // any audio is processed.
            TemporaryOutputFile file(target);
            ADD_FAILURE() << "created " << target;
        } catch (const CliError& error) {
            EXPECT_EQ(error.status(), kExitFailure);
            EXPECT_NE(std::strstr(error.what(), target.c_str()), nullptr) << error.what();
        }
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"locked", "plain.txt"}));
    // The listing above does not look inside "locked", so a temporary file left there would show
    // only here.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "locked"));
}

TEST(SoundFileReader, ReadsTheSamplesWritten) {
    TestFolder folder;
    const std::vector<float> samples = test::test_signal(5000, 2, 44100);
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), samples, 2, 44100));
    SoundFileReader reader(folder.file("in.wav"));
    EXPECT_EQ(reader.channels(), 2);
    EXPECT_EQ(reader.sample_rate(), 44100);
    EXPECT_EQ(reader.frames(), 5000);
    std::vector<float> read(samples.size());
    std::size_t total = 0;
    // read() counts frames while the buffer holds interleaved samples, hence the offset of 2 *
    // total. With full reads, total goes 1024, 2048, 3072, 4096 and then 5000 after a last read of
    // 904; the next request is for 0 frames, returns 0 and ends the loop.
    while (std::size_t got =
               reader.read(read.data() + 2 * total, std::min<std::size_t>(1024, 5000 - total)))
        total += got;
    EXPECT_EQ(total, 5000u);
    // An exact comparison, so the default format of write_sound_file() has to store floats without
    // loss.
    EXPECT_EQ(read, samples);
}

// Expects the reader to refuse `path` with a failure whose message names the
// file and contains `part`.
void expect_refused(const std::string& path, const char* part) {
    try {
        SoundFileReader reader(path);
        std::vector<float> buffer(8192);
        // The request is in frames, so dividing by the channel count keeps it to at most 4096
        // samples: 4096 frames in mono, 2048 in stereo. Reading to the end matters because damage
        // may show only after the file has opened; constructor and read() are both inside the try.
        while (reader.read(buffer.data(), 4096 / static_cast<std::size_t>(reader.channels())) > 0) {
        }
        ADD_FAILURE() << "read " << path;
    } catch (const CliError& error) {
        EXPECT_EQ(error.status(), kExitFailure);
        EXPECT_NE(std::strstr(error.what(), path.c_str()), nullptr) << error.what();
        EXPECT_NE(std::strstr(error.what(), part), nullptr) << error.what();
    }
}

TEST(SoundFileReader, RefusesMissingForeignAndDamagedFiles) {
    TestFolder folder;
    expect_refused(folder.file("missing.wav"), "No such file");
    std::filesystem::create_directory(folder.path() / "dir.wav");
    expect_refused(folder.file("dir.wav"), "not a regular file");
    std::ofstream(folder.file("text.wav")) << "this is not audio, just some words in a file\n";
    expect_refused(folder.file("text.wav"), "not an audio file");

    // Files cut to part of their length: WAV and AIFF at half their data,
    // FLAC in the middle of its frames, and a WAV inside its header.
    const std::vector<float> samples = test::test_signal(20000, 1, 48000);
    const std::pair<const char*, int> formats[] = {
        {"cut.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto& [name, format] : formats) {
        const std::string path = folder.file(name);
        ASSERT_TRUE(test::write_sound_file(path, samples, 1, 48000, format));
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
        expect_refused(path, "truncated");
    }
    const std::string header_cut = folder.file("header.wav");
    ASSERT_TRUE(test::write_sound_file(header_cut, samples, 1, 48000));
    std::filesystem::resize_file(header_cut, 20);
    expect_refused(header_cut, "truncated (it ends inside a chunk of its WAV header");
}

TEST(SoundFileWriter, RoundsFloatsToIntegersWithoutDither) {
    TestFolder folder;
    // Values chosen so that rounding to 16 bits is exact to state: k / 32767
    // and halfway values, plus full scale, which must not wrap.
    const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 100.0f / 32767.0f, 0.25f};
    {
        TemporaryOutputFile file(folder.file("out.wav"));
        // Declared after the temporary file and so destroyed before it: the descriptor the writer
        // uses is still owned while the writer goes away.
        SoundFileWriter writer(file.fd(), file.destination(), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1,
                               48000);
        writer.write(samples.data(), samples.size());
        // finish() comes before commit(), so that the file is complete by the time it appears
        // under its final name.
        writer.finish();
        file.commit();
    }
    // libsndfile expects the format field to be zero when a file is opened for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* in = sf_open(folder.file("out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr);
    std::vector<short> ints(samples.size());
    // Read as shorts through libsndfile itself, since SoundFileReader would give floats and hide
    // the stored integers.
    ASSERT_EQ(sf_read_short(in, ints.data(), static_cast<sf_count_t>(ints.size())),
              static_cast<sf_count_t>(ints.size()));
    sf_close(in);
    EXPECT_EQ(ints[0], 0);
    // Leaves room for a scale of 32767 or 32768 with clipping; a wrapped value would be -32768 and
    // fail.
    EXPECT_GE(ints[1], 32766); // full scale stays positive
    EXPECT_LE(ints[2], -32767);
    // 100 / 32767 gives 100 at a scale of 32767 and about 100.003 at 32768, which rounds to 100 as
    // well.
    EXPECT_EQ(ints[3], 100);
    // Without dither, the same value always gives the same integer.
    EXPECT_NEAR(ints[4], 0.25 * 32767.0, 1.0);
}

} // namespace
} // namespace pelorin::cli
