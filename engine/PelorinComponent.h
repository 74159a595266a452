// How the Pelorin engine presents itself to hosts: its component description,
// the bundle identifier it finds its own bundle (and the editor inside it) by,
// and the exported component entry.
#pragma once

#include "platform/AudioUnitKit/AudioUnitTypes.h"

#include <cstdint>

namespace pelorin {

constexpr std::uint32_t four_char_code(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// Component description: an effect unit.
inline constexpr std::uint32_t kComponentType = four_char_code("aufx");
inline constexpr std::uint32_t kComponentSubType = four_char_code("Plrn");
inline constexpr std::uint32_t kComponentManufacturer = four_char_code("FNdv");
inline constexpr const char* kComponentName = "Pelorin";
inline constexpr std::uint32_t kComponentVersion = 0x00010300u; // 1.3.0

inline constexpr AudioComponentDescription kComponentDescription = {
    kComponentType, kComponentSubType, kComponentManufacturer, 0, 0};

// Identifier of the engine's bundle. The engine library registers its bundle
// folder under this identifier when it is loaded (see PelorinBundle.h).
#define PELORIN_BUNDLE_IDENTIFIER "org.pelorin.Pelorin"
inline constexpr const char* kBundleIdentifier = PELORIN_BUNDLE_IDENTIFIER;

// Editor bundle resource inside the engine's bundle, and its factory class.
inline constexpr const char* kViewFactoryName = "FNPelorinViewFactory";
inline constexpr const char* kViewFactoryType = "bundle";

} // namespace pelorin
