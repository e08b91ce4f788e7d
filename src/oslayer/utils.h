#pragma once
// Tests of the Windows platform. LoadUiText (base/ui_text.h), GetMillisecondClock and
// ShortenWaitTime (base/clock.h) are the other services of this module.

bool IsWindowsNT();          // platform id 2
bool IsWindowsNT4OrLater();  // platform id 2 and major version above 3
bool IsWindows95();          // platform id 1
bool IsWin32s();             // platform id 0
