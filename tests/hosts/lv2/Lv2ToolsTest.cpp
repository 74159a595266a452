// The plugins in the command-line LV2 hosts of the system: lv2apply (lilv)
// and lv2file, on 32-bit float WAV files, against the engine driven directly.
#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "tests/hosts/lv2/DirectEngine.h"
#include "tests/hosts/lv2/Lv2TestWorld.h"
#include "tests/hosts/lv2/TestSignal.h"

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
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = static_cast<int>(signal.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    std::vector<float> interleaved(signal[0].size() * signal.size());
    for (std::size_t i = 0; i < signal[0].size(); ++i)
        for (std::size_t c = 0; c < signal.size(); ++c)
            interleaved[i * signal.size() + c] = signal[c][i];
    const sf_count_t written = sf_writef_float(file, interleaved.data(), signal[0].size());
    sf_close(file);
    return written == static_cast<sf_count_t>(signal[0].size());
}

// The file's samples per channel, or nothing when it cannot be read.
Channels read_wav(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT) << path;
    EXPECT_EQ(info.samplerate, kRate) << path;
    Channels signal(info.channels, std::vector<float>(info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            signal[c][i] = interleaved[i * info.channels + c];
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
