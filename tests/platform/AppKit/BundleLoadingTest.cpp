// Loading a bundle's library and making its classes by name, as a host does
// with the folder a unit's Cocoa view property names.
#include "platform/AppKit/AUCocoaUIBase.h"
#include "platform/AppKit/NSBundle.h"
#include "platform/AppKit/NSView.h"
#include "platform/CoreFoundation/CFBundle.h"
#include "platform/CoreFoundation/CFRunLoop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Needs to be without a trailing slash, since bundlePath() is compared with it as text.
const std::string kFixture = PELORIN_FIXTURE_BUNDLE; // .../Fixture.bundle

TEST(BundleLoading, MakesAFactoryByClassNameThatSharesThePlatformWithTheHost) {
    NSBundle bundle = NSBundle::bundleWithPath(kFixture + "/"); // a trailing slash is fine
    EXPECT_EQ(bundle.bundlePath(), kFixture);
    EXPECT_EQ(bundle.resourcePath(), kFixture + "/Resources");
    std::string error;
    std::unique_ptr<NSObject> object = bundle.newObjectOfClassNamed("FixtureFactory", &error);
    ASSERT_NE(object, nullptr) << error;
    // The object was made inside the loaded library, so this cast works only if host and bundle
    // agree on the type information of AUCocoaUIBase.
    auto* factory = dynamic_cast<AUCocoaUIBase*>(object.get());
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->interfaceVersion(), 0u);

    // A made-up handle that points to nothing: the factory may accept it but must not read through
    // it.
    auto* unit = reinterpret_cast<AudioUnit>(0x1234);
    std::unique_ptr<NSView> view = factory->uiViewForAudioUnit(unit, CGSizeMake(30, 20));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frame().size.width, 30);

    // The bundle's code finds its own folder, and sees the host's run loop:
    // one copy of the platform's state in the process.
    char loop[32];
    // The fixture's description joins its bundle path, resource path and run loop address with
    // '|'. The address is compared as text, so both sides have to print it in the same form.
    std::snprintf(loop, sizeof loop, "%p", static_cast<void*>(CFRunLoopGetCurrent()));
    EXPECT_EQ(factory->description(),
              kFixture + "|" + kFixture + "/Resources|" + std::string(loop));
}

// Making an object by name does not require it to be a factory. The caller finds that out with the
// cast, while an unknown class gives null and a message.
TEST(BundleLoading, ObjectsThatAreNotFactoriesAndUnknownClasses) {
    NSBundle bundle = NSBundle::bundleWithPath(kFixture);
    std::string error;
    std::unique_ptr<NSObject> other = bundle.newObjectOfClassNamed("NotAFactory", &error);
    ASSERT_NE(other, nullptr) << error;
    EXPECT_EQ(dynamic_cast<AUCocoaUIBase*>(other.get()), nullptr);

    EXPECT_EQ(bundle.newObjectOfClassNamed("NoSuchClass", &error), nullptr);
    EXPECT_NE(error.find("has no class NoSuchClass"), std::string::npos) << error;
}

TEST(BundleLoading, FoldersWithoutALoadableLibraryFailWithTheReason) {
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("pelorin-bundles-" + std::to_string(::getpid()));
    // The library is expected under the folder's own name, so Empty.bundle must fail with a
    // message that mentions Empty.so.
    std::filesystem::create_directories(root / "Empty.bundle");
    std::filesystem::create_directories(root / "Junk.bundle");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // load is tried.
    std::ofstream(root / "Junk.bundle" / "Junk.so") << "not a library";
    std::filesystem::create_directories(root / "Bare.bundle");
    std::filesystem::copy_file(kFixture + "/Fixture.so", root / "Bare.bundle" / "Bare.so");

    struct Case {
        std::string folder;
        std::string class_name;
        std::string message_part;
    };
    // Four different failures: no folder, a folder without its library, a file that is no library,
    // and a path with no last component to take a name from.
    const Case cases[] = {
        {(root / "Missing.bundle").string(), "FixtureFactory", "cannot load the bundle"},
        {(root / "Empty.bundle").string(), "FixtureFactory", "Empty.so"},
        {(root / "Junk.bundle").string(), "FixtureFactory", "Junk.so"},
        {"/", "FixtureFactory", "has no name"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(NSBundle::bundleWithPath(c.folder).newObjectOfClassNamed(c.class_name, &error),
                  nullptr)
            << c.folder;
        EXPECT_NE(error.find(c.message_part), std::string::npos) << c.folder << ": " << error;
        // Callers may pass null when they don't want the reason; the load still reports failure.
        EXPECT_FALSE(NSBundle::bundleWithPath(c.folder).load(nullptr)) << c.folder;
    }
    // A library under another bundle's name loads: the folder names it.
    std::string error;
    EXPECT_NE(NSBundle::bundleWithPath((root / "Bare.bundle").string())
                  .newObjectOfClassNamed("FixtureFactory", &error),
              nullptr)
        << error;
    // Without a Resources folder the resource path is the bundle folder itself.
    EXPECT_EQ(NSBundle::bundleWithPath((root / "Bare.bundle").string()).resourcePath(),
              (root / "Bare.bundle").string());
    // Reached even after a failed check, because this test uses EXPECT throughout and no ASSERT.
    std::filesystem::remove_all(root);
}

TEST(BundleLoading, CFBundleNamesAndLoadsTheExecutable) {
    // The path goes in with its length, not as a terminated string; the last argument marks it as
    // a directory.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(kFixture.data()),
        static_cast<CFIndex>(kFixture.size()), true);
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    // Released before the null check, so that a failed ASSERT does not leak it. What comes from
    // Create and Copy functions belongs to the caller.
    CFRelease(url);
    ASSERT_NE(bundle, nullptr);
    CFURLRef executable = CFBundleCopyExecutableURL(bundle);
    ASSERT_NE(executable, nullptr);
    UInt8 path[4096];
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(executable, true, path, sizeof path));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(path)), kFixture + "/Fixture.so");
    CFRelease(executable);

    CFStringRef maker = CFSTR("NSBundleNewObjectOfClassNamed");
    // Asking for a function must not load the library as a side effect.
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, maker), nullptr); // not loaded yet
    // No load has been tried, so there is no failure to report.
    EXPECT_EQ(CFBundleCopyLoadFailureReason(bundle), nullptr);
    ASSERT_TRUE(CFBundleLoadExecutable(bundle));
    EXPECT_TRUE(CFBundleIsExecutableLoaded(bundle));
    EXPECT_TRUE(CFBundleLoadExecutable(bundle)); // again: already loaded
    EXPECT_NE(CFBundleGetFunctionPointerForName(bundle, maker), nullptr);
    EXPECT_EQ(CFBundleGetFunctionPointerForName(bundle, CFSTR("no_such_function")), nullptr);
    CFRelease(bundle);

    EXPECT_FALSE(CFBundleLoadExecutable(nullptr));
    EXPECT_EQ(CFBundleCopyExecutableURL(nullptr), nullptr);
}

// A stack address belongs to no loaded library. It gives an empty result, as null does.
TEST(BundleLoading, BundleForAddressOutsideAnyLibrary) {
    int local = 0;
    EXPECT_FALSE(NSBundle::bundleForAddress(&local).has_value());
    EXPECT_FALSE(NSBundle::bundleForAddress(nullptr).has_value());
}

} // namespace
