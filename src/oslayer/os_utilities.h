#pragma once
// The platform tests of the OS utilities, which the settings turn into the platform flags.

bool IsWindows95();
bool IsWindowsNT();
bool IsWindowsNT4OrLater();
bool IsWin32s();
