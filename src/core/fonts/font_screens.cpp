// The font layer's use of the screens: their font preparation and the resolution of
// screen 0.
#include "core/fonts/font_layer.h"
#include "core/fonts/fonts.h"
#include "core/screen.h"

namespace {

std::span<ScreenRecord* const> Screens() {
    return {screenTable.screens.data(), static_cast<std::size_t>(screenTable.screenCount)};
}

/// 100 dpi when the screen has at least 88 pixels to the inch, else 75.
unsigned short Resolution(int pixels, int millimetres) {
    if (millimetres <= 0) return 75;
    const auto dotsPerInch = static_cast<std::int64_t>(pixels) * 254 / (10 * millimetres);
    return dotsPerInch >= 88 ? 100 : 75;
}

}  // namespace

bool PrepareFontOnScreens(FontPtr font) {
    for (ScreenRecord* screen : Screens()) {
        if (screen->procs.PrepareFont && !screen->procs.PrepareFont(*screen, font)) return false;
    }
    return true;
}

void UnprepareFontOnScreens(FontPtr font) {
    for (ScreenRecord* screen : Screens()) {
        if (screen->procs.UnprepareFont) screen->procs.UnprepareFont(*screen, font);
    }
}

FontResolutionPtr GetFontResolutions(int* count) {
    static FontResolutionRec resolution{75, 75, DefaultPointSize};
    *count = 1;
    if (!Screens().empty()) {
        const ScreenRecord& screen = *Screens().front();
        resolution.x_resolution = Resolution(screen.width, screen.widthMm);
        resolution.y_resolution = Resolution(screen.height, screen.heightMm);
    }
    return &resolution;
}
