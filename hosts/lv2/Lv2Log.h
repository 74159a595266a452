// Error messages of the LV2 plugins, for the user: through the host's log
// (LV2_LOG__log, with urid:map for the message type) when the host offers it,
// else on stderr. Instantiation context only: messages are formatted and
// written with stdio, never on the audio thread.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdarg>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

namespace pelorin::lv2 {

class Lv2Log {
  public:
    // Takes the log and urid:map features from `features` (may be null). A
    // log without urid:map cannot name the message type: stderr then.
    explicit Lv2Log(const LV2_Feature* const* features);

    // One error message, printf-style, without a trailing newline (one is
    // added).
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The same as a log:Warning: something the user should know that is no
    // failure.
    void warning(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Whether messages go to the host's log.
    bool to_host() const { return log_ != nullptr; }

  private:
    const LV2_Log_Log* log_ = nullptr;
    LV2_URID error_type_ = 0;
    LV2_URID warning_type_ = 0;

    void write(LV2_URID type, const char* format, va_list arguments) const;
};

} // namespace pelorin::lv2
