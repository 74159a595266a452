// The soak: long runs of the stereo engine at its most demanding settings.
#pragma once

namespace pelorin::bench {

struct SoakOptions {
    double seconds = 3600.0; // audio per feedback setting: noise, then silence
    double factor = 2.0;     // silent half's median and 90th percentile block against the
                             // reference engine's over the same blocks
};

// Runs `seconds` of audio at 48 kHz through the stereo engine at feedback +1
// and then -1, with the largest delays and depths, FM at its maximum and the
// chopper: the first half on noise, the second on silence, in turns with a
// reference engine fed noise throughout. Every output sample of both must be
// finite and within ±1, and the silent half's median and 90th-percentile
// block (thread CPU time) within `factor` × the reference's over the same
// blocks: a denormal slow-down moves those, a hiccup of the machine does not.
// Prints its figures; returns 0 when every check holds, 1 otherwise.
int run_soak(const SoakOptions& options);

} // namespace pelorin::bench
