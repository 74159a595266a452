// One Pelorin engine opened the way a host opens it: through PelorinEntry
// and the kit's host-facing calls. The constructor opens the unit, sets the
// stream format (mono or stereo, the file's sample rate) and the maximum
// block, initializes it, sets the seventeen parameters with AUParameterSet
// and runs the run loop of the calling thread so that the engine's listener
// has received every value before the first block is rendered. process()
// renders in place. A session belongs to the thread that created it (the
// engine's listener sits on that thread's run loop); a batch gives each
// file its own session on its own thread.
#pragma once

#include "hosts/cli/ParameterAssignment.h"

#include <cstddef>
#include <cstdint>

namespace pelorin::cli {

// Opens a unit through PelorinEntry and sets its stream format (`channels`
// of 32-bit float at `sample_rate`, in and out) and its maximum frames per
// render, as every host of the program does; the caller initializes it and
// owns the handle (an AudioComponentInstance). Throws a failure CliError
// with the kit's status; nothing is left open then. Host thread.
void* open_engine_unit(int channels, double sample_rate, std::uint32_t max_frames);

// Throws a failure CliError ("the effect refused WHAT (status N)") unless
// `status` (an OSStatus of the kit) is noErr.
void check_engine_status(std::int32_t status, const char* what);

// Sets the stream format and maximum frames of an open, uninitialized unit
// (as open_engine_unit does). Throws a failure CliError. Host thread.
void configure_engine_unit(void* unit, int channels, double sample_rate, std::uint32_t max_frames);

class EngineSession {
  public:
    // Frames per render call; longer buffers are split by process().
    static constexpr std::uint32_t kMaxFrames = 4096;

    // Throws a failure CliError with the kit's status when the unit cannot
    // be opened, configured or initialized (`channels` must be 1 or 2).
    EngineSession(int channels, double sample_rate, const ParameterValues& values);
    ~EngineSession();
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;

    // The engine's tail time in seconds, as the unit reports it.
    double tail_seconds() const;

    // Renders `frames` frames in place: `channels[c]` holds channel c's
    // samples on entry and the processed samples on return.
    void process(float* const* channels, std::size_t frames);

    int channels() const { return channels_; }

  private:
    void* unit_ = nullptr; // the kit's unit handle (an AudioUnit)
    int channels_;
};

} // namespace pelorin::cli
