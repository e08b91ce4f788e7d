#include <cctype>
#include <string_view>

#include "core/drawable.h"
#include "core/fonts/font_calls.h"
#include "core/host/colour_names.h"
#include "core/host/stipple_cache.h"
#include "support/host_graphics.h"

int hostStippleInvalidations = 0;
int hostFontHolds = 0;
std::vector<std::string> hostTextCalls;
int hostTextAnswer = 0;

// Leaves defaultFont alone: a test that sets it must clear it itself.
void ResetHostGraphics() {
    hostStippleInvalidations = 0;
    hostFontHolds = 0;
    hostTextCalls.clear();
    hostTextAnswer = 0;
}

void InvalidateStippleCache(const void*, StippleCacheKey) {
    ++hostStippleInvalidations;
}

FontRecord* defaultFont = nullptr;
void HoldFont(FontRecord*) {
    ++hostFontHolds;
}

int StartPolyText(ClientRecord&, DrawableHeader& drawable, GcRecord&, const std::uint8_t* items,
                  const std::uint8_t* end, int x, int y, int major, ResourceId drawableId) {
    // The line ends in " (mismatch)" when the drawable passed in does not carry the id passed
    // beside it, so an exact comparison of the line also checks that the two agree.
    hostTextCalls.push_back("PolyText major=" + std::to_string(major) +
                            " bytes=" + std::to_string(end - items) + " at=" + std::to_string(x) +
                            "," + std::to_string(y) + " drawable=" + std::to_string(drawableId) +
                            (drawable.id == drawableId ? "" : " (mismatch)"));
    return hostTextAnswer;
}

int StartImageText(ClientRecord&, DrawableHeader&, GcRecord&, int count, const std::uint8_t*, int x,
                   int y, int major, ResourceId) {
    hostTextCalls.push_back("ImageText major=" + std::to_string(major) +
                            " count=" + std::to_string(count) + " at=" + std::to_string(x) + "," +
                            std::to_string(y));
    return hostTextAnswer;
}

/// Three names, compared without regard to case, with the database's 8-bit values scaled.
bool LookupColorName(int, const char* name, int length, std::uint16_t* red, std::uint16_t* green,
                     std::uint16_t* blue) {
    struct Named {
        std::string_view name;
        std::uint16_t red, green, blue;
    };
    constexpr Named names[] = {
        {"red", 0xFF00, 0, 0}, {"gray50", 0x7F00, 0x7F00, 0x7F00}, {"navy", 0, 0, 0x8000}};
    // Bounded by length, so the name needs no terminator.
    const std::string_view wanted(name, static_cast<std::size_t>(length));
    for (const Named& n : names) {
        if (n.name.size() != wanted.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            // Only the wanted name is lowered, so "Navy" finds "navy"; table entries must
            // themselves be lower case to match.
            same = same && std::tolower(static_cast<unsigned char>(wanted[i])) == n.name[i];
        }
        if (!same) continue;
        *red = n.red;
        *green = n.green;
        *blue = n.blue;
        return true;
    }
    // An unknown name leaves the three outputs untouched.
    return false;
}
