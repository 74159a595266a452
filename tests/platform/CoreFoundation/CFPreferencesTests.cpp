// The preferences store: round trips through the domain file, other writers,
// damaged files, refused domains and values.
#include "platform/CoreFoundation/CoreFoundation.h"

#include "tests/platform/CoreFoundation/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Points the store at a fresh configuration folder for one test.
class CFPreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had_old_ = old != nullptr;
        old_ = had_old_ ? old : "";
        ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
    }
    void TearDown() override {
        if (had_old_) {
            ::setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    std::string file(const std::string& domain) const {
        return folder_.path() + "/pelorin/" + domain + ".json";
    }
    std::string read(const std::string& domain) const { return read_path(file(domain)); }
    static std::string read_path(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempFolder folder_;
    bool had_old_ = false;
    std::string old_;
};

std::string text_of(CFPropertyListRef value) {
    if (CFGetTypeID(value) != CFStringGetTypeID()) {
        return "<not a string>";
    }
    return CFStringGetCStringPtr(static_cast<CFStringRef>(value), kCFStringEncodingUTF8);
}

TEST_F(CFPreferencesTest, ValuesRoundTripThroughTheFile) {
    const UInt8 bytes[] = {0x00, 0xFF, 0x10, 0x80, 0x7F}; // five bytes: base64 with padding
    CFDataRef data = CFDataCreate(nullptr, bytes, sizeof bytes);
    const double real = 0.15;
    const SInt64 integer = -7;
    CFNumberRef r = CFNumberCreate(nullptr, kCFNumberDoubleType, &real);
    CFNumberRef i = CFNumberCreate(nullptr, kCFNumberSInt64Type, &integer);
    CFStringRef domain = CFSTR("org.example.cf-test");

    CFPreferencesSetAppValue(CFSTR("colour"), data, domain);
    CFPreferencesSetAppValue(CFSTR("real"), r, domain);
    CFPreferencesSetAppValue(CFSTR("integer"), i, domain);
    CFPreferencesSetAppValue(CFSTR("name"),
                             CFSTR("Gr\xC3\xBC\xC3\x9F"
                                   "e"),
                             domain);
    // Unsaved values are seen by this program already.
    CFPropertyListRef early = CFPreferencesCopyAppValue(CFSTR("real"), domain);
    EXPECT_TRUE(CFEqual(early, r));
    CFRelease(early);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));

    // The file is JSON with base64 for data.
    const nlohmann::json written = nlohmann::json::parse(read("org.example.cf-test"));
    EXPECT_EQ(written["colour"]["base64"], "AP8QgH8=");
    EXPECT_EQ(written["real"], 0.15);
    EXPECT_EQ(written["integer"], -7);
    EXPECT_EQ(written["name"], "Gr\xC3\xBC\xC3\x9F"
                               "e");

    // Another program's view: the same file read afresh.
    std::ofstream(file("org.example.cf-test")) << written.dump();
    for (auto [key, expected] :
         {std::pair{CFSTR("colour"), CFTypeRef(data)}, std::pair{CFSTR("real"), CFTypeRef(r)},
          std::pair{CFSTR("integer"), CFTypeRef(i)}}) {
        CFPropertyListRef value = CFPreferencesCopyAppValue(key, domain);
        EXPECT_TRUE(CFEqual(value, expected)) << CFStringGetCStringPtr(key, kCFStringEncodingUTF8);
        CFRelease(value);
    }
    CFPropertyListRef name = CFPreferencesCopyAppValue(CFSTR("name"), domain);
    EXPECT_EQ(text_of(name), "Gr\xC3\xBC\xC3\x9F"
                             "e");
    CFRelease(name);

    // Removing a key.
    CFPreferencesSetAppValue(CFSTR("real"), nullptr, domain);
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("real"), domain), nullptr);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_FALSE(nlohmann::json::parse(read("org.example.cf-test")).contains("real"));

    CFRelease(data);
    CFRelease(r);
    CFRelease(i);
}

TEST_F(CFPreferencesTest, SynchronizeKeepsOtherWritersKeys) {
    CFStringRef domain = CFSTR("org.example.cf-merge");
    CFPreferencesSetValue(CFSTR("ours"), CFSTR("1"), domain, kCFPreferencesCurrentUser,
                          kCFPreferencesCurrentHost);
    folder_.write("pelorin/org.example.cf-merge.json", R"({"theirs": "2", "ours": "old"})");
    ASSERT_TRUE(
        CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost));
    const nlohmann::json merged = nlohmann::json::parse(read("org.example.cf-merge"));
    EXPECT_EQ(merged, nlohmann::json({{"theirs", "2"}, {"ours", "1"}}));

    // Another program changes the file: the next read sees it.
    folder_.write("pelorin/org.example.cf-merge.json", R"({"theirs": "3", "ours": "1"})");
    CFPropertyListRef theirs = CFPreferencesCopyValue(
        CFSTR("theirs"), domain, kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    EXPECT_EQ(text_of(theirs), "3");
    CFRelease(theirs);
}

TEST_F(CFPreferencesTest, DamagedFileReadsAsEmpty) {
    const char* damaged[] = {"{\"a\": ", "[1, 2]", "\"text\"", "", "{\"a\": \"\xFF\"}"};
    CFStringRef domain = CFSTR("org.example.cf-damaged");
    for (const char* content : damaged) {
        SCOPED_TRACE(content);
        folder_.write("pelorin/org.example.cf-damaged.json", content);
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("a"), domain), nullptr);
    }
    // Entries that are not stored values are skipped; the others still read.
    folder_.write("pelorin/org.example.cf-damaged.json",
                  R"({"a": [1], "b": {"base64": "not base64!"}, "c": true, "d": "kept"})");
    for (CFStringRef key : {CFSTR("a"), CFSTR("b"), CFSTR("c")}) {
        EXPECT_EQ(CFPreferencesCopyAppValue(key, domain), nullptr);
    }
    CFPropertyListRef kept = CFPreferencesCopyAppValue(CFSTR("d"), domain);
    EXPECT_EQ(text_of(kept), "kept");
    CFRelease(kept);

    // A synchronize moves the damaged file aside and writes a sound one.
    folder_.write("pelorin/org.example.cf-damaged.json", "{{{");
    CFPreferencesSetAppValue(CFSTR("a"), CFSTR("new"), domain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_EQ(nlohmann::json::parse(read("org.example.cf-damaged")),
              nlohmann::json({{"a", "new"}}));
    EXPECT_EQ(read_path(file("org.example.cf-damaged") + ".bad"), "{{{");
}

TEST_F(CFPreferencesTest, AnyApplicationDomainIsShared) {
    CFPreferencesSetValue(CFSTR("info"), CFSTR("blue"), kCFPreferencesAnyApplication,
                          kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(kCFPreferencesAnyApplication, kCFPreferencesCurrentUser,
                                         kCFPreferencesCurrentHost));
    CFPropertyListRef value =
        CFPreferencesCopyValue(CFSTR("info"), kCFPreferencesAnyApplication,
                               kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    EXPECT_EQ(text_of(value), "blue");
    CFRelease(value);
    EXPECT_TRUE(nlohmann::json::parse(read("any-application")).contains("info"));
}

TEST_F(CFPreferencesTest, RefusedDomainsAndValues) {
    for (CFStringRef domain : {CFSTR(""), CFSTR("../escape"), CFSTR(".hidden"), CFSTR("a/b")}) {
        CFPreferencesSetAppValue(CFSTR("k"), CFSTR("v"), domain);
        EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("k"), domain), nullptr);
        EXPECT_FALSE(CFPreferencesAppSynchronize(domain));
    }
    EXPECT_FALSE(CFPreferencesSynchronize(CFSTR("org.example.cf-any-user"), kCFPreferencesAnyUser,
                                          kCFPreferencesAnyHost));

    // Arrays and non-finite numbers are not stored values.
    CFStringRef domain = CFSTR("org.example.cf-refused");
    const void* items[] = {CFSTR("x")};
    CFArrayRef array = CFArrayCreate(nullptr, items, 1, &kCFTypeArrayCallBacks);
    CFPreferencesSetAppValue(CFSTR("array"), array, domain);
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("array"), domain), nullptr);
    CFRelease(array);
    const double inf = 1.0 / 0.0;
    CFNumberRef infinite = CFNumberCreate(nullptr, kCFNumberDoubleType, &inf);
    CFPreferencesSetAppValue(CFSTR("infinite"), infinite, domain);
    EXPECT_EQ(CFPreferencesCopyAppValue(CFSTR("infinite"), domain), nullptr);
    CFRelease(infinite);
}

TEST_F(CFPreferencesTest, UnwritableFolderFailsAndKeepsTheChange) {
    folder_.write("pelorin", "a file where the folder should be");
    CFStringRef domain = CFSTR("org.example.cf-unwritable");
    CFPreferencesSetAppValue(CFSTR("k"), CFSTR("v"), domain);
    EXPECT_FALSE(CFPreferencesAppSynchronize(domain));
    CFPropertyListRef value = CFPreferencesCopyAppValue(CFSTR("k"), domain);
    EXPECT_EQ(text_of(value), "v");
    CFRelease(value);
}

// What is at the domain's path before a program sets a value and
// synchronizes: only a regular file (or a link to one) is read and written;
// anything else reads as empty and is left as it is.
TEST_F(CFPreferencesTest, OnlyRegularFilesAreReadAndReplaced) {
    const std::string path = file("org.example.cf-kinds");
    const std::string elsewhere = folder_.path() + "/elsewhere.json";
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& elsewhere);
        bool synchronizes;   // the set value is written
        const char* message; // a part of the message on standard error; "" for none
    };
    const Case cases[] = {
        {"missing", [](const std::string&, const std::string&) {}, true, ""},
        {"a regular file",
         [](const std::string& p, const std::string&) { std::ofstream(p) << R"({"a": "old"})"; },
         true, ""},
        {"a FIFO", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0600); },
         false, "is a FIFO, not a regular file; the defaults are used, and it is left as it is"},
        {"a link to /dev/zero",
         [](const std::string& p, const std::string&) {
             std::filesystem::create_symlink("/dev/zero", p);
         },
         false, "is a device (through a symbolic link), not a regular file"},
        {"a folder",
         [](const std::string& p, const std::string&) { std::filesystem::create_directory(p); },
         false, "is a folder, not a regular file"},
        {"a dangling link",
         [](const std::string& p, const std::string& e) { std::filesystem::create_symlink(e, p); },
         false, "is a symbolic link to a file that does not exist"},
        {"larger than 1 MiB",
         [](const std::string& p, const std::string&) {
             std::ofstream(p) << "{\"a\": \"" << std::string(1 << 20, 'x') << "\"}";
         },
         false, "is larger than 1 MiB"},
        {"a link to a regular file",
         [](const std::string& p, const std::string& e) {
             std::ofstream(e) << R"({"a": "old", "other": [1, true]})";
             ::chmod(e.c_str(), 0640);
             std::filesystem::create_symlink(e, p);
         },
         true, ""},
    };
    CFStringRef domain = CFSTR("org.example.cf-kinds");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::remove(elsewhere, ignored);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        c.make(path, elsewhere);
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        ::testing::internal::CaptureStderr();
        CFPropertyListRef old = CFPreferencesCopyAppValue(CFSTR("a"), domain);
        CFPreferencesSetAppValue(CFSTR("a"), CFSTR("new"), domain);
        const bool synchronized = CFPreferencesAppSynchronize(domain);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(synchronized, c.synchronizes);
        if (c.message[0] == '\0') {
            EXPECT_EQ(err, "");
        } else {
            // One message, naming the file.
            EXPECT_NE(err.find(path + ": " + c.message), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_EQ(old, nullptr);
        }
        struct stat after {};
        if (!c.synchronizes) {
            // Left as it was: the same kind of thing, the same inode.
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        } else if (existed && S_ISLNK(before.st_mode)) {
            // The link stays; its target is replaced, keeping what it held.
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_TRUE(S_ISLNK(after.st_mode));
            EXPECT_EQ(nlohmann::json::parse(read_path(elsewhere)),
                      nlohmann::json({{"a", "new"}, {"other", {1, true}}}));
            // It keeps its permission bits.
            struct stat replaced {};
            ASSERT_EQ(::stat(elsewhere.c_str(), &replaced), 0);
            EXPECT_EQ(replaced.st_mode & 0777, 0640u);
        } else {
            EXPECT_EQ(nlohmann::json::parse(read_path(path)), nlohmann::json({{"a", "new"}}));
        }
        if (old != nullptr) {
            CFRelease(old);
        }
        // What was not written stays pending; drop it for the next case.
        CFPreferencesSetAppValue(CFSTR("a"), nullptr, domain);
        std::filesystem::remove_all(path, ignored);
        CFPreferencesAppSynchronize(domain);
    }
}

TEST_F(CFPreferencesTest, AReadableFileKeepsWhatThisProgramDoesNotKnow) {
    // Keys of other programs, values of kinds the store does not read
    // (lists, booleans, objects, null), all kept through a write.
    const nlohmann::json other = {{"theirs", {1, 2, 3}},
                                  {"flag", true},
                                  {"nested", {{"x", nullptr}}},
                                  {"number", 1.5},
                                  {"ours", "old"}};
    folder_.write("pelorin/org.example.cf-unknown.json", other.dump());
    CFStringRef domain = CFSTR("org.example.cf-unknown");
    CFPreferencesSetAppValue(CFSTR("ours"), CFSTR("new"), domain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    nlohmann::json expected = other;
    expected["ours"] = "new";
    EXPECT_EQ(nlohmann::json::parse(read("org.example.cf-unknown")), expected);
}

TEST_F(CFPreferencesTest, ADamagedFileIsMovedAsideNeverOverwritten) {
    CFStringRef domain = CFSTR("org.example.cf-aside");
    const std::string path = file("org.example.cf-aside");
    // Two damaged files in turn: the second goes beside the first.
    for (const std::string damaged : {"{\"a\": ", "[1, 2]"}) {
        folder_.write("pelorin/org.example.cf-aside.json", damaged);
        ::testing::internal::CaptureStderr();
        CFPreferencesSetAppValue(CFSTR("a"), CFSTR("new"), domain);
        ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(path + ": was damaged; it is kept as " + path + ".bad"),
                  std::string::npos)
            << err;
        EXPECT_EQ(nlohmann::json::parse(read_path(path)), nlohmann::json({{"a", "new"}}));
    }
    EXPECT_EQ(read_path(path + ".bad"), "{\"a\": ");
    EXPECT_EQ(read_path(path + ".bad.1"), "[1, 2]");
}

} // namespace
