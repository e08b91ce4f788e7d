/*
 * Appends one entry per call to system.log and tells a running log viewer to read on. The
 * printf-style functions format into a fixed buffer and pass the text to WriteSystemLog, which
 * does nothing unless cfgSystemLog is set.
 */
#include <array>
#include <cstdio>

#include "base/settings.h"
#include "oslayer/system_log.h"

#include <X11/Xwindows.h>

namespace {

struct EntryTemplate {
    std::string_view before;
    std::string_view after;
};

constexpr std::array<EntryTemplate, 6> kTemplates = {{
    {"VORLN0000: ", ""},
    {"VORLN0001: ", ""},
    {"VORLN1000: ", ": file open failed"},
    {"VORLN2000: ", ": memory allocation failed"},
    {"VORLN2001: ", ": memory allocation failed"},
    {"VORLN9999: unknown error", ""},
}};
// Index of the last template, which stands in for each class number outside 0 to 4.
constexpr int kUnknownClass = 5;

std::tm LocalTimeNow() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
    // months from 1.
    time.tm_year = now.wYear - 1900;
    time.tm_mon = now.wMonth - 1;
    time.tm_mday = now.wDay;
    time.tm_hour = now.wHour;
    time.tm_min = now.wMinute;
    time.tm_sec = now.wSecond;
    return time;
}

void TellLogViewer() {
    HWND viewer = FindViewerWindow();
    if (!viewer) return;
    // Windows gives the same message number to each program that registers this string, so the
    // viewer can recognise it.
    const UINT message = RegisterWindowMessageA("ReceiveMoreSyslogData");
    if (message == 0) return;
    // A viewer that hangs must not stop the server with it.
    DWORD_PTR unused = 0;
    SendMessageTimeoutA(viewer, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, 2000, &unused);
}

}  // namespace

HWND FindViewerWindow() {
    HWND viewer = FindWindowA("Trevo-Frame", nullptr);
    if (!viewer) return nullptr;
    std::array<char, 128> title{};
    GetWindowTextA(viewer, title.data(), static_cast<int>(title.size()));
    return std::string_view(title.data()).find("Trevo") != std::string_view::npos ? viewer
                                                                                  : nullptr;
}

// Builds the stamp, then wraps the message in its class's template: class 2 with "a.txt" ends in
// "VORLN1000: a.txt: file open failed". For an unknown class the message itself is left out.
std::string FormatSystemLogEntry(LogClass entryClass, const std::tm& time,
                                 std::string_view message) {
    int number = static_cast<int>(entryClass);
    if (number < 0 || number >= kUnknownClass) number = kUnknownClass;
    std::array<char, 16> year{};
    std::snprintf(year.data(), year.size(), "%04d", (time.tm_year + 1900) % 10000);
    std::array<char, 48> stamp{};
    // Skipping two characters of the four-digit year leaves its last two, so "2024" prints as
    // "24".
    std::snprintf(stamp.data(), stamp.size(), "%d%2.2d/%2.2d/%s%2.2d:%2.2d:%2.2d", number,
                  time.tm_mon + 1, time.tm_mday, year.data() + 2, time.tm_hour, time.tm_min,
                  time.tm_sec);
    const EntryTemplate& form = kTemplates[number];
    std::string entry(stamp.data());
    entry += form.before;
    if (number != kUnknownClass) {
        entry += message;
        entry += form.after;
    }
    return entry;
}

void WriteSystemLog(LogClass entryClass, std::string_view message) {
    if (!cfgSystemLog) return;
    std::string path = cfgInstalledPath;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += "system.log";
    // The log never reports its own failures.
    std::FILE* file = std::fopen(path.c_str(), "a+");
    if (!file) return;
    const std::string entry = FormatSystemLogEntry(entryClass, LocalTimeNow(), message);
    std::fwrite(entry.data(), 1, entry.size(), file);
    // Closing flushes the entry, so it is in the file before the viewer is told.
    std::fclose(file);
    TellLogViewer();
}

void WriteFormattedSystemLog(LogClass entryClass, const char* format, va_list arguments) {
    std::array<char, kLogMessageSize> message{};
    // Text longer than the buffer is cut to kLogMessageSize - 1 characters. The argument list is
    // used up here, and the caller still has to call va_end.
    std::vsnprintf(message.data(), message.size(), format, arguments);
    WriteSystemLog(entryClass, message.data());
}

void LogPlainMessage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedSystemLog(LogClass::Plain, format, arguments);
    va_end(arguments);
}

void LogErrorMessage(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    WriteFormattedSystemLog(LogClass::Error, format, arguments);
    va_end(arguments);
}
