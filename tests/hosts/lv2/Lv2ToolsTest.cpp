// The plugins in the command-line LV2 hosts of the system: lv2apply (lilv)
// and lv2file, on 32-bit float WAV files, against the engine driven directly.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "tests/hosts/lv2/DirectEngine.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"
#include "tests/hosts/lv2/TestSignal.h"
#include "tests/support/FloatWav.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace pelorin::lv2::test {
namespace {

constexpr int kRate = 48000;
constexpr std::uint32_t kFrames = 9000;

ParameterValues tool_values() {
    return {-4.0f, -2.0f, 2.0f,  2.0f, 0.6f, 4.5f, 0.5f, 1.7f, 2.0f,
            3.0f,  0.9f,  12.0f, 2.0f, 1.0f, 2.5f, 2.0f, 1.0f};
}

// A fresh folder for one test's files, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-lv2-XXXXXX");
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~TempFolder() {
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const char* name) const { return path_ / name; }
    bool ok() const { return !path_.empty(); }

  private:
    std::filesystem::path path_;
};

bool write_wav(const std::filesystem::path& path, const Channels& signal) {
    return pelorin_test::write_float_wav(path, signal, kRate);
}

// The file's samples per channel, or nothing when it cannot be read.
Channels read_wav(const std::filesystem::path& path) {
    SF_INFO info{};
    Channels signal = pelorin_test::read_float_wav(path, &info);
    if (signal.empty())
        return {};
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << path;
    EXPECT_EQ(info.samplerate, kRate) << path;
    return signal;
}

// Runs a host program with the build tree's bundle on LV2_PATH; its exit code.
int run_host(const std::string& arguments) {
    std::string command = "LV2_PATH='" + Lv2TestWorld::lv2_path() + "' ";
#ifdef PELORIN_SANITIZER_PRELOAD
    // The plugin module carries the sanitizers; an uninstrumented host must
    // load their runtime first.
    command += "LD_PRELOAD='" PELORIN_SANITIZER_PRELOAD "' ASAN_OPTIONS=detect_leaks=0 ";
#endif
    command += arguments + " > /dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Lv2Tools : public ::testing::TestWithParam<const Lv2PluginLayout*> {
  protected:
    const Lv2PluginLayout& layout = *GetParam();
    const Channels input = test_signal(GetParam()->channels, kFrames, kRate);
    TempFolder folder;
};

TEST_P(Lv2Tools, Lv2applyMatchesTheDirectEngine) {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(write_wav(folder / "in.wav", input));
    std::string controls;
    const ParameterValues values = tool_values();
    for (const ParameterInfo& info : kParameters) {
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", values[info.id]);
        controls += std::string(" -c ") + lv2_symbol(info.id).c_str() + " " + value;
    }
    ASSERT_EQ(run_host(std::string(LV2APPLY_PROGRAM) + " -i " + (folder / "in.wav").string() +
                       " -o " + (folder / "out.wav").string() + controls + " " + layout.uri),
              0);
    const Channels output = read_wav(folder / "out.wav");
    const Channels expected = direct_engine_output(input, kRate, values);
    ASSERT_NE(expected, input);
    EXPECT_EQ(output, expected);
}

TEST_P(Lv2Tools, Lv2fileAtTwoBlockSizesMatchesLv2apply) {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(write_wav(folder / "in.wav", input));
    std::string apply_controls, file_controls;
    const ParameterValues values = tool_values();
    for (const ParameterInfo& info : kParameters) {
        char value[32];
        std::snprintf(value, sizeof value, "%.9g", values[info.id]);
        apply_controls += std::string(" -c ") + lv2_symbol(info.id).c_str() + " " + value;
        file_controls += std::string(" -p ") + lv2_symbol(info.id).c_str() + ":" + value;
    }
    ASSERT_EQ(run_host(std::string(LV2APPLY_PROGRAM) + " -i " + (folder / "in.wav").string() +
                       " -o " + (folder / "apply.wav").string() + apply_controls + " " +
                       layout.uri),
              0);
    const Channels applied = read_wav(folder / "apply.wav");
    ASSERT_EQ(applied.size(), layout.channels);
    for (const char* block : {"64", "512"}) {
        const std::string out = std::string("file") + block + ".wav";
        ASSERT_EQ(run_host(std::string(LV2FILE_PROGRAM) + " -b " + block + " -i " +
                           (folder / "in.wav").string() + " -o " + (folder / out.c_str()).string() +
                           file_controls + " " + layout.uri),
                  0)
            << "block " << block;
        EXPECT_EQ(read_wav(folder / out.c_str()), applied) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Lv2Tools, ::testing::Values(&kMonoPlugin, &kStereoPlugin),
                         [](const auto& info) {
                             return info.param->channels == 1 ? "Mono" : "Stereo";
                         });

} // namespace
} // namespace pelorin::lv2::test
