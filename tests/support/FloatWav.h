// 32-bit float WAV files of per-channel signals, for the tests that hand a
// signal to a program (a host, `pelorin process`) through files and read
// what it wrote. Header-only: the test links libsndfile itself.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace pelorin_test {

// Writes the channels (all of the same length) at the rate; false when the
// file cannot be written in full.
inline bool write_float_wav(const std::filesystem::path& path,
                            const std::vector<std::vector<float>>& channels, int sample_rate) {
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const std::size_t frames = channels[0].size();
    std::vector<float> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = channels[c][i];
    const sf_count_t written =
        sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return written == static_cast<sf_count_t>(frames);
}

// The file's samples per channel (as floats, whatever its format), nothing
// when it cannot be opened; `info`, when given, receives its format and rate.
inline std::vector<std::vector<float>> read_float_wav(const std::filesystem::path& path,
                                                      SF_INFO* info = nullptr) {
    SF_INFO opened{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &opened);
    if (file == nullptr)
        return {};
    const auto frames = static_cast<std::size_t>(opened.frames);
    const auto count = static_cast<std::size_t>(opened.channels);
    std::vector<float> interleaved(frames * count);
    sf_readf_float(file, interleaved.data(), opened.frames);
    sf_close(file);
    std::vector<std::vector<float>> channels(count, std::vector<float>(frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < count; ++c)
            channels[c][i] = interleaved[i * count + c];
    if (info != nullptr)
        *info = opened;
    return channels;
}

} // namespace pelorin_test
