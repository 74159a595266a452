// The demo: synthesizes the test signal, writes it dry and rendered through
// every factory preset (stereo WAV files) into a folder, with a picture per
// preset (PNG) of the waveform before and after, the output's spectrogram
// and the two vibrato delay sweeps. Presets are rendered in parallel, one engine per preset on its
// own thread. Called from the main thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pelorin::cli {

inline constexpr int kDemoSampleRate = 48000;

// Writes the demo into `folder` (created if missing); returns the paths
// written, dry signal first. Throws a failure CliError naming the file at
// fault. Prints nothing; `quiet` only silences the progress bar.
std::vector<std::string> write_demo(const std::string& folder, bool quiet);

} // namespace pelorin::cli
