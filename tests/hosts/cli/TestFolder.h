// Helpers of the pelorin program's tests: a scratch folder removed after
// each test, and small audio fixtures written with libsndfile.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace pelorin::cli::test {

class TestFolder {
  public:
    TestFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pelorin-cli-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path_ = ::mkdtemp(buffer.data());
    }
    ~TestFolder() {
        std::error_code error;
        // Give back write permission taken away by a test before removing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        std::filesystem::remove_all(path_, error);
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

    // Names of the entries in the folder, sorted.
    std::vector<std::string> entries() const { return entries_of(path_); }

    // Names of the entries in `folder`, sorted.
    static std::vector<std::string> entries_of(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path path_;
};

// A folder the test cannot write into: "locked" inside `folder`, made
// read-only; for root, whom permissions do not stop, the read-only /sys.
inline std::string unwritable_folder(const TestFolder& folder) {
    const std::filesystem::path locked = folder.path() / "locked";
    std::filesystem::create_directory(locked);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
    return ::geteuid() == 0 ? std::string("/sys") : locked.string();
}

// Writes interleaved samples as an audio file; returns false on failure.
inline bool write_sound_file(const std::string& path, const std::vector<float>& interleaved,
                             int channels, int sample_rate,
                             int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sample_rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
    bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && ok;
}

struct SoundFileContents {
    bool ok = false;
    SF_INFO info{};
    std::vector<float> samples; // interleaved
};

inline SoundFileContents read_sound_file(const std::string& path) {
    SoundFileContents contents;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &contents.info);
    if (file == nullptr)
        return contents;
    contents.samples.resize(static_cast<std::size_t>(contents.info.frames) *
                            static_cast<std::size_t>(contents.info.channels));
    sf_count_t got = sf_readf_float(file, contents.samples.data(), contents.info.frames);
    contents.ok = got == contents.info.frames;
    sf_close(file);
    return contents;
}

// A deterministic test signal in -0.5..0.5: a sum of two sines per channel
// plus an impulse, so that delays, feedback and modulation all show.
inline std::vector<float> test_signal(std::size_t frames, int channels, int sample_rate) {
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double t = static_cast<double>(i) / sample_rate;
            double v = 0.3 * std::sin(2.0 * 3.141592653589793 * (220.0 + 110.0 * c) * t) +
                       0.15 * std::sin(2.0 * 3.141592653589793 * 1375.0 * t);
            if (i == 10)
                v += 0.05;
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(v);
        }
    return samples;
}

} // namespace pelorin::cli::test
