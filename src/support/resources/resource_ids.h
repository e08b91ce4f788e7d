#pragma once

// Numbers of the program's own resources, shared by vorlane.rc and the code that loads them.
// Kept free of C++ so that the resource compiler can read it.

/// The program's icon: the first icon group, which Explorer shows for vorlane.exe.
#define VORLANE_ICON_PROGRAM 1
/// The icon of a framed X window that brings none of its own.
#define VORLANE_ICON_CLIENT 2
