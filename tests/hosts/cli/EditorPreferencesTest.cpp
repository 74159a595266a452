// The editor's preferences file as `pelorin editor --snapshot` meets it: a
// regular file (or a link to one) is read and written, keeping what it holds;
// anything else reads as the defaults with one message and is left alone,
// never waited on nor read without end; a damaged file is moved aside.
#include "tests/hosts/cli/ProgramRun.h"
#include "tests/hosts/cli/TestFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pelorin::cli {
namespace {

using test::TestFolder;

std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The editor's two colour entries, which it stores when they are missing.
bool has_colours(const nlohmann::json& document) {
    return document.is_object() && document.contains("FN_Pelorin_Info_Color") &&
           document.contains("FN_Pelorin_Readout_Color");
}

TEST(EditorPreferences, OnlyARegularFileIsReadAndReplaced) {
    const nlohmann::json theirs = {{"another.program.key", {1, 2}}, {"flag", true}};
    struct Case {
        const char* what;
        // Makes what is at `file`; `target` is a place outside the folder.
        void (*make)(const std::string& file, const std::string& target, const std::string& json);
        const char* message; // a part of the one message; "" for none
        enum { kWritten, kWrittenThroughLink, kLeftAlone, kMovedAside } outcome;
    };
    const Case cases[] = {
        {"missing", [](const std::string&, const std::string&, const std::string&) {}, "",
         Case::kWritten},
        {"a file with another program's keys",
         [](const std::string& f, const std::string&, const std::string& j) {
             std::ofstream(f) << j;
         },
         "", Case::kWritten},
        {"a link to a file with another program's keys",
         [](const std::string& f, const std::string& t, const std::string& j) {
             std::ofstream(t) << j;
             std::filesystem::create_symlink(t, f);
         },
         "", Case::kWrittenThroughLink},
        {"a FIFO",
         [](const std::string& f, const std::string&, const std::string&) {
             ::mkfifo(f.c_str(), 0600);
         },
         "is a FIFO, not a regular file; the defaults are used, and it is left as it is",
         Case::kLeftAlone},
        {"a link to /dev/zero",
         [](const std::string& f, const std::string&, const std::string&) {
             std::filesystem::create_symlink("/dev/zero", f);
         },
         "is a device (through a symbolic link), not a regular file", Case::kLeftAlone},
        {"a folder",
         [](const std::string& f, const std::string&, const std::string&) {
             std::filesystem::create_directory(f);
         },
         "is a folder, not a regular file", Case::kLeftAlone},
        {"a file of 2 MiB",
         [](const std::string& f, const std::string&, const std::string&) {
             std::ofstream(f) << "{\"k\": \"" << std::string(2 << 20, 'x') << "\"}";
         },
         "is larger than 1 MiB", Case::kLeftAlone},
        {"a damaged file",
         [](const std::string& f, const std::string&, const std::string&) {
             std::ofstream(f) << "{\"FN_Pelorin_Info_Color\": ";
         },
         "was damaged; it is kept as", Case::kMovedAside},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        const std::string config = folder.file("config");
        const std::string file = config + "/pelorin/any-application.json";
        const std::string target = folder.file("elsewhere.json");
        std::filesystem::create_directories(config + "/pelorin");
        c.make(file, target, theirs.dump());
        struct stat before {};
        const bool existed = ::lstat(file.c_str(), &before) == 0;
        const std::string before_content = existed && S_ISREG(before.st_mode) ? content(file) : "";

        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        const test::ProgramResult result =
            test::run_program({"editor", "--snapshot", folder.file("editor.png")}, 20.0);
        ::unsetenv("XDG_CONFIG_HOME");
        if (!result.finished) {
            ADD_FAILURE() << c.what << ": the editor did not end";
            continue;
        }
        EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
        EXPECT_TRUE(std::filesystem::exists(folder.file("editor.png"))) << c.what;
        if (c.message[0] == '\0') {
            EXPECT_EQ(result.err.find("preferences"), std::string::npos)
                << c.what << ": " << result.err;
        } else {
            EXPECT_NE(result.err.find(file + ": " + c.message), std::string::npos)
                << c.what << ": " << result.err;
        }

        struct stat after {};
        if (::lstat(file.c_str(), &after) != 0) {
            ADD_FAILURE() << c.what << ": the file is gone";
            continue;
        }
        switch (c.outcome) {
        case Case::kWritten: {
            const nlohmann::json written = nlohmann::json::parse(content(file), nullptr, false);
            EXPECT_TRUE(S_ISREG(after.st_mode)) << c.what;
            EXPECT_TRUE(has_colours(written)) << c.what << ": " << content(file);
            if (existed) {
                EXPECT_EQ(written["another.program.key"], theirs["another.program.key"]) << c.what;
                EXPECT_EQ(written["flag"], true) << c.what;
            }
            break;
        }
        case Case::kWrittenThroughLink: {
            EXPECT_TRUE(S_ISLNK(after.st_mode)) << c.what << ": the link was replaced";
            std::error_code error;
            EXPECT_EQ(std::filesystem::read_symlink(file, error), target) << c.what;
            const nlohmann::json written = nlohmann::json::parse(content(target), nullptr, false);
            EXPECT_TRUE(has_colours(written)) << c.what << ": " << content(target);
            EXPECT_EQ(written["another.program.key"], theirs["another.program.key"]) << c.what;
            break;
        }
        case Case::kLeftAlone:
            EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
            EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
            if (S_ISREG(after.st_mode)) {
                EXPECT_EQ(content(file), before_content) << c.what;
            }
            EXPECT_EQ(test::TestFolder::entries_of(config + "/pelorin"),
                      std::vector<std::string>{"any-application.json"})
                << c.what;
            break;
        case Case::kMovedAside:
            EXPECT_EQ(content(file + ".bad"), before_content) << c.what;
            EXPECT_TRUE(has_colours(nlohmann::json::parse(content(file), nullptr, false)))
                << c.what << ": " << content(file);
            break;
        }
    }
}

} // namespace
} // namespace pelorin::cli
