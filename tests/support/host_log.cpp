// The native test host's log: messages are kept for the tests to read, and a fatal
// error throws so that a test can expect it.
#include <cstdarg>
#include <cstdio>

#include "base/log.h"
#include "support/host_log.h"

namespace {
std::vector<std::string> messages;

std::string Format(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    return text;
}
}  // namespace

const std::vector<std::string>& LoggedMessages() {
    return messages;
}
void ClearLoggedMessages() {
    messages.clear();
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
