#include "hosts/cli/Demo.h"

#include "hosts/cli/CliError.h"
#include "hosts/cli/DemoPlot.h"
#include "hosts/cli/DemoSignal.h"
#include "hosts/cli/EngineSession.h"
#include "hosts/cli/FileProcessor.h"
#include "hosts/cli/ParallelJobs.h"
#include "hosts/cli/ProgressBar.h"
#include "hosts/cli/SoundFileWriter.h"
#include "hosts/cli/TemporaryOutputFile.h"
#include "hosts/presets/FactoryPreset.h"

#include <sndfile.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace pelorin::cli {
namespace {

void write_stereo_wav(const std::string& path, const std::vector<float>& left,
                      const std::vector<float>& right, int sample_rate) {
    TemporaryOutputFile file(path);
    SoundFileWriter writer(file.fd(), path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, sample_rate);
    std::vector<float> interleaved(2 * left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    writer.write(interleaved.data(), left.size());
    writer.finish();
    file.commit();
}

std::string join(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
}

} // namespace

std::vector<std::string> write_demo(const std::string& folder, bool quiet) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw CliError::failure(folder + ": cannot create the folder (" + error.message() + ")");

    const DemoSignal signal = make_demo_signal(kDemoSampleRate);
    const std::span<const FactoryPreset> presets = factory_presets();

    std::vector<std::string> written;
    written.push_back(join(folder, "dry.wav"));
    write_stereo_wav(written.back(), signal.left, signal.right, kDemoSampleRate);
    for (const FactoryPreset& preset : presets) {
        written.push_back(join(folder, preset.identifier() + ".wav"));
        written.push_back(join(folder, preset.identifier() + ".png"));
    }

    std::vector<std::string> errors(presets.size());
    std::atomic<std::size_t> finished{0};
    std::mutex drawing;
    ProgressBar bar(2, ProgressBar::wanted(quiet), "rendering the demo");

    auto render_preset = [&](std::size_t index) {
        const FactoryPreset& preset = presets[index];
        try {
            EngineSession engine(2, kDemoSampleRate, preset.values);
            const std::size_t tail =
                static_cast<std::size_t>(tail_frames(engine.tail_seconds(), kDemoSampleRate));
            std::vector<float> dry_left = signal.left, dry_right = signal.right;
            dry_left.resize(signal.left.size() + tail, 0.0f);
            dry_right.resize(signal.right.size() + tail, 0.0f);
            std::vector<float> wet_left = dry_left, wet_right = dry_right;
            float* channels[2] = {wet_left.data(), wet_right.data()};
            engine.process(channels, wet_left.size());

            write_stereo_wav(written[1 + 2 * index], wet_left, wet_right, kDemoSampleRate);
            DemoPlotData plot;
            plot.title = preset.name;
            plot.values = preset.values;
            plot.sample_rate = kDemoSampleRate;
            plot.input_seconds = kDemoSignalSeconds;
            plot.dry_left = &dry_left;
            plot.dry_right = &dry_right;
            plot.wet_left = &wet_left;
            plot.wet_right = &wet_right;
            const SpectrogramPicture spectrogram = make_spectrogram_picture(
                wet_left, wet_right, kDemoSampleRate, kPlotSpectrogramWidth, kPlotSpectrogramLane,
                kPlotSpectrogramGap);
            plot.spectrogram = &spectrogram;
            // One picture at a time: the renders run in parallel, the
            // drawing (a small part of the work) goes through cairo's
            // process-wide caches one thread after the other.
            std::lock_guard<std::mutex> lock(drawing);
            write_demo_plot(plot, written[2 + 2 * index]);
        } catch (const std::exception& e) {
            errors[index] = e.what();
        }
        ++finished;
    };
    run_parallel_jobs(presets.size(), default_job_threads(), render_preset,
                      [&] { bar.update(finished.load(), presets.size()); });
    bar.finish();

    for (const std::string& message : errors)
        if (!message.empty())
            throw CliError::failure(message);
    return written;
}

} // namespace pelorin::cli
