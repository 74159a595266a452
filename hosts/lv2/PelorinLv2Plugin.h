// One instance of an LV2 plugin of the pelorin.lv2 bundle. It is a host of
// the Pelorin engine: it opens the unit through PelorinEntry and drives it only
// through the kit's host-facing calls, as any other host would. Contexts (the
// LV2 threading classes): create and the destructor run in the instantiation
// context, activate and deactivate in the instantiation context as well,
// connect_port and run in the audio context. Failures are told to the user
// through the host's log (Lv2Log).
#pragma once

#include "engine/PelorinParameters.h"
#include "hosts/lv2/Lv2Log.h"
#include "hosts/lv2/Lv2PluginLayout.h"
#include "platform/AudioUnitKit/AudioUnitHost.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <lv2/core/lv2.h>

#include <array>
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
    // Instantiation. Nothing to undo: the next activate resets.
    void deactivate() {}
    // Audio. Sends changed controls (clamped, NaN as default) with
    // AUParameterSet, follows the enabled port with the kit's bypass, runs
    // the engine's run loop's pending work and renders `frames` frames in
    // pieces of at most max_frames(). Any port may share its buffer with any
    // other. Allocates nothing, locks nothing, makes no system call.
    void run(std::uint32_t frames);

    std::uint32_t max_frames() const { return max_frames_; }

    // The value a control port's content reaches the unit as: clamped to the
    // parameter's range, NaN replaced by its default. Any context.
    static float parameter_value(std::uint32_t id, float port_value);

  private:
    PelorinLv2Plugin(const Lv2PluginLayout& layout, AudioComponentInstance unit,
                     std::uint32_t max_frames, const Lv2Log& log);

    OSStatus initialize();
    void initialize_on_current_thread();
    void send_changed_parameters();
    void follow_enabled_port();
    void render_piece(std::uint32_t offset, std::uint32_t frames);

    const Lv2PluginLayout& layout_;
    AudioComponentInstance unit_;
    Lv2Log log_;
    std::uint32_t max_frames_;
    CFRunLoopRef run_loop_ = nullptr; // retained; the loop of the initializing thread
    OSStatus initialize_status_ = kAudioUnitErr_Uninitialized;
    bool initialized_ = false;
    bool send_all_ = true;
    bool bypassed_ = false;
    double sample_time_ = 0.0;

    std::array<const float*, 2> inputs_ = {};
    std::array<float*, 2> outputs_ = {};
    std::array<const float*, kParameterCount> controls_ = {};
    const float* enabled_ = nullptr;
    std::array<float, kParameterCount> sent_ = {};

    // Working copy of each channel: inputs are read into it before any
    // output of the same frames is written, so aliased ports are safe.
    std::array<std::vector<float>, 2> scratch_;
    AudioBufferList buffer_list_{};
};

} // namespace pelorin::lv2
