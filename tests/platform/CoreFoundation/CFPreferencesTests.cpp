// The preferences store: round trips through the domain file, other writers,
// damaged files, refused domains and values.
#include "platform/CoreFoundation/CoreFoundation.h"

#include "tests/platform/CoreFoundation/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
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
    std::string read(const std::string& domain) const {
        std::ifstream in(file(domain));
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
    CFPreferencesSetAppValue(CFSTR("name"), CFSTR("Gr\xC3\xBC\xC3\x9F" "e"), domain);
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
    EXPECT_EQ(written["name"], "Gr\xC3\xBC\xC3\x9F" "e");

    // Another program's view: the same file read afresh.
    std::ofstream(file("org.example.cf-test")) << written.dump();
    for (auto [key, expected] : {std::pair{CFSTR("colour"), CFTypeRef(data)},
                                 std::pair{CFSTR("real"), CFTypeRef(r)},
                                 std::pair{CFSTR("integer"), CFTypeRef(i)}}) {
        CFPropertyListRef value = CFPreferencesCopyAppValue(key, domain);
        EXPECT_TRUE(CFEqual(value, expected)) << CFStringGetCStringPtr(key, kCFStringEncodingUTF8);
        CFRelease(value);
    }
    CFPropertyListRef name = CFPreferencesCopyAppValue(CFSTR("name"), domain);
    EXPECT_EQ(text_of(name), "Gr\xC3\xBC\xC3\x9F" "e");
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
    ASSERT_TRUE(CFPreferencesSynchronize(domain, kCFPreferencesCurrentUser,
                                         kCFPreferencesCurrentHost));
    const nlohmann::json merged = nlohmann::json::parse(read("org.example.cf-merge"));
    EXPECT_EQ(merged, nlohmann::json({{"theirs", "2"}, {"ours", "1"}}));

    // Another program changes the file: the next read sees it.
    folder_.write("pelorin/org.example.cf-merge.json", R"({"theirs": "3", "ours": "1"})");
    CFPropertyListRef theirs = CFPreferencesCopyValue(CFSTR("theirs"), domain,
                                                      kCFPreferencesCurrentUser,
                                                      kCFPreferencesCurrentHost);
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

    // A synchronize replaces the damaged file with a sound one.
    folder_.write("pelorin/org.example.cf-damaged.json", "{{{");
    CFPreferencesSetAppValue(CFSTR("a"), CFSTR("new"), domain);
    ASSERT_TRUE(CFPreferencesAppSynchronize(domain));
    EXPECT_EQ(nlohmann::json::parse(read("org.example.cf-damaged")), nlohmann::json({{"a", "new"}}));
}

TEST_F(CFPreferencesTest, AnyApplicationDomainIsShared) {
    CFPreferencesSetValue(CFSTR("info"), CFSTR("blue"), kCFPreferencesAnyApplication,
                          kCFPreferencesCurrentUser, kCFPreferencesCurrentHost);
    ASSERT_TRUE(CFPreferencesSynchronize(kCFPreferencesAnyApplication, kCFPreferencesCurrentUser,
                                         kCFPreferencesCurrentHost));
    CFPropertyListRef value = CFPreferencesCopyValue(CFSTR("info"), kCFPreferencesAnyApplication,
                                                     kCFPreferencesCurrentUser,
                                                     kCFPreferencesAnyHost);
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

} // namespace
