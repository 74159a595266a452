/*
 * Decides once, at construction, where messages go, and keeps that choice in log_. The two
 * printf-style calls differ just in the message type they hand to write, which formats the text
 * and sends it to the host or to stderr.
 */
#include "hosts/lv2/Lv2Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pelorin::lv2 {

Lv2Log::Lv2Log(const LV2_Feature* const* features) {
    const LV2_Log_Log* log = nullptr;
    const LV2_URID_Map* map = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, LV2_LOG__log) == 0)
            log = static_cast<const LV2_Log_Log*>((*f)->data);
        else if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>((*f)->data);
    }
    if (log == nullptr || log->printf == nullptr || map == nullptr || map->map == nullptr)
        return;
    const LV2_URID type = map->map(map->handle, LV2_LOG__Error);
    if (type == 0)
        return;
    // Set after the type is known, so a non-null log_ implies a usable error type.
    log_ = log;
    error_type_ = type;
    warning_type_ = map->map(map->handle, LV2_LOG__Warning);
    if (warning_type_ == 0)
        warning_type_ = type;
}

void Lv2Log::write(LV2_URID type, const char* format, va_list arguments) const {
    char message[512];
    // Text beyond 511 characters is cut. The result is then passed as an argument, so percent
    // signs in it are not interpreted again.
    std::vsnprintf(message, sizeof message, format, arguments);
    if (log_ != nullptr)
        log_->printf(log_->handle, type, "%s\n", message);
    else
        std::fprintf(stderr, "%s\n", message);
}

void Lv2Log::error(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    write(error_type_, format, arguments);
    va_end(arguments);
}

void Lv2Log::warning(const char* format, ...) const {
    va_list arguments;
    va_start(arguments, format);
    write(warning_type_, format, arguments);
    va_end(arguments);
}

} // namespace pelorin::lv2
