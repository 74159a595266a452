// The soak: long runs of the stereo engine at its most demanding settings.
#pragma once

namespace pelorin::bench {

struct SoakOptions {
    double seconds = 3600.0; // audio per feedback setting: noise, then silence
    double factor = 6.0;     // slowest silent block against the median block
};

// Runs `seconds` of audio at 48 kHz through the stereo engine at feedback +1
// and then -1, with the largest delays and depths, FM at its maximum and the
// chopper: the first half on noise, the second on silence. Every output
// sample must be finite and within ±1, and the slowest block (thread CPU
// time) after the input turns silent within `factor` × the median block.
// Prints its figures; returns 0 when every check holds, 1 otherwise.
int run_soak(const SoakOptions& options);

} // namespace pelorin::bench
