#pragma once
// The system log: "system.log" in the installed folder, read by the trace and log
// viewer. Entries are written back to back with no line break between them; the viewer,
// when it runs, is told of each one.

#include <cstdarg>
#include <ctime>
#include <string>
#include <string_view>

#include "base/log.h"

#include <X11/Xwindows.h>

/// Longest formatted message of LogPlainMessage and LogErrorMessage, terminator included.
constexpr int kLogMessageSize = 256;

/// The bytes of one entry: the class digit, the date as mm/dd/yy, the time as hh:mm:ss
/// and the class's template filled with the message.
std::string FormatSystemLogEntry(LogClass entryClass, const std::tm& time,
                                 std::string_view message);

/// The trace and log viewer's window: its frame class, with "Trevo" in its title; none when
/// it does not run.
HWND FindViewerWindow();

/// Formats with the bound of kLogMessageSize and writes an entry of the class.
void WriteFormattedSystemLog(LogClass entryClass, const char* format, va_list arguments)
    VORLANE_PRINTF(2, 0);
