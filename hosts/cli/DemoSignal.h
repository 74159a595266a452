// The demo's test signal, synthesized in code so that the demo needs no
// file: a plucked-string arpeggio (Am, F, C, G at 120 beats per minute)
// that starts hard left and moves to the right, over a percussive loop of
// kick and snare in the middle and hi-hats on either side, in stereo. The same
// sample rate always gives the same samples. Any thread.
#pragma once

#include <vector>

namespace pelorin::cli {

struct DemoSignal {
    int sample_rate = 0;
    std::vector<float> left;
    std::vector<float> right;
};

inline constexpr double kDemoSignalSeconds = 6.0;

// kDemoSignalSeconds of signal at `sample_rate`, peaking at 0.8 of full scale.
DemoSignal make_demo_signal(int sample_rate);

} // namespace pelorin::cli
