// Logging to standard error and to the system log, as the platform's NSLog:
// one line per message, prefixed with the time and the process. Any thread.
#pragma once

void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
