/*
 * Small Windows services: resource texts, platform tests built on one version query, a millisecond
 * clock and the shortening of a wait.
 */
#include <array>

#include "base/clock.h"
#include "base/ui_text.h"
#include "oslayer/utils.h"
#include "support/language.h"

#include <X11/Xwindows.h>

namespace {
constexpr int kTextBufferCount = 5;
constexpr int kTextBufferSize = 256;

OSVERSIONINFOA WindowsVersion() {
    OSVERSIONINFOA version{};
    // GetVersionExA fails unless the size is set beforehand.
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) version.dwPlatformId = ~DWORD{0};  // none of the tests hold
    return version;
}
}  // namespace

const char* LoadUiText(UiText text) {
    // The buffers are used in rotation, so a returned text stays valid for four further calls; the
    // fifth overwrites it.
    static std::array<std::array<char, kTextBufferSize>, kTextBufferCount> buffers;
    static int next = 0;
    char* buffer = buffers[next].data();
    next = (next + 1) % kTextBufferCount;
    // A fatal error can come before WinMain has taken the module: the texts are the
    // program's own resources either way.
    HMODULE module = languageModule ? languageModule : GetModuleHandleA(nullptr);
    if (LoadStringA(module, static_cast<UINT>(text), buffer, kTextBufferSize) <= 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

bool IsWindowsNT() {
    return WindowsVersion().dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool IsWindowsNT4OrLater() {
    const OSVERSIONINFOA version = WindowsVersion();
    return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion > 3;
}

bool IsWindows95() {
    return WindowsVersion().dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

bool IsWin32s() {
    return WindowsVersion().dwPlatformId == VER_PLATFORM_WIN32s;
}

std::uint32_t GetMillisecondClock() {
    // The count wraps to zero after about 49.7 days.
    return GetTickCount();
}

void ShortenWaitTime(WaitTime*& waitTime, std::uint32_t milliseconds) {
    static WaitTime delay;
    // 1500 milliseconds become 1 second and 500000 microseconds.
    const WaitTime asked{milliseconds / 1000, milliseconds % 1000 * 1000};
    if (!waitTime) {
        // A caller without a wait receives the address of the static `delay`, which must not be
        // freed and which the next such call overwrites.
        delay = asked;
        waitTime = &delay;
        return;
    }
    const std::uint64_t current =
        std::uint64_t{waitTime->seconds} * 1000 + waitTime->microseconds / 1000;
    if (milliseconds < current) *waitTime = asked;
}
