#pragma once
// What the display layer asks of the Windows fonts: the server's default font path.

#include <optional>
#include <string>

/// The default font path from the settings; `*base` receives the font base directory.
/// None when nothing could be built (the user has been told).
std::optional<std::string> BuildDefaultFontPath(std::string* base);
