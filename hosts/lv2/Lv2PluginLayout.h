// The two LV2 plugins of the pelorin.lv2 bundle and their port layout, shared
// by the plugin module and the build-time Turtle generator. Ports, in index
// order: audio inputs, audio outputs, one control input per engine parameter
// (in identifier order), the "enabled" port, the five tempo sync ports
// (kSyncPorts order) and the atom input that receives the host's
// time:Position. Ports added later always come last, so that saved sessions
// and presets keep their indices. Constant data, any thread.
#pragma once

#include "engine/PelorinParameters.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pelorin::lv2 {

// A tempo sync port: "Off" (0) or a note value (k = kNoteValues[k - 1]) that
// sets `parameter` at the host's tempo in place of its own port.
struct SyncPort {
    const char* symbol;
    const char* name;
    ParameterId parameter;
};

inline constexpr std::uint32_t kSyncPortCount = 5;
inline constexpr std::array<SyncPort, kSyncPortCount> kSyncPorts = {{
    {"effect_rate_sync", "Effect Rate Sync", kEffectRate},
    {"forward_vibrato_rate_sync", "Forward Vibrato Rate Sync", kForwardVibratoRate},
    {"feedback_vibrato_rate_sync", "Feedback Vibrato Rate Sync", kFeedbackVibratoRate},
    {"forward_vibrato_delay_sync", "Forward Vibrato Delay Sync", kForwardVibratoDelay},
    {"feedback_vibrato_delay_sync", "Feedback Vibrato Delay Sync", kFeedbackVibratoDelay},
}};

// Symbol and name of the atom input that receives time:Position.
inline constexpr const char* kTimeSymbol = "time";
inline constexpr const char* kTimeName = "Time";

struct Lv2PluginLayout {
    const char* uri;
    const char* name;
    std::uint32_t channels; // 1 or 2, inputs and outputs alike
    std::array<const char*, 2> input_symbols;
    std::array<const char*, 2> output_symbols;
    std::array<const char*, 2> input_names;
    std::array<const char*, 2> output_names;

    constexpr std::uint32_t input_port(std::uint32_t channel) const { return channel; }
    constexpr std::uint32_t output_port(std::uint32_t channel) const { return channels + channel; }
    constexpr std::uint32_t parameter_port(std::uint32_t id) const { return 2 * channels + id; }
    constexpr std::uint32_t enabled_port() const { return 2 * channels + kParameterCount; }
    constexpr std::uint32_t sync_port(std::uint32_t index) const {
        return enabled_port() + 1 + index;
    }
    constexpr std::uint32_t time_port() const { return sync_port(kSyncPortCount); }
    constexpr std::uint32_t port_count() const { return time_port() + 1; }
};

inline constexpr Lv2PluginLayout kMonoPlugin = {
    "urn:pelorin:mono", "Pelorin",       1, {"in", nullptr}, {"out", nullptr},
    {"In", nullptr},    {"Out", nullptr}};

inline constexpr Lv2PluginLayout kStereoPlugin = {
    "urn:pelorin:stereo",    "Pelorin Stereo",         2, {"in_l", "in_r"}, {"out_l", "out_r"},
    {"In Left", "In Right"}, {"Out Left", "Out Right"}};

inline constexpr std::array<const Lv2PluginLayout*, 2> kPlugins = {&kMonoPlugin, &kStereoPlugin};

// Symbol and name of the port that drives the kit's bypass (1 = processing).
inline constexpr const char* kEnabledSymbol = "enabled";
inline constexpr const char* kEnabledName = "Enabled";

// File name of the plugin module inside the bundle.
inline constexpr const char* kBinaryName = "pelorin.so";

} // namespace pelorin::lv2
