/*
 * Turns the host's null-terminated feature array into one plain object that the editor queries
 * later. A single pass collects the pointers; the URID map and the options are only used after it,
 * since the host may list features in any order. What needs the map, the log's error type and the
 * scale factor, stays 0 without it, and log_error then writes to standard error.
 */
#include "hosts/lv2/ui/Lv2UiFeatures.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace pelorin::lv2 {
namespace {

bool is(const LV2_Feature* feature, const char* uri) {
    return feature->URI != nullptr && std::strcmp(feature->URI, uri) == 0;
}

} // namespace

Lv2UiFeatures Lv2UiFeatures::from(const LV2_Feature* const* features) {
    Lv2UiFeatures result;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (is(*f, LV2_UI__parent))
            result.parent_ = reinterpret_cast<std::uintptr_t>((*f)->data);
        else if (is(*f, LV2_UI__resize))
            result.resize_ = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (is(*f, LV2_UI__touch))
            result.touch_ = static_cast<const LV2UI_Touch*>((*f)->data);
        else if (is(*f, LV2_UI__idleInterface))
            result.idle_interface_ = true;
        else if (is(*f, LV2_LOG__log))
            result.log_ = static_cast<const LV2_Log_Log*>((*f)->data);
        else if (is(*f, LV2_URID__map))
            map = static_cast<const LV2_URID_Map*>((*f)->data);
        else if (is(*f, LV2_OPTIONS__options))
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    // A feature whose callback is null counts as not offered, so callers such as
    // PelorinLv2Ui::create need to test only the pointer before calling through it.
    if (result.resize_ != nullptr && result.resize_->ui_resize == nullptr)
        result.resize_ = nullptr;
    if (result.touch_ != nullptr && result.touch_->touch == nullptr)
        result.touch_ = nullptr;
    if (result.log_ != nullptr && result.log_->printf == nullptr)
        result.log_ = nullptr;
    if (map == nullptr || map->map == nullptr)
        return result;
    // Mapped before the options are looked at, so a host without options still gets errors in its
    // log.
    if (result.log_ != nullptr)
        result.log_error_ = map->map(map->handle, LV2_LOG__Error);
    if (options == nullptr)
        return result;
    const LV2_URID scale_key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID atom_float = map->map(map->handle, LV2_ATOM__Float);
    const LV2_URID atom_double = map->map(map->handle, LV2_ATOM__Double);
    // The list ends at an entry with both a zero key and a null value.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        if (o->key != scale_key || o->value == nullptr)
            continue;
        // A value of another type or size leaves 0, which is below kMinimumScale and so is
        // ignored.
        double scale = 0.0;
        if (o->type == atom_float && o->size == sizeof(float)) {
            float v;
            std::memcpy(&v, o->value, sizeof v);
            scale = v;
        } else if (o->type == atom_double && o->size == sizeof(double)) {
            std::memcpy(&scale, o->value, sizeof scale);
        }
        // Written so that NaN fails too.
        if (scale >= kMinimumScale && scale <= kMaximumScale)
            result.scale_factor_ = static_cast<float>(scale);
    }
    return result;
}

void Lv2UiFeatures::log_error(const char* format, ...) const {
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in it is not read as a format again.
    if (log_ != nullptr && log_error_ != 0)
        log_->printf(log_->handle, log_error_, "%s\n", text);
    else
        std::fprintf(stderr, "%s\n", text);
}

} // namespace pelorin::lv2
