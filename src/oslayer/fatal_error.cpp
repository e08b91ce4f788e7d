#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/ui_text.h"
#include "oslayer/fatal_error.h"
#include "oslayer/system_log.h"

#include <X11/Xwindows.h>

namespace {
ShutdownProcedure shutdownProcedure = nullptr;
bool fatalErrorRunning = false;

bool ErrorBoxWanted() {
    std::array<char, 8> value{};
    const DWORD length = GetEnvironmentVariableA(kNoErrorBoxVariable, value.data(),
                                                 static_cast<DWORD>(value.size()));
    if (length == 0) return true;
    return length < value.size() && std::strcmp(value.data(), "0") == 0;
}
}  // namespace

void InstallShutdownProcedure(ShutdownProcedure procedure) {
    shutdownProcedure = procedure;
}

void AbortWithError(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::array<char, kLogMessageSize> detail{};
    std::vsnprintf(detail.data(), detail.size(), format, arguments);
    va_end(arguments);

    // A fatal error while one is already being handled (in the box's message loop or in
    // the shutdown) ends the process at once: no second box, no second shutdown.
    if (fatalErrorRunning) {
        WriteSystemLog(LogClass::Error, detail.data());
        ExitProcess(kFatalExitStatus);
    }
    fatalErrorRunning = true;

    if (ErrorBoxWanted()) {
        // The prefix is text, not format: it is put in front of the formatted message.
        std::array<char, kLogMessageSize> message{};
        std::snprintf(message.data(), message.size(), "%s%s", LoadUiText(UiText::FatalErrorPrefix),
                      detail.data());
        MessageBoxA(nullptr, message.data(), LoadUiText(UiText::FatalErrorCaption),
                    MB_ICONHAND | MB_TASKMODAL);
    }
    // The log gets the message without the prefix.
    WriteSystemLog(LogClass::Error, detail.data());

    if (shutdownProcedure) shutdownProcedure(kFatalExitStatus);
    // No shutdown installed yet, or one that came back: the process ends here.
    std::exit(kFatalExitStatus);
}
