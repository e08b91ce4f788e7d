#pragma once
// The neighbours that the GC, drawing and colormap code call and the in-memory host
// answers: the display's stipple cache, the colour database and the font layer's
// references and text drawing. Each counts or records what it was asked.

#include <string>
#include <vector>

/// How often the stipple cache was told to drop an entry.
extern int hostStippleInvalidations;
/// Font references taken (the window model gives them back).
extern int hostFontHolds;
/// What StartPolyText and StartImageText were asked, one line a call, and what they answer.
extern std::vector<std::string> hostTextCalls;
extern int hostTextAnswer;

void ResetHostGraphics();
