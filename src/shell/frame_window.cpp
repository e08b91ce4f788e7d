// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <algorithm>
#include <cstdint>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/atoms.h"
#include "core/drawable.h"
#include "core/host/connection.h"
#include "core/host/output.h"
#include "core/resources.h"
#include "core/validation.h"
#include "core/window.h"
#include "oslayer/client_io.h"
#include "oslayer/wait_loop.h"
#include "shell/frame_window.h"
#include "shell/program.h"
#include "shell/server_windows.h"
#include "shell/system_menu.h"
#include "shell/window_manager.h"
#include "shell/window_services.h"

bool iconEraseBusy = false;

namespace {

constexpr LRESULT RedrawWholeClient = WVR_REDRAW;               // 0x300
constexpr LRESULT AlignTopLeft = WVR_ALIGNTOP | WVR_ALIGNLEFT;  // 0x30
constexpr unsigned ForgetGravityValue = 0;
constexpr unsigned StaticGravityValue = 10;
constexpr int MinimumTrackWidth = 100;
constexpr int MinimumTrackHeight = 30;
constexpr DWORD SourceWherePatternSet = 0xCA0749;  // source where the pattern is 1, else dest
constexpr int IconCell = 8;

bool WindowManagerOn() {
    return cfgLocalWindowManager != 0;
}
bool DesktopOn() {
    return cfgDesktop != 0;
}
bool ScreenExists() {
    return windowServices.ScreenExists && windowServices.ScreenExists();
}
int ScrollX() {
    return kScrollUnit * scrollUnitsX;
}
int ScrollY() {
    return kScrollUnit * scrollUnitsY;
}
void SetOrigin(HDC hdc, int x, int y) {
    if (windowServices.SetSharedDCOrigin) windowServices.SetSharedDCOrigin(hdc, x, y);
}

WindowRecord* WindowById(std::uint32_t id) {
    return static_cast<WindowRecord*>(LookupResourceByType(id, WindowResourceType));
}
/// Icon ids are looked up at each use: the client may have freed them since the map.
PixmapRecord* PixmapById(std::uint32_t id) {
    return id ? static_cast<PixmapRecord*>(LookupResourceByType(id, PixmapResourceType)) : nullptr;
}
WindowRecord* IconWindowOf(const FrameRecord& record) {
    return record.hints.flags & HintIconWindow ? WindowById(record.hints.iconWindow) : nullptr;
}

std::uint32_t ColormapOfWindow(const WindowRecord& window) {
    return window.IsInputOnly() ? 0 : WindowColormap(window);
}

bool IsFrameOrMain(HWND window) {
    return window && (window == mainWindow || FindFrameByWindow(window));
}

void BringForward(HWND frame) {
    if (DesktopOn()) return;
    BringWindowToTop(frame);
    SendMessageA(frame, WM_CHILDACTIVATE, 0, 0);
}

POINT CursorRootPosition(HWND frame) {
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(frame, &point);
    if (windowServices.MapPointToRoot) return windowServices.MapPointToRoot(frame, point);
    return point;
}

/// Passes a frame change on to its X window, marked as the frame's own.
void Sync(FrameRecord& record, const FramePlacement& placement, WindowRecord& window,
          bool iconWindow) {
    const bool saved = frameMoveInProgress;
    frameMoveInProgress = true;
    SyncWindowToFrame(record, placement, window, iconWindow);
    frameMoveInProgress = saved;
}

FramePlacement PlacementOf(const WINDOWPOS& position) {
    return {
        position.hwnd, position.hwndInsertAfter, position.x, position.y, position.cx, position.cy,
        position.flags};
}

/// The frame's minimized rectangle in its parent's client coordinates.
FramePlacement MinimizedPlacement(HWND frame) {
    RECT rect{};
    GetWindowRect(frame, &rect);
    if (!DesktopOn()) MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&rect), 2);
    return {frame,
            nullptr,
            static_cast<int>(rect.left),
            static_cast<int>(rect.top),
            static_cast<int>(rect.right - rect.left),
            static_cast<int>(rect.bottom - rect.top),
            SWP_NOZORDER};
}

/// The root box behind a frame's client rectangle.
Box RootBoxOfClient(HWND frame, RECT rect) {
    MapWindowPoints(frame, DesktopOn() ? nullptr : mainWindow, reinterpret_cast<POINT*>(&rect), 2);
    return RootBoxOf(rect);
}

/// BeginPaint and EndPaint through the display layer's shared DCs. The frames share their
/// class's DC: the cached paint hands it over from the frame that drew last, with its origin
/// given back, so that neither frame's drawing lands in the other.
HDC BeginFramePaint(HWND frame, PAINTSTRUCT& paint) {
    return windowServices.BeginCachedPaint ? windowServices.BeginCachedPaint(frame, paint)
                                           : BeginPaint(frame, &paint);
}
void EndFramePaint(HWND frame, PAINTSTRUCT& paint) {
    if (windowServices.EndWindowPaint) {
        windowServices.EndWindowPaint(frame, paint);
    } else {
        EndPaint(frame, &paint);
    }
}

template <class Draw>
int WithFramePaint(FrameRecord* record, HWND frame, HDC hdc, Draw draw) {
    if (!record || !ScreenExists()) return 1;
    WindowRecord* window = WindowById(record->window);
    if (!window) return 1;
    RECT rect{};
    // The paint context is clipped to the update area (the client area for an erase).
    if (GetClipBox(hdc, &rect) <= NULLREGION || IsRectEmpty(&rect)) {
        GetClientRect(frame, &rect);
    } else {
        // The clip box is in logical units: the shared DC may still have another window's
        // drawing origin (an erase outside the cached paint), so take it back to the client's.
        POINT origin{};
        GetWindowOrgEx(hdc, &origin);
        OffsetRect(&rect, -origin.x, -origin.y);
    }
    const Box box = RootBoxOfClient(frame, rect);
    WindowRecord& topLevel =
        windowServices.HostingTopLevel && windowServices.HostingTopLevel(*window)
            ? *windowServices.HostingTopLevel(*window)
            : *window;
    if (windowServices.SetPaintContext) windowServices.SetPaintContext(topLevel, hdc);
    if (windowServices.SelectDrawablePalette) windowServices.SelectDrawablePalette(hdc, *window);
    draw(*window, box);
    if (windowServices.SetPaintContext) windowServices.SetPaintContext(topLevel, nullptr);
    return 1;
}

void OnSetFocus(HWND frame) {
    FrameRecord* record = FindFrameByWindow(frame);
    WindowRecord* window = record ? WindowById(record->window) : nullptr;
    const std::uint32_t colormap = window ? ColormapOfWindow(*window) : 0;
    if (record && window) SendSetInputFocus(*record);
    if (window && colormap && windowServices.InstallColormapOnHost) {
        windowServices.InstallColormapOnHost(frame, colormap);
    } else if (windowServices.RealizeColormapPalette) {
        windowServices.RealizeColormapPalette(frame, true);
    }
}

void OnKillFocus(HWND frame, HWND gaining) {
    if (!IsFrameOrMain(gaining) && windowServices.CorePointerGrabbed &&
        windowServices.CorePointerGrabbed() && windowServices.EnqueueButtonMessage) {
        // The grab's owner would wait for a release that Windows now sends elsewhere.
        const POINT at = CursorRootPosition(frame);
        windowServices.EnqueueButtonMessage(1, true, at);
        windowServices.EnqueueButtonMessage(1, false, at);
        if (windowServices.ProcessQueuedInput) windowServices.ProcessQueuedInput();
        FlushIfOutputUrgent();
    }
    if (windowsClosing) return;
    if (!IsFrameOrMain(gaining) && windowServices.ReleaseStuckModifiers) {
        windowServices.ReleaseStuckModifiers();
    }
    if (!ScreenExists() || !windowServices.UninstallColormapOnHost) return;
    const bool leaving =
        DesktopOn() ? !IsFrameOrMain(gaining) : !gaining || GetParent(gaining) != GetParent(frame);
    if (!leaving) return;
    const FrameRecord* record = FindFrameByWindow(frame);
    WindowRecord* window = record ? WindowById(record->window) : nullptr;
    if (window) windowServices.UninstallColormapOnHost(frame, ColormapOfWindow(*window));
}

void PaintMinimizedIcon(HWND frame, FrameRecord* record) {
    PAINTSTRUCT paint{};
    HDC hdc = BeginFramePaint(frame, paint);
    WindowRecord* window = record ? WindowById(record->window) : nullptr;
    SetFrameDcOrigin(frame, hdc, window);
    PixmapRecord* icon = nullptr;
    PixmapRecord* mask = nullptr;
    if (record && (record->hints.flags & HintIconPixmap))
        icon = PixmapById(record->hints.iconPixmap);
    if (icon && (record->hints.flags & HintIconMask)) mask = PixmapById(record->hints.iconMask);
    bool drawn = false;
    if (icon && mask) {
        drawn = DrawMaskedIconPixmap(hdc, *icon, *mask);
    } else if (icon) {
        drawn = DrawIconPixmap(hdc, *icon);
    }
    if (!drawn) DrawIcon(hdc, 0, 0, frameDefaultIcon);
    EndFramePaint(frame, paint);
}

LRESULT OnEraseBackground(HWND frame, HDC hdc) {
    if (iconEraseBusy) return 1;
    if (IsIconic(frame)) {
        if (FrameRecord* icon = FindIconFrame(frame)) return EraseFrame(icon, frame, hdc);
        if (DesktopOn()) {
            return DefWindowProcA(frame, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
        }
        iconEraseBusy = true;
        ShowWindow(frame, SW_HIDE);
        ShowWindow(frame, SW_SHOWMINNOACTIVE);
        iconEraseBusy = false;
        return 1;
    }
    if (FrameRecord* record = FindFrameByWindow(frame)) return EraseFrame(record, frame, hdc);
    return DefWindowProcA(frame, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
}

LRESULT OnWindowPosChanged(HWND frame, const WINDOWPOS& position, WPARAM wParam, LPARAM lParam) {
    FrameRecord* record = FindFrameByWindow(frame);
    if (IsIconic(frame)) {
        if (FrameRecord* icon = FindIconFrame(frame)) {
            if (WindowRecord* window = WindowById(icon->window)) {
                Sync(*icon, PlacementOf(position), *window, false);
            }
        } else if (record && !(position.flags & SWP_NOZORDER)) {
            if (WindowRecord* window = WindowById(record->window)) {
                FramePlacement placement = PlacementOf(position);
                placement.flags |= SWP_NOSIZE | SWP_NOMOVE;
                Sync(*record, placement, *window, true);
            }
        }
        return DefWindowProcA(frame, WM_WINDOWPOSCHANGED, wParam, lParam);
    }
    WindowRecord* window = record ? WindowById(record->window) : nullptr;
    if (!window) return DefWindowProcA(frame, WM_WINDOWPOSCHANGED, wParam, lParam);
    if (windowServices.EnqueueButtonMessage) {
        windowServices.EnqueueButtonMessage(0, false, CursorRootPosition(frame));
    }
    Sync(*record, PlacementOf(position), *window, false);
    return 0;
}

LRESULT OnCalcSize(HWND frame, WPARAM wParam, LPARAM lParam) {
    if (!wParam) return DefWindowProcA(frame, WM_NCCALCSIZE, 0, lParam);
    auto& params = *reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
    const RECT oldClient = params.rgrc[2];
    const RECT kept = params.rgrc[2];
    const LRESULT result =
        DefWindowProcA(frame, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&params.rgrc[0]));
    params.rgrc[2] = kept;
    FrameRecord* record = FindFrameByWindow(frame);
    WindowRecord* window = record ? WindowById(record->window) : nullptr;
    if (!window) return result;
    const unsigned gravity = window->state.bitGravity;
    if (gravity == ForgetGravityValue) return RedrawWholeClient;
    if (gravity == StaticGravityValue) {
        return params.rgrc[0].left == params.rgrc[1].left &&
                       params.rgrc[0].top == params.rgrc[1].top
                   ? AlignTopLeft
                   : RedrawWholeClient;
    }
    return GravityValidRects(gravity, params.rgrc, oldClient);
}

LRESULT OnSysCommand(HWND frame, WPARAM wParam, LPARAM lParam) {
    FrameRecord* record = FindFrameByWindow(frame);
    WindowRecord* window = record ? WindowById(record->window) : nullptr;
    WindowRecord* iconWindow = record ? IconWindowOf(*record) : nullptr;
    switch (wParam & 0xFFF0) {
    case SC_MINIMIZE:
        if (window && iconWindow) {
            DefWindowProcA(frame, WM_SYSCOMMAND, wParam, lParam);
            UnmapWindowAsManager(*window);
            if (FrameRecord* icon = FindIconFrame(frame)) {
                Sync(*icon, MinimizedPlacement(frame), *iconWindow, false);
            }
            MapWindowAsManager(*iconWindow);
            return 0;
        }
        if (window) {
            // Minimized first: the unmap's notice leaves a minimized frame alone, where it would
            // hide a normal one and leave the user nothing to restore.
            if (windowServices.SetFrameMinimized) windowServices.SetFrameMinimized(*window, true);
            DefWindowProcA(frame, WM_SYSCOMMAND, wParam, lParam);
            UnmapWindowAsManager(*window);
            return 0;
        }
        break;
    case SC_MAXIMIZE:
    case SC_RESTORE:
        if (window && iconWindow) {
            UnmapWindowAsManager(*iconWindow);
            MapWindowAsManager(*window);
        } else if (window) {
            MapWindowAsManager(*window);
            if (windowServices.SetFrameMinimized) windowServices.SetFrameMinimized(*window, false);
        }
        if (window) {
            // The frame may have kept the focus while its window was unmapped, where the
            // window lost it (or never took it): the keys follow the frame again.
            const LRESULT result = DefWindowProcA(frame, WM_SYSCOMMAND, wParam, lParam);
            if (GetFocus() == frame) SendSetInputFocus(*record);
            return result;
        }
        break;
    case SC_CLOSE:
        if (record && FindOrMakeAtom("WM_PROTOCOLS", false) != None) {
            record->state = FrameState::AwaitingProtocols;
            if (!RequestWmProtocols(*record)) record->state = FrameState::Managed;
            return 0;
        }
        if (record && window) CloseFramedClient(*record, *window);
        break;
    default:
        return EditMenuCommand(frame, WM_SYSCOMMAND, wParam, lParam);
    }
    return DefWindowProcA(frame, WM_SYSCOMMAND, wParam, lParam);
}

LRESULT HandleFrameMessage(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETFOCUS:
        OnSetFocus(frame);
        return 0;
    case WM_KILLFOCUS:
        OnKillFocus(frame, reinterpret_cast<HWND>(wParam));
        break;
    case WM_PAINT: {
        FrameRecord* record = FindFrameByWindow(frame);
        if (IsIconic(frame)) {
            if (FrameRecord* icon = FindIconFrame(frame)) {
                PAINTSTRUCT paint{};
                HDC hdc = BeginFramePaint(frame, paint);
                PaintFrame(icon, frame, hdc);
                EndFramePaint(frame, paint);
            } else {
                PaintMinimizedIcon(frame, record);
            }
            return 0;
        }
        PAINTSTRUCT paint{};
        HDC hdc = BeginFramePaint(frame, paint);
        PaintFrame(record, frame, hdc);
        EndFramePaint(frame, paint);
        return 0;
    }
    case WM_ERASEBKGND:
        return OnEraseBackground(frame, reinterpret_cast<HDC>(wParam));
    case WM_SETCURSOR:
        if (GetSystemMetrics(SM_MOUSEPRESENT) && LOWORD(lParam) == HTCLIENT &&
            windowServices.CurrentCursorHandle) {
            if (HCURSOR cursor = windowServices.CurrentCursorHandle()) {
                SetCursor(cursor);
                return TRUE;
            }
        }
        break;
    case WM_MOUSEACTIVATE: {
        const FrameRecord* active = FindFrameByWindow(GetActiveWindow());
        if (active && active->kind == FrameKind::Undecorated) return MA_NOACTIVATE;
        break;
    }
    case WM_CHILDACTIVATE:
        if (!DesktopOn() && (GetWindowLongA(frame, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
            HWND focus = GetFocus();
            if (focus && focus != frame && GetParent(focus) == mainWindow) {
                SendMessageA(focus, WM_NCACTIVATE, FALSE, 0);
            }
            SendMessageA(frame, WM_NCACTIVATE, TRUE, 0);
            SetFocus(frame);
        }
        return 0;
    case WM_GETMINMAXINFO:
        if (cfgEnablePanning == 1) {
            auto& limits = *reinterpret_cast<MINMAXINFO*>(lParam);
            limits.ptMaxSize = {cfgRootWidth, cfgRootHeight};
            limits.ptMaxTrackSize = {cfgRootWidth, cfgRootHeight};
            limits.ptMinTrackSize = {MinimumTrackWidth, MinimumTrackHeight};
            return 0;
        }
        break;
    case WM_QUERYDRAGICON: {
        const FrameRecord* record = FindFrameByWindow(frame);
        if (record && (record->hints.flags & HintIconWindow)) return 0;
        return reinterpret_cast<LRESULT>(frameDefaultIcon);
    }
    case WM_WINDOWPOSCHANGED: {
        const WINDOWPOS position = *reinterpret_cast<const WINDOWPOS*>(lParam);
        return OnWindowPosChanged(frame, position, wParam, lParam);
    }
    case WM_NCCALCSIZE:
        return OnCalcSize(frame, wParam, lParam);
    case WM_SYSCOMMAND:
        return OnSysCommand(frame, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        if (GetFocus() != frame) BringForward(frame);
        break;
    default:
        break;
    }
    return DefWindowProcA(frame, message, wParam, lParam);
}

}  // namespace

LRESULT CALLBACK FrameWindowProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = HandleFrameMessage(frame, message, wParam, lParam);
    // What a frame passed on to its window may have run inside a message sent from another
    // thread, or inside a frame's own modal loop, where the wait loop never flushes: the
    // clients hear of it now rather than at some later request.
    if (outputPendingFlag) SendAllPendingOutput();
    return result;
}

void SetWindowDrawOrigin(HDC hdc, PixmapRecord& pixmap) {
    const bool scrolled = cfgShowScrollBar == 1;
    if (WindowManagerOn()) {
        SetOrigin(hdc, pixmap.x + (scrolled ? ScrollX() : 0),
                  pixmap.y + (scrolled ? ScrollY() : 0));
    } else if (scrolled) {
        SetOrigin(hdc, ScrollX(), ScrollY());
    }
}

void SetFrameDrawOrigin(HDC hdc, WindowRecord& window) {
    if (!WindowManagerOn()) {
        const bool scrolled = cfgShowScrollBar == 1;
        if (scrolled) SetOrigin(hdc, ScrollX(), ScrollY());
        return;
    }
    WindowRecord* topLevel =
        windowServices.HostingTopLevel ? windowServices.HostingTopLevel(window) : nullptr;
    if (!topLevel) topLevel = &window;
    int x = topLevel->x - topLevel->borderWidth;
    int y = topLevel->y - topLevel->borderWidth;
    if (cfgShowScrollBar == 1 && (topLevel->IsRoot() || DesktopOn())) {
        x += ScrollX();
        y += ScrollY();
    }
    SetOrigin(hdc, x, y);
}

void SetFrameDcOrigin(HWND frame, HDC hdc, WindowRecord* window) {
    if (!window || (!DesktopOn() && IsIconic(frame))) {
        SetOrigin(hdc, 0, 0);
        return;
    }
    SetFrameDrawOrigin(hdc, *window);
}

int PaintFrame(FrameRecord* record, HWND frame, HDC hdc) {
    return WithFramePaint(record, frame, hdc, [](WindowRecord& window, const Box& box) {
        if (windowServices.RepaintXWindowTree) windowServices.RepaintXWindowTree(window, box);
    });
}

int EraseFrame(FrameRecord* record, HWND frame, HDC hdc) {
    return WithFramePaint(record, frame, hdc, [](WindowRecord& window, const Box& box) {
        if (windowServices.EraseXWindowBackground) {
            windowServices.EraseXWindowBackground(window, box);
        }
    });
}

namespace {

/// A memory DC with a pixmap's bitmap selected, given back on leaving the scope.
class PixmapDC {
public:
    explicit PixmapDC(HDC like, PixmapRecord& pixmap) {
        HBITMAP bitmap =
            windowServices.PixmapBitmapHandle ? windowServices.PixmapBitmapHandle(pixmap) : nullptr;
        if (!bitmap) return;
        dc_ = CreateCompatibleDC(like);
        if (dc_) saved_ = SelectObject(dc_, bitmap);
    }
    ~PixmapDC() {
        if (!dc_) return;
        SelectObject(dc_, saved_);
        DeleteDC(dc_);
    }
    PixmapDC(const PixmapDC&) = delete;
    PixmapDC& operator=(const PixmapDC&) = delete;
    HDC get() const { return saved_ ? dc_ : nullptr; }

private:
    HDC dc_ = nullptr;
    HGDIOBJ saved_ = nullptr;
};

}  // namespace

bool DrawIconPixmap(HDC hdc, PixmapRecord& icon) {
    PixmapDC source(hdc, icon);
    if (!source.get()) {
        WriteSystemLog(LogClass::MemoryFailedAgain, LoadUiText(UiText::IconDrawMemory));
        return false;
    }
    return BitBlt(hdc, 0, 0, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), source.get(),
                  0, 0, SRCCOPY) != 0;
}

bool DrawMaskedIconPixmap(HDC hdc, PixmapRecord& icon, PixmapRecord& mask) {
    PixmapDC source(hdc, icon);
    PixmapDC maskSource(hdc, mask);
    HBITMAP cell = CreateBitmap(IconCell, IconCell, 1, 1, nullptr);
    HDC cellDC = CreateCompatibleDC(hdc);
    const bool ready = source.get() && maskSource.get() && cell && cellDC;
    HGDIOBJ savedCell = ready ? SelectObject(cellDC, cell) : nullptr;
    bool drawn = ready;
    const int width = GetSystemMetrics(SM_CXICON);
    const int height = GetSystemMetrics(SM_CYICON);
    for (int y = 0; drawn && y < height; y += IconCell) {
        for (int x = 0; drawn && x < width; x += IconCell) {
            BitBlt(cellDC, 0, 0, IconCell, IconCell, maskSource.get(), x, y, SRCCOPY);
            HBRUSH brush = CreatePatternBrush(cell);
            if (!brush) {
                drawn = false;
                break;
            }
            SetBrushOrgEx(hdc, x, y, nullptr);
            HGDIOBJ savedBrush = SelectObject(hdc, brush);
            BitBlt(hdc, x, y, IconCell, IconCell, source.get(), x, y, SourceWherePatternSet);
            SelectObject(hdc, savedBrush);
            DeleteObject(brush);
        }
    }
    if (savedCell) SelectObject(cellDC, savedCell);
    if (cellDC) DeleteDC(cellDC);
    if (cell) DeleteObject(cell);
    if (!drawn)
        WriteSystemLog(LogClass::MemoryFailedAgain, LoadUiText(UiText::MaskedIconDrawMemory));
    return drawn;
}
