#include "engine/Pelorin.h"

#include "engine/FloatingPointMode.h"
#include "engine/PelorinComponent.h"
#include "engine/PelorinParameters.h"

#include "dsp/effects/FN_Chopper_Effect.h"
#include "dsp/effects/FN_Panner_Effect_Stereo.h"
#include "dsp/effects/FN_Pass_Effect.h"
#include "dsp/effects/FN_PingPong_Effect_Stereo.h"
#include "dsp/effects/FN_Tremolo_Effect.h"
#include "dsp/effects/FN_Vibrato_Delay_Effect.h"
#include "dsp/math/Elementary_Functions.h"
#include "dsp/oscillators/SineBatch.h"

#include "platform/Accelerate/Accelerate.h"
#include "platform/CoreFoundation/CoreFoundation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

namespace {

constexpr OSStatus kOutOfMemory = memFullErr;
constexpr OSStatus kFileNotFound = fnfErr;

// The engine configures its objects only for sample rates the kit accepts
// (1 kHz to 768 kHz); anything else (zero, negative, NaN, infinite) is
// refused, so no period or ring size is ever derived from it.
bool usable_sample_rate(double rate) {
    return rate >= kAUMinimumSampleRate && rate <= kAUMaximumSampleRate;
}

// Truncates toward zero; values that are NaN, infinite or beyond the 32-bit
// range give `other` instead of an undefined conversion.
int32_t truncate_or(float v, int32_t other) {
    if (!(v >= -2147483648.0f && v < 2147483648.0f))
        return other;
    return static_cast<int32_t>(v);
}

// Decibels to linear gain; -79 dB and below, and NaN, mute.
double gain_of_decibels(float v) {
    if (v > pelorin::kMuteLevelDecibels)
        return pelorin::math::exp10(static_cast<double>(v) * 0.05);
    return 0.0;
}

// Input samples that are NaN, infinite or denormal (and ±0) are read as 0.0;
// decided on the exponent bits, so it holds whatever the floating-point mode.
inline double widen(float x) {
    const uint32_t exponent = std::bit_cast<uint32_t>(x) & 0x7F800000u;
    if (exponent == 0u || exponent == 0x7F800000u)
        return 0.0;
    return static_cast<double>(x);
}

// Output samples that are not finite become 0.0; the others round to nearest.
inline float narrow(double x) {
    return std::isfinite(x) ? static_cast<float>(x) : 0.0f;
}

// widen and narrow over a block, four samples at a time as vectors (the same
// tests on the bits, the same conversions, lane by lane), the rest one by one.
typedef uint32_t U32x4 __attribute__((vector_size(16)));
typedef float F32x4 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));
typedef double F64x2 __attribute__((vector_size(16)));

void widen_block(const float* in, double* out, UInt32 frames) {
    UInt32 i = 0;
    for (; i + 4 <= frames; i += 4) {
        U32x4 b;
        std::memcpy(&b, in + i, sizeof b);
        const U32x4 e = b & 0x7F800000u;
        const U32x4 keep = (e != 0u) & (e != 0x7F800000u); // all ones where normal
        const F32x4 x = std::bit_cast<F32x4>(b & keep);
        const F64x2 lo = {x[0], x[1]};
        const F64x2 hi = {x[2], x[3]};
        std::memcpy(out + i, &lo, sizeof lo);
        std::memcpy(out + i + 2, &hi, sizeof hi);
    }
    for (; i < frames; ++i)
        out[i] = widen(in[i]);
}

void narrow_block(const double* in, float* out, UInt32 frames) {
    constexpr uint64_t kExponent = 0x7FF0000000000000u;
    UInt32 i = 0;
    for (; i + 4 <= frames; i += 4) {
        U64x2 lo;
        U64x2 hi;
        std::memcpy(&lo, in + i, sizeof lo);
        std::memcpy(&hi, in + i + 2, sizeof hi);
        // Finite: the exponent bits are not all ones; the others become 0.0.
        const F64x2 a = std::bit_cast<F64x2>(lo & ((lo & kExponent) != kExponent));
        const F64x2 c = std::bit_cast<F64x2>(hi & ((hi & kExponent) != kExponent));
        const F32x4 y = {static_cast<float>(a[0]), static_cast<float>(a[1]),
                         static_cast<float>(c[0]), static_cast<float>(c[1])};
        std::memcpy(out + i, &y, sizeof y);
    }
    for (; i < frames; ++i)
        out[i] = narrow(in[i]);
}

void parameter_listener_callback(void* user_data, void* /*object*/, const AudioUnitEvent* event,
                                 UInt64 /*host_time*/, AudioUnitParameterValue value) {
    if (user_data != nullptr && event != nullptr)
        static_cast<Pelorin*>(user_data)->handle_parameter_event(*event, value);
}

const AUChannelInfo kChannelConfigurations[2] = {{1, 1}, {2, 2}};

} // namespace

Pelorin::Pelorin(AudioComponentInstance component) : AUEffectBase(component, true) {
    Globals()->UseIndexedParameters(pelorin::kParameterCount);
    for (const auto& p : pelorin::kParameters)
        Globals()->SetParameter(p.id, p.default_value);
    channel_count = GetOutput(0)->GetStreamFormat().mChannelsPerFrame;
    maximum_frames = GetMaxFramesPerSlice();
    sample_rate = GetOutput(0)->GetStreamFormat().mSampleRate;
    sample_period = usable_sample_rate(sample_rate) ? 1.0 / sample_rate : 0.0;
}

Pelorin::~Pelorin() {
    if (created) {
        AUListenerDispose(listener);
        listener = nullptr;
        destroy_objects();
        created = false;
    }
}

UInt32 Pelorin::Version() {
    return pelorin::kComponentVersion;
}

void Pelorin::read_stream_settings(UInt32& frames, double& rate) {
    frames = GetMaxFramesPerSlice();
    rate = GetOutput(0)->GetStreamFormat().mSampleRate;
}

// Four zero-filled buffers of frames + 2 doubles. On failure all four are
// freed and the capacity is 0 (the render then outputs silence).
void Pelorin::allocate_buffers(UInt32 frames) {
    input_left.reset();
    input_right.reset();
    output_left.reset();
    output_right.reset();
    buffer_frames = 0;
    const std::size_t size = static_cast<std::size_t>(frames) + 2;
    input_left.reset(new double[size]());
    input_right.reset(new double[size]());
    output_left.reset(new double[size]());
    output_right.reset(new double[size]());
    buffer_frames = size;
}

void Pelorin::clear_buffers() {
    for (double* b : {input_left.get(), input_right.get(), output_left.get(), output_right.get()})
        if (b != nullptr)
            std::fill(b, b + buffer_frames, 0.0);
}

// The vibratos of the layout `channels` selects get their delay lines'
// rings now, the other layout's vibratos only their sizes (make_layout_rings
// gives them rings when the format changes to their layout).
void Pelorin::create_objects(UInt32 channels) {
    const double p = sample_period;
    const bool stereo = channels != 1;
    const auto vibrato = [p](bool with_ring, auto& owner) {
        using Vibrato = typename std::remove_reference_t<decltype(owner)>::element_type;
        owner = with_ring ? std::make_unique<Vibrato>(p)
                          : std::make_unique<Vibrato>(p, typename Vibrato::WithoutRing{});
    };
    stereo_pass = std::make_unique<FN_Pass_Effect_Stereo>(p);
    mono_pass = std::make_unique<FN_Pass_Effect_Mono>(p);
    vibrato(stereo, forward_stereo_vibrato);
    vibrato(stereo, feedback_stereo_vibrato);
    vibrato(!stereo, forward_mono_vibrato);
    vibrato(!stereo, feedback_mono_vibrato);
    stereo_chopper = std::make_unique<FN_Chopper_Effect_Stereo>(p);
    mono_chopper = std::make_unique<FN_Chopper_Effect_Mono>(p);
    stereo_tremolo = std::make_unique<FN_Tremolo_Effect_Stereo>(p);
    mono_tremolo = std::make_unique<FN_Tremolo_Effect_Mono>(p);
    panner = std::make_unique<FN_Panner_Effect_Stereo>(p);
    ping_pong = std::make_unique<FN_PingPong_Effect_Stereo>(p);
}

// Only the layout in use keeps rings: the other layout's are given back
// first, then the missing ones of this layout are made (zeroed, resident).
// Throws std::bad_alloc when they cannot be made; rings_ready then stays
// false and the render outputs silence until an initialize or reset makes
// them.
void Pelorin::make_layout_rings(UInt32 channels) {
    rings_ready = false;
    release_other_layout_rings(channels);
    if (channels == 1) {
        forward_mono_vibrato->make_ring();
        feedback_mono_vibrato->make_ring();
    } else {
        forward_stereo_vibrato->make_ring();
        feedback_stereo_vibrato->make_ring();
    }
    rings_ready = true;
}

void Pelorin::release_other_layout_rings(UInt32 channels) noexcept {
    if (channels == 1) {
        forward_stereo_vibrato->release_ring();
        feedback_stereo_vibrato->release_ring();
    } else {
        forward_mono_vibrato->release_ring();
        feedback_mono_vibrato->release_ring();
    }
}

void Pelorin::set_sample_period_on_all_effects() {
    const double p = sample_period;
    stereo_pass->set_sample_period(p);
    mono_pass->set_sample_period(p);
    forward_stereo_vibrato->set_sample_period(p);
    feedback_stereo_vibrato->set_sample_period(p);
    forward_mono_vibrato->set_sample_period(p);
    feedback_mono_vibrato->set_sample_period(p);
    stereo_chopper->set_sample_period(p);
    mono_chopper->set_sample_period(p);
    stereo_tremolo->set_sample_period(p);
    mono_tremolo->set_sample_period(p);
    panner->set_sample_period(p);
    ping_pong->set_sample_period(p);
}

void Pelorin::broadcast_parameters() {
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter.mAudioUnit = GetComponentInstance();
    event.mArgument.mParameter.mScope = kAudioUnitScope_Global;
    event.mArgument.mParameter.mElement = 0;
    for (UInt32 id = 0; id < pelorin::kParameterCount; ++id) {
        event.mArgument.mParameter.mParameterID = id;
        AUEventListenerNotify(nullptr, nullptr, &event);
    }
}

// Frees the buffers, then the effects in object-graph order.
void Pelorin::destroy_objects() {
    rings_ready = false;
    input_left.reset();
    input_right.reset();
    output_left.reset();
    output_right.reset();
    buffer_frames = 0;
    stereo_pass.reset();
    mono_pass.reset();
    forward_stereo_vibrato.reset();
    feedback_stereo_vibrato.reset();
    forward_mono_vibrato.reset();
    feedback_mono_vibrato.reset();
    stereo_chopper.reset();
    mono_chopper.reset();
    stereo_tremolo.reset();
    mono_tremolo.reset();
    panner.reset();
    ping_pong.reset();
    effect_type.store(pelorin::kEffectNone, std::memory_order_relaxed);
}

// The parameter listener on the calling thread's run loop, registered for
// the value changes of every parameter. On failure nothing is left of it.
bool Pelorin::create_listener() {
    if (AUEventListenerCreate(parameter_listener_callback, this, CFRunLoopGetCurrent(),
                              kCFRunLoopDefaultMode, 0.005f, 0.05f, &listener) != noErr) {
        listener = nullptr;
        return false;
    }
    AudioUnitEvent event{};
    event.mEventType = kAudioUnitEvent_ParameterValueChange;
    event.mArgument.mParameter.mAudioUnit = GetComponentInstance();
    event.mArgument.mParameter.mScope = kAudioUnitScope_Global;
    event.mArgument.mParameter.mElement = 0;
    for (UInt32 id = 0; id < pelorin::kParameterCount; ++id) {
        event.mArgument.mParameter.mParameterID = id;
        if (AUEventListenerAddEventType(listener, this, &event) != noErr) {
            AUListenerDispose(listener);
            listener = nullptr;
            return false;
        }
    }
    return true;
}

OSStatus Pelorin::Initialize() {
    const OSStatus status = AUEffectBase::Initialize();
    if (status != noErr)
        return status;

    UInt32 frames = 0;
    double rate = 0.0;
    read_stream_settings(frames, rate);
    if (!usable_sample_rate(rate))
        return kAudioUnitErr_FormatNotSupported;

    const UInt32 channels = GetOutput(0)->GetStreamFormat().mChannelsPerFrame;
    if (!created) {
        try {
            maximum_frames = frames;
            sample_rate = rate;
            sample_period = 1.0 / rate;
            allocate_buffers(frames);
            create_objects(channels);
            rings_ready = true;
        } catch (const std::bad_alloc&) {
            destroy_objects();
            maximum_frames = 0;
            return kOutOfMemory;
        } catch (const std::exception&) {
            destroy_objects();
            maximum_frames = 0;
            return kAudioUnitErr_FormatNotSupported;
        }
        effect_type.store(pelorin::kEffectNone, std::memory_order_relaxed);

        // Without its listener the engine would never hear a parameter and
        // render silence for ever: that is a failed initialize, not success.
        if (!create_listener()) {
            destroy_objects();
            maximum_frames = 0;
            return kAudioUnitErr_FailedInitialization;
        }
    } else if (frames != maximum_frames || rate != sample_rate) {
        maximum_frames = frames;
        sample_rate = rate;
        sample_period = 1.0 / rate;
        try {
            // The other layout's rings go first, so a new rate never maps
            // rings the format does not use.
            release_other_layout_rings(channels);
            set_sample_period_on_all_effects();
            allocate_buffers(frames);
        } catch (const std::bad_alloc&) {
            // The objects stay; the next initialize or reset retries the
            // buffers and rings, and the render outputs silence meanwhile.
            rings_ready = false;
            maximum_frames = 0;
            return kOutOfMemory;
        }
    }
    if (created) {
        try {
            make_layout_rings(channels);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
    }

    broadcast_parameters();
    channel_count = channels;
    created = true;
    return noErr;
}

OSStatus Pelorin::Reset(AudioUnitScope, AudioUnitElement) {
    channel_count = GetOutput(0)->GetStreamFormat().mChannelsPerFrame;

    UInt32 frames = 0;
    double rate = 0.0;
    read_stream_settings(frames, rate);
    OSStatus result = noErr;
    if (usable_sample_rate(rate) && (frames != maximum_frames || rate != sample_rate)) {
        maximum_frames = frames;
        sample_rate = rate;
        sample_period = 1.0 / rate;
        try {
            allocate_buffers(frames);
        } catch (const std::bad_alloc&) {
            maximum_frames = 0;
            result = kOutOfMemory;
        }
    }

    if (created) {
        try {
            release_other_layout_rings(channel_count);
            set_sample_period_on_all_effects();
            make_layout_rings(channel_count);
        } catch (const std::bad_alloc&) {
            rings_ready = false;
            result = kOutOfMemory;
        }
        clear_buffers();
        broadcast_parameters();
    }
    return result;
}

namespace {

// Constant strings made from the tables' texts the way CFSTR makes its
// constants (never freed; retain and release leave them alone), so every
// name, value string and class name handed to hosts is the tables' own text.
constexpr CFStringOpaque constant_string(const char* text) {
    return CFStringOpaque{{cf_detail::kStringTypeID, cf_detail::kStaticRetainCount},
                          text,
                          static_cast<CFIndex>(std::string_view(text).size())};
}

// The most value strings any parameter has.
constexpr std::uint32_t kMostValueStrings = [] {
    std::uint32_t most = 0;
    for (const pelorin::ParameterInfo& p : pelorin::kParameters)
        most = std::max(most, p.value_string_count);
    return most;
}();

// Parameter `id`'s name, and its value strings (empty where it has fewer).
struct ParameterStrings {
    CFStringOpaque name;
    std::array<CFStringOpaque, kMostValueStrings> values;
};

template <std::size_t... V>
constexpr ParameterStrings strings_of(const pelorin::ParameterInfo& p, std::index_sequence<V...>) {
    return {constant_string(p.name),
            {constant_string(V < p.value_string_count ? p.value_strings[V] : "")...}};
}

template <std::size_t... Id>
constexpr std::array<ParameterStrings, sizeof...(Id)>
parameter_strings(std::index_sequence<Id...>) {
    return {strings_of(pelorin::kParameters[Id], std::make_index_sequence<kMostValueStrings>())...};
}

constinit const std::array<ParameterStrings, pelorin::kParameterCount> kParameterStrings =
    parameter_strings(std::make_index_sequence<pelorin::kParameterCount>());
constinit const CFStringOpaque kViewFactoryNameString = constant_string(pelorin::kViewFactoryName);
constinit const CFStringOpaque kViewFactoryTypeString = constant_string(pelorin::kViewFactoryType);

} // namespace

OSStatus Pelorin::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32& data_size, bool& writable) {
    if (id == kAudioUnitProperty_CocoaUI && scope == kAudioUnitScope_Global) {
        data_size = sizeof(AudioUnitCocoaViewInfo);
        writable = false;
        return noErr;
    }
    return AUEffectBase::GetPropertyInfo(id, scope, element, data_size, writable);
}

OSStatus Pelorin::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* data) {
    if (id == kAudioUnitProperty_CocoaUI && scope == kAudioUnitScope_Global) {
        CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(PELORIN_BUNDLE_IDENTIFIER));
        if (bundle == nullptr)
            return kFileNotFound;
        CFURLRef url = CFBundleCopyResourceURL(bundle, &kViewFactoryNameString,
                                               &kViewFactoryTypeString, nullptr);
        if (url == nullptr)
            return kFileNotFound;
        auto* info = static_cast<AudioUnitCocoaViewInfo*>(data);
        info->mCocoaAUViewBundleLocation = url;
        info->mCocoaAUViewClass[0] = &kViewFactoryNameString;
        return noErr;
    }
    return AUEffectBase::GetProperty(id, scope, element, data);
}

OSStatus Pelorin::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* data, UInt32 data_size) {
    return AUEffectBase::SetProperty(id, scope, element, data, data_size);
}

OSStatus Pelorin::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                   AudioUnitParameterInfo& info) {
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (scope != kAudioUnitScope_Global || id >= pelorin::kParameterCount)
        return kAudioUnitErr_InvalidParameter;
    const pelorin::ParameterInfo& p = pelorin::kParameters[id];
    info.cfNameString = &kParameterStrings[id].name;
    info.flags |= kAudioUnitParameterFlag_HasCFNameString;
    CFStringGetCString(info.cfNameString, info.name, sizeof(info.name), kCFStringEncodingUTF8);
    info.unit = static_cast<AudioUnitParameterUnit>(p.unit);
    info.minValue = p.min_value;
    info.maxValue = p.max_value;
    info.defaultValue = p.default_value;
    return noErr;
}

OSStatus Pelorin::GetParameterValueStrings(AudioUnitScope scope, AudioUnitParameterID id,
                                           CFArrayRef* strings) {
    if (scope == kAudioUnitScope_Global && strings == nullptr)
        return noErr;
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidProperty;
    if (id >= pelorin::kParameterCount || pelorin::kParameters[id].value_strings == nullptr)
        return kAudioUnitErr_InvalidProperty;
    const std::uint32_t count = pelorin::kParameters[id].value_string_count;
    const void* values[kMostValueStrings];
    for (std::uint32_t i = 0; i < count; ++i)
        values[i] = &kParameterStrings[id].values[i];
    *strings = CFArrayCreate(nullptr, values, count, nullptr);
    return noErr;
}

Float64 Pelorin::GetLatency() {
    return 0.0;
}

Float64 Pelorin::GetTailTime() {
    return 5.0;
}

bool Pelorin::SupportsTail() {
    return true;
}

UInt32 Pelorin::SupportedNumChannels(const AUChannelInfo** info) {
    if (info != nullptr)
        *info = kChannelConfigurations;
    return 2;
}

// ---- Parameter events ----

void Pelorin::latch(std::atomic<double>& field, double value) {
    field.store(value, std::memory_order_relaxed);
    pending.store(true, std::memory_order_release);
}

void Pelorin::handle_parameter_event(const AudioUnitEvent& event, AudioUnitParameterValue value) {
    if (event.mEventType != kAudioUnitEvent_ParameterValueChange)
        return;
    const AudioUnitParameterID id = event.mArgument.mParameter.mParameterID;
    if (id >= pelorin::kParameterCount)
        return;
    const double d = value;

    switch (id) {
    case pelorin::kDryMixLevel:
        dry_gain.store(gain_of_decibels(value), std::memory_order_relaxed);
        return;
    case pelorin::kWetMixLevel:
        wet_gain.store(gain_of_decibels(value), std::memory_order_relaxed);
        return;
    case pelorin::kTapPoint:
        tap_point.store(truncate_or(value, 3), std::memory_order_relaxed);
        return;
    case pelorin::kEffectType:
        select_effect(truncate_or(value, pelorin::kEffectNone));
        return;
    default:
        break;
    }

    // The remaining values feed oscillators, delay lines and the feedback
    // loop; a NaN or infinity there would never leave the delay lines again,
    // so such values are ignored and the previous setting stays.
    if (!std::isfinite(d))
        return;

    // A stage's stereo vibrato, then its mono one, both in milliseconds
    // converted to seconds; nothing before the objects exist.
    const auto to_vibratos = [](auto& stereo, auto& mono, const auto& set) {
        if (stereo) {
            set(*stereo);
            set(*mono);
        }
    };

    switch (id) {
    case pelorin::kEffectWidth:
        if (stereo_chopper) {
            stereo_chopper->set_width(d);
            mono_chopper->set_width(d);
            stereo_tremolo->set_width(d);
            mono_tremolo->set_width(d);
            panner->set_width(d);
        }
        break;
    case pelorin::kEffectRate:
        latch(effect_rate_hz, d);
        break;
    case pelorin::kFeedbackLevel:
        feedback_level.store(d, std::memory_order_relaxed);
        break;
    case pelorin::kForwardVibratoRate:
        latch(forward_vibrato_rate_hz, d);
        break;
    case pelorin::kForwardVibratoDelay:
        to_vibratos(forward_stereo_vibrato, forward_mono_vibrato,
                    [&](auto& vibrato) { vibrato.set_delay(d * 0.001); });
        break;
    case pelorin::kForwardVibratoDepth:
        to_vibratos(forward_stereo_vibrato, forward_mono_vibrato,
                    [&](auto& vibrato) { vibrato.set_depth(d * 0.001); });
        break;
    case pelorin::kFeedbackVibratoRate:
        latch(feedback_vibrato_rate_hz, d);
        break;
    case pelorin::kFeedbackVibratoDelay:
        to_vibratos(feedback_stereo_vibrato, feedback_mono_vibrato,
                    [&](auto& vibrato) { vibrato.set_delay(d * 0.001); });
        break;
    case pelorin::kFeedbackVibratoDepth:
        to_vibratos(feedback_stereo_vibrato, feedback_mono_vibrato,
                    [&](auto& vibrato) { vibrato.set_depth(d * 0.001); });
        break;
    case pelorin::kForwardVibratoLfoFmFactor:
        latch(forward_fm_factor, d);
        break;
    case pelorin::kForwardVibratoLfoFmIndex:
        latch(forward_fm_index, d);
        break;
    case pelorin::kFeedbackVibratoLfoFmFactor:
        latch(feedback_fm_factor, d);
        break;
    case pelorin::kFeedbackVibratoLfoFmIndex:
        latch(feedback_fm_index, d);
        break;
    default:
        break;
    }
}

void Pelorin::select_effect(int32_t type) {
    if (!stereo_pass)
        return;
    switch (type) {
    case pelorin::kEffectPanner:
    case pelorin::kEffectTremolo:
    case pelorin::kEffectPingPong:
    case pelorin::kEffectChopper:
        break;
    default:
        type = pelorin::kEffectNone;
        break;
    }
    effect_type.store(type, std::memory_order_relaxed);
}

// ---- Rendering ----

// The latched rates and FM settings to the objects of one layout: the
// vibratos, then the effects with an oscillator, in the order given.
template <class Vibrato, class... Effects>
void Pelorin::apply_latched(Vibrato& forward, Vibrato& feedback, Effects&... effects) {
    forward.set_rate(forward_vibrato_rate_hz.load(std::memory_order_relaxed));
    feedback.set_rate(feedback_vibrato_rate_hz.load(std::memory_order_relaxed));
    forward.set_fm_factor(forward_fm_factor.load(std::memory_order_relaxed));
    forward.set_fm_index(forward_fm_index.load(std::memory_order_relaxed));
    feedback.set_fm_factor(feedback_fm_factor.load(std::memory_order_relaxed));
    feedback.set_fm_index(feedback_fm_index.load(std::memory_order_relaxed));
    const double rate_hz = effect_rate_hz.load(std::memory_order_relaxed);
    (effects.set_rate(rate_hz), ...);
}

namespace {

// Frames rendered per run. Each run first takes from the three oscillators
// what its frames need (the vibratos' reads, the effect's gains: computed in
// the loops that evaluate the sines, where that work overlaps with them),
// then renders the frames; the delays, depths and widths are taken once per
// run. The vibratos' reads are held in arrays of the frame loop, outside the
// run objects, so the runs (positions) stay in registers.
constexpr UInt32 kRunFrames = FN_Vibrato_Delay_Effect_Stereo::Run::kMaximumFrames;
static_assert(kRunFrames == FN_Vibrato_Delay_Effect_Mono::Run::kMaximumFrames);

using fn_stereo::Pair;

// The input and output arrays of a block, frame by frame.
struct MonoBlock {
    using Frame = double;
    const double* input;
    double* output;

    MonoBlock from(UInt32 start) const { return {input + start, output + start}; }
    Frame input_frame(UInt32 i) const { return input[i]; }
    void write_output(UInt32 i, Frame x) const { output[i] = x; }
};

struct StereoBlock {
    using Frame = Pair;
    const double* input_left;
    const double* input_right;
    double* output_left;
    double* output_right;

    StereoBlock from(UInt32 start) const {
        return {input_left + start, input_right + start, output_left + start, output_right + start};
    }
    Frame input_frame(UInt32 i) const { return Frame{input_left[i], input_right[i]}; }
    void write_output(UInt32 i, Frame x) const {
        output_left[i] = x[0];
        output_right[i] = x[1];
    }
};

// The current effect's part of a run. Sines starts the effect's oscillator
// values for the next `count` frames (fn_lfo_values::RunValues parts:
// steps, take_steps, modulate), finish(sines) takes the gains computed from
// them; frame(i, x) gives frame i after the effect. Each effect type the
// engine selects has its own, so the frame inlines without a virtual call.
template <class Effect> struct EffectRun;

// The parts of an effect without an oscillator.
struct NoSines {
    struct Steps {
        void step(UInt32) {}
    };
    NoSines(UInt32, SineBatch&, SineBatch&) {}
    Steps steps() const { return {}; }
    void take_steps(const Steps&) {}
    void modulate() {}
};

// The run of an effect without an oscillator: only its frame is its own.
struct NoSinesRun {
    using Sines = NoSines;
    Sines sines(UInt32 count, SineBatch& first, SineBatch& second) {
        return Sines(count, first, second);
    }
    void finish(const Sines&) {}
};

template <> struct EffectRun<FN_Pass_Effect_Mono> : NoSinesRun {
    explicit EffectRun(FN_Pass_Effect_Mono&) {}
    double frame(UInt32, double x) const { return x; }
};

template <> struct EffectRun<FN_Pass_Effect_Stereo> : NoSinesRun {
    explicit EffectRun(FN_Pass_Effect_Stereo&) {}
    Pair frame(UInt32, Pair x) const { return x; }
};

template <> struct EffectRun<FN_PingPong_Effect_Stereo> : NoSinesRun {
    explicit EffectRun(FN_PingPong_Effect_Stereo&) {}
    Pair frame(UInt32, Pair x) const { return Pair{x[1], x[0]}; }
};

// An oscillator's values as the parts the render takes them in.
template <class Run> struct ValueSines {
    using Steps = typename Run::Values::Steps;
    template <class Effect>
    ValueSines(Effect& effect, UInt32 count, SineBatch& first, SineBatch& second)
        : run(effect, count, first, second) {}
    Steps steps() const { return run.values.steps(); }
    void take_steps(const Steps& steps) { run.values.take_steps(steps); }
    void modulate() { run.values.modulate(); }
    Run run;
};

// Tremolo and chopper: one gain for every channel of a frame.
template <class Effect>
concept HasGain = requires(Effect& e, double* g) {
    e.next_gains(g, 1u);
};

template <HasGain Effect> struct EffectRun<Effect> {
    using Sines = ValueSines<typename Effect::GainRun>;
    explicit EffectRun(Effect& e) : effect(e) {}

    Effect& effect;
    double gains[kRunFrames];

    Sines sines(UInt32 count, SineBatch& first, SineBatch& second) {
        return Sines(effect, count, first, second);
    }
    void finish(const Sines& sines) { sines.run.finish(gains); }
    typename Effect::Frame frame(UInt32 i, typename Effect::Frame x) const {
        return Effect::apply(gains[i], x);
    }
};

template <> struct EffectRun<FN_Panner_Effect_Stereo> {
    using Sines = ValueSines<FN_Panner_Effect_Stereo::PanRun>;
    explicit EffectRun(FN_Panner_Effect_Stereo& e) : effect(e) {}

    FN_Panner_Effect_Stereo& effect;
    double left_gains[kRunFrames];
    double right_gains[kRunFrames];

    Sines sines(UInt32 count, SineBatch& first, SineBatch& second) {
        return Sines(effect, count, first, second);
    }
    void finish(const Sines& sines) { sines.run.finish(left_gains, right_gains); }
    Pair frame(UInt32 i, Pair x) const { return Pair{left_gains[i], right_gains[i]} * x; }
};

// The levels of a block in every lane of a frame.
template <class Frame> struct Levels {
    Frame dry;
    Frame feedback;
    Frame wet;
};

// One frame of the chain, for mono and stereo alike: the feedback vibrato's
// output, the feedback sum, the forward vibrato, the effect, back into the
// feedback vibrato. The tap decides where the wet signal is taken; the output
// is written once, as input × dry + wet × the tapped signal.
template <int Tap, class Block, class VibratoStage, class EffectStage>
[[gnu::always_inline]] inline void
chain_frame(const Block& block, UInt32 i, const Levels<typename Block::Frame>& levels,
            VibratoStage& forward, const typename VibratoStage::Frames& forward_reads,
            VibratoStage& feedback, const typename VibratoStage::Frames& feedback_reads,
            EffectStage& effect) {
    using Frame = typename Block::Frame;
    const Frame x = block.input_frame(i);
    const auto mix = [&](Frame tapped) {
        block.write_output(i, x * levels.dry + levels.wet * tapped);
    };
    Frame s = feedback.read_output(feedback_reads, i);
    if constexpr (Tap == 3)
        mix(s);
    s = levels.feedback * s + x;
    if constexpr (Tap == 0)
        mix(s);
    s = forward.process_frame(forward_reads, i, s);
    if constexpr (Tap == 1)
        mix(s);
    s = effect.frame(i, s);
    if constexpr (Tap == 2)
        mix(s);
    feedback.write_input(s);
}

// The frames of one run at one tap point.
template <int Tap, class Block, class VibratoStage, class EffectStage>
[[gnu::always_inline]] inline void
run_frames(const Block& block, UInt32 count, const Levels<typename Block::Frame>& levels,
           VibratoStage& forward, const typename VibratoStage::Frames& forward_reads,
           VibratoStage& feedback, const typename VibratoStage::Frames& feedback_reads,
           EffectStage& effect) {
    for (UInt32 i = 0; i < count; ++i)
        chain_frame<Tap>(block, i, levels, forward, forward_reads, feedback, feedback_reads,
                         effect);
}

// The oscillator values of one run: the two vibratos' and the effect's
// angles stepped in one loop (the five chains of additions overlap), the FM
// modulators' sines as one call, then the carriers' and the effect's as
// another, then the vibratos' reads and the effect's gains.
template <class VibratoRun, class EffectStage>
[[gnu::always_inline]] inline void
gather_run(UInt32 count, VibratoRun& feedback, typename VibratoRun::Frames& feedback_reads,
           VibratoRun& forward, typename VibratoRun::Frames& forward_reads, EffectStage& effect) {
    SineBatch first;
    SineBatch second;
    typename VibratoRun::Sines b(feedback, count, first, second);
    typename VibratoRun::Sines f(forward, count, first, second);
    typename EffectStage::Sines e = effect.sines(count, first, second);
    {
        auto b_steps = b.values.steps();
        auto f_steps = f.values.steps();
        auto e_steps = e.steps();
        for (UInt32 i = 0; i < count; ++i) {
            b_steps.step(i);
            f_steps.step(i);
            e_steps.step(i);
        }
        b.values.take_steps(b_steps);
        f.values.take_steps(f_steps);
        e.take_steps(e_steps);
    }
    first.evaluate();
    b.values.modulate();
    f.values.modulate();
    e.modulate();
    second.evaluate();
    feedback.finish(b, feedback_reads);
    forward.finish(f, forward_reads);
    effect.finish(e);
}

// A block, run by run. Each run's oscillator values are taken once, and the
// tap point (0, 1, 2; any other value is the fourth) picks the frame loop, so
// the runs' gathering code exists once and inlines with the loops.
template <class Block, class Vibrato, class Effect>
void render_block(Vibrato& forward, Vibrato& feedback, Effect& effect, int32_t tap,
                  const Levels<typename Block::Frame>& levels, const Block& block, UInt32 frames) {
    typename Vibrato::Run f(forward);
    typename Vibrato::Run b(feedback);
    EffectRun<Effect> e(effect);
    typename Vibrato::Run::Frames feedback_reads;
    typename Vibrato::Run::Frames forward_reads;
    for (UInt32 start = 0; start < frames; start += kRunFrames) {
        const UInt32 n = std::min(kRunFrames, frames - start);
        b.prefetch_writes(n);
        f.prefetch_writes(n);
        gather_run(n, b, feedback_reads, f, forward_reads, e);
        const Block run = block.from(start);
        switch (tap) {
        case 0:
            run_frames<0>(run, n, levels, f, forward_reads, b, feedback_reads, e);
            break;
        case 1:
            run_frames<1>(run, n, levels, f, forward_reads, b, feedback_reads, e);
            break;
        case 2:
            run_frames<2>(run, n, levels, f, forward_reads, b, feedback_reads, e);
            break;
        default:
            run_frames<3>(run, n, levels, f, forward_reads, b, feedback_reads, e);
            break;
        }
    }
}

} // namespace

// The effect objects of each "Effect Type" value: the one place that maps the
// stored type to the current stereo and mono effects. Any other value is
// "None".
template <class Visit> void Pelorin::visit_stereo_effect(int32_t type, Visit&& visit) {
    switch (type) {
    case pelorin::kEffectPanner:
        visit(*panner);
        break;
    case pelorin::kEffectTremolo:
        visit(*stereo_tremolo);
        break;
    case pelorin::kEffectPingPong:
        visit(*ping_pong);
        break;
    case pelorin::kEffectChopper:
        visit(*stereo_chopper);
        break;
    default:
        visit(*stereo_pass);
        break;
    }
}

template <class Visit> void Pelorin::visit_mono_effect(int32_t type, Visit&& visit) {
    switch (type) {
    case pelorin::kEffectTremolo:
        visit(*mono_tremolo);
        break;
    case pelorin::kEffectChopper:
        visit(*mono_chopper);
        break;
    default:
        visit(*mono_pass);
        break;
    }
}

// The tap point, the gains, the feedback level and the effect type are taken
// once per block, so a block is rendered with one consistent setting. The
// frame loop is chosen once per block by the effect's type and the tap point,
// so the whole frame inlines.
void Pelorin::render_stereo(const double* input_l, double* output_l, const double* input_r,
                            double* output_r, UInt32 frames) {
    const double dry = dry_gain.load(std::memory_order_relaxed);

    // A plain load first: the exchange (a locked instruction) only when
    // something was latched.
    if (pending.load(std::memory_order_relaxed) &&
        pending.exchange(false, std::memory_order_acquire))
        apply_latched(*forward_stereo_vibrato, *feedback_stereo_vibrato, *stereo_chopper,
                      *stereo_tremolo, *panner);

    const int32_t tap = tap_point.load(std::memory_order_relaxed);
    const Levels<Pair> levels{fn_stereo::both(dry),
                              fn_stereo::both(feedback_level.load(std::memory_order_relaxed)),
                              fn_stereo::both(wet_gain.load(std::memory_order_relaxed))};
    const StereoBlock block{input_l, input_r, output_l, output_r};
    visit_stereo_effect(effect_type.load(std::memory_order_relaxed), [&](auto& effect) {
        render_block(*forward_stereo_vibrato, *feedback_stereo_vibrato, effect, tap, levels, block,
                     frames);
    });
}

void Pelorin::render_mono(const double* input, double* output, UInt32 frames) {
    const double dry = dry_gain.load(std::memory_order_relaxed);

    // A plain load first: the exchange (a locked instruction) only when
    // something was latched.
    if (pending.load(std::memory_order_relaxed) &&
        pending.exchange(false, std::memory_order_acquire))
        apply_latched(*forward_mono_vibrato, *feedback_mono_vibrato, *mono_chopper, *mono_tremolo);

    const int32_t tap = tap_point.load(std::memory_order_relaxed);
    const Levels<double> levels{dry, feedback_level.load(std::memory_order_relaxed),
                                wet_gain.load(std::memory_order_relaxed)};
    const MonoBlock block{input, output};
    visit_mono_effect(effect_type.load(std::memory_order_relaxed), [&](auto& effect) {
        render_block(*forward_mono_vibrato, *feedback_mono_vibrato, effect, tap, levels, block,
                     frames);
    });
}

OSStatus Pelorin::ProcessBufferLists(AudioUnitRenderActionFlags& flags,
                                     const AudioBufferList& input, AudioBufferList& output,
                                     UInt32 frames) {
    pelorin::FloatingPointModeGuard flush_denormals;

    const UInt32 channels = channel_count == 1 ? 1u : 2u;
    const bool usable = created && rings_ready && frames <= buffer_frames &&
                        input.mNumberBuffers >= channels && output.mNumberBuffers >= channels;
    if (!usable) {
        // Nothing to render with (buffers or rings lost to a failed
        // allocation, or a buffer list that does not match the format): silence.
        for (UInt32 b = 0; b < output.mNumberBuffers; ++b)
            if (output.mBuffers[b].mData != nullptr)
                std::memset(output.mBuffers[b].mData, 0, output.mBuffers[b].mDataByteSize);
        flags &= ~kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }

    const float lo = -1.0f;
    const float hi = 1.0f;
    if (channels == 1) {
        const auto* in = static_cast<const float*>(input.mBuffers[0].mData);
        auto* out = static_cast<float*>(output.mBuffers[0].mData);
        double* il = input_left.get();
        double* ol = output_left.get();
        widen_block(in, il, frames);
        render_mono(il, ol, frames);
        narrow_block(ol, out, frames);
        vDSP_vclip(out, 1, &lo, &hi, out, 1, frames);
    } else {
        const auto* in_l = static_cast<const float*>(input.mBuffers[0].mData);
        const auto* in_r = static_cast<const float*>(input.mBuffers[1].mData);
        auto* out_l = static_cast<float*>(output.mBuffers[0].mData);
        auto* out_r = static_cast<float*>(output.mBuffers[1].mData);
        double* il = input_left.get();
        double* ir = input_right.get();
        double* ol = output_left.get();
        double* orr = output_right.get();
        widen_block(in_l, il, frames);
        widen_block(in_r, ir, frames);
        render_stereo(il, ol, ir, orr, frames);
        narrow_block(ol, out_l, frames);
        narrow_block(orr, out_r, frames);
        vDSP_vclip(out_l, 1, &lo, &hi, out_l, 1, frames);
        vDSP_vclip(out_r, 1, &lo, &hi, out_r, 1, frames);
    }
    flags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}
