#pragma once
// Fatal errors and the system log. Messages are formatted with a bound: a text that does
// not fit is cut, never written past its buffer.

#include <cstdarg>
#include <string_view>

/// Classes of system-log entries; each has its template in the log writer.
enum class LogClass : int {
    Plain = 0,
    Error = 1,
    FileOpenFailed = 2,
    MemoryFailed = 3,
    MemoryFailedAgain = 4,
    Unknown = 5,
};

/// Shows the fatal error to the user, logs it, shuts the server down and ends the
/// process with a non-zero status. Never returns.
[[noreturn]] void AbortWithError(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

void LogPlainMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteSystemLog(LogClass entryClass, std::string_view message);
