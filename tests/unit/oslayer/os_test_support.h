#pragma once
// What the OS-layer tests share.

#include <string>

#include "base/ui_text.h"

/// The folder of the running test program, with its final backslash.
std::string TestProgramFolder();

/// A language text as the program's own string table has it.
inline std::string Text(UiText text) {
    return LoadUiText(text);
}
