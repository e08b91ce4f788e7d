#pragma once
// The server's default font path, built at every generation from the "FontSettings"
// section of the settings file, and the font servers' prompt when one cannot be reached.

#include <optional>
#include <string>

#include "core/fonts/xfont.h"

/// The font base directory: "InstalledFontPath", or the program's folder and "X11\FONTS".
std::string FontBaseDirectory();

/// The default font path: every sub-directory of the base that holds a "fonts.dir" (the
/// WINDOWS one as a WINDOWS element), the configured font servers, and the AUXILIARY
/// element last. `*base` receives the base directory. None when the base cannot be read
/// (the user is told) or nothing was found.
std::optional<std::string> BuildDefaultFontPath(std::string* base);

/// The initialisation of font-server path elements: libXfont's, and when a server of the
/// default path cannot be reached, the user's choice between leaving it out and ending the
/// server. A client's own path gets no question: its unreachable server is refused.
int InitFontServerPathElement(FontPathElementPtr element);

/// Puts InitFontServerPathElement in the font-server type's initialisation slot; before
/// the font layer's first set-up.
void InstallFontServerPrompt();

/// The message boxes of this part (no owner window); tests answer them.
struct FontPathPlatform {
    void (*showError)(const char* text, const char* caption);
    /// True for Yes.
    bool (*askYesNo)(const char* text, const char* caption);
};
extern FontPathPlatform fontPathPlatform;
