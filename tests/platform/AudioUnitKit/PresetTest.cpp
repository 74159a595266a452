// Presets: saving the parameter store as class info, the on-disk form, and
// restoring, with every kind of bad preset refused without a change.
#include "tests/platform/AudioUnitKit/KitFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kit_test;

namespace {

// Adds a private folder to the open unit, for tests that go through files. Process id and test
// name together keep runs side by side from sharing one.
class Presets : public KitFixture {
  protected:
    void SetUp() override {
        KitFixture::SetUp();
        folder = std::filesystem::temp_directory_path() /
                 ("kit-presets-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name of a parameterized test contains a slash, which makes the folder nested, so the
        // parent has to be created as well.
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        KitFixture::TearDown();
    }

    // Reads the parameters in id order, so the index in the result is the parameter id and two
    // snapshots can be compared with ==.
    std::vector<float> Store() {
        std::vector<float> values;
        for (UInt32 id = 0; id < kGainParameterCount; ++id) {
            AudioUnitParameterValue v = 0;
            EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
            values.push_back(v);
        }
        return values;
    }

    // Index is id here too, so a shorter vector sets only the first parameters. A failed ASSERT
    // leaves this helper, not the calling test.
    void SetStore(const std::vector<float>& values) {
        for (UInt32 id = 0; id < values.size(); ++id)
            ASSERT_EQ(AudioUnitSetParameter(unit, id, kAudioUnitScope_Global, 0, values[id], 0),
                      noErr);
    }

    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (folder / name).string();
        // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Fails the test but still returns when saving fails, in which case the caller gets whatever
    // the info then holds.
    AUClassInfo Saved() {
        AUClassInfo info;
        EXPECT_EQ(AudioUnitSaveClassInfo(unit, info), noErr);
        return info;
    }

    std::filesystem::path folder;
};

// Values whose decimal forms are long or awkward, to prove the round trip exact.
const std::vector<float> kAwkward = {0.1f, -79.123456f, 1.0e-30f};

TEST_F(Presets, SaveDescribesTheComponentAndEveryGlobalParameter) {
    SetStore(kAwkward);
    const AUClassInfo info = Saved();
    EXPECT_EQ(info.type, kGainDescription.componentType);
    EXPECT_EQ(info.subtype, kGainDescription.componentSubType);
    EXPECT_EQ(info.manufacturer, kGainDescription.componentManufacturer);
    EXPECT_EQ(info.componentVersion, kGainVersion);
    // Fatal, because the loop below indexes the list by id and would run past the end of a shorter
    // one.
    ASSERT_EQ(info.parameters.size(), kGainParameterCount);
    for (UInt32 id = 0; id < kGainParameterCount; ++id) {
        EXPECT_EQ(info.parameters[id].scope, kAudioUnitScope_Global);
        EXPECT_EQ(info.parameters[id].element, 0u);
        EXPECT_EQ(info.parameters[id].id, id);
        // Compared exactly: the store and the saved info both hold floats, so no rounding is
        // allowed for.
        EXPECT_EQ(info.parameters[id].value, kAwkward[id]);
    }
}

TEST_F(Presets, TextAndFileRoundTripsAreExact) {
    SetStore(kAwkward);
    AUClassInfo info = Saved();
    // The quotes must be escaped in the text, and the last two bytes are one UTF-8 character that
    // must come through unbroken.
    info.name = "Wide \"Shimmer\" \xC3\xA9";
    const std::string text = AUClassInfoToString(info);
    EXPECT_NE(text.find("\"format-version\": 1"), std::string::npos);
    EXPECT_NE(text.find("\"subtype\": \"Gain\""), std::string::npos);
    AUClassInfo parsed;
    // The message pointer may be null when the caller does not want the reason.
    ASSERT_EQ(AUClassInfoFromString(text, parsed, nullptr), noErr);
    // Compares the whole info, so the name and each parameter value must survive being written as
    // decimal text.
    EXPECT_EQ(parsed, info);

    // The same info now goes through a file, which also exercises the write and read paths and
    // what they leave in the folder.
    const std::string path = (folder / "a.preset").string();
    std::string message;
    ASSERT_EQ(AUClassInfoWriteFile(info, path, &message), noErr) << message;
    AUClassInfo read;
    ASSERT_EQ(AUClassInfoReadFile(path, read, &message), noErr) << message;
    EXPECT_EQ(read, info);
    // Only the preset itself is left in the folder (the temporary was renamed).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Presets, CodesThatAreNotPrintableAreWrittenAsNumbers) {
    AUClassInfo info;
    // Its upper three bytes are zero, so it cannot be shown as four characters and is expected as
    // the plain number 1.
    info.type = 0x00000001u;
    // Only the first byte, 0x7F, is unprintable. The other three are letters, so one bad byte
    // among good ones must still round-trip.
    info.subtype = 0x7F414243u;
    info.manufacturer = 0x41424344u; // 'ABCD'
    // The order is scope, element, id, value. This info is built by hand and never given to the
    // unit, so the id need not be one it has.
    info.parameters.push_back({0, 0, 3, 2.5f});
    const std::string text = AUClassInfoToString(info);
    EXPECT_NE(text.find("\"type\": 1"), std::string::npos);
    EXPECT_NE(text.find("\"manufacturer\": \"ABCD\""), std::string::npos);
    AUClassInfo parsed;
    ASSERT_EQ(AUClassInfoFromString(text, parsed, nullptr), noErr);
    EXPECT_EQ(parsed, info);
}

TEST_F(Presets, RestoreChangesTheParameterStoreOnly) {
    const std::vector<float> before = Store();
    SetStore(kAwkward);
    AUClassInfo info = Saved();
    info.name = "Mine";
    // Puts the old values back, so that the restore has something to change. Without this the
    // check on the store would pass even if restoring did nothing.
    SetStore(before);
    ASSERT_EQ(AudioUnitRestoreClassInfo(unit, info), noErr);
    EXPECT_EQ(Store(), kAwkward);
    // The name is kept by the unit along with the parameters and comes out again at the next save.
    EXPECT_EQ(Saved().name, "Mine");
    // The effect must not notice the restore as a reset, an initialization or any other call it
    // records.
    EXPECT_EQ(effect().resetCount, 0);
    EXPECT_EQ(effect().initializeCount, 0);
    EXPECT_TRUE(effect().calls.empty());
    // A preset naming only some parameters leaves the others alone.
    AUClassInfo partial = info;
    // One entry only, for the parameter at index 1 of the store. The expected result keeps indexes
    // 0 and 2 and has 1.0 in place of -79.123456.
    partial.parameters = {{kAudioUnitScope_Global, 0, kModeParameter, 1.0f}};
    ASSERT_EQ(AudioUnitRestoreClassInfo(unit, partial), noErr);
    EXPECT_EQ(Store(), (std::vector<float>{kAwkward[0], 1.0f, kAwkward[2]}));
}

// Nothing passes between the two units but the file, so the values and the name found in the
// second one must have been written to it.
TEST_F(Presets, SavedFilesLoadBackIntoAnotherUnit) {
    SetStore(kAwkward);
    const std::string path = (folder / "b.preset").string();
    std::string message;
    ASSERT_EQ(AUPresetSaveFile(unit, "Awkward", path, &message), noErr) << message;
    // Opened by hand next to the fixture's unit, so TearDown does not know of it and the test
    // disposes of it itself.
    AudioUnit other = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(&TestGainEntry, &kGainDescription, &other), noErr);
    ASSERT_EQ(AUPresetLoadFile(other, path, &message), noErr) << message;
    for (UInt32 id = 0; id < kGainParameterCount; ++id) {
        AudioUnitParameterValue v = 0;
        ASSERT_EQ(AudioUnitGetParameter(other, id, kAudioUnitScope_Global, 0, &v), noErr);
        EXPECT_EQ(v, kAwkward[id]);
    }
    AUClassInfo info;
    ASSERT_EQ(AudioUnitSaveClassInfo(other, info), noErr);
    // The saved name was an argument to the save call, not set on the first unit beforehand, and
    // loading makes it the second unit's preset name.
    EXPECT_EQ(info.name, "Awkward");
    EXPECT_EQ(AudioComponentInstanceDispose(other), noErr);
}

// One broken preset. The name becomes part of the test's name, so it may hold only letters, digits
// and underscores; messagePart is a piece of the expected message, not all of it.
struct BadText {
    const char* name;
    std::string text;
    const char* messagePart;
};

// A valid preset of the test effect, as text, with one edit applied.
std::string ValidText(const std::string& from = "", const std::string& to = "") {
    std::string text = R"({"format": "audio-unit-class-info", "format-version": 1,
        "type": "aufx", "subtype": "Gain", "manufacturer": "Test",
        "component-version": 131073, "name": "x",
        "parameters": [{"scope": 0, "element": 0, "id": 0, "value": 0.5}]})";
    // An empty `from` means no edit and returns the valid text as it is. An empty `to` deletes the
    // match.
    if (!from.empty()) {
        // Only the first match is replaced. The check reports an edit that no longer fits the
        // text, which would otherwise test nothing.
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    return text;
}

// Takes the open unit and folder from Presets and the broken text from the parameter, so each case
// gets its own unit and file.
class BadPresetText : public Presets, public ::testing::WithParamInterface<BadText> {};

TEST_P(BadPresetText, IsRefusedWithAMessageAndChangesNothing) {
    const BadText& c = GetParam();
    AUClassInfo valid;
    // If the unedited text were refused too, each case below could pass for the wrong reason.
    ASSERT_EQ(AUClassInfoFromString(ValidText(), valid, nullptr),
              noErr); // the edit is what breaks it
    AUClassInfo untouched;
    // A marker in the output argument: parsing may not write to it unless the whole text is good.
    untouched.name = "untouched";
    std::string message;
    EXPECT_EQ(AUClassInfoFromString(c.text, untouched, &message), kAudioUnitErr_InvalidFile);
    EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    EXPECT_EQ(untouched.name, "untouched");

    const std::vector<float> before = Store();
    // The same text goes through the file path as well, where the message must also say which file
    // was at fault.
    const std::string path = Write("bad.preset", c.text);
    EXPECT_EQ(AUPresetLoadFile(unit, path, &message), kAudioUnitErr_InvalidFile);
    EXPECT_NE(message.find("bad.preset"), std::string::npos) << message;
    // Covers the unit itself: a file that fails to parse must not reach its parameters.
    EXPECT_EQ(Store(), before);
}

// The first three cases fail as JSON; the others stay valid JSON, so they reach the later checks.
// Removing the subtype also removes its comma for that reason. 1e300 is a good double but far
// above the largest float, about 3.4e38, so it cannot be stored as a finite value.
INSTANTIATE_TEST_SUITE_P(
    Kit, BadPresetText,
    ::testing::Values(
        BadText{"not_json", "this is not a preset", "not valid JSON"},
        BadText{"truncated", ValidText().substr(0, ValidText().size() / 2), "not valid JSON"},
        BadText{"empty", "", "not valid JSON"},
        BadText{"not_an_object", "[1, 2, 3]", "not a JSON object"},
        BadText{"other_format", ValidText("audio-unit-class-info", "something-else"),
                "not a preset"},
        BadText{"later_version", ValidText("\"format-version\": 1", "\"format-version\": 2"),
                "unsupported preset format version 2"},
        BadText{"missing_subtype", ValidText("\"subtype\": \"Gain\",", ""), "missing \"subtype\""},
        BadText{"long_code", ValidText("\"Gain\"", "\"Gains\""), "four-character code"},
        BadText{"negative_id", ValidText("\"id\": 0", "\"id\": -1"), "\"id\""},
        BadText{"text_value", ValidText("\"value\": 0.5", "\"value\": \"loud\""), "\"value\""},
        BadText{"huge_value", ValidText("\"value\": 0.5", "\"value\": 1e300"), "finite"},
        BadText{"parameters_not_a_list",
                ValidText("[{\"scope\": 0, \"element\": 0, \"id\": 0, \"value\": 0.5}]", "7"),
                "\"parameters\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike the broken texts, these are well-formed presets with one identity code changed. The error
// is therefore a bad property value and not a bad file.
TEST_F(Presets, ForeignPresetsAreRefusedWithoutAChange) {
    const std::vector<float> before = Store();
    struct Edit {
        const char* from;
        const char* to;
        const char* field;
    };
    for (const Edit& e :
         {Edit{"\"aufx\"", "\"aumu\"", "type"}, Edit{"\"Gain\"", "\"Echo\"", "subtype"},
          Edit{"\"Test\"", "\"Else\"", "manufacturer"}}) {
        // Each pass overwrites the same file, since opening the stream for output truncates it.
        const std::string path = Write("foreign.preset", ValidText(e.from, e.to));
        std::string message;
        EXPECT_EQ(AUPresetLoadFile(unit, path, &message), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_NE(message.find("another component"), std::string::npos) << message;
        // The message must name the code that differs, so each edit is checked against its own
        // field.
        EXPECT_NE(message.find(e.field), std::string::npos) << message;
        EXPECT_EQ(Store(), before);

        // Through the property directly, too.
        AUClassInfo info;
        // Parsing succeeds because the parser does not compare the codes with any unit. That
        // comparison belongs to the restore.
        ASSERT_EQ(AUClassInfoFromString(ValidText(e.from, e.to), info, nullptr), noErr);
        EXPECT_EQ(AudioUnitRestoreClassInfo(unit, info), kAudioUnitErr_InvalidPropertyValue);
        EXPECT_EQ(Store(), before);
    }
}

TEST_F(Presets, APresetNamingAParameterTheUnitLacksChangesNothing) {
    const std::vector<float> before = Store();
    AUClassInfo info = Saved();
    // Gives the good entries a new value, so that applying even one of them would show in the
    // store.
    for (auto& p : info.parameters)
        p.value = 1.25f;
    // The bad entry comes last on purpose. A restore that wrote values as it went would have
    // changed the store before reaching it, so the entries must be checked before the first write.
    info.parameters.push_back({kAudioUnitScope_Global, 0, 99, 1.0f});
    EXPECT_EQ(AudioUnitRestoreClassInfo(unit, info), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(Store(), before);
    // The id exists, but only in the global scope, so the same number under the input scope is
    // refused.
    info.parameters.back() = {kAudioUnitScope_Input, 0, 0, 1.0f};
    EXPECT_EQ(AudioUnitRestoreClassInfo(unit, info), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(Store(), before);
    // Here scope, element and id are all good and only the value is wrong: not-a-number may not
    // enter the store this way.
    info.parameters.back() = {kAudioUnitScope_Global, 0, 0, std::nanf("")};
    EXPECT_EQ(AudioUnitRestoreClassInfo(unit, info), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(Store(), before);
    // Wrong data size for the property.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &info, sizeof(AUClassInfo) - 1),
              kAudioUnitErr_InvalidPropertyValue);
}

TEST_F(Presets, MissingFilesAndUnwritableFoldersAreFileErrors) {
    std::string message;
    AUClassInfo info;
    EXPECT_EQ(AUClassInfoReadFile((folder / "none.preset").string(), info, &message), fnfErr);
    EXPECT_NE(message.find("none.preset"), std::string::npos);
    EXPECT_EQ(AUPresetLoadFile(unit, (folder / "none.preset").string(), &message), fnfErr);
    // Writing does not create missing folders, and the failure has the same code as a missing
    // file. The message is what tells the two apart.
    EXPECT_EQ(
        AUClassInfoWriteFile(Saved(), (folder / "no" / "such" / "x.preset").string(), &message),
        fnfErr);
    EXPECT_NE(message.find("cannot write"), std::string::npos);
}

// Reading stops at what a preset file can be: a FIFO is refused at once
// (opening it would wait for a writer for ever) and so is a file above
// 1 MiB; a written preset is readable by others, as a file the user saves.
TEST_F(Presets, OnlyRegularFilesOfAPresetsSizeAreRead) {
    std::string message;
    AUClassInfo info;
    const std::string fifo = (folder / "fifo.preset").string();
    // Has no writer on the other end. The reader must look at the file's type before opening it,
    // or this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(AUClassInfoReadFile(fifo, info, &message), kAudioUnitErr_InvalidFile);
    EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;

    const std::string large = (folder / "large.preset").string();
    // 1 << 20 is 1048576, so the file is 1048577 bytes, a single byte above the limit.
    std::ofstream(large) << std::string((1 << 20) + 1, ' ');
    EXPECT_EQ(AUClassInfoReadFile(large, info, &message), kAudioUnitErr_InvalidFile);
    EXPECT_NE(message.find("too large"), std::string::npos) << message;

    const std::string written = (folder / "written.preset").string();
    ASSERT_EQ(AUClassInfoWriteFile(Saved(), written, &message), noErr) << message;
    // The struct keyword is needed because stat is also the name of the function called next.
    struct stat status {};
    ASSERT_EQ(::stat(written.c_str(), &status), 0);
    // st_mode also holds the file type, so the mask keeps just the permission bits: read and write
    // for the owner, read for the rest.
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

} // namespace
