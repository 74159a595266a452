// Bundles registered by identifier and their resources.
#include "platform/CoreFoundation/CoreFoundation.h"

#include "tests/platform/CoreFoundation/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The size passed to the URL call covers the terminating zero, so a path of up to 4095 bytes fits.
// On failure the marker text is returned instead of the unset buffer, which makes the comparison
// in the calling test fail with something readable.
std::string path_of(CFURLRef url) {
    UInt8 buffer[4096];
    if (!CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) {
        return "<none>";
    }
    return reinterpret_cast<const char*>(buffer);
}

TEST(CFBundle, RegisteredBundleFindsItsResources) {
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // This resource is itself a folder: the lookup joins name and type with a dot, so
    // "FNPelorinViewFactory" and "bundle" must match a directory as well as a plain file.
    folder.make_folder("Resources/FNPelorinViewFactory.bundle");
    folder.write("top.txt", "t");
    folder.write("Resources/inner.txt", "i");
    folder.write("Resources/layouts/main.nib.json", "{}");
    folder.write("both.txt", "top");
    folder.write("Resources/both.txt", "inner");

    ASSERT_TRUE(CFBundleRegister(CFSTR("org.example.cf-test.bundle"), folder.path().c_str()));
    // The identifier is built at run time to show that the lookup goes by text, not by the address
    // of a CFSTR constant. Releasing it at once is fine because the bundle found does not depend
    // on the string used to ask for it.
    CFStringRef id =
        CFStringCreateWithCString(nullptr, "org.example.cf-test.bundle", kCFStringEncodingUTF8);
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(id);
    CFRelease(id);
    // The bundle comes from a Get call, so the test holds no reference of its own and must not
    // release it.
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.example.cf-test.bundle")), bundle);
    EXPECT_TRUE(CFEqual(CFBundleGetIdentifier(bundle), CFSTR("org.example.cf-test.bundle")));

    // One lookup and its outcome. A null type means the name is already complete, and a null sub
    // means no subfolder is given.
    struct Case {
        CFStringRef name;
        CFStringRef type;
        CFStringRef sub;
        std::string expected; // relative to the folder, "" when not found
        bool directory;
    };
    // The lookup tries the bundle folder and then its Resources folder, but does not descend
    // further: "main" with "nib.json" is found when sub is "layouts" and gives null without it. An
    // empty type acts like a null one, so "top.txt" gains no trailing dot.
    const Case cases[] = {
        {CFSTR("FNPelorinViewFactory"), CFSTR("bundle"), nullptr,
         "Resources/FNPelorinViewFactory.bundle", true},
        {CFSTR("top"), CFSTR("txt"), nullptr, "top.txt", false},
        {CFSTR("inner"), CFSTR("txt"), nullptr, "Resources/inner.txt", false},
        {CFSTR("both"), CFSTR("txt"), nullptr, "both.txt", false}, // the folder itself first
        {CFSTR("top.txt"), nullptr, nullptr, "top.txt", false},
        {CFSTR("top.txt"), CFSTR(""), nullptr, "top.txt", false},
        {CFSTR("main"), CFSTR("nib.json"), CFSTR("layouts"), "Resources/layouts/main.nib.json",
         false},
        {CFSTR("main"), CFSTR("nib.json"), nullptr, "", false},
        {CFSTR("missing"), CFSTR("bundle"), nullptr, "", false},
        {CFSTR("top"), CFSTR("png"), nullptr, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(CFStringGetCStringPtr(c.name, kCFStringEncodingUTF8));
        CFURLRef url = CFBundleCopyResourceURL(bundle, c.name, c.type, c.sub);
        if (c.expected.empty()) {
            EXPECT_EQ(url, nullptr);
            continue;
        }
        // A fatal check, since the lines below read and release the URL. The not-found cases have
        // left the loop body by then and have nothing to release.
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(path_of(url), folder.path() + "/" + c.expected);
        EXPECT_EQ(bool(CFURLHasDirectoryPath(url)), c.directory);
        EXPECT_EQ(CFGetRetainCount(url), 1); // a new reference, the caller's to release
        CFRelease(url);
    }

    CFURLRef bundle_url = CFBundleCopyBundleURL(bundle);
    EXPECT_EQ(path_of(bundle_url), folder.path());
    CFRelease(bundle_url);
}

// Registering a known identifier again changes the folder of the existing bundle object, so
// pointers obtained earlier stay good and follow the move. The identifier differs from those in
// the other tests because registrations are not undone when a test ends.
TEST(CFBundle, RegisteringAgainMovesTheBundle) {
    TempFolder first;
    TempFolder second;
    first.write("only-first.txt", "1");
    second.write("only-second.txt", "2");
    ASSERT_TRUE(CFBundleRegister(CFSTR("org.example.cf-test.moving"), first.path().c_str()));
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR("org.example.cf-test.moving"));
    ASSERT_NE(bundle, nullptr);
    CFURLRef url = CFBundleCopyResourceURL(bundle, CFSTR("only-first"), CFSTR("txt"), nullptr);
    EXPECT_NE(url, nullptr);
    CFRelease(url);

    ASSERT_TRUE(CFBundleRegister(CFSTR("org.example.cf-test.moving"), second.path().c_str()));
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.example.cf-test.moving")), bundle);
    // The old folder still exists with its file, so a null result shows that the second
    // registration replaced the first folder instead of adding another place to search.
    EXPECT_EQ(CFBundleCopyResourceURL(bundle, CFSTR("only-first"), CFSTR("txt"), nullptr), nullptr);
    url = CFBundleCopyResourceURL(bundle, CFSTR("only-second"), CFSTR("txt"), nullptr);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(path_of(url), second.path() + "/only-second.txt");
    CFRelease(url);
}

TEST(CFBundle, UnknownIdentifiersAndBadArguments) {
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.example.cf-test.never-registered")),
              nullptr);
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(nullptr), nullptr);
    EXPECT_FALSE(CFBundleRegister(nullptr, "/tmp"));
    EXPECT_FALSE(CFBundleRegister(CFSTR(""), "/tmp"));
    EXPECT_FALSE(CFBundleRegister(CFSTR("org.example.cf-test.bad"), ""));
    EXPECT_FALSE(CFBundleRegister(CFSTR("org.example.cf-test.bad"), nullptr));
    // The two refused calls above used this identifier with an empty and a null path; neither may
    // leave a half-made entry behind.
    EXPECT_EQ(CFBundleGetBundleWithIdentifier(CFSTR("org.example.cf-test.bad")), nullptr);
    EXPECT_EQ(CFBundleCopyResourceURL(nullptr, CFSTR("x"), CFSTR("y"), nullptr), nullptr);
}

TEST(CFBundle, CreatedAndMainBundles) {
    TempFolder folder;
    folder.write("Resources/layout.nib.json", "{}");
    // The path is passed as pointer and length, so no terminating zero is needed. The last
    // argument marks the URL as a directory.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(folder.path().data()), CFIndex(folder.path().size()),
        true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    ASSERT_NE(bundle, nullptr);
    // A bundle made straight from a folder has no identifier, unlike one that went through
    // CFBundleRegister. It also works on after its URL has been released.
    EXPECT_EQ(CFBundleGetIdentifier(bundle), nullptr);
    CFURLRef layout = CFBundleCopyResourceURL(bundle, CFSTR("layout"), CFSTR("nib.json"), nullptr);
    EXPECT_EQ(path_of(layout), folder.path() + "/Resources/layout.nib.json");
    CFRelease(layout);
    // CFBundleCreate hands over a reference, so this bundle is released here, while the main
    // bundle below comes from a Get call and is not.
    CFRelease(bundle);

    // The main bundle is the folder of this test program.
    CFBundleRef main = CFBundleGetMainBundle();
    ASSERT_NE(main, nullptr);
    // With a null type the name is taken whole, which suits an executable without an extension.
    // The text must equal the file name of the built test program, so renaming that target means
    // changing this line too.
    CFURLRef program = CFBundleCopyResourceURL(main, CFSTR("pelorin_platform_CoreFoundation_tests"),
                                               nullptr, nullptr);
    EXPECT_NE(program, nullptr);
    CFRelease(program);
}

} // namespace
