// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <algorithm>
#include <array>
#include <new>

#include "base/log.h"
#include "base/settings.h"
#include "base/ui_text.h"
#include "core/host/connection.h"
#include "core/server_main.h"
#include "core/validation.h"
#include "oslayer/config.h"
#include "oslayer/heap.h"
#include "oslayer/wait_loop.h"
#include "shell/program.h"
#include "shell/server_windows.h"
#include "shell/system_menu.h"
#include "shell/window_services.h"
#include "support/language.h"
#include "support/resources/resource_ids.h"

// Runs the windows in which the X root is shown: registers their classes, creates them and answers
// their messages. RegisterWindowClasses copies window procedures out of windowServices, so that
// table has to be filled first, and CreateMainWindows needs the registered classes. Messages enter
// through MainWindowProc or IconWindowProc, pass the Guarded wrapper and reach a handler that
// settles them or leaves them to DefWindowProcA. Painting, input and palettes are handed on
// through windowServices. The scroll units kept here turn client coordinates into root
// coordinates, for painting as well as for visibleRootRegion.
HWND iconWindow = nullptr;
HWND menuWindow = nullptr;
HICON frameDefaultIcon = nullptr;
UINT configChangedMessage = 0;
int scrollUnitsX = 0, scrollUnitsY = 0;
int scrollRangeX = 0, scrollRangeY = 0;
int lastScrollX = 0, lastScrollY = 0;
int screenPixelWidth = 0, screenPixelHeight = 0;
int buttonTimerTicks = 0;
int inputMethodState = 0;
// Callbacks into the rest of the server. An entry may be empty, so the code here tests it before
// the call and does without the service when it is absent.
ServerWindowServices windowServices;

namespace {
UINT heapFiguresMessage = 0;
constexpr UINT_PTR kButtonTimerId = 1;
constexpr int kBrushAlignment = 8;
constexpr int kMinimumTrackWidth = 100;
constexpr int kMinimumTrackHeight = 30;
constexpr int kRightButton = 3;

bool DesktopMode() {
    return cfgDesktop != 0;
}
bool WindowManagerMode() {
    return cfgLocalWindowManager != 0;
}
bool DesktopWithWindowManager() {
    return DesktopMode() && WindowManagerMode();
}
bool ScreenExists() {
    return windowServices.ScreenExists && windowServices.ScreenExists();
}

// The result has 16 bits, so a value outside them stops at the limit instead of wrapping: 40000
// becomes 32767, where a plain cast would give -25536.
std::int16_t ToCoordinate(LONG value) {
    return static_cast<std::int16_t>(std::clamp<LONG>(value, INT16_MIN, INT16_MAX));
}

/// Whether paint and erase may go to the root: a generation runs, the screen exists and
/// the window is not minimized.
bool RootPaintable(HWND window) {
    return serverReady && ScreenExists() && !IsIconic(window);
}

/// The window's class device context: its brush origin outlives the call.
class ClassDc {
public:
    explicit ClassDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~ClassDc() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    ClassDc(const ClassDc&) = delete;
    ClassDc& operator=(const ClassDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

void SetBrushOrigin(HWND window, int x, int y) {
    ClassDc dc(window);
    if (dc.get()) SetBrushOrgEx(dc.get(), x, y, nullptr);
}

// Reads the origin that SetBrushOrigin left in the class DC, or 0,0 when the window yields no DC.
POINT BrushOrigin(HWND window) {
    POINT origin{};
    ClassDc dc(window);
    if (dc.get()) GetBrushOrgEx(dc.get(), &origin);
    return origin;
}

LRESULT OnCreate() {
    // The arcs compute their sines exactly where they need them: no table to build.
    InitHeap();
    if (HDC screen = GetDC(nullptr)) {
        screenPixelWidth = GetDeviceCaps(screen, HORZRES);
        screenPixelHeight = GetDeviceCaps(screen, VERTRES);
        ReleaseDC(nullptr, screen);
    }
    // The root starts unshifted in the new main window.
    cfgRootXOrigin = 0;
    cfgRootYOrigin = 0;
    return 0;
}

// The range goes in first and without a redraw, because Windows holds a position within the range
// in force; the second call sets the position and redraws once. A negative range, from a client
// larger than the root, counts as 0.
void SetScrollBar(HWND window, int bar, int range, int position) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE;
    info.nMin = 0;
    info.nMax = std::max(range, 0);
    SetScrollInfo(window, bar, &info, FALSE);
    info.fMask = SIF_POS;
    info.nPos = position;
    SetScrollInfo(window, bar, &info, TRUE);
}

LRESULT OnSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // Adding 9 rounds up, so that the last partial unit can still be reached: a root 1000 wide in
    // a client 795 wide leaves 205 pixels, and (205 + 9) / 10 gives 21 units, where 20 would hide
    // the last 5 pixels.
    scrollRangeX = (cfgRootWidth - (client.right - client.left) + 9) / kScrollUnit;
    scrollRangeY = (cfgRootHeight - (client.bottom - client.top) + 9) / kScrollUnit;
    if (cfgShowScrollBar == 0) {
        ShowScrollBar(window, SB_BOTH, FALSE);
    } else {
        ShowScrollBar(window, SB_BOTH, TRUE);
        SetScrollBar(window, SB_HORZ, scrollRangeX, scrollUnitsX);
        SetScrollBar(window, SB_VERT, scrollRangeY, scrollUnitsY);
    }
    SetBrushOrigin(window, 0, 0);
    return 0;
}

// Switches an active input method off while the main window has the focus and remembers its state,
// from which OnKillFocus decides whether to switch it on again. This part runs even before the
// server is ready; the palette and the frames need a live screen.
void OnSetFocus(HWND window) {
    if (inputMethodMode == 1) {
        inputMethodState = GetInputMethodState(window);
        if (inputMethodState != 0) EnableInputMethod(window, 0);
    }
    if (!serverReady || windowsClosing || !ScreenExists()) return;
    if (DesktopWithWindowManager()) return;
    if (windowServices.RealizeColormapPalette) windowServices.RealizeColormapPalette(window, true);
    if (WindowManagerMode() && !DesktopMode()) {
        // Frames are children of the main window in this mode, and the topmost one gets the focus.
        // SetFocus sends WM_KILLFOCUS to the main window at once, so OnKillFocus runs before this
        // call returns.
        if (HWND frame = GetWindow(window, GW_CHILD)) SetFocus(frame);
    }
}

/// A grab would outlive the focus: the server sees the right button go down and up
/// where the pointer is, which ends the menus of clients that grab.
void EndPointerGrab(HWND window) {
    const ServerWindowServices& services = windowServices;
    // All four services are needed together: a button press that is queued but neither released
    // nor processed would leave the server with a button held down.
    if (!services.CorePointerGrabbed || !services.MapPointToRoot ||
        !services.EnqueueButtonMessage || !services.ProcessQueuedInput) {
        return;
    }
    if (!services.CorePointerGrabbed()) return;
    POINT point{};
    GetCursorPos(&point);
    ScreenToClient(window, &point);
    const POINT root = services.MapPointToRoot(window, point);
    services.EnqueueButtonMessage(kRightButton, true, root);
    services.EnqueueButtonMessage(kRightButton, false, root);
    services.ProcessQueuedInput();
    FlushIfOutputUrgent();
}

void OnKillFocus(HWND window) {
    // With the local window manager the focus also leaves this window when OnSetFocus passes it to
    // a frame, and that must not end a grab.
    if (!WindowManagerMode()) EndPointerGrab(window);
    if (inputMethodMode == 1 && inputMethodState != 0) EnableInputMethod(window, 1);
    if (!serverReady || windowsClosing || DesktopWithWindowManager()) return;
    if (ScreenExists() && windowServices.RealizeColormapPalette) {
        windowServices.RealizeColormapPalette(window, false);
    }
    if (windowServices.ReleaseStuckModifiers) windowServices.ReleaseStuckModifiers();
}

bool OnPaint(HWND window) {
    // With the local window manager and no Desktop mode the root is painted by a routine of its
    // own; the other modes share RepaintRootWindow.
    auto repaint = WindowManagerMode() && !DesktopMode() ? windowServices.RepaintRootDirect
                                                         : windowServices.RepaintRootWindow;
    // False sends WM_PAINT on to DefWindowProcA, which validates the window. Without that, Windows
    // would keep sending the message for as long as the root cannot be painted.
    if (!RootPaintable(window) || !repaint) return false;
    PAINTSTRUCT paint{};
    // The cached paint gives the shared DC back its client origin, so that the paint
    // rectangle is in client coordinates even after the root was drawn scrolled.
    HDC dc = windowServices.BeginCachedPaint ? windowServices.BeginCachedPaint(window, paint)
                                             : BeginPaint(window, &paint);
    if (dc) repaint(dc, RootBoxOf(paint.rcPaint));
    if (windowServices.EndWindowPaint) {
        windowServices.EndWindowPaint(window, paint);
    } else {
        EndPaint(window, &paint);
    }
    return true;
}

bool OnEraseBackground(HWND window, HDC dc) {
    // On false DefWindowProcA fills the area with the class brush, so the window has a plain
    // background until the root can be drawn.
    if (!RootPaintable(window) || !windowServices.EraseRootBackground) return false;
    RECT client{};
    GetClientRect(window, &client);
    windowServices.EraseRootBackground(dc, RootBoxOf(client));
    return true;
}

bool OnSetCursor(LPARAM lParam) {
    // Outside the client area the default handling has to run, since it sets the sizing arrows of
    // the frame.
    if (!GetSystemMetrics(SM_MOUSEPRESENT) || LOWORD(lParam) != HTCLIENT) return false;
    HCURSOR cursor =
        windowServices.CurrentCursorHandle ? windowServices.CurrentCursorHandle() : nullptr;
    if (!cursor) return false;
    SetCursor(cursor);
    return true;
}

bool OnGetMinMaxInfo(MINMAXINFO& limits) {
    // With any other setting the limits stay those of Windows. With panning the window can't grow
    // beyond the root's own size, and it can't be dragged smaller than 100 by 30.
    if (cfgEnablePanning != 1) return false;
    limits.ptMaxSize = {cfgRootWidth, cfgRootHeight};
    limits.ptMaxTrackSize = {cfgRootWidth, cfgRootHeight};
    limits.ptMinTrackSize = {kMinimumTrackWidth, kMinimumTrackHeight};
    return true;
}

/// The root's visible part follows the window to the place and size that it is about to
/// take.
void OnWindowPosChanging(HWND window, const WINDOWPOS& position) {
    // A change of stacking or activation alone leaves the visible part as it is.
    if ((position.flags & SWP_NOSIZE) && (position.flags & SWP_NOMOVE)) return;
    RECT current{};
    GetWindowRect(window, &current);
    RECT proposed{};
    // WINDOWPOS holds meaningful values only for what its flags don't exclude, so an unchanged
    // place or size is taken from the current window rectangle.
    if (position.flags & SWP_NOMOVE) {
        proposed.left = current.left;
        proposed.top = current.top;
    } else {
        proposed.left = position.x;
        proposed.top = position.y;
    }
    if (position.flags & SWP_NOSIZE) {
        proposed.right = proposed.left + (current.right - current.left);
        proposed.bottom = proposed.top + (current.bottom - current.top);
    } else {
        proposed.right = proposed.left + position.cx;
        proposed.bottom = proposed.top + position.cy;
    }
    const FrameExtents frame = WindowFrameExtents(window);
    const LONG clientLeft = proposed.left + frame.left;
    const LONG clientTop = proposed.top + frame.top;
    // The screen is expressed in client coordinates. With the window going to x = -50 and a frame
    // 4 wide, the client starts at -46, so the screen's left edge is 46 and the client's first 46
    // columns are off screen.
    const RECT screen{-clientLeft, -clientTop, GetSystemMetrics(SM_CXSCREEN) - clientLeft,
                      GetSystemMetrics(SM_CYSCREEN) - clientTop};
    // A window smaller than its own frame gives an empty client area, not an inverted one.
    const RECT client{0, 0,
                      std::max<LONG>(0, proposed.right - proposed.left - frame.left - frame.right),
                      std::max<LONG>(0, proposed.bottom - proposed.top - frame.top - frame.bottom)};
    SetVisibleRootArea(client, screen);
}

void OnScroll(HWND window, int bar, WPARAM wParam) {
    const bool horizontal = bar == SB_HORZ;
    // References, so storing the new position changes the global scroll units at once.
    // RefreshVisibleRootArea and the repaint below both depend on seeing the new value.
    int& position = horizontal ? scrollUnitsX : scrollUnitsY;
    int& last = horizontal ? lastScrollX : lastScrollY;
    position = NextScrollPosition(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), position,
                                  horizontal ? scrollRangeX : scrollRangeY);
    RefreshVisibleRootArea(window);
    // Codes that ask for no move, and steps beyond either end, leave the position alone, and then
    // nothing is scrolled.
    if (position != last) {
        SCROLLINFO info{};
        info.cbSize = sizeof(info);
        info.fMask = SIF_POS;
        info.nPos = position;
        SetScrollInfo(window, bar, &info, TRUE);
        // The contents move against the scroll direction: from unit 2 to unit 5 the shift is (2 -
        // 5) * 10 = -30 pixels, which moves them left or up.
        const int shift = (last - position) * kScrollUnit;
        ScrollWindowEx(window, horizontal ? shift : 0, horizontal ? 0 : shift, nullptr, nullptr,
                       nullptr, nullptr, SW_INVALIDATE | SW_ERASE);
        // Paints the uncovered strip now, before another scroll message can shift the window
        // again.
        UpdateWindow(window);
        last = position;
    }
    RECT client{};
    GetClientRect(window, &client);
    // The origin is read back first so that the axis that was not scrolled keeps its value; the
    // scrolled one becomes the client size modulo 8, for example 803 % 8 = 3.
    POINT origin = BrushOrigin(window);
    if (horizontal) {
        origin.x = (client.right - client.left) % kBrushAlignment;
    } else {
        origin.y = (client.bottom - client.top) % kBrushAlignment;
    }
    SetBrushOrigin(window, origin.x, origin.y);
}

// Runs the chooser as a modal dialog, so the call returns only once the user has closed it. A
// cancelled chooser shuts the server down. Without a ChooserWanted service the dialog is shown
// unasked.
void OpenChooser(HWND window) {
    if (!windowServices.ChooserDialogProc) return;
    if (windowServices.ChooserWanted && !windowServices.ChooserWanted()) return;
    DialogBoxParamA(languageModule, "XDMSELECT", window, windowServices.ChooserDialogProc, 0);
    if (windowServices.ChooserCancelled && windowServices.ChooserCancelled()) ShutdownServer();
}

// One row of the class table: whether the current mode wants the class, and which of the optional
// icon, cursor and background it gets.
struct ClassEntry {
    const char* name;
    bool wanted;
    UINT style;
    WNDPROC procedure;
    bool programIcon;
    bool arrowCursor;
    bool background;
};
}  // namespace

Box RootBoxOf(const RECT& rect) {
    LONG dx = 0;
    LONG dy = 0;
    // With 3 units scrolled, client x 20 is root x 20 + 3 * 10 = 50.
    if (cfgShowScrollBar == 1) {
        dx = kScrollUnit * scrollUnitsX;
        dy = kScrollUnit * scrollUnitsY;
    }
    return Box{ToCoordinate(rect.left + dx), ToCoordinate(rect.top + dy),
               ToCoordinate(rect.right + dx), ToCoordinate(rect.bottom + dy)};
}

// Both message names are registered before any window exists, so the window procedures can
// recognise them from their first message on. The first class that fails ends the work with 0, and
// classes registered before it stay registered.
int RegisterWindowClasses(HINSTANCE instance) {
    configChangedMessage = RegisterWindowMessageA(kConfigChangedMessageName);
    heapFiguresMessage = RegisterWindowMessageA(kHeapFiguresMessageName);
    const std::array<ClassEntry, 5> classes{{
        {kIconWindowClass, DesktopMode(), 0, IconWindowProc, true, true, true},
        {kFrameWindowClass, WindowManagerMode(), CS_CLASSDC, windowServices.FrameWindowProc, false,
         false, true},
        {kMainWindowClass, true, CS_CLASSDC, MainWindowProc, true, true, true},
        {kWmSocketWindowClass, true, 0, windowServices.WmSocketWindowProc, false, false, true},
        {kPasteWindowClass, true, 0, windowServices.PasteWindowProc, false, false, false},
    }};
    for (const ClassEntry& entry : classes) {
        // A wanted class whose procedure was not supplied is passed over without an error;
        // creating a window of that class would fail later.
        if (!entry.wanted || !entry.procedure) continue;
        WNDCLASSA windowClass{};
        windowClass.style = entry.style;
        windowClass.lpfnWndProc = entry.procedure;
        windowClass.hInstance = instance;
        if (entry.programIcon) {
            windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(VORLANE_ICON_PROGRAM));
        }
        if (entry.arrowCursor) windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        if (entry.background) {
            // Windows takes a system colour plus 1 in place of a brush handle, so there is no
            // brush to free.
            windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        }
        windowClass.lpszClassName = entry.name;
        if (!RegisterClassA(&windowClass)) return 0;
    }
    return 1;
}

// Each window receives WM_CREATE and WM_SIZE while CreateWindowExA is still running, before
// mainWindow or iconWindow is set. Handlers on that path must use the window they are passed, not
// the globals.
int CreateMainWindows(HINSTANCE instance, int /*showCommand*/) {
    const std::string caption = LoadUiText(UiText::ServerCaption);
    const DWORD mainStyle =
        DesktopMode() ? WS_POPUP | WS_CLIPCHILDREN : WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    mainWindow = CreateWindowExA(0, kMainWindowClass, caption.c_str(), mainStyle, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 instance, nullptr);
    if (!mainWindow) return 0;

    iconWindow = nullptr;
    menuWindow = mainWindow;
    if (DesktopMode()) {
        // With the window manager the main window stays hidden, so the icon cannot be
        // owned by it.
        HWND owner = WindowManagerMode() ? nullptr : mainWindow;
        iconWindow = CreateWindowExA(
            0, kIconWindowClass, caption.c_str(), WS_MINIMIZE | WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, instance, nullptr);
        // Either both windows exist afterwards or neither does: the caller gets 0 with nothing
        // left to destroy.
        if (!iconWindow) {
            DestroyWindow(mainWindow);
            mainWindow = nullptr;
            return 0;
        }
        menuWindow = iconWindow;
    }
    if (WindowManagerMode()) {
        frameDefaultIcon = LoadIconA(instance, MAKEINTRESOURCEA(VORLANE_ICON_CLIENT));
    }
    BuildSystemMenu(menuWindow, DesktopMode(), WindowManagerMode());
    return 1;
}

namespace {
LRESULT HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Registered messages get their numbers at run time and can't be case labels. The test for 0
    // matters when registration failed, as message 0 is WM_NULL and would otherwise match.
    if (message == configChangedMessage && configChangedMessage != 0) {
        ApplyChangedSettings();
        return 0;
    }
    if (message == heapFiguresMessage && heapFiguresMessage != 0) {
        // Read only, for the checks that the server gives back all that its clients cost.
        return static_cast<LRESULT>(wParam == 0 ? HeapBlocksInUse() : HeapBytesInUse());
    }
    switch (message) {
    case WM_CREATE:
        return OnCreate();
    case WM_SIZE:
        return OnSize(window);
    case WM_SETFOCUS:
        OnSetFocus(window);
        break;
    case WM_KILLFOCUS:
        OnKillFocus(window);
        break;
    case WM_PAINT:
        if (OnPaint(window)) return 0;
        break;
    case WM_ERASEBKGND:
        if (OnEraseBackground(window, reinterpret_cast<HDC>(wParam))) return 1;
        break;
    case WM_CLOSE:
        ShutdownServer();
    case WM_SETCURSOR:
        if (OnSetCursor(lParam)) return TRUE;
        break;
    case WM_GETMINMAXINFO:
        if (OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lParam))) return 0;
        break;
    case WM_WINDOWPOSCHANGING:
        if (!serverReady || DesktopWithWindowManager()) break;
        // The default handling comes first because it may still correct the proposed size in the
        // WINDOWPOS, using the limits from WM_GETMINMAXINFO. The visible root area is then
        // computed from the final values.
        DefWindowProcA(window, message, wParam, lParam);
        OnWindowPosChanging(window, *reinterpret_cast<const WINDOWPOS*>(lParam));
        return 0;
    case WM_NCACTIVATE:
        if (WindowManagerMode() && !DesktopMode()) {
            // The frame that holds the focus is a child and gets no activation message of its own,
            // so its title bar is told here to change with the main window's.
            if (HWND frame = GetWindow(window, GW_CHILD)) {
                SendMessageA(frame, WM_NCACTIVATE, wParam, lParam);
            }
        }
        break;
    case WM_SYSCOMMAND:
        // Only the window that carries the server's menu interprets the added commands; for the
        // other one they stay with Windows.
        if (window == menuWindow) return SystemMenuCommand(window, message, wParam, lParam);
        break;
    case WM_TIMER:
        if (wParam == kButtonTimerId) ++buttonTimerTicks;
        return 0;
    case WM_HSCROLL:
        OnScroll(window, SB_HORZ, wParam);
        return 0;
    case WM_VSCROLL:
        OnScroll(window, SB_VERT, wParam);
        return 0;
    case SocketEventMessage:
        NoteSocketEvent(static_cast<SOCKET>(wParam), lParam);
        return 0;
    case OpenChooserMessage:
        OpenChooser(window);
        return 0;
    case AddChooserHostMessage:
        if (windowServices.AddChooserHost) windowServices.AddChooserHost(lParam);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT HandleIconWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == configChangedMessage && configChangedMessage != 0) {
        ApplyChangedSettings();
        return 0;
    }
    switch (message) {
    case WM_ACTIVATE:
        if (!serverReady || windowsClosing) break;
        if (DesktopMode() && !WindowManagerMode() && ScreenExists() &&
            windowServices.RealizeColormapPalette) {
            // The icon window is what gets activated in this mode, yet the palette belongs to the
            // main window, which shows the root.
            windowServices.RealizeColormapPalette(mainWindow, LOWORD(wParam) != WA_INACTIVE);
        }
        return 0;
    case WM_ERASEBKGND:
        return 0;
    case WM_CLOSE:
        ShutdownServer();
    case WM_SYSCOMMAND:
        if (window == menuWindow) return SystemMenuCommand(window, message, wParam, lParam);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/// No exception may cross into Windows: the only one that the handlers can meet is a
/// text that finds no memory, and that ends the server as the heap would.
template <LRESULT (*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT Guarded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The handler is a template argument, so each window procedure gets its own wrapper with a
    // direct call. The catch branch returns no value and therefore relies on AbortWithError not
    // coming back.
    try {
        return Handler(window, message, wParam, lParam);
    } catch (const std::bad_alloc&) {
        AbortWithError("Out of Memory");
    }
}
}  // namespace

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Guarded<HandleMainWindowMessage>(window, message, wParam, lParam);
}

LRESULT CALLBACK IconWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Guarded<HandleIconWindowMessage>(window, message, wParam, lParam);
}

void SetVisibleRootArea(const RECT& clientRect, const RECT& screenInClient) {
    RECT visible{};
    // An empty intersection, as for a window wholly off the screen, gives an empty area at 0,0
    // before the scroll shift.
    if (!IntersectRect(&visible, &clientRect, &screenInClient)) visible = {};
    if (cfgShowScrollBar == 1) {
        // The shift follows the intersection, since the screen clips client coordinates and not
        // root ones. A client of 800 columns with its first 100 off screen shows 100 to 800; at 5
        // units scrolled that is root 150 to 850.
        OffsetRect(&visible, kScrollUnit * scrollUnitsX, kScrollUnit * scrollUnitsY);
    }
    const Box box{ToCoordinate(visible.left), ToCoordinate(visible.top),
                  ToCoordinate(visible.right), ToCoordinate(visible.bottom)};
    Region* area = CreateRegion(&box, 1);
    // The contents are copied into the global region, so the temporary one can be destroyed. The
    // re-exposure comes last because it has to find the new area.
    CopyRegion(&visibleRootRegion, area);
    DestroyRegion(area);
    if (windowServices.ReexposeVisibleRoot) windowServices.ReexposeVisibleRoot();
}

void RefreshVisibleRootArea(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    // The screen's corner in client coordinates: a client area that starts at 300,200 on the
    // screen gives -300,-200.
    ScreenToClient(window, &origin);
    const RECT screen{origin.x, origin.y, origin.x + GetSystemMetrics(SM_CXSCREEN),
                      origin.y + GetSystemMetrics(SM_CYSCREEN)};
    SetVisibleRootArea(client, screen);
}

FrameExtents WindowFrameExtents(HWND window) {
    // The system's own arithmetic, so that the client area comes out right on every
    // version of Windows.
    RECT frame{0, 0, 0, 0};
    const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
    const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE));
    // Adjusting an empty rectangle leaves just the frame, with left and top negative: -8, -31, 8,
    // 8 becomes the extents 8, 31, 8, 8. AdjustWindowRectEx doesn't count scroll bars, hence the
    // addition below.
    AdjustWindowRectEx(&frame, style, GetMenu(window) != nullptr, extendedStyle);
    FrameExtents extents{-frame.left, -frame.top, frame.right, frame.bottom};
    if (cfgShowScrollBar) {
        extents.right += GetSystemMetrics(SM_CXVSCROLL);
        extents.bottom += GetSystemMetrics(SM_CYHSCROLL);
    }
    return extents;
}

// Horizontal bars use the same code values as vertical ones, so one switch serves both. At
// position 4 a page up asks for -6 and gives 0. Codes not listed, such as tracking the thumb, keep
// the position, so the view follows only when the thumb is released.
int NextScrollPosition(int code, int thumbPosition, int position, int range) {
    switch (code) {
    case SB_LINEUP:
        position -= 1;
        break;
    case SB_LINEDOWN:
        position += 1;
        break;
    case SB_PAGEUP:
        position -= 10;
        break;
    case SB_PAGEDOWN:
        position += 10;
        break;
    case SB_THUMBPOSITION:
        position = thumbPosition;
        break;
    default:
        break;
    }
    // A client larger than the root has a negative range: the view then stays at 0.
    return std::clamp(position, 0, std::max(range, 0));
}
