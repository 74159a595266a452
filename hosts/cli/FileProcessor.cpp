#include "hosts/cli/FileProcessor.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/EngineSession.h"
#include "hosts/cli/InputFile.h"
#include "hosts/cli/LibsndfileLock.h"
#include "hosts/cli/OutputFormat.h"
#include "hosts/cli/OutputTarget.h"
#include "hosts/cli/SoundFileReader.h"
#include "hosts/cli/SoundFileWriter.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "platform/AudioUnitKit/AudioUnitTypes.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

namespace pelorin::cli {

std::uint64_t tail_frames(double seconds, double sample_rate) {
    if (!(seconds > 0.0) || !(sample_rate > 0.0))
        return 0;
    double frames = std::ceil(seconds * sample_rate);
    // Callers limit the tail to an hour; this only keeps the conversion defined.
    return frames >= 1e15 ? static_cast<std::uint64_t>(1e15) : static_cast<std::uint64_t>(frames);
}

namespace {

// Refuses to replace an existing output that holds something other than
// audio (unless forced): a file given as the output by mistake, a preset, a
// text. An empty file holds nothing to lose.
void check_replaceable(const OutputTarget& target, bool force) {
    if (force || target.kind() != OutputTarget::Kind::kExistingFile ||
        target.existing().st_size == 0)
        return;
    // Audio is what libsndfile recognizes, damaged or cut off included.
    bool audio = false;
    try {
        const InputFile existing(target.file());
        SF_INFO info{};
        const std::lock_guard<std::mutex> lock(libsndfile_open_lock());
        if (SNDFILE* file = sf_open_fd(existing.fd(), SFM_READ, &info, SF_FALSE)) {
            sf_close(file);
            audio = true;
        }
    } catch (const CliError&) {
    }
    if (!audio)
        throw CliError::failure(target.path() +
                                ": exists and is not an audio file; it is not replaced (give "
                                "--force to replace it)");
}

} // namespace

std::vector<std::string> process_file(const ProcessJob& job, ProcessProgress* progress,
                                      MemoryBudget* budget) {
    SoundFileReader reader(job.input);
    const int channels = reader.channels();
    if (channels != 1 && channels != 2)
        throw CliError::failure(job.input + ": has " + std::to_string(channels) +
                                " channels; only mono and stereo files can be processed");
    const int format = choose_output_format(reader.format(), job.format, channels,
                                            reader.sample_rate(), job.output);

    if (reader.sample_rate() < kAUMinimumSampleRate || reader.sample_rate() > kAUMaximumSampleRate)
        throw CliError::failure(job.input + ": sample rate " +
                                std::to_string(reader.sample_rate()) +
                                " Hz is outside the effect's range of " +
                                std::to_string(static_cast<int>(kAUMinimumSampleRate)) + " to " +
                                std::to_string(static_cast<int>(kAUMaximumSampleRate)) + " Hz");
    const OutputTarget target = OutputTarget::resolve(job.output);
    check_replaceable(target, job.force);

    const MemoryBudget::Hold memory(budget, job_memory_bytes(reader.sample_rate()));
    std::optional<EngineSession> session;
    try {
        session.emplace(channels, reader.sample_rate(), job.values);
    } catch (const CliError& error) {
        throw CliError(error.status(), job.input + ": " + error.what());
    }
    EngineSession& engine = *session;
    const double tail_seconds = job.tail_seconds < 0.0 ? engine.tail_seconds() : job.tail_seconds;
    const std::uint64_t tail = tail_frames(tail_seconds, reader.sample_rate());
    // Refused here, before anything is rendered, when the container cannot
    // hold it all; WAV past 4 GiB becomes RF64.
    const SizedFormat sized = fit_output_size(
        format, reader.frames() < 0 ? -1 : reader.frames() + static_cast<std::int64_t>(tail),
        channels, job.output);
    if (progress != nullptr)
        progress->total +=
            static_cast<std::uint64_t>(std::max<std::int64_t>(reader.frames(), 0)) + tail;

    TemporaryOutputFile output(target, job.standard_output);
    SoundFileWriter writer(output.fd(), job.output, sized.format, channels, reader.sample_rate(),
                           sized.rf64_downgrade);

    const std::size_t block = EngineSession::kMaxFrames;
    std::vector<float> interleaved(block * static_cast<std::size_t>(channels));
    std::vector<float> left(block), right(block);
    // A mono file's frames are its one channel: rendered where they were read.
    float* planar[2] = {channels == 1 ? interleaved.data() : left.data(), right.data()};

    // Samples the engine's clip holds at full scale, and input samples that
    // are no numbers (NaN, infinities), which the effect takes as 0.
    std::uint64_t clipped = 0;
    std::uint64_t non_finite = 0;
    auto render = [&](std::size_t frames) {
        if (channels == 2) {
            float* const l = left.data();
            float* const r = right.data();
            const float* const in = interleaved.data();
            for (std::size_t i = 0; i < frames; ++i) {
                l[i] = in[2 * i];
                r[i] = in[2 * i + 1];
            }
        }
        engine.process(planar, frames);
        for (int c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < frames; ++i)
                clipped += std::fabs(planar[c][i]) >= 1.0f ? 1u : 0u;
        if (channels == 2) {
            const float* const l = left.data();
            const float* const r = right.data();
            float* const out = interleaved.data();
            for (std::size_t i = 0; i < frames; ++i) {
                out[2 * i] = l[i];
                out[2 * i + 1] = r[i];
            }
        }
        writer.write(interleaved.data(), frames);
        if (progress != nullptr)
            progress->done += frames;
    };

    for (std::size_t got = reader.read(interleaved.data(), block); got > 0;
         got = reader.read(interleaved.data(), block)) {
        for (std::size_t i = 0; i < got * static_cast<std::size_t>(channels); ++i)
            if (!std::isfinite(interleaved[i])) {
                interleaved[i] = 0.0f;
                ++non_finite;
            }
        render(got);
    }
    for (std::uint64_t left_over = tail; left_over > 0;) {
        std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(left_over, block));
        std::fill(interleaved.begin(), interleaved.end(), 0.0f);
        render(frames);
        left_over -= frames;
    }
    writer.finish();
    output.commit();
    std::vector<std::string> warnings = reader.warnings();
    if (clipped > 0 || non_finite > 0) {
        std::string line = job.output + ": ";
        if (clipped > 0)
            line += std::to_string(clipped) +
                    " output samples reached full scale and were clipped to ±1.0";
        if (clipped > 0 && non_finite > 0)
            line += "; ";
        if (non_finite > 0)
            line += std::to_string(non_finite) +
                    " input samples were not numbers (NaN or infinite) and were read as 0";
        warnings.push_back(line);
    }
    return warnings;
}

} // namespace pelorin::cli
