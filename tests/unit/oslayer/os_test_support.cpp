#include <array>
#include <cstdarg>
#include <cstdio>

#include "base/log.h"
#include "base/ui_text.h"
#include "os_test_support.h"
#include "oslayer/os_utilities.h"

#include <windows.h>

namespace {
std::vector<std::string> messages;

std::string Format(const char* format, va_list args) {
    std::array<char, 1024> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    return text.data();
}
}  // namespace

const std::vector<std::string>& LoggedMessages() {
    return messages;
}
void ClearLoggedMessages() {
    messages.clear();
}

std::string TestProgramFolder() {
    std::array<char, 4096> name{};
    const DWORD length = GetModuleFileNameA(nullptr, name.data(), name.size());
    std::string path(name.data(), length);
    return path.substr(0, path.find_last_of('\\') + 1);
}

const char* LoadUiText(UiText number) {
    static std::array<std::string, 5> buffers;
    static std::size_t next = 0;
    std::string& text = buffers[next];
    next = (next + 1) % buffers.size();
    text = "text" + std::to_string(static_cast<int>(number));
    return text.c_str();
}

bool IsWindows95() {
    return false;
}
bool IsWindowsNT() {
    return true;
}
bool IsWindowsNT4OrLater() {
    return true;
}
bool IsWin32s() {
    return false;
}

void AbortWithError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = Format(format, args);
    va_end(args);
    throw FatalError(text);
}

void LogPlainMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    messages.push_back(Format(format, args));
    va_end(args);
}

void LogErrorMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    messages.push_back(Format(format, args));
    va_end(args);
}

void WriteSystemLog(LogClass, std::string_view message) {
    messages.emplace_back(message);
}
