// The largest block the LV2 plugins hand to the engine in one render call,
// taken from the host's instantiation options. Instantiation context.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>

namespace pelorin::lv2 {

struct Lv2BlockLength {
    // Used when the host gives neither bufsz:maxBlockLength nor
    // bufsz:nominalBlockLength (offline hosts such as lv2apply pass no
    // feature at all), or gives them without urid:map.
    static constexpr std::uint32_t kDefault = 4096;
    // Host values are clamped to [1, kLimit], so that an absurd option cannot
    // make the engine allocate without bound; longer host blocks are simply
    // rendered in more pieces.
    static constexpr std::uint32_t kLimit = 8192;

    // bufsz:maxBlockLength if the host gives a positive one, else
    // bufsz:nominalBlockLength, else kDefault; clamped as above. Options are
    // read from the options feature (instance context, atom:Int or atom:Long
    // values) with URIDs mapped through urid:map; `features` may be null.
    static std::uint32_t from_features(const LV2_Feature* const* features);
};

} // namespace pelorin::lv2
