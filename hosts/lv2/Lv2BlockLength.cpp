/*
 * Reduces the host's feature list to one block length. A first pass picks out urid:map and the
 * options array, a second collects the two length options, and the choice between them waits until
 * both passes are done, so the host's order matters in neither list. The outcome is a fallback or
 * a clamped value, with no error to report and no state kept.
 */
#include "hosts/lv2/Lv2BlockLength.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace pelorin::lv2 {
namespace {

// A positive integer option value, or 0 when the value is of another type,
// size or sign.
std::int64_t integer_value(const LV2_Options_Option& option, LV2_URID atom_int,
                           LV2_URID atom_long) {
    if (option.value == nullptr)
        return 0;
    if (option.type == atom_int && option.size == sizeof(std::int32_t)) {
        std::int32_t v;
        // The value is an untyped pointer with no promised alignment, so it is copied out once
        // type and size agree.
        std::memcpy(&v, option.value, sizeof v);
        return v > 0 ? v : 0;
    }
    if (option.type == atom_long && option.size == sizeof(std::int64_t)) {
        std::int64_t v;
        std::memcpy(&v, option.value, sizeof v);
        return v > 0 ? v : 0;
    }
    return 0;
}

} // namespace

std::uint32_t Lv2BlockLength::from_features(const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    if (map == nullptr || map->map == nullptr || options == nullptr)
        return kDefault;

    const LV2_URID max_key = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID nominal_key = map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength);
    const LV2_URID atom_int = map->map(map->handle, LV2_ATOM__Int);
    const LV2_URID atom_long = map->map(map->handle, LV2_ATOM__Long);

    std::int64_t max_length = 0, nominal_length = 0;
    // The array ends at an entry whose key and value are both zero; a zero key with a value is
    // merely skipped.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->context != LV2_OPTIONS_INSTANCE || o->key == 0)
            continue;
        if (o->key == max_key)
            max_length = integer_value(*o, atom_int, atom_long);
        else if (o->key == nominal_key)
            nominal_length = integer_value(*o, atom_int, atom_long);
    }
    const std::int64_t length = max_length > 0 ? max_length : nominal_length;
    if (length <= 0)
        return kDefault;
    // The comparison is made in 64 bits, before narrowing: 4294967297 gives 8192, where a cast
    // first would give 1.
    return length > kLimit ? kLimit : static_cast<std::uint32_t>(length);
}

} // namespace pelorin::lv2
