// The pelorin program and every kind of path, as input and as output: a
// regular file, a missing one, a folder, device nodes, a FIFO, a socket,
// symbolic links, read-only files and folders, long names. For each, the
// exit status, the message, and the state of every file afterwards: only
// the output is ever written, and a refused path is left exactly as it was.
// The program runs in a child process with a time limit, so that a FIFO
// that made it wait would fail the test rather than hang it.
#include "tests/hosts/cli/ProgramRun.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace pelorin::cli {
namespace {

using test::TestFolder;

constexpr int kRate = 22050;
constexpr std::size_t kFrames = 1500;

// What a folder entry is, as lstat and reading it tell.
struct EntryState {
    std::string kind; // "file", "folder", "link to ...", "fifo", "socket", "char 1:5", ...
    mode_t permissions = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string content; // of regular files

    bool operator==(const EntryState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EntryState& state) {
    return out << state.kind << " " << std::oct << state.permissions << std::dec << " "
               << state.owner << ":" << state.group << " (" << state.content.size() << " bytes)";
}

std::string file_content(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry under `root` by its relative name, links not followed.
std::map<std::string, EntryState> snapshot(const std::filesystem::path& root) {
    std::map<std::string, EntryState> entries;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::filesystem::path path = it->path();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        EntryState state;
        state.permissions = status.st_mode & 07777;
        state.owner = status.st_uid;
        state.group = status.st_gid;
        if (S_ISREG(status.st_mode)) {
            state.kind = "file";
            state.content = file_content(path);
        } else if (S_ISDIR(status.st_mode)) {
            state.kind = "folder";
        } else if (S_ISLNK(status.st_mode)) {
            state.kind = "link to " + std::filesystem::read_symlink(path).string();
            state.permissions = 0; // not meaningful for links
        } else if (S_ISFIFO(status.st_mode)) {
            state.kind = "fifo";
        } else if (S_ISSOCK(status.st_mode)) {
            state.kind = "socket";
        } else {
            state.kind = std::string(S_ISCHR(status.st_mode) ? "char " : "block ") +
                         std::to_string(major(status.st_rdev)) + ":" +
                         std::to_string(minor(status.st_rdev));
        }
        entries[std::filesystem::relative(path, root).string()] = state;
    }
    return entries;
}

bool write_audio(const std::string& path, int channels = 1) {
    return test::write_sound_file(path, test::test_signal(kFrames, channels, kRate), channels,
                                  kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// A 255-byte name (the usual limit), of two-byte characters so that a cut
// inside one would show, and one byte more than the limit.
const std::string kLongName = [] {
    std::string name;
    for (int i = 0; i < 125; ++i)
        name += "\xC3\xA9"; // é
    return name + "x.wav";
}();
const std::string kTooLongName = "a" + kLongName;

// Makes the entry a case is about inside `folder`; returns why the case
// cannot run here, or "" when it can.
using Maker = std::function<std::string(const TestFolder&)>;

std::string make_node(const TestFolder& folder, const std::string& name, mode_t mode,
                      dev_t device) {
    if (::mknod(folder.file(name).c_str(), mode, device) != 0)
        return "mknod is not permitted here (" + std::string(std::strerror(errno)) + ")";
    // A file system mounted nodev holds nodes that cannot be opened: the
    // program must still refuse them, so the case runs either way.
    return "";
}

std::string make_socket(const TestFolder& folder, const std::string& name) {
    const std::string path = folder.file(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return "the folder's path is too long for a socket";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd); // the socket file stays
    return bound ? "" : "cannot bind a socket here";
}

struct Outcome {
    int status;
    std::string message; // a part of standard error; "@" is the folder
};

struct PathCase {
    const char* what;
    std::string entry; // the path given to the program, inside the folder
    Maker make;
    Outcome as_input;
    Outcome as_output;
    // The file that receives the output when it is accepted ("" for none:
    // the null device), and whether that file existed and keeps its
    // permissions and owner.
    std::string written;
    bool as_nobody = false; // run as an unprivileged user (when root)
};

std::ostream& operator<<(std::ostream& out, const PathCase& c) {
    return out << c.what;
}

const Outcome kAccepted{0, ""};

std::vector<PathCase> path_cases() {
    return {
        {"regular file", "x.wav",
         [](const TestFolder& f) { return write_audio(f.file("x.wav")) ? "" : "no fixture"; },
         kAccepted, kAccepted, "x.wav"},
        {"missing file",
         "x.wav",
         [](const TestFolder&) { return std::string(); },
         {1, "@/x.wav: No such file or directory"},
         kAccepted,
         "x.wav"},
        {"folder",
         "x.wav",
         [](const TestFolder& f) {
             std::filesystem::create_directory(f.file("x.wav"));
             return std::string();
         },
         {1, "@/x.wav: is a folder, not a regular file"},
         {1, "@/x.wav: is a folder"},
         ""},
        {"character device",
         "x.wav",
         [](const TestFolder& f) { return make_node(f, "x.wav", S_IFCHR | 0644, makedev(1, 5)); },
         {1, "@/x.wav: is a character device, not a regular file"},
         {1, "@/x.wav: is a character device, not a regular file; it is left as it is"},
         ""},
        {"null device",
         "x.wav",
         [](const TestFolder& f) { return make_node(f, "x.wav", S_IFCHR | 0666, makedev(1, 3)); },
         {1, "@/x.wav: is a character device"},
         kAccepted,
         ""},
        {"FIFO",
         "x.wav",
         [](const TestFolder& f) {
             return ::mkfifo(f.file("x.wav").c_str(), 0644) == 0 ? "" : "mkfifo failed";
         },
         {1, "@/x.wav: is a FIFO (named pipe), not a regular file"},
         {1, "@/x.wav: is a FIFO (named pipe), not a regular file; it is left as it is"},
         ""},
        {"socket",
         "x.wav",
         [](const TestFolder& f) { return make_socket(f, "x.wav"); },
         {1, "@/x.wav: is a socket, not a regular file"},
         {1, "@/x.wav: is a socket, not a regular file"},
         ""},
        {"symbolic link to a regular file", "x.wav",
         [](const TestFolder& f) {
             std::filesystem::create_directory(f.file("real"));
             std::filesystem::create_symlink("real/target.wav", f.file("x.wav"));
             return write_audio(f.file("real/target.wav")) ? "" : "no fixture";
         },
         kAccepted, kAccepted, "real/target.wav"},
        {"dangling symbolic link",
         "x.wav",
         [](const TestFolder& f) {
             std::filesystem::create_symlink("gone.wav", f.file("x.wav"));
             return std::string();
         },
         {1, "@/x.wav: a symbolic link to a file that does not exist"},
         {1, "@/x.wav: is a symbolic link to a file that does not exist; it is not followed"},
         ""},
        {"symbolic link to a FIFO",
         "x.wav",
         [](const TestFolder& f) {
             std::filesystem::create_symlink("pipe", f.file("x.wav"));
             return ::mkfifo(f.file("pipe").c_str(), 0644) == 0 ? "" : "mkfifo failed";
         },
         {1, "@/x.wav: is a FIFO (named pipe), not a regular file"},
         {1, "@/x.wav: is a symbolic link to a FIFO (named pipe), not a regular file"},
         ""},
        {"read-only file",
         "x.wav",
         [](const TestFolder& f) {
             if (!write_audio(f.file("x.wav")))
                 return "no fixture";
             std::filesystem::permissions(f.file("x.wav"), std::filesystem::perms(0444));
             return "";
         },
         kAccepted,
         {1, "@/x.wav: the file is read-only for you; it is not replaced"},
         "",
         true},
        {"file in a read-only folder",
         "locked/x.wav",
         [](const TestFolder& f) {
             std::filesystem::create_directory(f.file("locked"));
             if (!write_audio(f.file("locked/x.wav")))
                 return "no fixture";
             // The file itself may be written: only the folder stops the rename.
             std::filesystem::permissions(f.file("locked/x.wav"), std::filesystem::perms(0666));
             std::filesystem::permissions(f.file("locked"), std::filesystem::perms(0555));
             return "";
         },
         kAccepted,
         {1, "@/locked/x.wav: cannot write into folder @/locked (Permission denied)"},
         "",
         true},
        {"new file in a read-only folder",
         "locked/new.wav",
         [](const TestFolder& f) {
             std::filesystem::create_directory(f.file("locked"));
             std::filesystem::permissions(f.file("locked"), std::filesystem::perms(0555));
             return "";
         },
         {1, "@/locked/new.wav: No such file or directory"},
         {1, "@/locked/new.wav: cannot write into folder @/locked (Permission denied)"},
         "",
         true},
        {"255-byte name", kLongName,
         [](const TestFolder& f) { return write_audio(f.file(kLongName)) ? "" : "no fixture"; },
         kAccepted, kAccepted, kLongName},
        {"new file with a 255-byte name",
         kLongName,
         [](const TestFolder&) { return std::string(); },
         {1, "@/" + kLongName + ": No such file or directory"},
         kAccepted,
         kLongName},
        {"256-byte name",
         kTooLongName,
         [](const TestFolder&) { return std::string(); },
         {1, "@/" + kTooLongName + ": File name too long"},
         {1, "@/" + kTooLongName + ": File name too long"},
         ""},
    };
}

class PathKinds : public ::testing::TestWithParam<PathCase> {
  protected:
    void SetUp() override {
        // Open to the unprivileged user that runs some cases.
        std::filesystem::permissions(folder_.path(), std::filesystem::perms::all);
        ASSERT_TRUE(write_audio(folder_.file("in.wav"), 2));
        if (GetParam().as_nobody) {
            const std::string unavailable = test::unprivileged_runs_unavailable();
            if (!unavailable.empty())
                GTEST_SKIP() << unavailable;
        }
        const std::string skip = GetParam().make(folder_);
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }

    std::string in_folder(const std::string& text) const {
        std::string result = text;
        for (std::size_t at = result.find('@'); at != std::string::npos;
             at = result.find('@', at + folder_.path().string().size()))
            result.replace(at, 1, folder_.path().string());
        return result;
    }

    void expect_outcome(const test::ProgramResult& result, const Outcome& expected) const {
        ASSERT_TRUE(result.finished) << "the program did not finish (killed after the time limit)";
        EXPECT_EQ(result.status, expected.status) << result.err;
        if (expected.status == 0) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_EQ(result.err.rfind("pelorin: ", 0), 0u) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_NE(result.err.find(in_folder(expected.message)), std::string::npos)
                << result.err;
        }
        EXPECT_EQ(result.out, "");
    }

    // The file the program wrote: audio of `frames` frames and `channels`.
    void expect_audio(const std::string& name, int channels, std::size_t frames) const {
        test::SoundFileContents written = test::read_sound_file(folder_.file(name));
        ASSERT_TRUE(written.ok) << name;
        EXPECT_EQ(written.info.channels, channels);
        EXPECT_EQ(static_cast<std::size_t>(written.info.frames), frames);
    }

    TestFolder folder_;
};

TEST_P(PathKinds, AsInput) {
    const PathCase& c = GetParam();
    const auto before = snapshot(folder_.path());
    const test::ProgramResult result = test::run_program(
        {"process", folder_.file(c.entry), folder_.file("out.wav"), "--tail", "0", "-q"}, 20.0,
        c.as_nobody);
    expect_outcome(result, c.as_input);
    auto expected = before;
    const auto after = snapshot(folder_.path());
    if (c.as_input.status == 0) {
        expect_audio("out.wav", 1, kFrames);
        ASSERT_TRUE(after.count("out.wav"));
        expected["out.wav"] = after.at("out.wav");
    }
    EXPECT_EQ(after, expected);
}

TEST_P(PathKinds, AsOutput) {
    const PathCase& c = GetParam();
    const auto before = snapshot(folder_.path());
    const test::ProgramResult result = test::run_program(
        {"process", folder_.file("in.wav"), folder_.file(c.entry), "--tail", "0", "-q"}, 20.0,
        c.as_nobody);
    expect_outcome(result, c.as_output);
    auto expected = before;
    const auto after = snapshot(folder_.path());
    if (c.as_output.status == 0 && !c.written.empty()) {
        expect_audio(c.written, 2, kFrames);
        ASSERT_TRUE(after.count(c.written));
        const EntryState& now = after.at(c.written);
        EXPECT_EQ(now.kind, "file");
        if (before.count(c.written)) {
            // Replaced: the new content with the old permissions and owner.
            EXPECT_NE(now.content, before.at(c.written).content);
            EXPECT_EQ(now.permissions, before.at(c.written).permissions);
            EXPECT_EQ(now.owner, before.at(c.written).owner);
            EXPECT_EQ(now.group, before.at(c.written).group);
        }
        expected[c.written] = now;
    }
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathKinds, ::testing::ValuesIn(path_cases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST(PathKindsInABatch, AreRefusedOneByOneWithoutStoppingTheOthers) {
    TestFolder folder;
    ASSERT_TRUE(write_audio(folder.file("good.wav")));
    ASSERT_EQ(::mkfifo(folder.file("pipe.wav").c_str(), 0644), 0);
    std::filesystem::create_directory(folder.file("dir.wav"));
    std::filesystem::create_symlink("gone.wav", folder.file("dangling.wav"));
    const test::ProgramResult result = test::run_program(
        {"process", folder.file("pipe.wav"), folder.file("good.wav"), folder.file("dir.wav"),
         folder.file("dangling.wav"), "--out-dir", folder.file("out"), "--tail", "0", "-q"},
        20.0);
    ASSERT_TRUE(result.finished) << "the batch did not finish";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3) << result.err;
    for (const char* name : {"pipe.wav: is a FIFO", "dir.wav: is a folder",
                             "dangling.wav: a symbolic link to a file that does not exist"})
        EXPECT_NE(result.err.find(folder.file(name)), std::string::npos) << result.err;
    EXPECT_EQ(TestFolder::entries_of(folder.path() / "out"), std::vector<std::string>{"good.wav"});
    EXPECT_EQ(test::read_sound_file(folder.file("out/good.wav")).info.frames,
              static_cast<sf_count_t>(kFrames));
}

} // namespace
} // namespace pelorin::cli
