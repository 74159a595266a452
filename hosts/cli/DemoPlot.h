// The demo's picture of one preset: the test signal before and after the
// effect (left and right channel envelopes over time) and the two vibrato
// stages' delay sweeps over the same time, i.e. base delay + depth × the
// FM LFO's 0..1 output, drawn from the preset's settings. Written as a PNG
// with cairo. Any thread; each call uses its own surface.
#pragma once

#include "hosts/cli/ParameterAssignment.h"

#include <string>
#include <vector>

namespace pelorin::cli {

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
};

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
