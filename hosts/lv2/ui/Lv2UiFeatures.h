// What an LV2 host offers the editor's UI at instantiation: the window to
// embed into, resizing, touch, the idle interface, logging and the scale
// factor. Pointers are the host's and stay valid until the UI's cleanup.
// Instantiation context (the UI thread).
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdint>

namespace pelorin::lv2 {

class Lv2UiFeatures {
  public:
    // Scale factors outside this range are taken for a host's mistake and
    // ignored (the editor's own choice stays).
    static constexpr float kMinimumScale = 0.5f;
    static constexpr float kMaximumScale = 4.0f;

    // Reads the feature list (which may be null). ui:scaleFactor comes from
    // the options feature (atom:Float, or atom:Double) and needs urid:map.
    static Lv2UiFeatures from(const LV2_Feature* const* features);

    // ui:parent: the X window to embed into, 0 without one.
    std::uintptr_t parent() const { return parent_; }
    const LV2UI_Resize* resize() const { return resize_; }
    const LV2UI_Touch* touch() const { return touch_; }
    bool idle_interface() const { return idle_interface_; }
    // The host's ui:scaleFactor, or 0 when it gives none (or an unusable one).
    float scale_factor() const { return scale_factor_; }

    // Logs an error through the host's log:log, or to standard error
    // without one. One line; no newline needed in the format.
    void log_error(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  private:
    std::uintptr_t parent_ = 0;
    const LV2UI_Resize* resize_ = nullptr;
    const LV2UI_Touch* touch_ = nullptr;
    bool idle_interface_ = false;
    float scale_factor_ = 0.0f;
    const LV2_Log_Log* log_ = nullptr;
    LV2_URID log_error_ = 0;
};

} // namespace pelorin::lv2
