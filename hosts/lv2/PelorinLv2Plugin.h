// One instance of an LV2 plugin of the pelorin.lv2 bundle. It is a host of
// the Pelorin engine: it opens the unit through PelorinEntry and drives it only
// through the kit's host-facing calls, as any other host would. Contexts (the
// LV2 threading classes): create and the destructor run in the instantiation
// context, activate and deactivate in the instantiation context as well,
// connect_port and run in the audio context. Failures are told to the user
// through the host's log (Lv2Log).
//
// Tempo sync: while a sync port holds a note value, its parameter follows the
// tempo of the host's time:Position atoms (the rate of one cycle per note, or
// the note's length in ms for the vibrato delays), clamped to the
// parameter's range, and the parameter's own port is ignored. Each run
// reports the value each of the five parameters is in use with (synced or
// its own port's) on their output ports, for UIs. Until the host
// sends a tempo, 120 BPM; the log says so once, from the worker's thread
// when the host offers work:schedule, else at the next deactivate or cleanup
// (never from run).
#pragma once

#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2Log.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin::lv2 {

class PelorinLv2Plugin {
  public:
    // Instantiation. Opens the unit, sets its stream format (32-bit float,
    // non-interleaved, layout.channels in and out, at sample_rate) and the
    // maximum frames per render (Lv2BlockLength), and initializes it on a
    // short-lived thread of its own, whose run loop (kept) then carries the
    // engine's parameter events, delivered by run() alone. Null, with the
    // reason in the host's log, when the unit cannot be opened, refuses the
    // format or sample rate, or cannot be initialized: the host never gets
    // an instance that could only render silence.
    static std::unique_ptr<PelorinLv2Plugin>
    create(const Lv2PluginLayout& layout, double sample_rate, const LV2_Feature* const* features);
    // Instantiation. Disposes of the unit.
    ~PelorinLv2Plugin();

    PelorinLv2Plugin(const PelorinLv2Plugin&) = delete;
    PelorinLv2Plugin& operator=(const PelorinLv2Plugin&) = delete;

    // Audio (or any) context. Ports out of range are ignored; null unconnects.
    void connect_port(std::uint32_t port, void* data);
    // Instantiation. Resets the unit (delay lines cleared, oscillators
    // restarted, parameters kept; a failure is logged) and makes the next run
    // send all controls.
    void activate();
    // Instantiation. Nothing to undo (the next activate resets); says the
    // deferred default-tempo message when no worker said it.
    void deactivate() { say_default_tempo_if_asked(); }
    // Audio. Sends changed controls (clamped, NaN as default) with
    // AUParameterSet, follows the enabled port with the kit's bypass, writes
    // the five values in use to their output ports, runs the engine's run
    // loop's pending work and renders `frames` frames in
    // pieces of at most max_frames(). Any port may share its buffer with any
    // other. Allocates nothing, locks nothing, makes no system call.
    void run(std::uint32_t frames);

    // Worker thread (work:interface): tells the log about the default tempo
    // when run() asked for it.
    LV2_Worker_Status work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           std::uint32_t size, const void* data);

    // The tempo sync uses, in beats per minute: the host's latest, else
    // kDefaultTempo. Audio context (or any, between runs).
    double tempo() const { return tempo_; }

    // The length in beats a sync port's content selects, or 0 for "Off"
    // (NaN and values below 0.5 are "Off"; values above the last note value
    // select the last). Any context.
    static double sync_beats(float port_value);

    std::uint32_t max_frames() const { return max_frames_; }

    // The value a control port's content reaches the unit as: clamped to the
    // parameter's range, NaN replaced by its default. Any context.
    static float parameter_value(std::uint32_t id, float port_value);

  private:
    PelorinLv2Plugin(const Lv2PluginLayout& layout, AudioComponentInstance unit,
                     std::uint32_t max_frames, const Lv2Log& log,
                     const LV2_Feature* const* features);

    OSStatus initialize();
    void initialize_on_current_thread();
    void read_time_events();
    void send_changed_parameters();
    bool ports_or_tempo_changed();
    void say_default_tempo_if_asked();
    void follow_enabled_port();
    void report_values_in_use();
    void render_piece(std::uint32_t offset, std::uint32_t frames);

    const Lv2PluginLayout& layout_;
    AudioComponentInstance unit_;
    Lv2Log log_;
    std::uint32_t max_frames_;
    CFRunLoopRef run_loop_ = nullptr; // retained; the loop of the initializing thread
    OSStatus initialize_status_ = kAudioUnitErr_Uninitialized;
    bool initialized_ = false;
    bool send_all_ = true;
    // Work may wait on the run loop (parameter events sent, the broadcast of
    // an initialize or reset): the next run runs the loop until a pass
    // performs something. Without it the loop has nothing to do.
    bool loop_work_ = true;
    bool bypassed_ = false;
    double sample_time_ = 0.0;

    std::array<const float*, 2> inputs_ = {};
    std::array<float*, 2> outputs_ = {};
    std::array<const float*, kParameterCount> controls_ = {};
    const float* enabled_ = nullptr;
    // The value each parameter reached the unit with (its default until sent).
    std::array<float, kParameterCount> sent_ = {};
    std::array<const float*, kSyncPortCount> sync_ = {};
    const LV2_Atom_Sequence* time_ = nullptr;
    std::array<float*, kSyncPortCount> in_use_ = {};
    // The time port's events of one block, copied to 8-byte alignment (some
    // hosts hand the sequence on a 4-byte boundary only, and events hold
    // 64-bit time stamps). A time:Position takes about 150 bytes.
    alignas(8) std::array<std::uint8_t, 4096> time_events_ = {};

    // URIDs of the atoms read from the time port (0 without urid:map: the
    // port is then not read and the tempo stays at the default).
    struct TimeUrids {
        LV2_URID object = 0, blank = 0, position = 0, beats_per_minute = 0, speed = 0, bar_beat = 0,
                 atom_float = 0, atom_double = 0, atom_int = 0, atom_long = 0;
    } urids_;
    const LV2_Worker_Schedule* schedule_ = nullptr;
    // The control ports then the sync ports, each the port's value or, when
    // not connected, unconnected_ (so the run's pass reads every word
    // without a test); ports_moved_ says a control or sync port was
    // connected elsewhere since parameters were last sent.
    std::array<const float*, kParameterCount + kSyncPortCount> watched_ = {};
    float unconnected_ = 0.0f;
    bool ports_moved_ = true;
    // What the watched words held, and the tempo, when parameters were last
    // sent: a run that finds the same (and no port moved) has nothing to send.
    std::array<std::uint32_t, kParameterCount + kSyncPortCount> seen_ports_ = {};
    double seen_tempo_ = 0.0;
    double tempo_;
    bool host_tempo_ = false; // a time:Position with a tempo arrived
    // The default-tempo message: asked for by run(), said by work() or
    // deactivate/cleanup, at most once per instance. Atomic: the worker's
    // thread and the instantiation context may both try to say it.
    std::atomic<bool> default_tempo_asked_ = false;
    std::atomic<bool> default_tempo_said_ = false;

    // Working copy of each channel: inputs are read into it before any
    // output of the same frames is written, so aliased ports are safe.
    std::array<std::vector<float>, 2> scratch_;
    AudioBufferList buffer_list_{};
};

} // namespace pelorin::lv2
