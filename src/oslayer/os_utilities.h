#pragma once
// The OS utilities that the settings and the colour names call: language texts and the
// platform tests.

/// Language text `number` of the language module, at most 255 characters; empty when the
/// module lacks it. The text stays valid until five more texts have been loaded.
const char* LoadUiText(int number);

bool IsWindows95();
bool IsWindowsNT();
bool IsWindowsNT4OrLater();
bool IsWin32s();
