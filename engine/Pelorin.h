// The Pelorin engine: an effect unit on the platform kit. Two vibrato stages
// (one forward, one inside a feedback loop), one selectable modulation effect,
// four tap points and a dry/wet mix, rendered frame by frame in double
// precision.
//
// Contexts:
//   - host thread: construction, Initialize, Reset, Cleanup, destruction and
//     every property and parameter-info call (the kit dispatches them);
//   - audio thread: ProcessBufferLists, render_mono, render_stereo;
//   - the listener's run loop (the run loop of the thread that first
//     initialized the engine): handle_parameter_event.
// Nothing is locked. State shared between the listener's run loop and the
// audio thread is held in atomics (relaxed; pending with release/acquire), so
// a host may deliver parameter events on any one thread while another renders.
#pragma once

#include "platform/AudioToolbox/AudioToolbox.h"
#include "platform/AudioUnitKit/AUEffectBase.h"

#include <atomic>
#include <cstdint>
#include <memory>

class FN_Effect_Mono;
class FN_Effect_Stereo;
class FN_Pass_Effect_Mono;
class FN_Pass_Effect_Stereo;
class FN_Vibrato_Delay_Effect_Mono;
class FN_Vibrato_Delay_Effect_Stereo;
class FN_Chopper_Effect_Mono;
class FN_Chopper_Effect_Stereo;
class FN_Tremolo_Effect_Mono;
class FN_Tremolo_Effect_Stereo;
class FN_Panner_Effect_Stereo;
class FN_PingPong_Effect_Stereo;

class Pelorin : public AUEffectBase {
  public:
    // Host thread (the kit's open). Fills the parameter store with the
    // seventeen defaults; creates no signal-processing objects yet.
    explicit Pelorin(AudioComponentInstance component);
    // Host thread (the kit's close). Disposes of the listener, frees the
    // buffers and destroys the effects.
    ~Pelorin() override;

    Pelorin(const Pelorin&) = delete;
    Pelorin& operator=(const Pelorin&) = delete;

    // ---- Kit operations (host thread unless noted) ----
    UInt32 Version() override;
    // The kit's initialize, then (first time) the effects, buffers and the
    // listener on the calling thread's run loop, or (later) new timing and
    // buffers if rate or maximum frames changed; then the rings of the
    // layout the stream format selects (the other layout's vibratos keep no
    // ring: they are given back, and made here or in Reset when the format
    // changes); then the broadcast of all seventeen parameters. The rings
    // are resident when made, so the render never faults their pages in.
    // memFullErr if memory runs out and
    // kAudioUnitErr_FailedInitialization if the listener cannot be created
    // or registered (either way the unit stays uninitialized and nothing
    // half made is kept), the kit's error unchanged otherwise.
    OSStatus Initialize() override;
    // Re-times every effect (clearing what the vibratos wrote since their
    // last clear, restarting the oscillators), makes the rings of the layout
    // the format now selects and gives back the other's, clears the buffers
    // and broadcasts the parameters. 0, or memFullErr when resized buffers
    // or rings cannot be allocated (the render then outputs silence until
    // the next initialize or reset).
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& data_size, bool& writable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* data) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 data_size) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                              AudioUnitParameterInfo& info) override;
    OSStatus GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                      CFArrayRef* strings) override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override;
    UInt32 SupportedNumChannels(const AUChannelInfo** info) override;
    // Audio thread. Widens the input, renders, narrows, clips; always 0.
    OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& flags, const AudioBufferList& input,
                                AudioBufferList& output, UInt32 frames) override;

    // ---- Rendering (audio thread) ----
    // Input and output are distinct arrays of at least `frames` doubles;
    // frames is at most the maximum frames the buffers were sized for.
    virtual void render_stereo(const double* input_left, double* output_left,
                               const double* input_right, double* output_right, UInt32 frames);
    virtual void render_mono(const double* input, double* output, UInt32 frames);

    // ---- Parameter events (the listener's run loop) ----
    // Converts and applies one parameter value change; other events and ids
    // above 16 are ignored.
    void handle_parameter_event(const AudioUnitEvent& event, AudioUnitParameterValue value);

  private:
    void create_objects(UInt32 channels);
    void make_layout_rings(UInt32 channels);
    void release_other_layout_rings(UInt32 channels) noexcept;
    void destroy_objects();
    bool create_listener();
    void select_effect(int32_t type);
    // Calls visit with the current stereo (mono) effect object of `type`.
    template <class Visit> void visit_stereo_effect(int32_t type, Visit&& visit);
    template <class Visit> void visit_mono_effect(int32_t type, Visit&& visit);
    void allocate_buffers(UInt32 maximum_frames);
    void clear_buffers();
    void set_sample_period_on_all_effects();
    void broadcast_parameters();
    template <class Vibrato, class... Effects>
    void apply_latched(Vibrato& forward, Vibrato& feedback, Effects&... effects);
    void read_stream_settings(UInt32& maximum_frames, double& sample_rate);

    // Sets `field` from a finite value and announces it to the render.
    void latch(std::atomic<double>& field, double value);

    // Objects and buffers (host thread; the render reads them).
    bool created = false;
    // The vibratos of the layout channel_count selects have their rings.
    bool rings_ready = false;
    UInt32 channel_count = 0;
    UInt32 maximum_frames = 0;
    double sample_rate = 0.0;
    double sample_period = 0.0;
    // Frames each working buffer can take (maximum_frames + 2 when sized).
    std::size_t buffer_frames = 0;
    std::unique_ptr<double[]> input_left;
    std::unique_ptr<double[]> input_right;
    std::unique_ptr<double[]> output_left;
    std::unique_ptr<double[]> output_right;
    AUEventListenerRef listener = nullptr;

    std::unique_ptr<FN_Pass_Effect_Stereo> stereo_pass;
    std::unique_ptr<FN_Pass_Effect_Mono> mono_pass;
    std::unique_ptr<FN_Vibrato_Delay_Effect_Stereo> forward_stereo_vibrato;
    std::unique_ptr<FN_Vibrato_Delay_Effect_Stereo> feedback_stereo_vibrato;
    std::unique_ptr<FN_Vibrato_Delay_Effect_Mono> forward_mono_vibrato;
    std::unique_ptr<FN_Vibrato_Delay_Effect_Mono> feedback_mono_vibrato;
    std::unique_ptr<FN_Chopper_Effect_Stereo> stereo_chopper;
    std::unique_ptr<FN_Chopper_Effect_Mono> mono_chopper;
    std::unique_ptr<FN_Tremolo_Effect_Stereo> stereo_tremolo;
    std::unique_ptr<FN_Tremolo_Effect_Mono> mono_tremolo;
    std::unique_ptr<FN_Panner_Effect_Stereo> panner;
    std::unique_ptr<FN_PingPong_Effect_Stereo> ping_pong;

    // Parameter state shared with the render.
    std::atomic<double> dry_gain{0.0};
    std::atomic<double> wet_gain{0.0};
    std::atomic<int32_t> tap_point{2};
    // The selected "Effect Type", 0 to 4: it names the current stereo and
    // mono effects together (visit_stereo_effect, visit_mono_effect).
    std::atomic<int32_t> effect_type{0};
    std::atomic<double> feedback_level{0.0};
    std::atomic<double> effect_rate_hz{0.0};
    std::atomic<double> forward_vibrato_rate_hz{0.0};
    std::atomic<double> feedback_vibrato_rate_hz{0.0};
    std::atomic<double> forward_fm_factor{0.0};
    std::atomic<double> forward_fm_index{0.0};
    std::atomic<double> feedback_fm_factor{0.0};
    std::atomic<double> feedback_fm_index{0.0};
    std::atomic<bool> pending{false};
};
