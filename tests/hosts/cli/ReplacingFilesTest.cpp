// How the pelorin program writes its outputs: the container from the
// extension, standard output, what an existing file keeps when it is
// replaced and when it is not replaced at all, presets written through the
// same safe temporary file as audio, names near the length limit, and
// identical runs giving identical files.
#include "hosts/cli/CommandLine.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "tests/hosts/cli/ProgramRun.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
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

std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

mode_t mode_of(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(OutputExtension, ChoosesTheContainerAndKeepsTheSampleFormat) {
    TestFolder folder;
    ASSERT_TRUE(test::write_sound_file(folder.file("in16.wav"), test::test_signal(800, 2, 44100), 2,
                                       44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(test::write_sound_file(folder.file("infloat.wav"), test::test_signal(800, 2, 44100),
                                       2, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    struct Case {
        const char* input;
        const char* output;
        std::vector<std::string> options;
        int expected; // container | subtype
    };
    const Case cases[] = {
        {"in16.wav", "a.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in16.wav", "b.FLAC", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in16.wav", "c.aif", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in16.wav", "d.Aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in16.wav", "e.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"in16.wav", "f.oga", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"in16.wav", "g.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        // No extension: the input's format.
        {"in16.wav", "h", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"in16.wav", ".hidden", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        // Floats do not go into FLAC: its usual 24 bits.
        {"infloat.wav", "i.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"infloat.wav", "j.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        // --format says what to write whatever the name.
        {"in16.wav", "k.mp3", {"--format", "wav:24"}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"in16.wav", "l.flac", {"--format", "aiff"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"process", folder.file(c.input),
                                              folder.file(c.output), "--tail", "0"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = run(arguments);
        ASSERT_EQ(result.status, 0) << c.output << ": " << result.err;
        const test::SoundFileContents written = test::read_sound_file(folder.file(c.output));
        ASSERT_TRUE(written.ok) << c.output;
        EXPECT_EQ(written.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected)
            << c.output;
        EXPECT_EQ(written.info.frames, 800) << c.output;
    }
}

TEST(OutputExtension, AnUnknownOneIsRefusedWithoutFormat) {
    TestFolder folder;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("in.wav"), test::test_signal(100, 1, 44100), 1, 44100));
    for (const char* name : {"out.mp3", "out.wav.txt", "out.flak"}) {
        const RunResult result = run({"process", folder.file("in.wav"), folder.file(name)});
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_NE(result.err.find(folder.file(name) + ": the extension"), std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find("--format"), std::string::npos) << result.err;
    }
    EXPECT_EQ(TestFolder::entries_of(folder.path()), std::vector<std::string>{"in.wav"});
}

TEST(StandardOutput, ReceivesTheFileThatWouldHaveBeenWritten) {
    TestFolder folder;
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), test::test_signal(1200, 2, 48000), 2,
                                       48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    // WAV and AIFF cannot be streamed by libsndfile, FLAC and Ogg can: every
    // one of them arrives complete, as the same bytes as the file.
    const std::pair<std::string, std::string> cases[] = {
        {"", "out.wav"}, {"flac", "out.flac"}, {"aiff:float", "out.aiff"}, {"ogg", "out.ogg"}};
    for (const auto& [format, file] : cases) {
        std::vector<std::string> to_file = {"process", folder.file("in.wav"), folder.file(file),
                                            "--tail", "0.01"};
        std::vector<std::string> to_stream = {"process", folder.file("in.wav"), "-", "--tail",
                                              "0.01"};
        if (!format.empty()) {
            for (auto* arguments : {&to_file, &to_stream}) {
                arguments->push_back("--format");
                arguments->push_back(format);
            }
        }
        ASSERT_EQ(run(to_file).status, 0) << file;
        const RunResult streamed = run(to_stream);
        ASSERT_EQ(streamed.status, 0) << streamed.err;
        EXPECT_EQ(streamed.err, "");
        ASSERT_FALSE(streamed.out.empty());
        if (format != "ogg") {
            EXPECT_TRUE(streamed.out == content(folder.file(file))) << file;
        } else {
            // An Ogg stream's serial number is chosen at random: the same
            // samples, not the same bytes.
            const std::string copy = folder.file("streamed.ogg");
            put(copy, streamed.out);
            const test::SoundFileContents decoded = test::read_sound_file(copy);
            EXPECT_TRUE(decoded.ok);
            EXPECT_EQ(decoded.samples, test::read_sound_file(folder.file(file)).samples);
            std::filesystem::remove(copy);
        }
    }
    // Nothing was left in the folder but the files asked for.
    EXPECT_EQ(TestFolder::entries_of(folder.path()),
              (std::vector<std::string>{"in.wav", "out.aiff", "out.flac", "out.ogg", "out.wav"}));

    // Standard input is not read.
    const RunResult from_stdin = run({"process", "-", folder.file("x.wav")});
    EXPECT_EQ(from_stdin.status, 2);
    EXPECT_NE(from_stdin.err.find("standard input cannot be read"), std::string::npos);
}

TEST(ReplacedFile, KeepsItsPermissionsAndOwner) {
    TestFolder folder;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("in.wav"), test::test_signal(300, 1, 44100), 1, 44100));
    const bool root = ::geteuid() == 0;
    for (mode_t mode : {0600, 0640, 0604, 0755, 0660, 0666, 01644}) {
        const std::string out = folder.file("out.wav");
        ASSERT_EQ(run({"process", folder.file("in.wav"), out, "--tail", "0"}).status, 0);
        ASSERT_EQ(::chmod(out.c_str(), mode), 0);
        // Root may hand the file to another user, whose it must stay.
        if (root) {
            ASSERT_EQ(::chown(out.c_str(), test::kNobody, test::kNobody), 0);
        }
        struct stat before {};
        ASSERT_EQ(::stat(out.c_str(), &before), 0);
        const std::string old_content = content(out);

        const RunResult result = run({"process", folder.file("in.wav"), out, "--tail", "0.01"});
        ASSERT_EQ(result.status, 0) << result.err;
        struct stat after {};
        ASSERT_EQ(::stat(out.c_str(), &after), 0);
        EXPECT_NE(content(out), old_content); // replaced: a longer tail
        EXPECT_NE(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        ::unlink(out.c_str());
    }
}

TEST(ReplacedFile, ASymbolicLinkStaysAndItsTargetIsReplaced) {
    TestFolder folder;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("in.wav"), test::test_signal(300, 1, 44100), 1, 44100));
    std::filesystem::create_directories(folder.path() / "store" / "deep");
    ASSERT_TRUE(test::write_sound_file(folder.file("store/deep/take.wav"),
                                       test::test_signal(50, 1, 8000), 1, 8000));
    ASSERT_EQ(::chmod(folder.file("store/deep/take.wav").c_str(), 0640), 0);
    // A chain of two links, relative and absolute.
    std::filesystem::create_symlink(folder.file("store/deep/take.wav"), folder.file("store/abs"));
    std::filesystem::create_symlink("store/abs", folder.file("link.wav"));

    const RunResult result =
        run({"process", folder.file("in.wav"), folder.file("link.wav"), "--tail", "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.wav")));
    EXPECT_EQ(std::filesystem::read_symlink(folder.file("link.wav")), "store/abs");
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("store/abs")));
    const test::SoundFileContents target =
        test::read_sound_file(folder.file("store/deep/take.wav"));
    EXPECT_EQ(target.info.frames, 300);
    EXPECT_EQ(target.info.samplerate, 44100);
    EXPECT_EQ(mode_of(folder.file("store/deep/take.wav")), 0640u);
    EXPECT_EQ(TestFolder::entries_of(folder.path() / "store" / "deep"),
              std::vector<std::string>{"take.wav"});
}

TEST(ReplacedFile, OnlyAudioIsReplacedWithoutForce) {
    TestFolder folder;
    ASSERT_TRUE(
        test::write_sound_file(folder.file("in.wav"), test::test_signal(300, 1, 44100), 1, 44100));
    ASSERT_EQ(run({"preset", "save", folder.file("a.preset")}).status, 0);
    struct Case {
        const char* name;
        std::string existing; // "" for an empty file; "@preset" for a preset's text
        bool force;
        bool replaced;
    };
    const std::string preset = content(folder.file("a.preset"));
    const Case cases[] = {
        {"notes.wav", "my notes, not audio\n", false, false},
        {"preset.wav", preset, false, false},
        {"notes2.wav", "my notes, not audio\n", true, true},
        {"empty.wav", "", false, true},
    };
    for (const Case& c : cases) {
        put(folder.file(c.name), c.existing);
        std::vector<std::string> arguments = {"process", folder.file("in.wav"), folder.file(c.name),
                                              "--tail", "0"};
        if (c.force)
            arguments.push_back("--force");
        const RunResult result = run(arguments);
        if (c.replaced) {
            EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
            EXPECT_EQ(test::read_sound_file(folder.file(c.name)).info.frames, 300) << c.name;
        } else {
            EXPECT_EQ(result.status, 1) << c.name;
            EXPECT_NE(result.err.find(folder.file(c.name) +
                                      ": exists and is not an audio file; it is not replaced"),
                      std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find("--force"), std::string::npos);
            EXPECT_EQ(content(folder.file(c.name)), c.existing) << c.name;
        }
    }
    // An existing audio file is simply replaced, a cut-off one too.
    ASSERT_TRUE(
        test::write_sound_file(folder.file("old.wav"), test::test_signal(99, 2, 8000), 2, 8000));
    ASSERT_TRUE(test::write_sound_file(folder.file("cut.flac"), test::test_signal(9000, 1, 8000), 1,
                                       8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    std::filesystem::resize_file(folder.file("cut.flac"),
                                 std::filesystem::file_size(folder.file("cut.flac")) / 2);
    for (const char* name : {"old.wav", "cut.flac"}) {
        ASSERT_EQ(run({"process", folder.file("in.wav"), folder.file(name), "--tail", "0"}).status,
                  0)
            << name;
        EXPECT_EQ(test::read_sound_file(folder.file(name)).info.frames, 300) << name;
    }
}

TEST(PresetSave, ReplacesOnlyPresetsAndWritesThroughLinks) {
    TestFolder folder;
    ASSERT_TRUE(test::write_sound_file(folder.file("song.wav"), test::test_signal(300, 1, 44100), 1,
                                       44100));
    const std::string song = content(folder.file("song.wav"));
    put(folder.file("empty.preset"), "");
    ASSERT_EQ(run({"preset", "save", folder.file("old.preset"), "--name", "Old"}).status, 0);
    ASSERT_EQ(::chmod(folder.file("old.preset").c_str(), 0600), 0);
    std::filesystem::create_symlink("old.preset", folder.file("link.preset"));

    struct Case {
        std::string file;
        std::vector<std::string> options;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"song.wav", {}, 1, ": exists and is not a preset; it is not replaced (give --force"},
        {"empty.preset", {}, 0, ""},
        {"link.preset", {}, 0, ""},
        {"song-copy.wav", {"--force"}, 0, ""},
    };
    put(folder.file("song-copy.wav"), song);
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"preset", "save", folder.file(c.file), "--name",
                                              "New"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, c.status) << c.file << ": " << result.err;
        if (c.status != 0) {
            EXPECT_NE(result.err.find(folder.file(c.file) + c.message), std::string::npos)
                << result.err;
        } else {
            const RunResult shown = run({"preset", "show", folder.file(c.file)});
            EXPECT_NE(shown.out.find("name: New"), std::string::npos) << c.file << shown.err;
        }
    }
    EXPECT_EQ(content(folder.file("song.wav")), song);
    // Through the link: the link stays, the preset it names is the new one
    // and keeps its mode.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.preset")));
    EXPECT_NE(content(folder.file("old.preset")).find("\"New\""), std::string::npos);
    EXPECT_EQ(mode_of(folder.file("old.preset")), 0600u);

    // "-" writes the preset to standard output, the same text as a file.
    const RunResult streamed = run({"preset", "save", "-", "--name", "New"});
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    EXPECT_EQ(streamed.out, content(folder.file("empty.preset")));
}

TEST(PresetSave, DoesNotFollowALinkPlantedAtATemporaryName) {
    // The name a temporary preset file used to have, and a guess at the
    // present one for the next files: links planted there towards a victim
    // must neither be followed nor be left pointing at a changed file.
    TestFolder folder;
    put(folder.file("victim.txt"), "precious");
    const std::string target = folder.file("mine.preset");
    std::filesystem::create_symlink(folder.file("victim.txt"),
                                    target + ".tmp-" + std::to_string(::getpid()));
    for (unsigned attempt = 0; attempt < 3; ++attempt) {
        const std::string guess = temporary_file_name("mine.preset", attempt);
        std::filesystem::create_symlink(folder.file("victim.txt"), folder.file(guess));
    }
    const auto planted = TestFolder::entries_of(folder.path());
    const RunResult result = run({"preset", "save", target});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(content(folder.file("victim.txt")), "precious");
    auto expected = planted;
    expected.push_back("mine.preset");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TestFolder::entries_of(folder.path()), expected);
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_NE(content(target).find("audio-unit-class-info"), std::string::npos);
}

TEST(PresetFiles, ThatAreNotRegularOrTooLargeAreRefused) {
    TestFolder folder;
    ASSERT_EQ(::mkfifo(folder.file("pipe.preset").c_str(), 0644), 0);
    ASSERT_EQ(run({"preset", "save", folder.file("ok.preset")}).status, 0);
    // A valid preset padded with spaces to just over 1 MiB, and one to just under.
    const std::string preset = content(folder.file("ok.preset"));
    put(folder.file("big.preset"), preset + std::string((1u << 20) + 1 - preset.size(), ' '));
    put(folder.file("fits.preset"), preset + std::string((1u << 20) - preset.size(), ' '));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {{"preset", "show", folder.file("pipe.preset")},
         1,
         folder.file("pipe.preset") + ": is a FIFO (named pipe), not a regular file"},
        {{"preset", "save", folder.file("pipe.preset")},
         1,
         folder.file("pipe.preset") + ": is a FIFO (named pipe), not a regular file; it is left"},
        {{"process", folder.file("ok.preset"), folder.file("x.wav"), "--preset",
          folder.file("pipe.preset")},
         1,
         folder.file("pipe.preset") + ": is a FIFO"},
        {{"preset", "show", folder.file("big.preset")},
         1,
         folder.file("big.preset") + ": 1048577 bytes is too large for a preset file"},
        {{"preset", "show", folder.file("fits.preset")}, 0, ""},
    };
    for (const Case& c : cases) {
        const test::ProgramResult result = test::run_program(c.arguments, 20.0);
        ASSERT_TRUE(result.finished) << c.message;
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.wav")));
}

TEST(TemporaryName, FitsTheNameLimitWhateverTheOutputsName) {
    std::string two_byte;
    for (int i = 0; i < 127; ++i)
        two_byte += "\xC3\xA9";
    const std::string names[] = {"",
                                 "out.wav",
                                 std::string(180, 'a'),
                                 std::string(181, 'a'),
                                 std::string(255, 'b'),
                                 two_byte,
                                 "a" + two_byte,
                                 std::string(179, 'c') + "\xE2\x82\xAC" + ".wav"};
    // 255 bytes on most file systems; fewer on some (143 where names are
    // stored encrypted).
    for (const std::size_t limit : {std::size_t{255}, std::size_t{143}}) {
        for (const std::string& name : names) {
            const std::string temporary = temporary_file_name(name, 7, limit);
            EXPECT_LE(temporary.size(), limit) << name.size();
            ASSERT_EQ(temporary[0], '.');
            // A beginning of the name, cut before a character, then the tag.
            const std::size_t tag = temporary.find(".pelorin-", 1);
            ASSERT_NE(tag, std::string::npos);
            const std::string kept = temporary.substr(1, tag - 1);
            const std::size_t tag_length = temporary.size() - tag;
            EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << name.size();
            if (kept.size() < name.size()) {
                EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0u, 0x80u)
                    << name.size();
                // Cut only as far as it had to be (a character is at most 4 bytes).
                EXPECT_GT(1 + kept.size() + tag_length + 3, limit) << name.size();
            }
            EXPECT_EQ(temporary.substr(temporary.size() - 2), "-7");
        }
    }
}

TEST(IdenticalRuns, GiveIdenticalFiles) {
    TestFolder folder;
    ASSERT_TRUE(test::write_sound_file(folder.file("in.wav"), test::test_signal(2000, 2, 44100), 2,
                                       44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    const std::vector<std::string> formats = {"wav:float", "wav:double", "aiff:float", "flac"};
    auto render_all = [&](const std::string& prefix) {
        for (const std::string& format : formats)
            ASSERT_EQ(run({"process", folder.file("in.wav"), folder.file(prefix + format),
                           "--format", format, "--tail", "0.1"})
                          .status,
                      0);
    };
    render_all("a-");
    ::sleep(1); // a time stamp in the files would differ by now
    render_all("b-");
    for (const std::string& format : formats) {
        const std::string a = content(folder.file("a-" + format));
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == content(folder.file("b-" + format))) << format;
        EXPECT_EQ(a.find("PEAK"), std::string::npos) << format;
    }
}

TEST(OutDir, IsTakenAwayWhenNothingCouldBeWrittenIntoIt) {
    TestFolder folder;
    put(folder.file("bad1.wav"), "not audio");
    put(folder.file("bad2.wav"), "not audio either");
    ASSERT_TRUE(test::write_sound_file(folder.file("good.wav"), test::test_signal(100, 1, 44100), 1,
                                       44100));
    std::filesystem::create_directory(folder.path() / "existing");
    struct Case {
        std::string out_dir;
        std::vector<std::string> inputs;
        std::vector<std::string> left; // what is in the folder afterwards, besides the inputs
    };
    const Case cases[] = {
        {"new/deeper", {"bad1.wav", "bad2.wav"}, {"existing"}},
        {"existing/sub", {"bad1.wav"}, {"existing"}},
        {"existing", {"bad1.wav", "bad2.wav"}, {"existing"}},
        {"made", {"bad1.wav", "good.wav"}, {"existing", "made"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"process"};
        for (const std::string& input : c.inputs)
            arguments.push_back(folder.file(input));
        arguments.insert(arguments.end(), {"--out-dir", folder.file(c.out_dir), "--tail", "0"});
        EXPECT_EQ(run(arguments).status, 1) << c.out_dir;
        std::vector<std::string> expected = c.left;
        expected.insert(expected.end(), {"bad1.wav", "bad2.wav", "good.wav"});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(TestFolder::entries_of(folder.path()), expected) << c.out_dir;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "existing"));
    EXPECT_EQ(TestFolder::entries_of(folder.path() / "made"), std::vector<std::string>{"good.wav"});
}

} // namespace
} // namespace pelorin::cli
