// The core screen saver: blanking through the screen, a black window, or a window with the
// root's background and a logo; and its three requests.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/client.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_map.h"
#include "core/window_peers.h"

#include <X11/X.h>
#include <X11/Xproto.h>

// Switches the screen saver on, off or to its next position, for every screen in turn. For each
// one the state change first offers the job to an external saver, then tries blanking by the
// screen, then a window covering it; the record, indexed by screen number, remembers which was
// used so that switching off can undo the right thing. The request handlers change the settings,
// report them, or force a state. Settings are read at the moment of switching on, so a later
// change does not redo an active saver.
std::array<ScreenSaverRecord, 3> screenSaverRecords{};
SaverState screenSaverState = SaverState::Off;
ScreenSaverSettings screenSaverSettings;

// The default values live in the struct's own initializers, which HandleSetScreenSaver also uses
// for its "default" choices.
void ResetScreenSaverSettings() {
    screenSaverSettings = ScreenSaverSettings{};
}

namespace {

constexpr std::uint32_t GcTileOriginBits = GcTileStippleXOriginBit | GcTileStippleYOriginBit;

// Gives 0 to range - 1. A range of zero or less gives 0 instead of dividing by zero, which
// DrawSaverLogo relies on when the logo leaves no room.
int Random(int range) {
    return range > 0 ? std::rand() % range : 0;
}

// A screen without the hook counts as unable to blank, so the caller falls back to a window.
bool BlankScreen(ScreenRecord& screen, int on) {
    return screen.procs.BlankScreen && screen.procs.BlankScreen(screen, on);
}

/// Forgets the saver window of a screen and frees its id, which destroys it.
void RemoveSaverWindow(ScreenSaverRecord& record) {
    if (!record.window) return;
    // Cleared before the free, so nothing that runs during the destruction finds the dying window
    // through the record. windowId stays and is used again for the next saver window.
    record.window = nullptr;
    FreeResourceById(record.windowId, NoResourceType);
}

/// A cursor that shows nothing, added under a new server id; 0 when it cannot be had.
ResourceId MakeInvisibleCursor() {
    static constexpr std::array<std::uint8_t, 64> nothing{};
    // The same empty bitmap serves as source and mask, and a clear mask bit leaves the screen
    // pixel untouched.
    CursorRecord* cursor = MakeBitmapCursor(nothing, nothing, 16, 16, 8, 8);
    if (!cursor) return 0;
    const ResourceId id = NewServerId(0);
    if (!AddResource(id, CursorResourceType, cursor)) return 0;
    return id;
}

}  // namespace

// For a saver window that goes away by another route. With the record reset, a later Off or Cycle
// finds nothing to do instead of using a dead pointer.
void ForgetSaverWindow(WindowRecord& window) {
    for (ScreenSaverRecord& record : screenSaverRecords) {
        if (record.window == &window) {
            record.window = nullptr;
            record.blanked = SaverBlank::NotSaved;
        }
    }
}

// Creates, registers and maps the window that covers one screen. It returns false only if no
// window could be created or registered; a missing cursor or root tile is tolerated.
bool MakeSaverWindow(int screenIndex, SaverBlank kind) {
    ScreenRecord& screen = *screenTable.screens[static_cast<std::size_t>(screenIndex)];
    WindowRecord& root = *RootWindowTable[static_cast<std::size_t>(screenIndex)];
    ScreenSaverRecord& record = screenSaverRecords[static_cast<std::size_t>(screenIndex)];

    std::uint32_t mask = OverrideRedirectBit;
    // Values must follow the rising order of their mask bits: background, then override-redirect,
    // then cursor. That makes at most three, for example None, xTrue and the cursor id.
    std::array<std::uint32_t, 3> values{};
    std::size_t count = 0;
    bool tile = false;
    // A root with a plain pixel needs no tile, as the pixel can be copied. Otherwise the window
    // starts without a background, and MakeRootTile supplies it after creation.
    if (kind == SaverBlank::TiledWindow && root.state.backgroundState != BackgroundState::Pixel) {
        mask |= BackPixmapBit;
        values[count++] = None;
        tile = true;
    } else {
        mask |= BackPixelBit;
        values[count++] =
            kind == SaverBlank::TiledWindow ? root.background.pixel : screen.blackPixel;
    }
    values[count++] = xTrue;
    const ResourceId cursor = MakeInvisibleCursor();
    if (cursor) {
        mask |= CursorBit;
        values[count++] = cursor;
    }

    WindowParameters params;
    params.id = record.windowId;
    params.parent = &root;
    // The window reaches 32 pixels past the screen at the left and top. On a screen 1024 wide it
    // spans -32 to 1024; Cycle moves it to between -31 and 0, and with its width of 1056 it still
    // covers everything.
    params.x = -32;
    params.y = -32;
    params.width = static_cast<unsigned>(screen.width) + 32;
    params.height = static_cast<unsigned>(screen.height) + 32;
    params.windowClass = InputOutput;
    params.valueMask = mask;
    params.values = std::span<const std::uint32_t>(values.data(), count);
    params.visual = WindowVisual(root);
    XError error = XError::NoError;
    WindowRecord* window = CreateXWindow(params, *serverClient, error);
    // Only the id is given up here. A window that took the cursor keeps it alive through its
    // reference count.
    if (cursor) FreeResourceById(cursor, NoResourceType);
    if (!window) return false;
    record.window = window;
    if (!AddResource(record.windowId, WindowResourceType, static_cast<DrawableHeader*>(window))) {
        record.window = nullptr;  // the delete procedure destroyed it
        return false;
    }
    // The background was set behind the screen's back, after creation, so the screen has to be
    // told of it.
    if (tile && MakeRootTile(*window) == XError::NoError && screen.procs.WindowAttributesChanged) {
        screen.procs.WindowAttributesChanged(*window, BackPixmapBit);
    }
    MapWindowOrRedirect(*window, *serverClient);
    // record.window is tested again because ForgetSaverWindow may have cleared it while the window
    // was being mapped.
    if (kind == SaverBlank::TiledWindow && screenSaverSettings.logo && record.window) {
        DrawSaverLogo(*window);
    }
    return true;
}

// Draws the X logo at a random size and place, using convex polygons only: strokes in the
// foreground, then cuts in the background. A scratch GC is borrowed and returned at the end;
// without one nothing is drawn.
void DrawSaverLogo(WindowRecord& window) {
    ScreenRecord& screen = *window.screen;
    GcRecord* gc = BorrowScratchGc(screen.rootDepth, screen);
    if (!gc) return;
    // Random(100) is 0 to 17 in 18 cases of 100, so the logo is white about one time in six and
    // black otherwise.
    std::uint32_t foreground = Random(100) <= 17 ? screen.whitePixel : screen.blackPixel;
    if (window.state.backgroundState == BackgroundState::Pixel) {
        const ColormapId colormapId = WindowColormap(window);
        const auto* colormap =
            static_cast<ColormapRecord*>(LookupResourceByType(colormapId, ColormapResourceType));
        std::uint16_t fg[3]{};
        std::uint16_t bg[3]{};
        // Colours are compared by RGB, since two different pixels can hold the same colour. On a
        // match the logo would be invisible, so the other pixel is taken. If a colour cannot be
        // looked up, the first choice stands.
        if (colormap && ColormapPixelRgb(*colormap, foreground, fg) &&
            ColormapPixelRgb(*colormap, window.background.pixel, bg) && fg[0] == bg[0] &&
            fg[1] == bg[1] && fg[2] == bg[2]) {
            foreground = foreground == screen.whitePixel ? screen.blackPixel : screen.whitePixel;
        }
    }
    auto useForeground = [&] {
        const std::uintptr_t values[] = {foreground, FillSolid};
        ChangeGcAttributes(*gc, GcForegroundBit | GcFillStyleBit, values);
        // Every change to the GC must be followed by this before drawing, or the old fill would
        // still be in effect.
        PrepareGcForDrawable(window, *gc);
    };
    auto useBackground = [&] {
        if (window.state.backgroundState == BackgroundState::Pixmap) {
            // Filling with the window's own tile makes the cuts look like holes. The values again
            // follow the order of the mask bits: style, tile, then the two origins.
            const std::uintptr_t values[] = {
                FillTiled, reinterpret_cast<std::uintptr_t>(window.background.pixmap), 0, 0};
            ChangeGcAttributes(*gc, GcFillStyleBit | GcTileBit | GcTileOriginBits, values);
        } else {
            const std::uintptr_t values[] = {window.background.pixel, FillSolid};
            ChangeGcAttributes(*gc, GcForegroundBit | GcFillStyleBit, values);
        }
        PrepareGcForDrawable(window, *gc);
    };

    int size = std::min<int>(screen.width, screen.height);
    // For a 1024 by 768 screen this gives 32 to 767. Clearing the lowest bit then makes it even,
    // so that size / 2 is the exact middle.
    size = 32 + Random(size - 32);
    size &= ~1;
    const int x = window.x - window.originX + Random(screen.width - size);
    const int y = window.y - window.originY + Random(screen.height - size);
    // All strokes scale with the size. For 220, thin is 20, gap is 23 / 4 = 5 and d is 45.
    const int thin = std::max(1, size / 11);
    const int gap = (thin + 3) / 4;
    const int d = 2 * thin + gap;
    auto fill = [&](std::initializer_list<std::array<int, 2>> corners) {
        // Room for exactly four corners, which every call must pass, in order around the outline.
        std::array<xPoint, 4> points{};
        std::size_t i = 0;
        for (const auto& corner : corners) {
            points[i++] = xPoint{static_cast<INT16>(corner[0]), static_cast<INT16>(corner[1])};
        }
        GcFillConvexPolygon(*gc, window, points);
    };
    useForeground();
    // A band d wide from top right to bottom left. The next two fills narrow it, cutting away the
    // right part of its lower half and the left part of its upper half.
    fill({{x + size, y}, {x + size - d, y}, {x, y + size}, {x + d, y + size}});
    useBackground();
    fill({{x + d / 2, y + size},
          {x + size / 2, y + size / 2},
          {x + size / 2 + (d - d / 2), y + size / 2},
          {x + d, y + size}});
    fill({{x + size - d / 2, y},
          {x + size / 2, y + size / 2},
          {x + size / 2 - (d - d / 2), y + size / 2},
          {x + size - d, y}});
    useForeground();
    // The broad stroke crosses the first one and has to be drawn after those cuts, or they would
    // bite into it. The last fill then slits it with a gap-wide line.
    fill({{x, y}, {x + size / 4, y}, {x + size, y + size}, {x + size - size / 4, y + size}});
    useBackground();
    fill({{x + size - thin, y},
          {x + size - thin - gap, y},
          {x + thin, y + size},
          {x + thin + gap, y + size}});
    ReleaseScratchGc(gc);
}

// target is the state to end in, operation what to do to each screen. Asking for the current state
// again, unforced, means Cycle; a forced call that is already at its target does nothing.
void SetScreenSaverState(SaverState on, int mode) {
    SaverState target = on;
    SaverState operation = on;
    const bool forced = on == SaverState::Forced;
    if (forced) {
        target = mode == ScreenSaverReset ? SaverState::Off : SaverState::On;
        if (target == screenSaverState) return;
        operation = target;
    } else if (on == screenSaverState) {
        operation = SaverState::Cycle;
    }
    for (int i = 0; i < screenTable.screenCount; ++i) {
        ScreenRecord& screen = *screenTable.screens[static_cast<std::size_t>(i)];
        ScreenSaverRecord& record = screenSaverRecords[static_cast<std::size_t>(i)];
        if (forced) BlankScreen(screen, static_cast<int>(SaverState::Forced));
        // A true result means the external saver has dealt with this screen, and the built-in one
        // leaves it alone.
        if (record.externalSaver &&
            record.externalSaver(screen, static_cast<int>(operation), forced)) {
            continue;
        }
        if (operation == screenSaverState) continue;
        switch (operation) {
        case SaverState::On:
            // Only the screen itself blanks without exposures; a window is used only
            // when exposures are allowed: black to blank, else tiled with the logo.
            if (screenSaverSettings.preferBlanking == 1 &&
                BlankScreen(screen, static_cast<int>(SaverState::On))) {
                record.blanked = SaverBlank::BlankedByScreen;
            } else if (screenSaverSettings.allowExposures == 1 &&
                       screenSaverSettings.preferBlanking == 1 &&
                       MakeSaverWindow(i, SaverBlank::BlackWindow)) {
                record.blanked = SaverBlank::BlackWindow;
            } else if (screenSaverSettings.allowExposures == 1 &&
                       MakeSaverWindow(i, SaverBlank::TiledWindow)) {
                record.blanked = SaverBlank::TiledWindow;
            } else {
                record.blanked = SaverBlank::NotSaved;
            }
            break;
        case SaverState::Off:
            // Undoes what On did for this particular screen, as the methods can differ between
            // screens.
            if (record.blanked == SaverBlank::BlankedByScreen) {
                BlankScreen(screen, static_cast<int>(SaverState::Off));
            } else {
                RemoveSaverWindow(record);
            }
            record.blanked = SaverBlank::NotSaved;
            break;
        case SaverState::Cycle:
            if (record.blanked == SaverBlank::TiledWindow && record.window) {
                WindowRecord& window = *record.window;
                // Everything called during the clearing, moving and drawing sees the saver as off;
                // the state is set back to On before the next screen.
                screenSaverState = SaverState::Off;
                if (screenSaverSettings.logo && screen.procs.ClearArea) {
                    // The old logo is wiped first, so that the move does not carry it along. Zero
                    // width and height mean up to the window's edges.
                    screen.procs.ClearArea(window, 0, 0, 0, 0, false);
                }
                screen.procs.RelocateWindow(window, -Random(32), -Random(32), window.nextSibling,
                                            ValidationKind::Move);
                if (screenSaverSettings.logo) DrawSaverLogo(window);
                screenSaverState = SaverState::On;
            }
            break;
        default:
            break;
        }
    }
    // Stored only after the loop, because each screen's step compares its operation with the old
    // state.
    screenSaverState = target;
}

// All four values are checked before the first is stored, so a refused request leaves the settings
// untouched.
XError HandleSetScreenSaver(ClientRecord& client) {
    const auto request = ReadRequest<xSetScreenSaverReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (request->preferBlank > 2) return client.Reject(XError::Value, request->preferBlank);
    if (request->allowExpose > 2) return client.Reject(XError::Value, request->allowExpose);
    // -1 asks for the default and is the lowest value accepted.
    if (request->timeout < -1) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(request->timeout));
    }
    if (request->interval < -1) {
        return client.Reject(XError::Value, static_cast<std::uint32_t>(request->interval));
    }
    const ScreenSaverSettings defaults;
    ScreenSaverSettings& settings = screenSaverSettings;
    settings.preferBlanking =
        request->preferBlank == DefaultBlanking ? defaults.preferBlanking : request->preferBlank;
    settings.allowExposures =
        request->allowExpose == DefaultExposures ? defaults.allowExposures : request->allowExpose;
    // The request counts in seconds, the settings in milliseconds: 600 is stored as 600000. The
    // multiplication is done in 64 bits.
    settings.timeoutMs =
        request->timeout == -1 ? defaults.timeoutMs : std::int64_t{request->timeout} * 1000;
    settings.intervalMs =
        request->interval == -1 ? defaults.intervalMs : std::int64_t{request->interval} * 1000;
    return client.exceptionCode;
}

XError HandleGetScreenSaver(ClientRecord& client) {
    const auto request = ReadRequest<xReq>(client);
    if (!request.IsExactly()) return XError::Length;
    xGetScreenSaverReply reply{};
    // Back to whole seconds. Values stored by HandleSetScreenSaver divide evenly, so a client
    // reads back what it set.
    reply.timeout = static_cast<CARD16>(screenSaverSettings.timeoutMs / 1000);
    reply.interval = static_cast<CARD16>(screenSaverSettings.intervalMs / 1000);
    reply.preferBlanking = static_cast<BOOL>(screenSaverSettings.preferBlanking);
    reply.allowExposures = static_cast<BOOL>(screenSaverSettings.allowExposures);
    return SendReply(client, reply);
}

XError HandleForceScreenSaver(ClientRecord& client) {
    const auto request = ReadRequest<xForceScreenSaverReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (request->mode > ScreenSaverActive) return client.Reject(XError::Value, request->mode);
    // Forced makes SetScreenSaverState take the wanted state from the mode: reset turns the saver
    // off, active turns it on.
    SetScreenSaverState(SaverState::Forced, request->mode);
    return client.exceptionCode;
}
