/*
 * Ties colormap records to Windows palettes: it creates and frees the palette behind a record,
 * stores colours into it and tracks which map is installed on each screen. GdiInitColormap hangs
 * the palette on the record's deviceData, and the other procedures reach it through PaletteOf,
 * which may give null. Installation state sits in installedColormaps and is mirrored in
 * installedPalettes by SetInstalled. Installing and uninstalling follow one order: tell the
 * windows, switch the slot, tell them again, then realize the palette. The default colormap is
 * created, filled and then installed through the same path.
 */
#include <algorithm>
#include <new>
#include <vector>

#include "base/heap.h"
#include "base/settings.h"
#include "core/colormap.h"
#include "core/host/generation.h"
#include "core/resources.h"
#include "core/screen.h"
#include "display/colormap_palette.h"
#include "display/colormap_slots.h"
#include "display/display_caps.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/memory_dc.h"
#include "display/palette_select.h"
#include "display/pixel_values.h"
#include "display/screen_state.h"

#include <X11/X.h>

// One slot for each screen index, null while no map is installed. The pointers don't own their
// records, so a record has to leave its slot before it is freed.
std::array<ColormapRecord*, MaxScreens> installedColormaps{};

namespace {

constexpr std::uint16_t Full = 0xFFFF;

GdiColormapData* DataOf(const ColormapRecord& colormap) {
    return static_cast<GdiColormapData*>(colormap.deviceData);
}

// Null when the record has no device data and also when its data holds no palette, as on deep
// screens; callers have to expect both.
HPALETTE PaletteOf(const ColormapRecord& colormap) {
    const GdiColormapData* data = DataOf(colormap);
    return data ? data->palette : nullptr;
}

// A record without a screen counts as screen 0, and the clamp keeps the result a valid index for
// the per-screen arrays.
int ScreenIndexOf(const ColormapRecord& colormap) {
    const int index = colormap.screen ? colormap.screen->index : 0;
    return std::clamp(index, 0, MaxScreens - 1);
}

// Returns the slot itself, not a copy, so a reference held across SetInstalled shows the new map
// afterwards.
ColormapRecord*& InstalledOf(const ColormapRecord& colormap) {
    return installedColormaps[static_cast<std::size_t>(ScreenIndexOf(colormap))];
}

/// Keeps the pixel conversion's and the DCs' view of the installed map in step.
void SetInstalled(ColormapRecord* colormap, int screenIndex) {
    installedColormaps[static_cast<std::size_t>(screenIndex)] = colormap;
    InstalledPalette& mirror = installedPalettes[static_cast<std::size_t>(screenIndex)];
    mirror = colormap ? InstalledPalette{true, colormap->visualClass, PaletteOf(*colormap)}
                      : InstalledPalette{};
}

// The visitor receives the address of this function's own copy of the id, which is valid only
// during the walk.
void NotifyWindows(ScreenRecord& screen, WalkAnswer (*visitor)(WindowRecord&, void*),
                   ResourceId id) {
    WalkScreenWindows(screen, visitor, &id);
}

// Compares ids, because the screen names its default map by id; a record without a screen is not
// the default.
bool IsDefaultColormap(const ColormapRecord& colormap) {
    return colormap.screen && colormap.id == colormap.screen->defaultColormap;
}

HWND ColormapHost() {
    return cfgLocalWindowManager ? lwmChildWindow : drawingWindow;
}

/// The cells that the palette describes, as plain colours, and back.
std::vector<CellColour> CellsOf(const ColormapRecord& colormap) {
    const auto& entries = colormap.channels[0].entries;
    // Only the number of cells is taken from the map. They start with `set` false, so WriteCells
    // later touches just those that the palette code filled.
    std::vector<CellColour> cells(entries.size());
    return cells;
}

void WriteCells(ColormapRecord& colormap, const std::vector<CellColour>& cells) {
    auto& entries = colormap.channels[0].entries;
    const std::size_t count = std::min(entries.size(), cells.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Unset cells keep what the map already holds, and shared entries are left alone because
        // their colour isn't kept in `local`.
        if (!cells[i].set || entries[i].isShared) continue;
        entries[i].local = ColorRgb{cells[i].red, cells[i].green, cells[i].blue};
    }
}

// Returns null when memory runs out or CreatePalette fails; otherwise the caller owns the palette.
HPALETTE CreatePaletteOf(const PaletteEntries& entries) {
    // LOGPALETTE already contains one entry, so the block has room for one more than needed: 8 +
    // 1024 = 1032 bytes for 256 entries.
    const std::int64_t size =
        static_cast<std::int64_t>(sizeof(LOGPALETTE) + entries.size() * sizeof(PALETTEENTRY));
    void* block = AllocateMemory(size);
    if (!block) return nullptr;
    auto* logical = static_cast<LOGPALETTE*>(block);
    // Windows expects this version number in a logical palette.
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(entries.size());
    std::copy(entries.begin(), entries.end(), logical->palPalEntry);
    HPALETTE palette = CreatePalette(logical);
    // CreatePalette has made its own copy by now, so the block can go whether or not it succeeded.
    FreeMemory(block);
    return palette;
}

// `pixel` works both ways: the caller puts in the pixel it would like and reads back the one it
// was given.
bool Allocate(ColormapRecord& colormap, std::uint16_t red, std::uint16_t green, std::uint16_t blue,
              std::uint32_t& pixel) {
    return AllocReadOnlyColor(colormap, red, green, blue, pixel, 0) == XError::NoError;
}

// For callers that rely on a fixed pixel: the one handed back is dropped and only success or
// failure is reported.
bool AllocateAt(ColormapRecord& colormap, std::uint16_t red, std::uint16_t green,
                std::uint16_t blue, std::uint32_t start) {
    std::uint32_t pixel = start;
    return Allocate(colormap, red, green, blue, pixel);
}

// Allocates the colours that the default map must hold and sets the screen's black and white
// pixels. Cases that break out, such as a PseudoColor visual of fewer than 8 bits, share the plain
// black and white allocation at the end. The first failed allocation ends the work with false.
bool FillDefaultCells(ScreenRecord& screen, ColormapRecord& colormap, const VisualRecord& visual) {
    switch (visual.visualClass) {
    case PseudoColor:
        if (visual.bitsPerRgbValue >= 8) {
            std::array<PALETTEENTRY, 256> system{};
            HDC hdc = GetCachedDC(nullptr);
            const UINT read =
                hdc ? displayCaps.GetSystemPaletteEntries(hdc, 0, 256, system.data()) : 0;
            ReleaseCachedDC(nullptr, hdc);
            // Entries that weren't read, 256 of them when there is no DC, count as black, so the
            // loop below never uses undefined colours.
            if (read < 256) std::fill(system.begin() + read, system.end(), PALETTEENTRY{});
            // The first ten static colours, then the last ten, each at its own pixel.
            for (std::uint32_t pixel = 0; pixel < 256; ++pixel) {
                // Jumps over the middle of the map, which stays free for clients: after pixel 9
                // comes 246, so 20 colours are allocated.
                if (pixel == 10) pixel = 246;
                const PALETTEENTRY& entry = system[pixel];
                if (!AllocateAt(colormap, static_cast<std::uint16_t>(entry.peRed << 8),
                                static_cast<std::uint16_t>(entry.peGreen << 8),
                                static_cast<std::uint16_t>(entry.peBlue << 8), pixel)) {
                    return false;
                }
            }
            screen.whitePixel = 255;
            screen.blackPixel = 0;
            return true;
        }
        break;
    case GrayScale:
        if (visual.bitsPerRgbValue == 8) {
            if (!AllocateAt(colormap, 0, 0, 0, 0) || !AllocateAt(colormap, Full, Full, Full, 255)) {
                return false;
            }
            screen.whitePixel = 255;
            screen.blackPixel = 0;
            // The four swapped levels, each at the pixel whose static grey it carries.
            for (const auto& [level, pixel] : {std::pair{192u, 7u}, std::pair{7u, 192u},
                                               std::pair{248u, 128u}, std::pair{128u, 248u}}) {
                const auto grey = static_cast<std::uint16_t>(GreyLevelValue(visual, level));
                if (!AllocateAt(colormap, grey, grey, grey, pixel)) return false;
            }
            return true;
        }
        break;
    case TrueColor:
        screen.whitePixel = 0xFFFFFF;
        screen.blackPixel = 0;
        return true;
    default:
        break;
    }
    // The screen's present pixels serve as the wish, and the ones actually allocated are stored
    // back, so drawing in black and white uses cells that hold those colours.
    std::uint32_t white = screen.whitePixel;
    if (!Allocate(colormap, Full, Full, Full, white)) return false;
    screen.whitePixel = white;
    std::uint32_t black = screen.blackPixel;
    if (!Allocate(colormap, 0, 0, 0, black)) return false;
    screen.blackPixel = black;
    return true;
}

}  // namespace

// `view` is written only on success, and its palette may still be null. An unknown id or a record
// without a visual gives false.
bool DescribeColormap(ColormapId id, ColormapView& view) {
    const auto* colormap =
        static_cast<const ColormapRecord*>(LookupResourceByType(id, ColormapResourceType));
    if (!colormap || !colormap->visual) return false;
    view = ColormapView{colormap->visual, PaletteOf(*colormap)};
    return true;
}

// Builds the cells first and the palette from them. The record gets its device data only when the
// work succeeds; running out of memory on the way is caught and treated like a palette that
// couldn't be created.
bool GdiInitColormap(ColormapRecord& colormap) {
    auto* data = HeapNew<GdiColormapData>();
    if (!data) return false;
    const VisualRecord& visual = *colormap.visual;
    try {
        std::vector<CellColour> cells = CellsOf(colormap);
        SetInitialCells(visual, cfgDepth, cells);
        // Pixels on such a screen hold colours directly, so no logical palette is built; the
        // static cells are still recorded and the data is kept.
        if (cfgDepth > 8 && !isPaletteDevice) {
            WriteCells(colormap, cells);
            colormap.deviceData = data;
            return true;
        }
        const int size = LogicalPaletteSize(visual, isPaletteDevice, deviceColorCount);
        const PaletteEntries entries = BuildPaletteEntries(visual, cells, size, isPaletteDevice);
        // Has to follow BuildPaletteEntries, which fills in the cells of GrayScale and PseudoColor
        // maps.
        WriteCells(colormap, cells);
        data->palette = CreatePaletteOf(entries);
    } catch (const std::bad_alloc&) {
        data->palette = nullptr;
    }
    if (!data->palette) {
        HeapDelete(data);
        colormap.deviceData = nullptr;
        return false;
    }
    colormap.deviceData = data;
    return true;
}

void GdiFreeColormap(ColormapRecord& colormap) {
    GdiColormapData* data = DataOf(colormap);
    if (InstalledOf(colormap) == &colormap) {
        // No installed map may outlive its record, nor a DC keep its palette.
        SetInstalled(nullptr, ScreenIndexOf(colormap));
    }
    if (data && data->palette) {
        // GDI objects must not be deleted while a DC has them selected, so the DCs let go of the
        // palette first.
        ReleasePaletteFromDCs(data->palette);
        DeleteObject(data->palette);
    }
    HeapDelete(data);
    colormap.deviceData = nullptr;
}

void GdiInstallColormap(ColormapRecord& colormap) {
    InstallColormapOnHost(colormap, ColormapHost());
}

void GdiUninstallColormap(ColormapRecord& colormap) {
    UninstallColormapOnHost(colormap, ColormapHost());
}

// One map at most is installed on a screen, so `ids` needs room for one id; it is left untouched
// when the answer is 0.
int GdiListInstalledColormaps(ScreenRecord& screen, std::uint32_t* ids) {
    const int index = std::clamp(screen.index, 0, MaxScreens - 1);
    const ColormapRecord* installed = installedColormaps[static_cast<std::size_t>(index)];
    if (!installed) return 0;
    ids[0] = installed->id;
    return 1;
}

void GdiStoreColors(ColormapRecord& colormap, int count, xColorItem* items) {
    // Deep screens have no palette to write to, and the check on count keeps a negative number
    // from turning into a huge span.
    if (HPALETTE palette = PaletteOf(colormap); palette && count > 0) {
        StoreColorsIntoPalette(palette, colormap.visualClass, IsDefaultColormap(colormap),
                               std::span<const xColorItem>(items, static_cast<std::size_t>(count)));
    }
    // Changed entries of the installed map show only after the palette is realized again, which
    // this flag requests instead of doing it for each store.
    if (InstalledOf(colormap) == &colormap) paletteNeedsRealize = true;
}

// Does nothing when the map is already installed, so windows get no repeated events. The record
// must have a screen here, although ScreenIndexOf would accept one without.
void InstallColormapOnHost(ColormapRecord& colormap, HWND host) {
    ColormapRecord*& installed = InstalledOf(colormap);
    if (installed == &colormap) return;
    ScreenRecord& screen = *colormap.screen;
    // Has to come before SetInstalled: `installed` refers to the slot, and afterwards it would
    // name the new map instead of the old one.
    if (installed) NotifyWindows(screen, NotifyColormapUninstalled, installed->id);
    SetInstalled(&colormap, ScreenIndexOf(colormap));
    NotifyWindows(screen, NotifyColormapInstalled, colormap.id);
    RealizeColormapPalette(host, ServerHasFocus(), &screen);
    RefreshPaletteState();
}

// A screen falls back to its default map rather than to none. The default map itself therefore
// stays installed when asked to go, as does any map whose default can't be found; in those cases
// the palette is only realized again.
void UninstallColormapOnHost(ColormapRecord& colormap, HWND host) {
    ColormapRecord* installed = InstalledOf(colormap);
    if (installed != &colormap) return;
    ScreenRecord& screen = *colormap.screen;
    if (!IsDefaultColormap(colormap)) {
        auto* fallback = static_cast<ColormapRecord*>(
            LookupResourceByType(screen.defaultColormap, ColormapResourceType));
        if (fallback && fallback != installed) {
            NotifyWindows(screen, NotifyColormapUninstalled, installed->id);
            SetInstalled(fallback, ScreenIndexOf(colormap));
            NotifyWindows(screen, NotifyColormapInstalled, fallback->id);
        }
    }
    RealizeColormapPalette(host, ServerHasFocus(), &screen);
}

bool GdiCreateDefaultColormap(ScreenRecord& screen) {
    const VisualRecord* visual = screen.FindVisual(screen.rootVisual);
    if (!visual) return false;
    // These classes have fixed cells, so their map is created with AllocAll; the others start with
    // free cells that clients can allocate.
    const bool staticClass = visual->visualClass == StaticGray ||
                             visual->visualClass == StaticColor || visual->visualClass == TrueColor;
    ColormapRecord* colormap = nullptr;
    if (NewColormap(screen.defaultColormap, screen, *visual, colormap,
                    staticClass ? AllocAll : AllocNone, 0) != XError::NoError ||
        !colormap) {
        return false;
    }
    // Comes before installation so that the map is complete, and the screen's black and white
    // pixels are set, when windows are told of it.
    if (!FillDefaultCells(screen, *colormap, *visual)) return false;
    const bool foreground = cfgLocalWindowManager && cfgDesktop;
    // Raised only around this one call, so later installations aren't taken for the default map's
    // first. The call goes through the screen's slot, so whichever procedure is set there runs.
    installingDefaultColormap = foreground;
    screen.procs.InstallColormap(*colormap);
    installingDefaultColormap = false;
    return true;
}

// Drops the pointer without reading the record or telling windows, so the record needn't exist any
// more. An index outside the array is ignored.
void ForgetInstalledColormap(int screenIndex) {
    if (screenIndex >= 0 && static_cast<std::size_t>(screenIndex) < installedColormaps.size()) {
        installedColormaps[static_cast<std::size_t>(screenIndex)] = nullptr;
    }
}
