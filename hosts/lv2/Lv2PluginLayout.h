// The two LV2 plugins of the pelorin.lv2 bundle and their port layout, shared
// by the plugin module and the build-time Turtle generator. Ports, in index
// order: audio inputs, audio outputs, one control input per engine parameter
// (in identifier order), then the "enabled" port. Constant data, any thread.
#pragma once

#include "engine/PelorinParameters.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace pelorin::lv2 {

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
    constexpr std::uint32_t port_count() const { return enabled_port() + 1; }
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
