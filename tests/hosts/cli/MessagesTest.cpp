// What the pelorin program says when something is wrong: a failed write to
// standard output, numbers beyond a value's reach, preset errors that name
// the file once, the accepted sample formats, and a preset's name shown
// without its control characters.
#include "hosts/cli/CommandLine.h"
#include "hosts/cli/PresetFile.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <streambuf>
#include <sys/wait.h>

namespace pelorin::cli {
namespace {

using test::TestFolder;

// Runs whole commands and compares the exit status and the exact wording users see. Most tests go
// through run(), which calls run_command_line() inside the test process with string streams in
// place of the real ones. Status 2 stands for arguments that cannot be used and 1 for work that
// failed. The output failure test needs streams that refuse data, so it passes its own buffer and
// then also starts the real program through the shell.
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

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A stream whose every write fails, as one on a full disk does.
class FullBuffer : public std::streambuf {
  protected:
    // The buffer has no put area, so each single character arrives here; returning eof makes the
    // stream set its badbit.
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Zero characters taken is fewer than asked for, which the stream also treats as a failed
    // write.
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(StandardOutputFailure, IsReportedAndFails) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"params", "--json"}, std::vector<std::string>{"presets"},
          std::vector<std::string>{"--version"}}) {
        // A new stream for each command, because a stream that has failed stays failed and would
        // hide what the next command does.
        FullBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(run_command_line(arguments, out, err), 1) << arguments.front();
        // rfind with position 0 can match only at the start, so this tests for a prefix; the text
        // after it is left open here.
        EXPECT_EQ(err.str().rfind("pelorin: cannot write to standard output", 0), 0u) << err.str();
    }
    // The program itself, its output on a full device.
    TestFolder folder;
    // On Linux, writes to /dev/full fail with "no space left on device", which gives a real system
    // error to report.
    const std::string command = std::string(PELORIN_PROGRAM) + " params --json >/dev/full 2>'" +
                                folder.file("err.txt") + "'";
    const int raw = std::system(command.c_str());
    // system() returns a wait status, not an exit code; WEXITSTATUS has a meaning only after
    // WIFEXITED has been confirmed.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::ifstream err_file(folder.file("err.txt"));
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string err((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(err, "pelorin: cannot write to standard output (No space left on device)\n");
}

TEST(NumberMessages, SayWhatIsWrongWithTheNumber) {
    // The sizes probe both number types: 1e400 is beyond even a double, 1e39 fits a double but not
    // a float (about 3.4e38 at most), and 1e-50 lies within -1 to 1 but below the smallest float
    // above 0. 1.5 is an ordinary number that only the parameter's range rules out.
    const std::pair<const char*, const char*> cases[] = {
        {"1e400", "is out of range: Feedback Level takes -1 to 1"},
        {"-1e400", "is out of range"},
        {"1e39", "is out of range"},
        {"1e-50", "is too small (nearer to 0 than a value can be; write 0)"},
        {"-1e-60", "is too small"},
        {"1e", "is not a number"},
        {"fast", "is not a number"},
        {"1.5", "is out of range"},
    };
    for (const auto& [value, message] : cases) {
        const RunResult result =
            run({"preset", "save", "-", "--set", std::string("feedback_level=") + value});
        EXPECT_EQ(result.status, 2) << value;
        EXPECT_NE(result.err.find(std::string("value \"") + value + "\" " + message),
                  std::string::npos)
            << result.err;
    }
}

TEST(PresetErrors, NameTheFileOnce) {
    TestFolder folder;
    std::ofstream(folder.file("bad.preset")) << "{ not json";
    std::ofstream(folder.file("wrong.preset")) << R"({"format": "something else"})";
    // The first file is not JSON, the second is valid JSON of another kind, and the third is not
    // created at all.
    for (const char* name : {"bad.preset", "wrong.preset", "missing.preset"}) {
        const std::string path = folder.file(name);
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"preset", "show", path},
              std::vector<std::string>{"preset", "save", "-", "--preset", path}}) {
            const RunResult result = run(arguments);
            // A missing file given to --preset is a usage error.
            EXPECT_EQ(result.status,
                      std::string(name) == "missing.preset" && arguments[1] == "save" ? 2 : 1)
                << result.err;
            // Zero would leave the user guessing which file is meant; two would mean that two
            // layers each added the path.
            EXPECT_EQ(occurrences(result.err, path), 1u) << result.err;
        }
    }
}

TEST(StandardInput, IsNotRead) {
    // None of the audio files named here is created, so the message about '-' has to win over any
    // complaint about a missing file. The last case puts '-' second in a batch.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"preset", "show", "-"},
          std::vector<std::string>{"process", "-", "out.wav"},
          std::vector<std::string>{"process", "a.wav", "-", "--out-dir", "folder"}}) {
        const RunResult result = run(arguments);
        EXPECT_EQ(result.status, 2) << arguments[1];
        EXPECT_NE(result.err.find("'-': standard input cannot be read"), std::string::npos)
            << result.err;
    }
}

TEST(FormatMessage, ListsEverySampleFormat) {
    // "in.wav" does not exist either: the format request is judged before the input is opened.
    const RunResult result = run({"process", "in.wav", "out.wav", "--format", "wav:12"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("the sample type must be 16, 24, 32, float, double or vorbis"),
              std::string::npos)
        << result.err;
}

TEST(PresetShow, EscapesControlCharactersInTheName) {
    TestFolder folder;
    // Control characters become \x and two lower-case hex digits, and a backslash is doubled so
    // that typed text cannot pass for an escape. U+009B is the bytes C2 9B in UTF-8 and is shown
    // by its code point, as \x9b. Its literal is split because "31" would otherwise be read as
    // more hex digits.
    const std::pair<std::string, std::string> cases[] = {
        {"Plain Name", "Plain Name"},
        {"Red\x1b[31m text\x07", "Red\\x1b[31m text\\x07"},
        {"two\nlines\r", "two\\x0alines\\x0d"},
        {"back\\slash", "back\\\\slash"},
        {"del\x7f", "del\\x7f"},
        {"c1 \xC2\x9B"
         "31m",
         "c1 \\x9b31m"},
        {"caf\xC3\xA9", "caf\xC3\xA9"}, // printable UTF-8 stays as it is
    };
    for (const auto& [name, shown] : cases) {
        const std::string path = folder.file("p.preset");
        // Each case rewrites the same path, so from the second case on the file already exists.
        write_preset_file(path, name, default_parameter_values(), true);
        const RunResult result = run({"preset", "show", path});
        ASSERT_EQ(result.status, 0) << result.err;
        // Only the first output line is compared, so an unescaped newline in the name would cut it
        // short and fail.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "name: " + shown);
    }
}

} // namespace
} // namespace pelorin::cli
