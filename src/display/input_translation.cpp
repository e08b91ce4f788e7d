/*
 * Turns Windows key, mouse and timer messages into queued X key, button and motion events.
 * TranslateWindowsInput picks a handler by message type, and its result tells the caller what
 * became of the message. Keys go through QueueKey, which also records in the shared state what X
 * believes is down, so that ReleaseStuckModifiers can later undo exactly that. Mouse handlers
 * convert their position with MapPointToRoot before queuing it. A motion may instead pan the main
 * window, and then no X event is queued.
 */
#include <algorithm>
#include <array>

#include "base/settings.h"
#include "core/host/connection.h"
#include "core/host/input.h"
#include "core/input/devices.h"
#include "core/input/grabs.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/cursors.h"
#include "display/display_peers.h"
#include "display/exposures.h"
#include "display/host/shell.h"
#include "display/input_devices.h"
#include "display/input_translation.h"
#include "oslayer/wait_loop.h"
#include "portable/pointer_layer.h"
#include "support/keyboard/keyxlt.h"

int userInputSeen = 0;

namespace {

constexpr unsigned CtrlScan = 0x1D;
constexpr unsigned AltScan = 0x38;
constexpr unsigned NecExtendedScan = 0x46;
constexpr unsigned NecAltScan = 0x73;
// Upper end of the peeked range, which starts at WM_KEYDOWN (0x100). It takes in WM_SYSKEYDOWN and
// WM_SYSKEYUP, so an Alt that follows a Ctrl is found in either form.
constexpr UINT LastKeyMessage = 0x108;
constexpr int CaptionProximity = 10;
constexpr int ScrollUnitPixels = 10;

// NoneYet counts as belonging to X in AltGoesToX, so a system key that comes before the first Alt
// message is queued.
enum class AltSide : std::uint8_t { NoneYet = 0, Left = 1, Right = 2 };
// A button press sets Captured. OneReleaseSeen is entered only while both outer buttons act as the
// middle one: one of them is up, and the capture must last until the other follows.
enum class CaptureState : int { None = 0, Captured = 1, OneReleaseSeen = 2 };

struct TranslationState {
    bool leftCtrl = false;
    bool rightCtrl = false;
    bool leftAlt = false;
    bool rightAlt = false;
    AltSide lastAlt = AltSide::NoneYet;
    CaptureState capture = CaptureState::None;
    /// The keys whose press went to X and whose release has not, by scan code; the
    /// extended ones in the upper half.
    std::array<bool, 512> held{};
    int paintCounter = 0;
};
TranslationState state;

/// Input was queued: the wait must end even when no client is ready, or a key would wait
/// for the next socket event.
void NoteInputQueued() {
    userInputSeen = 1;
    waitInputQueued = true;
}

unsigned ScanOf(LPARAM lParam) {
    return static_cast<unsigned>((lParam >> 16) & 0xFF);
}
bool ExtendedOf(LPARAM lParam) {
    return (static_cast<std::uint32_t>(lParam) & ExtendedKeyFlag) != 0;
}

// Folds a scan code and its extended flag into one index below 512: scan 0x38 gives 56 for the
// left Alt and 312 for the extended right one.
std::size_t HeldIndex(unsigned scan, bool extended) {
    return (scan & 0xFF) + (extended ? 256u : 0u);
}

// Every key event of this file passes through here, which keeps the held table in step with what
// was queued. Queuing a key by another way would leave it out of ReleaseStuckModifiers.
void QueueKey(unsigned scan, bool pressed, bool extended) {
    EnqueueKeyMessage(scan, pressed ? 1 : 0, extended ? ExtendedKeyFlag : 0);
    state.held[HeldIndex(scan, extended)] = pressed;
    NoteInputQueued();
}

bool IsWindowsNT() {
    return platformFlags.isNT || platformFlags.isNT4;
}

/// Whether "AltKeyMap" gives the side's Alt key to X.
bool AltGoesToX(AltSide side) {
    if (side == AltSide::Left) return (cfgAltKeyMap & 1) != 0;
    if (side == AltSide::Right) return (cfgAltKeyMap & 2) != 0;
    return true;
}

/// The key message that follows in the queue, looked at without waiting.
bool PeekNextKey(MSG& next) {
    return PeekMessageA(&next, nullptr, WM_KEYDOWN, LastKeyMessage, PM_NOREMOVE | PM_NOYIELD);
}
void DropNextKey() {
    MSG next;
    PeekMessageA(&next, nullptr, WM_KEYDOWN, LastKeyMessage, PM_REMOVE | PM_NOYIELD);
}

/// Which pair a Ctrl message starts: none, the NEC extended key, or AltGr.
enum class CtrlPair { Alone, NecKey, AltGr };
// Windows reports AltGr as a Ctrl message followed by an extended Alt. When a pair is recognised,
// its second message is taken off the queue here, or it would be translated again as a key of its
// own. Call this once per Ctrl message, since a second call would look at a later key.
CtrlPair PairOfCtrl() {
    MSG next;
    if (!PeekNextKey(next)) return CtrlPair::Alone;
    const unsigned scan = ScanOf(next.lParam);
    const bool extended = ExtendedOf(next.lParam);
    if (necJapaneseKeymap && IsWindowsNT() && extended && scan == NecExtendedScan) {
        DropNextKey();
        return CtrlPair::NecKey;
    }
    if (extended && scan == AltScan) {
        DropNextKey();
        return CtrlPair::AltGr;
    }
    return CtrlPair::Alone;
}

// For a paired Ctrl the second key of the pair is queued in its place, and no Ctrl event reaches
// X.
InputTranslation KeyDown(const MSG& message) {
    const unsigned scan = ScanOf(message.lParam);
    bool extended = ExtendedOf(message.lParam);
    unsigned key = scan;
    if (scan == CtrlScan) {
        switch (PairOfCtrl()) {
        case CtrlPair::NecKey:
            key = NecExtendedScan;
            extended = true;
            break;
        case CtrlPair::AltGr:
            key = AltScan;
            extended = true;
            state.rightAlt = true;
            break;
        case CtrlPair::Alone:
            (extended ? state.rightCtrl : state.leftCtrl) = true;
            break;
        }
    }
    // Lock state can change while another program has the keyboard. When the Windows toggle and
    // the X state differ, a Caps Lock press goes in ahead of the key, so that the key is handled
    // under the right state. Caps Lock itself is left out because its own message makes the
    // change.
    if (message.wParam != VK_CAPITAL && IsKeyToggled(VK_CAPITAL) != (GetCapsLockState() != 0)) {
        QueueKey(GetCapsLockScanCode(), true, false);
    }
    QueueKey(key, true, extended);
    // Tested with the scan code of the message, not with the key that a pair put in its place.
    if (IsPassThroughKey(scan) || IsPassThroughKeyAlt(scan)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return InputTranslation::ClientReady;
}

InputTranslation KeyUp(const MSG& message) {
    const unsigned scan = ScanOf(message.lParam);
    const bool extended = ExtendedOf(message.lParam);
    if (scan == CtrlScan) {
        switch (PairOfCtrl()) {
        case CtrlPair::NecKey:
            QueueKey(NecExtendedScan, false, true);
            return InputTranslation::ClientReady;
        case CtrlPair::AltGr:
            state.rightAlt = false;
            QueueKey(AltScan, false, true);
            return InputTranslation::ClientReady;
        case CtrlPair::Alone:
            (extended ? state.rightCtrl : state.leftCtrl) = false;
            break;
        }
    }
    QueueKey(scan, false, extended);
    return InputTranslation::ClientReady;
}

// Windows sends system key messages for Alt itself and for keys struck while Alt is down. An Alt
// is judged by its own side, any other key by the side of the last Alt seen: with cfgAltKeyMap 2,
// left Alt and F4 are both left to Windows, while the right Alt and its companions go to X.
InputTranslation SystemKey(const MSG& message, bool down) {
    const unsigned scan = ScanOf(message.lParam);
    const bool extended = ExtendedOf(message.lParam);
    const bool necAlt = necJapaneseKeymap && (platformFlags.isWin95 || platformFlags.isWin32s) &&
                        scan == NecAltScan;
    if (scan == AltScan || necAlt) {
        const AltSide side = extended ? AltSide::Right : AltSide::Left;
        state.lastAlt = side;
        if (!AltGoesToX(side)) return InputTranslation::NotInput;
        (side == AltSide::Right ? state.rightAlt : state.leftAlt) = down;
    } else if (!AltGoesToX(state.lastAlt)) {
        return InputTranslation::NotInput;
    }
    QueueKey(scan, down, extended);
    return InputTranslation::ClientReady;
}

int ButtonOf(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_NCLBUTTONDOWN:
        return 1;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCMBUTTONDOWN:
        return 2;
    default:
        return 3;
    }
}

InputTranslation ButtonDown(const MSG& message) {
    state.capture = CaptureState::Captured;
    // With the capture, motion and the release still arrive when the pointer leaves the window
    // during a drag.
    SetCapture(message.hwnd);
    int x = 0;
    int y = 0;
    MapPointToRoot(message.hwnd, message.lParam, x, y);
    EnqueueButtonMessage(ButtonOf(message.message), 1, x, y);
    NoteInputQueued();
    if (!IsMainWindow(message.hwnd) && !cfgDesktop) DispatchMessageA(&message);
    return InputTranslation::InputQueued;
}

InputTranslation ButtonUp(const MSG& message) {
    // Normally the first release ends the capture. With an emulated middle button, the first outer
    // button to come up only moves the state to OneReleaseSeen, and the second one releases the
    // capture.
    if (!IsEmulatedMiddleDown() || state.capture == CaptureState::OneReleaseSeen) {
        state.capture = CaptureState::None;
        ReleaseCapture();
    } else {
        state.capture = CaptureState::OneReleaseSeen;
    }
    int x = 0;
    int y = 0;
    MapPointToRoot(message.hwnd, message.lParam, x, y);
    EnqueueButtonMessage(ButtonOf(message.message), -1, x, y);
    NoteInputQueued();
    return InputTranslation::InputQueued;
}

/// Non-client clicks reach a grabbing client as a click outside its windows.
InputTranslation NonClientButtonDown(const MSG& message) {
    if (!IsPointerGrabbed()) return InputTranslation::NotInput;
    POINT point{static_cast<short>(LOWORD(message.lParam)),
                static_cast<short>(HIWORD(message.lParam))};
    // Non-client messages carry screen coordinates, while MapPointToRoot expects client ones.
    ScreenToClient(message.hwnd, &point);
    int x = 0;
    int y = 0;
    MapPointToRoot(message.hwnd, MAKELPARAM(point.x, point.y), x, y);
    const int button = ButtonOf(message.message);
    EnqueueButtonMessage(button, 1, x, y);
    // The release is queued at once because non-client button releases are not translated here;
    // without it the button would stay down in X.
    EnqueueButtonMessage(button, -1, x, y);
    // The click is processed on the spot, as the result is NotInput and the wait is not told of
    // queued input.
    ProcessQueuedInput();
    FlushIfOutputUrgent();
    return InputTranslation::NotInput;
}

bool IsMainOrChild(HWND window) {
    return IsMainWindow(window) || (window && IsChild(mainWindow, window));
}

/// Moves a main window larger than the screen when the mouse is at a screen edge;
/// false when it moved, so that the motion is not queued.
bool PanAtEdge(const MSG& message) {
    if (!cfgEnablePanning || (message.wParam & MK_LBUTTON)) return true;
    int speedX = cfgPanIncrementX;
    int speedY = cfgPanIncrementY;
    const bool control = (message.wParam & MK_CONTROL) != 0;
    const bool shift = (message.wParam & MK_SHIFT) != 0;
    // Ctrl doubles the step and Shift halves it; both together cancel out. An increment of 10
    // becomes 20, 5 or 10.
    if (control && !shift) {
        speedX *= 2;
        speedY *= 2;
    } else if (shift && !control) {
        speedX /= 2;
        speedY /= 2;
    }
    HWND moving = mainWindow;
    HWND focus = GetFocus();
    if (!cfgLocalWindowManager) {
        if (focus != message.hwnd) return true;
    } else if (cfgDesktop) {
        moving = message.hwnd;
        if (focus != message.hwnd) return true;
    } else if (!IsMainOrChild(message.hwnd) || !IsMainOrChild(focus)) {
        return true;
    }
    const int clientY = static_cast<int>(HIWORD(message.lParam));
    POINT point{static_cast<LONG>(LOWORD(message.lParam)), clientY};
    ClientToScreen(message.hwnd, &point);
    RECT rect{};
    GetWindowRect(moving, &rect);
    bool moved = true;
    // The first matching edge wins, so in a corner the window pans sideways first and vertically
    // only once the horizontal test fails. The left and top cases never move the origin past 0.
    if (point.x <= 0 && rect.left <= 0) {
        cfgRootXOrigin = std::min(0, cfgRootXOrigin + speedX);
    } else if (point.x >= screenPixelWidth - 1 && rect.right >= screenPixelWidth - 1) {
        cfgRootXOrigin -= speedX;
        // Stops the pan when the right edge has come into view: a root 1200 wide on a screen of
        // 1024 goes no further left than -175.
        if (cfgRootXOrigin + cfgRootWidth - 1 < screenPixelWidth) {
            cfgRootXOrigin = screenPixelWidth - cfgRootWidth + 1;
        }
    } else if (clientY <= CaptionProximity && rect.top < 0 &&
               (cfgLocalWindowManager || !cfgDesktop)) {
        cfgRootYOrigin = std::min(0, cfgRootYOrigin + GetSystemMetrics(SM_CYCAPTION) +
                                         GetSystemMetrics(SM_CYFRAME) + clientY + speedY);
    } else if (point.y <= 0 && rect.top <= 0) {
        cfgRootYOrigin = std::min(0, cfgRootYOrigin + speedY);
    } else if (point.y >= screenPixelHeight - 1 && rect.bottom >= screenPixelHeight - 1) {
        cfgRootYOrigin -= speedY;
        if (cfgRootYOrigin + cfgRootHeight - 1 < screenPixelHeight) {
            cfgRootYOrigin = screenPixelHeight - cfgRootHeight + 1;
        }
    } else {
        moved = false;
    }
    if (!moved) {
        // Takes up the window's real position, so that the next pan starts from there even if the
        // window was moved by other means.
        cfgRootXOrigin = rect.left;
        cfgRootYOrigin = rect.top;
        return true;
    }
    SetWindowPos(moving, nullptr, cfgRootXOrigin, cfgRootYOrigin, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    WindowRecord* root = RootWindowTable[0];
    bool savesPixels = false;
    if (!(disableBackingStore && disableSaveUnders) && root) {
        WalkWindowSubtree(*root, BackingOrSaveUnderVisitor, &savesPixels);
    }
    // Where pixels are saved, every step repaints at once. Otherwise cfgPaintFrequency sets the
    // pace: 100 repaints at each step, 50 at every 51st, 0 never from here.
    if (savesPixels) {
        UpdateWindow(moving);
    } else if (cfgPaintFrequency != 0 && ++state.paintCounter > 100 - cfgPaintFrequency) {
        state.paintCounter = 0;
        UpdateWindow(moving);
    }
    return false;
}

InputTranslation MouseMove(const MSG& message) {
    if (!PanAtEdge(message)) return InputTranslation::InputQueued;
    // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor has to be set by
    // hand during a drag.
    if (state.capture != CaptureState::None && currentCursorHandle) SetCursor(currentCursorHandle);
    int x = 0;
    int y = 0;
    MapPointToRoot(message.hwnd, message.lParam, x, y);
    EnqueueButtonMessage(0, 0, x, y);
    NoteInputQueued();
    return InputTranslation::InputQueued;
}

InputTranslation Timer(const MSG& message) {
    if (message.wParam == ButtonTimerId) {
        FlushPendingButtons();
        return InputTranslation::InputQueued;
    }
    if (message.wParam == WaitTimerId) {
        // Windows timers repeat until killed; this one is meant to fire once.
        KillTimer(message.hwnd, WaitTimerId);
        return InputTranslation::WaitTimerFired;
    }
    return InputTranslation::NotInput;
}

}  // namespace

InputTranslation TranslateWindowsInput(const MSG& message) {
    switch (message.message) {
    case WM_KEYDOWN:
        return KeyDown(message);
    case WM_KEYUP:
        return KeyUp(message);
    case WM_SYSKEYDOWN:
        return SystemKey(message, true);
    case WM_SYSKEYUP:
        return SystemKey(message, false);
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
        return ButtonDown(message);
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
        return ButtonUp(message);
    case WM_MOUSEMOVE:
        return MouseMove(message);
    case WM_NCLBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
        return NonClientButtonDown(message);
    case WM_TIMER:
        return Timer(message);
    default:
        return InputTranslation::NotInput;
    }
}

void MapPointToRoot(HWND window, LPARAM packedPoint, int& x, int& y) {
    // Signed halves: a captured drag goes on past a window's left or top edge.
    POINT point{static_cast<short>(LOWORD(packedPoint)), static_cast<short>(HIWORD(packedPoint))};
    ClientToScreen(window, &point);
    // With a local window manager in desktop mode, screen coordinates already are root
    // coordinates; otherwise the root begins at the main window's client area.
    if (!(cfgLocalWindowManager && cfgDesktop)) ScreenToClient(mainWindow, &point);
    if (cfgShowScrollBar) {
        // A scrolled view shows a later part of the root: 3 units add 30 pixels.
        point.x += ScrollUnitPixels * scrollUnitsX;
        point.y += ScrollUnitPixels * scrollUnitsY;
    }
    x = point.x;
    y = point.y;
    if (const ScreenRecord* screen = screenTable.screens[0]) {
        // The inner max keeps the upper bound from falling below 0, which std::clamp does not
        // allow. A screen 1024 wide gives 0 to 1023.
        x = std::clamp<int>(x, 0, std::max(0, screen->width - 1));
        y = std::clamp<int>(y, 0, std::max(0, screen->height - 1));
    }
}

// Covers all held keys, not just modifiers. QueueKey clears each entry as the loop passes it, so a
// second call queues nothing new. Index 312 becomes scan 0x38, extended.
void ReleaseStuckModifiers() {
    for (std::size_t i = 0; i < state.held.size(); ++i) {
        if (state.held[i]) QueueKey(static_cast<unsigned>(i & 0xFF), false, i >= 256);
    }
    state.leftCtrl = state.rightCtrl = state.leftAlt = state.rightAlt = false;
    // Processed right away, so that the releases do not wait for the next round of input.
    if (QueuedInputCount() > 0) ProcessQueuedInput();
}

bool IsTranslatedKeyDown(unsigned scan, bool extended) {
    return state.held[HeldIndex(scan, extended)];
}

// Unlike MapPointToRoot, this adds no scroll offset and does not clamp, so the result may be
// negative or lie outside the window. Without a drawing window it stays in screen coordinates.
void GetHostPointerPosition(int& x, int& y) {
    POINT point{};
    GetCursorPos(&point);
    if (!(cfgDesktop && cfgLocalWindowManager) && drawingWindow) {
        ScreenToClient(drawingWindow, &point);
    }
    x = point.x;
    y = point.y;
}
