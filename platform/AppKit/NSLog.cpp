#include "platform/AppKit/NSLog.h"

#include <errno.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

void NSLog(const char* format, ...) {
    if (!format)
        return;
    char stack[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(stack, sizeof stack, format, args);
    va_end(args);
    std::string message;
    if (n < 0) {
        message = format;
    } else if (static_cast<std::size_t>(n) < sizeof stack) {
        message.assign(stack, static_cast<std::size_t>(n));
    } else {
        message.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(message.data(), message.size(), format, again);
        message.resize(static_cast<std::size_t>(n));
    }
    va_end(again);

    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s.%03ld %s[%ld] %s\n", stamp, ms, program_invocation_short_name,
                 static_cast<long>(getpid()), message.c_str());
    std::fflush(stderr);
    syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}
