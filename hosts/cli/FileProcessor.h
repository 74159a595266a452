// Processing one audio file through the effect: read it, run it through an
// engine of its channel count at its sample rate, render the tail, and write
// the result in the chosen format into a temporary file put in place only
// when everything succeeded (see TemporaryOutputFile for what may be
// written and how an existing file is replaced). An existing output that is
// not empty and not an audio file is replaced only when the job says so. Runs on the calling
// thread, which owns the engine for the duration; several files may be processed at once on
// different threads.
#pragma once

#include "hosts/cli/ParameterAssignment.h"

#include "hosts/cli/MemoryBudget.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin::cli {

struct ProcessJob {
    std::string input;
    std::string output;
    ParameterValues values{};
    // Seconds of silence rendered after the input; negative: the engine's
    // own tail time.
    double tail_seconds = -1.0;
    // A --format text ("flac:24"), empty for the output's extension or the
    // input's format (see OutputFormat).
    std::string format;
    // Replace an existing output even when it is not an audio file.
    bool force = false;
    // Where an output of "-" goes; null when none may.
    std::ostream* standard_output = nullptr;
};

// Counters a progress bar reads while files are processed: frames to render
// in all (each file adds its own once it is opened) and frames rendered.
struct ProcessProgress {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::uint64_t> done{0};
};

// Processes one file; throws a CliError naming the file at fault, in which
// case no output file exists (an existing one is left as it was). Holds the
// job's memory (see job_memory_bytes) from `budget`, when given, while it
// runs. Returns the warnings about the input, one line each, and, when there
// were any, one line with the count of output samples clipped at ±1.0 and of
// input samples that were not numbers (read as 0).
std::vector<std::string> process_file(const ProcessJob& job, ProcessProgress* progress,
                                      MemoryBudget* budget = nullptr);

// Frames of tail for `seconds` at `sample_rate`, rounded up.
std::uint64_t tail_frames(double seconds, double sample_rate);

} // namespace pelorin::cli
