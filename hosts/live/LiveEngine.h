// The engine of `pelorin live`, driven as the LV2 plugins drive it: opened
// and configured like every host of the program (open_engine_unit),
// initialized on a short-lived thread of its own whose run loop (kept)
// carries the engine's parameter events and is drained only by process(),
// right before each render, on the audio thread. Parameter sets from the
// main thread (the editor, a loaded state) go through AUParameterSet and so
// through the kit, as in the plugins.
//
// Tempo sync: each of the five parameters of kSyncedParameters may follow a
// note value (its length in beats, 0 for none). process() then sets it from
// the tempo (the host's, else the fallback tempo) with AUParameterSet, and
// sets it back whenever anything else (the editor) changed it.
//
// Reconfiguration (a new block size or sample rate): the main thread asks
// for silence (request_mute, from any thread), process() acknowledges it by
// rendering silence without touching the unit, and the main thread then
// re-initializes the unit (reconfigure) and lets audio through again.
#pragma once

#include "hosts/cli/ParameterAssignment.h"
#include "hosts/tempo/NoteValue.h"

#include "platform/AudioUnitKit/AudioUnitTypes.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace pelorin::live {

using cli::ParameterValues;

// Length in beats of the note each synced parameter follows (in the order
// of kSyncedParameters), 0 where it follows none.
using SyncBeats = std::array<double, kSyncedParameters.size()>;

class LiveEngine {
  public:
    // Main thread. Opens, configures and initializes the unit and sets
    // `values` (the synced ones at `fallback_tempo`). Throws a failure
    // CliError with the kit's status.
    LiveEngine(int channels, double sample_rate, std::uint32_t max_frames,
               const ParameterValues& values, const SyncBeats& sync, double fallback_tempo);
    ~LiveEngine();
    LiveEngine(const LiveEngine&) = delete;
    LiveEngine& operator=(const LiveEngine&) = delete;

    // ---- main thread ----
    AudioComponentInstance unit() const { return unit_; }
    int channels() const { return channels_; }
    double sample_rate() const { return sample_rate_; }
    std::uint32_t max_frames() const { return max_frames_; }
    // Sets every parameter (AUParameterSet) and the sync notes.
    void apply(const ParameterValues& values, const SyncBeats& sync);
    // The unit's parameter values as they stand.
    ParameterValues values() const;
    SyncBeats sync() const;
    // Whether process() acknowledged a mute: the unit is free to reconfigure.
    bool muted() const { return state_.load(std::memory_order_acquire) == kMuted; }
    // Re-initializes the unit for `sample_rate` and `max_frames` (only while
    // muted() or before the first process()) and lets audio through again.
    // Throws a failure CliError; the engine then stays muted.
    void reconfigure(double sample_rate, std::uint32_t max_frames);
    // The tempo sync uses now, and whether a host tempo arrived yet.
    double tempo() const { return tempo_shared_.load(std::memory_order_relaxed); }
    bool host_tempo_seen() const { return host_tempo_seen_.load(std::memory_order_relaxed); }
    // Blocks rendered so far (silent ones included).
    std::uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }

    // ---- any thread ----
    // Asks process() for silence until the next reconfigure().
    void request_mute();
    // Whether the unit runs at another rate or block size than these.
    bool differs_from(double sample_rate, std::uint32_t frames) const {
        return configured_rate_.load(std::memory_order_relaxed) != sample_rate ||
               configured_frames_.load(std::memory_order_relaxed) != frames;
    }

    // ---- audio thread ----
    // Renders `frames` frames of `inputs` into `outputs` (channels() each;
    // any may alias; null inputs read as silence), in pieces of at most
    // max_frames(). `host_tempo` is the host's tempo in BPM, or 0 when it
    // gives none (the last one, else the fallback, stays in use).
    // Allocates nothing, locks nothing, makes no system call. False when
    // it rendered silence (muted) without touching the unit.
    bool process(const float* const* inputs, float* const* outputs, std::uint32_t frames,
                 double host_tempo);

  private:
    enum State : int { kRunning, kMuteRequested, kMuted };
    void initialize_on_own_thread();
    void allocate_scratch();
    void follow_sync();

    AudioComponentInstance unit_ = nullptr;
    CFRunLoopRef run_loop_ = nullptr; // retained; the loop of the initializing thread
    int channels_;
    double sample_rate_;
    std::uint32_t max_frames_;
    std::atomic<int> state_{kRunning};
    std::atomic<double> configured_rate_;
    std::atomic<std::uint32_t> configured_frames_;

    // Sync notes, written by the main thread, read by process().
    std::array<std::atomic<double>, kSyncedParameters.size()> sync_beats_{};
    // Audio thread only: the tempo in use (the fallback until a host's).
    double tempo_;
    std::array<float, kSyncedParameters.size()> synced_sent_{};
    std::array<double, kSyncedParameters.size()> synced_beats_seen_{};
    double sample_time_ = 0.0;
    std::array<std::vector<float>, 2> scratch_;
    // Shared for reports.
    std::atomic<double> tempo_shared_;
    std::atomic<bool> host_tempo_seen_{false};
    std::atomic<std::uint64_t> cycles_{0};
};

} // namespace pelorin::live
