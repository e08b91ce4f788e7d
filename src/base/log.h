#pragma once
// Fatal errors and the system log. Messages are formatted with a bound: a text that does
// not fit is cut, never written past its buffer.

#include <cstdarg>
#include <string_view>

// The C99 formats on every platform: MinGW's own printf family is asked for by the build.
#if defined(__MINGW32__)
#define VORLANE_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define VORLANE_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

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
/// process with a non-zero status. Never returns. With the environment variable
/// VORLANE_NO_ERROR_BOX set (not "0"), the box is left out for runs that nobody watches.
[[noreturn]] void AbortWithError(const char* format, ...) VORLANE_PRINTF(1, 2);

void LogPlainMessage(const char* format, ...) VORLANE_PRINTF(1, 2);
void LogErrorMessage(const char* format, ...) VORLANE_PRINTF(1, 2);
void WriteSystemLog(LogClass entryClass, std::string_view message);
