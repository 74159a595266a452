// The demo's picture of one preset: the test signal before and after the
// effect (left and right channel envelopes over time), a spectrogram of the
// output's two channels (so that a vibrato's pitch wobble, echoes and
// side-to-side movement show), and the two vibrato stages' delay sweeps over
// the same time, i.e. base delay + depth × the FM LFO's 0..1 output, drawn
// from the preset's settings. Written as a PNG with cairo. Any thread; each
// call uses its own surface.
#pragma once

#include "hosts/cli/ParameterAssignment.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelorin::cli {

// A spectrogram of a stereo signal as pixels: `width` columns spread over
// the signal's whole length, each the spectrum (see Spectrogram, frames of
// kSpectrogramFrame samples) around its middle; two lanes of `lane_height`
// rows, left channel above, right below, `gap` rows apart. Frequencies run
// on a logarithmic scale from kSpectrogramLowHz at a lane's bottom row to
// the lower of kSpectrogramHighHz and half the sample rate at its top row;
// levels from kSpectrogramQuietDb (dark) to 0 dB (bright). Pixels are
// cairo's RGB24 words (0x00RRGGBB), row after row.
struct SpectrogramPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

inline constexpr std::size_t kSpectrogramFrame = 4096;
inline constexpr double kSpectrogramLowHz = 40.0;
inline constexpr double kSpectrogramHighHz = 20000.0;
inline constexpr double kSpectrogramQuietDb = -90.0;

// Any thread; it allocates its own transform.
SpectrogramPicture make_spectrogram_picture(const std::vector<float>& left,
                                            const std::vector<float>& right, int sample_rate,
                                            int width, int lane_height, int gap);

// The row of a lane (0 at the top) where `frequency_hz` is drawn.
double spectrogram_row(double frequency_hz, int sample_rate, int lane_height);

struct DemoPlotData {
    std::string title;      // the preset's name
    ParameterValues values; // its settings
    int sample_rate = 0;
    double input_seconds = 0.0; // where the signal ends and the tail begins
    // Channels of the same length: the dry signal (padded with the silence
    // that was rendered as the tail) and the processed one.
    const std::vector<float>* dry_left = nullptr;
    const std::vector<float>* dry_right = nullptr;
    const std::vector<float>* wet_left = nullptr;
    const std::vector<float>* wet_right = nullptr;
    // The output's spectrogram, made beforehand (it is the costly part and
    // needs no drawing context); null draws none.
    const SpectrogramPicture* spectrogram = nullptr;
};

// The size of the spectrogram write_demo_plot() shows: make it with these.
inline constexpr int kPlotSpectrogramWidth = 1080;
inline constexpr int kPlotSpectrogramLane = 150;
inline constexpr int kPlotSpectrogramGap = 8;

// One vibrato stage's delay in milliseconds for each of `frames` frames,
// as the stage sweeps it: rate (Hz), base delay and depth (ms), FM factor
// and index as the parameters give them.
std::vector<double> vibrato_delay_curve(int sample_rate, std::size_t frames, double rate_hz,
                                        double delay_ms, double depth_ms, double fm_factor,
                                        double fm_index);

// Draws the picture and writes it to `png_path` (through a temporary file,
// renamed on success); throws a failure CliError naming the file.
void write_demo_plot(const DemoPlotData& data, const std::string& png_path);

} // namespace pelorin::cli
