// clang-format off
// The Windows headers through their X11 wrappers, before any header that takes them in
// plainly: the protocol headers define some of the same type names.
#include <X11/Xwinsock.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/clock.h"
#include "base/settings.h"
#include "core/atoms.h"
#include "core/client.h"
#include "core/drawable.h"
#include "core/host/window_manager.h"
#include "core/properties.h"
#include "core/resources.h"
#include "core/validation.h"
#include "core/window.h"
#include "core/window_config.h"
#include "core/window_lookup.h"
#include "core/window_map.h"
#include "oslayer/outside_calls.h"
#include "oslayer/wait_loop.h"
#include "shell/frame_window.h"
#include "shell/inproc_client.h"
#include "shell/program.h"
#include "shell/selection_bridge.h"
#include "shell/server_windows.h"
#include "shell/system_menu.h"
#include "shell/window_manager.h"
#include "shell/window_services.h"

#include <X11/Xatom.h>

// Acts as the window manager inside the X server: each managed top-level X window gets a Windows
// frame window, and the two are kept alike in place, size, stacking and visibility. Events come in
// through ProcessWmEvent and ProcessWmMessage to ProcessEvent, which picks the handler by event
// type and by the state in the window's FrameRecord. A map request leads to StartManagement, which
// reads the properties, makes the frame and moves the record to Managed; from then on requests go
// to the frame as well as to the core. Changes the manager makes itself run under
// suppressWmRedirect, or they would come back to it as requests. All lookups walk this one list,
// whose records are owned here and freed by RemoveFrame.
FrameRecord* frameList = nullptr;

namespace {

constexpr std::uint32_t FrameWindowEvents =
    StructureNotifyMask | PropertyChangeMask | ColormapChangeMask;  // 0xC20000
// GetProperty counts its length in 32-bit words whatever the format, so 8192 words let at most
// 32768 bytes of text through; a longer value is cut there.
constexpr std::uint32_t PropertyReadLimit = 8192;                   // words
// The predefined atom WM_COMMAND. A client asked to save itself answers by writing this property.
constexpr std::uint32_t WmCommandAtom = 34;
constexpr std::uint8_t ReplyType = 1;
constexpr char kStartedMessageName[] = "VorlaneStarted";
constexpr char kDesktopProgramClass[] = "TunkelWClass";
constexpr char kFrameProgramClass[] = "MorvyFrameWClass";
constexpr char kFrameProgramFile[] = "seldo.exe";

bool WindowManagerOn() {
    return cfgLocalWindowManager != 0;
}
bool DesktopOn() {
    return cfgDesktop != 0;
}
bool MainWindowActive() {
    return mainWindow && GetActiveWindow() == mainWindow;
}

WindowRecord* WindowById(std::uint32_t id) {
    return static_cast<WindowRecord*>(LookupResourceByType(id, WindowResourceType));
}
bool IsPixmapId(std::uint32_t id) {
    return id && LookupResourceByType(id, PixmapResourceType);
}

WindowRecord* Root() {
    return RootWindowTable[0];
}

/// The protocol's x of a window: the outer corner, relative to its parent.
int ProtocolX(const WindowRecord& window) {
    return window.x - window.borderWidth - (window.parent ? window.parent->x : 0);
}
int ProtocolY(const WindowRecord& window) {
    return window.y - window.borderWidth - (window.parent ? window.parent->y : 0);
}

// Depends on the window's override-redirect bit and on whether a client has asked for
// SubstructureRedirect on the root. The answer can change over time, so StartManagement takes it
// once and keeps it in the record's kind.
bool IsDecorated(const WindowRecord& window) {
    const WindowRecord* root = Root();
    return FrameKindOf(window.state.overrideRedirect,
                       root && (WindowAllEventMasks(*root) & SubstructureRedirectMask)) ==
           FrameKind::Decorated;
}

/// Runs a core change in the manager's name, without redirect and without the manager.
template <class Change>
void AsManager(Change change) {
    const bool saved = suppressWmRedirect;
    suppressWmRedirect = true;
    change();
    suppressWmRedirect = saved;
}

// The values must be packed in ascending order of the mask bits, one for each bit set, as in the
// protocol's ConfigureWindow. An empty mask, or no private client to act for, leaves the window
// untouched.
void ConfigureAsManager(WindowRecord& window, std::uint32_t mask,
                        std::span<const std::uint32_t> values) {
    if (!mask || !privateClient) return;
    // The core neither redirects the manager's own change nor asks the manager about it, and
    // the window's override-redirect bit stays as it is, so that ConfigureNotify tells the truth.
    AsManager([&] { ReconfigureWindow(window, mask, values, *privateClient); });
}

// Unlike MapWindowAsManager this leaves suppressWmRedirect as it finds it, so IsManagedTopLevel
// can still answer true while the map runs.
void MapWindowDirect(WindowRecord& window) {
    if (privateClient) MapWindowUnredirected(window, *privateClient);
}

// The record goes to the head of the list, so lookups meet the newest first. Null when memory runs
// out, and the list is then unchanged.
FrameRecord* NewFrameRecord(std::uint32_t window) {
    FrameRecord* record = HeapNew<FrameRecord>();
    if (!record) return nullptr;
    record->window = window;
    record->next = frameList;
    frameList = record;
    return record;
}

// Walks the links rather than the records, so the head needs no case of its own. The record is
// only taken out: the caller still has to free it.
void Unlink(FrameRecord* record) {
    for (FrameRecord** link = &frameList; *link; link = &(*link)->next) {
        if (*link == record) {
            *link = record->next;
            return;
        }
    }
}

void ChildActivate(HWND window) {
    if (window) SendMessageA(window, WM_CHILDACTIVATE, 0, 0);
}

/// From `from` down the Z order, the first frame that can take the focus: shown and
/// captioned. A hidden frame, or a menu's bare one, would keep the focus from every window.
HWND FocusableFrameFrom(HWND from) {
    for (HWND at = from; at; at = GetWindow(at, GW_HWNDNEXT)) {
        const auto style = static_cast<DWORD>(GetWindowLongA(at, GWL_STYLE));
        // WS_CAPTION is two style bits, WS_BORDER and WS_DLGFRAME. The comparison needs both,
        // since a plain test for non-zero would also pass a frame with just a border.
        if (IsWindowVisible(at) && (style & WS_CAPTION) == WS_CAPTION && FindFrameByWindow(at)) {
            return at;
        }
    }
    return nullptr;
}

// In desktop mode the frames are top-level windows that Windows activates by itself. Otherwise
// they are children of the main window, and one is raised only while that window is active, so
// that a client mapping a window doesn't disturb another program.
void BringFrameForward(HWND frame) {
    if (DesktopOn() || !MainWindowActive()) return;
    BringWindowToTop(frame);
    ChildActivate(frame);
}

/// Sends a request over the connection: its sequence number, -1 on failure.
std::int64_t SendRequest(std::span<const std::uint8_t> request) {
    return SendWmRequest(request);
}

template <class Request>
std::span<const std::uint8_t> BytesOf(const Request& request) {
    return {reinterpret_cast<const std::uint8_t*>(&request), sizeof(request)};
}

/// A GetProperty-shaped read in the server: the reply's head and the value's bytes.
struct PropertyValue {
    PropertyReplyHead head;
    std::span<const std::uint8_t> bytes;
    bool exists = false;
};
// Reads straight from the core, with no round trip over the connection, so StartManagement has its
// answers at once. When the property has another type than the one asked for, exists is true but
// bytes stays empty. The bytes are only a view, and both callers copy them out before doing
// anything else.
PropertyValue ReadFrameProperty(std::uint32_t window, std::uint32_t property, std::uint32_t type) {
    PropertyValue value;
    if (!property) return value;
    xGetPropertyReq request{};
    request.reqType = X_GetProperty;
    request.length = sizeof(request) / 4;
    request.window = window;
    request.property = property;
    request.type = type;
    request.longOffset = 0;
    request.longLength = PropertyReadLimit;
    const std::uint8_t* data = nullptr;
    if (ReadWindowProperty(request, value.head, data) != XError::NoError) return value;
    value.exists = value.head.propertyType != None;
    if (value.exists && value.head.propertyType == type && data) {
        // Formats are 8, 16 or 32 bits, so the item count times format / 8 gives bytes: 9 items of
        // format 32 are 36 bytes.
        const std::size_t unit = value.head.format / 8;
        value.bytes = {data, std::size_t{value.head.items} * unit};
    }
    return value;
}

/// A property of the asked type as text; another type, or none, is empty.
FrameText ReadTextProperty(std::uint32_t window, const char* name) {
    FrameText text;
    const PropertyValue value = ReadFrameProperty(window, FindOrMakeAtom(name, false), XA_STRING);
    if (value.head.format != 8) return text;
    try {
        text.assign(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
    } catch (const std::bad_alloc&) {
        text.clear();
    }
    return text;
}

/// Copies up to `words.size()` 32-bit words of a well-formed property; the rest stay 0.
bool ReadWordProperty(std::uint32_t window, std::uint32_t property, std::uint32_t type,
                      std::span<std::uint32_t> words) {
    const PropertyValue value = ReadFrameProperty(window, property, type);
    if (!value.exists || value.head.format != 32 || value.head.propertyType != type) return false;
    std::fill(words.begin(), words.end(), 0u);
    std::memcpy(words.data(), value.bytes.data(), std::min(value.bytes.size(), words.size() * 4));
    return true;
}

// Without a well-formed property the record keeps the hints it had.
void ReadHints(FrameRecord& record) {
    std::array<std::uint32_t, 9> words{};
    if (ReadWordProperty(record.window, XA_WM_HINTS, XA_WM_HINTS, words)) {
        WmHints& hints = record.hints;
        hints = {words[0],
                 words[1],
                 words[2],
                 words[3],
                 words[4],
                 static_cast<std::int32_t>(words[5]),
                 static_cast<std::int32_t>(words[6]),
                 words[7],
                 words[8]};
        // A client can name ids that don't exist or are of another kind. Clearing the flag here
        // means that later code can test the flag alone before it uses the id.
        if (!IsPixmapId(hints.iconPixmap)) hints.flags &= ~HintIconPixmap;
        if (!IsPixmapId(hints.iconMask)) hints.flags &= ~HintIconMask;
        if (!WindowById(hints.iconWindow)) hints.flags &= ~HintIconWindow;
    }
    std::array<std::uint32_t, 18> size{};
    if (ReadWordProperty(record.window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, size)) {
        for (std::size_t i = 0; i < size.size(); ++i) {
            record.sizeHints[i] = static_cast<std::int32_t>(size[i]);
        }
        // Words 1 and 2 are the hinted x and y. A negative position becomes 0, so the hint can't
        // put the frame off the left or top edge.
        record.sizeHints[1] = std::max(record.sizeHints[1], 0);
        record.sizeHints[2] = std::max(record.sizeHints[2], 0);
    }
}

/// For every window of the subtree: the frame is its host, the framed window its top-level.
void SetSubtreeHost(WindowRecord& window, HWND frame, WindowRecord& topLevel) {
    if (!windowServices.SetHostWindow) return;
    windowServices.SetHostWindow(window, frame, &topLevel);
    for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
        SetSubtreeHost(*child, frame, topLevel);
    }
}

// InputOnly windows have no colormap in the protocol, so they answer 0 and WindowColormap isn't
// asked.
std::uint32_t ColormapOfWindow(const WindowRecord& window) {
    return window.IsInputOnly() ? 0 : WindowColormap(window);
}

/// The frame's Z-order neighbours: children of the main window, or of the desktop.
HWND TopWindowOfFrames() {
    return GetTopWindow(DesktopOn() ? nullptr : mainWindow);
}

/// The frame that stands for a window in the Z order: a minimized frame's icon record when
/// there is one. Answers the X window of `handle`, 0 for none.
std::uint32_t FramedWindowOf(HWND handle, bool useIcon) {
    if (useIcon && IsIconic(handle)) {
        if (const FrameRecord* icon = FindIconFrame(handle)) return icon->window;
    }
    const FrameRecord* record = FindFrameByWindow(handle);
    return record ? record->window : 0;
}

void StartManagement(FrameRecord* record, const xEvent& event);
void HandleConfigureRequest(FrameRecord* record, const xEvent& event);

/// ConfigureWindow in the manager's name from a ConfigureRequest's own fields.
void ConfigureFromRequest(const xEvent& event, WindowRecord& window) {
    const auto& request = event.u.configureRequest;
    const std::uint32_t mask = request.valueMask;
    std::vector<std::uint32_t> values;
    values.reserve(7);
    // The field is a signed 16-bit number and the cast extends its sign: -5 goes on as 0xFFFFFFFB,
    // which the core can read back as -5.
    if (mask & ConfigureXBit) values.push_back(static_cast<std::uint32_t>(request.x));
    if (mask & ConfigureYBit) values.push_back(static_cast<std::uint32_t>(request.y));
    // The request's sizes are the window's inside, as the protocol has them: passed on as
    // they are, never taken down by the border into 0 or round through the 16 bits.
    if (mask & ConfigureWidthBit) values.push_back(InsideSize(request.width, 0));
    if (mask & ConfigureHeightBit) values.push_back(InsideSize(request.height, 0));
    if (mask & ConfigureBorderWidthBit) values.push_back(request.borderWidth);
    if (mask & ConfigureSiblingBit) values.push_back(request.sibling);
    if (mask & ConfigureStackModeBit) values.push_back(event.u.u.detail);
    // ConfigureWindow has seven mask bits. Anything above them in the request has no value in the
    // list and is dropped.
    ConfigureAsManager(window, mask & 0x7F, values);
}

FramePlacement FramePlacementFromRequest(HWND frame, const xEvent& event,
                                         const WindowRecord& window) {
    const auto& request = event.u.configureRequest;
    // Starts from the window's present box with every change switched off, and each bit of the
    // request then switches its part on. SetWindowPos takes x and y together, so a request for x
    // alone needs the current y filled in here; width and height work the same way.
    FramePlacement placement{frame,
                             nullptr,
                             ProtocolX(window),
                             ProtocolY(window),
                             window.width + 2 * window.borderWidth,
                             window.height + 2 * window.borderWidth,
                             SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE | SWP_NOMOVE};
    const std::uint32_t mask = request.valueMask;
    if (mask & (ConfigureXBit | ConfigureYBit)) placement.flags &= ~SWP_NOMOVE;
    if (mask & ConfigureXBit) placement.x = request.x;
    if (mask & ConfigureYBit) placement.y = request.y;
    if (mask & (ConfigureWidthBit | ConfigureHeightBit)) placement.flags &= ~SWP_NOSIZE;
    // The frame holds the window's outer box.
    if (mask & ConfigureWidthBit) placement.width = request.width + 2 * window.borderWidth;
    if (mask & ConfigureHeightBit) placement.height = request.height + 2 * window.borderWidth;
    if (!(mask & ConfigureStackModeBit)) return placement;

    placement.flags &= ~SWP_NOZORDER;
    const int mode = event.u.u.detail;
    // With no sibling the mode is about the whole stack: Below goes to the bottom, and every other
    // mode is taken as the top.
    if (!(mask & ConfigureSiblingBit) || !request.sibling) {
        placement.insertAfter = mode == Below ? HWND_BOTTOM : HWND_TOP;
        return placement;
    }
    // The frame of the sibling and of the framed window just above it.
    HWND upper = nullptr;
    HWND siblingFrame = nullptr;
    // SetWindowPos puts a window behind the one it is given, while the protocol's Above means in
    // front of the sibling. So the walk, from the top down, also remembers the last framed window
    // passed before the sibling: going behind that one lands in front of the sibling. With none
    // above it, HWND_TOP does the same.
    for (HWND at = TopWindowOfFrames(); at; at = GetWindow(at, GW_HWNDNEXT)) {
        const std::uint32_t framed = FramedWindowOf(at, true);
        if (!framed) continue;
        if (framed == request.sibling) {
            siblingFrame = at;
            break;
        }
        upper = at;
    }
    if (!siblingFrame) {
        placement.flags |= SWP_NOZORDER;
    } else if (mode == Above) {
        placement.insertAfter = upper ? upper : HWND_TOP;
    } else if (mode == Below) {
        placement.insertAfter = siblingFrame;
    } else {
        // TopIf, BottomIf and Opposite depend on which windows overlap, so with a sibling they
        // leave the frame's Z order alone. The request still reaches the core with its mode.
        placement.flags |= SWP_NOZORDER;
    }
    return placement;
}

// A managed window's request moves the frame first and then the X window. Before management there
// is no frame: the core applies the request, and a ConfiguredOnly record remembers the geometry
// until the window is mapped.
void HandleConfigureRequest(FrameRecord* record, const xEvent& event) {
    WindowRecord* window = WindowById(event.u.configureRequest.window);
    if (!window) return;
    if (record && record->state == FrameState::Managed) {
        if (record->frameWindow) {
            const FramePlacement placement =
                FramePlacementFromRequest(record->frameWindow, event, *window);
            const DWORD style = static_cast<DWORD>(GetWindowLongA(record->frameWindow, GWL_STYLE));
            const FrameBox frame =
                record->kind == FrameKind::Decorated
                    ? ClientToFrameRect(style, {placement.x, placement.y,
                                                static_cast<int>(InsideSize(placement.width, 0)),
                                                static_cast<int>(InsideSize(placement.height, 0))})
                    : FrameBox{placement.x, placement.y, placement.width, placement.height};
            SetWindowPos(record->frameWindow, placement.insertAfter, frame.x, frame.y, frame.width,
                         frame.height, placement.flags);
        }
        ConfigureFromRequest(event, *window);
        return;
    }
    if (!record) {
        record = NewFrameRecord(window->id);
        if (!record) return;
        record->state = FrameState::ConfiguredOnly;
    }
    ConfigureFromRequest(event, *window);
    const std::uint32_t mask = event.u.configureRequest.valueMask;
    // Read back from the window rather than from the request, so the record holds what the core
    // accepted. InitialFrameRect gets these values when the frame is made.
    if (mask & ConfigureXBit) record->userX = ProtocolX(*window);
    if (mask & ConfigureYBit) record->userY = ProtocolY(*window);
    if (mask & ConfigureWidthBit) record->userWidth = window->width;
    if (mask & ConfigureHeightBit) record->userHeight = window->height;
    // The bits add up over several requests: one that sets x and a later one that sets the width
    // leave both marked.
    record->userMask |= mask & (UserX | UserY | UserWidth | UserHeight);
}

void ShowFrameWindow(FrameRecord& record) {
    ShowWindow(record.frameWindow, SW_SHOW);
    BringFrameForward(record.frameWindow);
}

void HideFrameWindow(FrameRecord& record) {
    // Taken before the frame is hidden, so the search for a successor starts at the neighbour it
    // had while shown.
    HWND next = GetWindow(record.frameWindow, GW_HWNDNEXT);
    ShowWindow(record.frameWindow, SW_HIDE);
    if (DesktopOn() || !MainWindowActive()) return;
    // A shown frame that has the focus keeps it when a window behind it goes.
    const HWND focus = GetFocus();
    if (focus && focus != mainWindow && focus != record.frameWindow && IsWindowVisible(focus)) {
        return;
    }
    next = FocusableFrameFrom(next);
    ChildActivate(next ? next : mainWindow);
    if (GetFocus() == record.frameWindow) SetFocus(mainWindow);  // never kept by a hidden frame
}

// The order matters throughout: properties first, since the style and the first rectangle depend
// on them, then the frame, then the X window's geometry and hosts, and only then the map of a
// decorated window. The record may be one that HandleConfigureRequest left in ConfiguredOnly, with
// the geometry asked for before the map.
void StartManagement(FrameRecord* record, const xEvent& event) {
    WindowRecord* window = WindowById(event.u.mapRequest.window);
    if (!window) return;
    if (!record) record = NewFrameRecord(window->id);
    if (!record) return;  // nothing to keep it in: the request is dropped
    record->parent = event.u.mapRequest.parent;
    const bool decorated = IsDecorated(*window);
    record->kind = decorated ? FrameKind::Decorated : FrameKind::Undecorated;
    // An undecorated window, such as a menu, is mapped at once; a decorated one waits until its
    // frame is ready.
    if (!decorated) MapWindowAsManager(*window);

    // While the record is in one of the reading states, ProcessEvent drops events for this window,
    // so a second MapRequest can't start management again halfway.
    record->state = FrameState::ReadingName;
    record->name = ReadTextProperty(window->id, "WM_NAME");
    record->state = FrameState::ReadingHints;
    ReadHints(*record);
    record->state = FrameState::ReadingIconName;
    record->iconName = ReadTextProperty(window->id, "WM_ICON_NAME");

    const DWORD style = FrameStyle(record->kind, DesktopOn());
    InitialFrameInput input;
    input.kind = record->kind;
    input.style = style;
    input.windowX = ProtocolX(*window);
    input.windowY = ProtocolY(*window);
    input.windowWidth = window->width;
    input.windowHeight = window->height;
    input.borderWidth = window->borderWidth;
    input.hintFlags = static_cast<std::uint32_t>(record->sizeHints[0]);
    input.hintX = record->sizeHints[1];
    input.hintY = record->sizeHints[2];
    input.hintWidth = record->sizeHints[3];
    input.hintHeight = record->sizeHints[4];
    input.userMask = record->userMask;
    input.userX = record->userX;
    input.userY = record->userY;
    input.userWidth = record->userWidth;
    input.userHeight = record->userHeight;
    const FrameBox rect = InitialFrameRect(input);
    // No geometry has been sent for this frame yet. SyncWindowToFrame compares with these four
    // values, sends those that differ and stores them here.
    record->cachedGeometry = {-1, -1, -1, -1};

    // Windows sends the first messages to the frame before this call returns. The record's
    // frameWindow is still unset then, so FindFrameByWindow finds nothing for them.
    HWND frame = CreateWindowExA(0, kFrameWindowClass, "X Child", style, rect.x, rect.y, rect.width,
                                 rect.height, DesktopOn() ? nullptr : mainWindow, nullptr,
                                 displayInstance, nullptr);
    if (!frame) {
        // Back to ConfiguredOnly, so a later MapRequest can try again. The decorated window is
        // mapped without a frame, as the client expects it to be; an undecorated one already is.
        record->state = FrameState::ConfiguredOnly;
        if (decorated) MapWindowAsManager(*window);
        return;
    }
    if (windowServices.AddEditMenu) windowServices.AddEditMenu(frame, false);
    record->frameWindow = frame;
    // With a class cursor, Windows would put that cursor back at every mouse move over the frame.
    // This changes the class, so it holds for all frames.
    SetClassLongPtrA(frame, GCLP_HCURSOR, 0);
    if (!record->name.empty()) SetWindowTextA(frame, record->name.c_str());

    // The frame takes the place of the X border. This has to come after the border went into the
    // input above, and before SyncWindowToFrame, which takes the window's current border into
    // account for its size.
    if (decorated && window->borderWidth != 0) {
        const std::uint32_t zero = 0;
        ConfigureAsManager(*window, ConfigureBorderWidthBit, {&zero, 1});
    }
    SetWindowPos(frame, nullptr, rect.x, rect.y, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Windows may hold a captioned window to a minimum size, so the X window follows the rectangle
    // the frame really has rather than the one asked for.
    WINDOWPLACEMENT shown{};
    shown.length = sizeof(shown);
    GetWindowPlacement(frame, &shown);
    const RECT& normal = shown.rcNormalPosition;

    // From here on the window's map, unmap, destroy and property events reach ProcessEvent, which
    // keeps the frame in step with them.
    SelectWindowEvents(window->id, FrameWindowEvents);
    {
        const FramePlacement placement{frame,
                                       nullptr,
                                       static_cast<int>(normal.left),
                                       static_cast<int>(normal.top),
                                       static_cast<int>(normal.right - normal.left),
                                       static_cast<int>(normal.bottom - normal.top),
                                       SWP_NOZORDER};
        // Put back to its former value rather than cleared, as this may run inside another frame
        // move.
        const bool saved = frameMoveInProgress;
        frameMoveInProgress = true;
        SyncWindowToFrame(*record, placement, *window, false);
        frameMoveInProgress = saved;
    }
    SetSubtreeHost(*window, frame, *window);
    BringFrameForward(frame);

    WindowRecord* iconWindow = nullptr;
    if (record->hints.flags & HintIconWindow) iconWindow = WindowById(record->hints.iconWindow);
    if (iconWindow) {
        if (windowServices.SetHostWindow) windowServices.SetHostWindow(*iconWindow, frame, window);
        // The icon window gets a record of its own that shares the frame. The isIcon mark keeps it
        // out of FindFrameByWindow and FindFrameBySequence, which must answer the framed window's
        // record; FindIconFrame is the way to this one. An existing icon record is reused, so a
        // frame has at most one.
        FrameRecord* icon = FindIconFrame(frame);
        if (!icon) icon = NewFrameRecord(iconWindow->id);
        if (icon) {
            icon->window = iconWindow->id;
            icon->state = FrameState::Managed;
            icon->parent = iconWindow->parent ? iconWindow->parent->id : 0;
            icon->frameWindow = frame;
            icon->kind = FrameKind::Undecorated;
            icon->isIcon = true;
        }
    }

    if (decorated) MapWindowAsManager(*window);
    record->state = FrameState::Managed;

    int show = SW_SHOW;
    // Without the state hint, or with NormalState, the frame is simply shown.
    if (record->hints.flags & HintState) {
        if (record->hints.initialState == IconicState) {
            show = SW_SHOWMINIMIZED;
        } else if (record->hints.initialState == WithdrawnState) {
            show = SW_HIDE;
        }
    }
    ShowWindow(frame, show);
    // The X window was mapped above in every case, so a frame that starts minimized or withdrawn
    // needs it unmapped again. When minimized, the client's icon window is mapped in its place.
    if (show == SW_SHOWMINIMIZED) {
        UnmapWindowAsManager(*window);
        if (iconWindow) MapWindowAsManager(*iconWindow);
    } else if (show == SW_HIDE) {
        UnmapWindowAsManager(*window);
    }
    UpdateWindow(frame);
}

void HandleProtocolsReply(FrameRecord& record, std::span<const std::uint8_t> reply) {
    // The wait ends whatever the reply holds; a short or empty one falls through to closing the
    // client.
    record.state = FrameState::Managed;
    std::uint32_t mask = 0;
    if (reply.size() >= sizeof(xGetPropertyReply)) {
        xGetPropertyReply head{};
        std::memcpy(&head, reply.data(), sizeof(head));
        const std::size_t available = reply.size() - sizeof(head);
        // The item count comes from the reply itself, so it is held to the bytes that arrived: 3
        // atoms of format 32 claim 12 bytes, but if 8 follow the head, only 8 are looked at.
        const std::size_t length =
            std::min<std::size_t>(available, std::size_t{head.nItems} * (head.format / 8));
        if (head.propertyType && head.nItems) {
            mask = FirstCloseProtocol(head.propertyType, head.format,
                                      reply.subspan(sizeof(head), length),
                                      [](std::uint32_t atom) { return AtomName(atom); });
        }
    }
    if (mask == ProtocolDeleteWindow) {
        SendWmProtocols(record.window, ProtocolDeleteWindow);
        return;
    }
    if (mask == ProtocolSaveYourself) {
        // The client isn't closed yet: it first saves its state and then writes WM_COMMAND.
        // ProcessEvent waits for that property in AwaitingCommand and closes the client then.
        SendWmProtocols(record.window, ProtocolSaveYourself);
        record.state = FrameState::AwaitingCommand;
        return;
    }
    // The client takes part in neither protocol, so there is nothing to ask it and its connection
    // is closed.
    if (WindowRecord* window = WindowById(record.window)) CloseFramedClient(record, *window);
}

void ProcessEvent(const xEvent& event, std::span<const std::uint8_t> message) {
    // The top bit marks events sent with SendEvent; without it they are handled like the server's
    // own.
    const int type = event.u.u.type & 0x7F;
    FrameRecord* record = nullptr;
    switch (type) {
    case ReplyType:
        record = FindFrameBySequence(event.u.u.sequenceNumber);
        break;
    case DestroyNotify:
    case UnmapNotify:
    case MapNotify:
    case MapRequest:
    case ConfigureRequest: {
        std::uint32_t window = 0;
        // These five events all have the affected window at byte 8, after the event window or the
        // parent at byte 4, so one read serves them all. PropertyNotify has its window at byte 4
        // and needs its own case.
        std::memcpy(&window, reinterpret_cast<const std::uint8_t*>(&event) + 8, 4);
        record = FindFrameByXWindow(window);
        break;
    }
    case PropertyNotify:
        record = FindFrameByXWindow(event.u.property.window);
        // The root's and the bridge's own window have no frame: the bridge takes theirs.
        if (!record) {
            HandleBridgeEvent(message);
            return;
        }
        break;
    default:
        HandleBridgeEvent(message);
        return;
    }

    if (record && record->state == FrameState::AwaitingProtocols) {
        if (type == ReplyType) HandleProtocolsReply(*record, message);
        return;
    }
    if (record && record->state == FrameState::AwaitingCommand) {
        // Writing WM_COMMAND is the client's sign that it has saved itself, and only now may it be
        // closed. Changes of other properties don't end the wait.
        if (type == PropertyNotify && event.u.property.atom == WmCommandAtom) {
            record->state = FrameState::Managed;
            if (WindowRecord* window = WindowById(record->window)) {
                CloseFramedClient(*record, *window);
            }
        }
        return;
    }
    if (record && record->state == FrameState::Managed) {
        // The selection bridge sees the event first, and one it takes goes no further. Replies are
        // left out, since they were matched by sequence number.
        if (type != ReplyType && HandleBridgeEvent(message)) return;
        switch (type) {
        case DestroyNotify:
            // Frees the record, so nothing after this may use it.
            RemoveFrame(record->window);
            break;
        case UnmapNotify:
            // The manager's own unmap of a minimizing frame arrives here too: the frame stays.
            if (record->frameWindow && !IsIconic(record->frameWindow)) HideFrameWindow(*record);
            break;
        case MapNotify:
            if (record->frameWindow) ShowFrameWindow(*record);
            break;
        case MapRequest:
            // The window already has its frame, so only the X window is mapped here. The MapNotify
            // that follows shows the frame.
            if (WindowRecord* window = WindowById(record->window)) MapWindowDirect(*window);
            break;
        case ConfigureRequest:
            HandleConfigureRequest(record, event);
            break;
        default:
            break;
        }
        return;
    }
    // Only a window without a record, or one that has merely been configured, can go on to the
    // requests below. A record in a reading state stops here.
    if (record && record->state != FrameState::ConfiguredOnly) return;
    if (type == MapRequest) {
        StartManagement(record, event);
    } else if (type == ConfigureRequest) {
        HandleConfigureRequest(record, event);
    }
}

}  // namespace

// False during the manager's own changes, which is what keeps the core from handing them back as
// requests.
bool IsManagedTopLevel(const WindowRecord& window) {
    return !suppressWmRedirect && IsTopLevelWindow(window);
}

bool IsTopLevelWindow(const WindowRecord& window) {
    return WindowManagerOn() && window.parent && window.parent->IsRoot();
}

void ProcessWmEvent(const xEvent& event) {
    ProcessEvent(event, BytesOf(event));
}

// Copied into an xEvent because the bytes needn't be aligned for one. The whole message goes along
// too, as a reply can be longer than the 32 bytes of an event.
void ProcessWmMessage(std::span<const std::uint8_t> message) {
    if (message.size() < sizeof(xEvent)) return;
    xEvent event{};
    std::memcpy(&event, message.data(), sizeof(event));
    ProcessEvent(event, message);
}

void ShowFrame(const xEvent& mapNotify) {
    FrameRecord* record = FindFrameByXWindow(mapNotify.u.mapNotify.window);
    if (!record || record->state == FrameState::ConfiguredOnly || !record->frameWindow) return;
    ShowFrameWindow(*record);
    // Drops the frame's pending paint, but not when the map is the manager's own change.
    if (!suppressWmRedirect) ValidateRect(record->frameWindow, nullptr);
}

void HideFrame(const xEvent& unmapNotify) {
    FrameRecord* record = FindFrameByXWindow(unmapNotify.u.unmapNotify.window);
    if (!record || record->state == FrameState::ConfiguredOnly || !record->frameWindow) return;
    // A minimized frame has its X window unmapped on purpose; hiding it would take its icon away
    // as well.
    if (IsIconic(record->frameWindow)) return;
    HideFrameWindow(*record);
}

void RemoveFrame(ResourceId window) {
    FrameRecord* record = FindFrameByXWindow(window);
    if (!record) return;
    // Out of the list before DestroyWindow, which sends messages to the frame while it runs:
    // lookups made from those must not find a record about to be freed. The icon record goes first
    // for the same reason.
    Unlink(record);
    // An icon record shares the frame window: only the framed window's record destroys it.
    HWND frame = record->frameWindow;
    if (frame && !record->isIcon) {
        if (FrameRecord* icon = FindIconFrame(frame)) {
            Unlink(icon);
            HeapDelete(icon);
        }
        DestroyWindow(frame);
    }
    HeapDelete(record);
    if (DesktopOn() || !MainWindowActive()) return;
    // The focus may have gone with the frame, so the topmost frame that can take it is activated,
    // or the main window when none is left.
    HWND first = FocusableFrameFrom(GetWindow(mainWindow, GW_CHILD));
    ChildActivate(first ? first : mainWindow);
}

bool IsFrameWindow(HWND window) {
    return WindowManagerOn() && FindFrameByWindow(window);
}

FrameRecord* FindFrameByXWindow(std::uint32_t window) {
    for (FrameRecord* record = frameList; record; record = record->next) {
        if (record->window == window) return record;
    }
    return nullptr;
}

// Events and replies carry just the low 16 bits of the sequence number, which is why
// pendingSequence is kept in that width.
FrameRecord* FindFrameBySequence(std::uint16_t sequence) {
    for (FrameRecord* record = frameList; record; record = record->next) {
        if (record->pendingSequence == sequence && !record->isIcon) return record;
    }
    return nullptr;
}

FrameRecord* FindFrameByWindow(HWND frame) {
    if (!frame) return nullptr;
    for (FrameRecord* record = frameList; record; record = record->next) {
        if (record->frameWindow == frame && !record->isIcon) return record;
    }
    return nullptr;
}

FrameRecord* FindIconFrame(HWND frame) {
    if (!frame) return nullptr;
    for (FrameRecord* record = frameList; record; record = record->next) {
        if (record->frameWindow == frame && record->isIcon) return record;
    }
    return nullptr;
}

// The other half of the pair: the frame has moved, and the X window follows. Only values that
// differ from the last ones sent go to the core, so repeated messages for an unmoved frame cause
// no requests.
void SyncWindowToFrame(FrameRecord& record, const FramePlacement& placement, WindowRecord& window,
                       bool iconWindow) {
    const UINT all = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
    if ((placement.flags & all) == all) return;
    FrameBox rect{placement.x, placement.y, placement.width, placement.height};
    // A decorated frame's rectangle includes the caption and borders, which the X window must not
    // cover. A minimized frame's rectangle is taken as it is.
    if (placement.frame && !IsIconic(placement.frame) && record.kind == FrameKind::Decorated) {
        rect =
            FrameToClientRect(static_cast<DWORD>(GetWindowLongA(placement.frame, GWL_STYLE)), rect);
    }
    // Frames in the main window move with its scroll bars while X coordinates don't, so the
    // scrolled distance is added back. In desktop mode nothing scrolls.
    if (!DesktopOn()) {
        rect.x += kScrollUnit * scrollUnitsX;
        rect.y += kScrollUnit * scrollUnitsY;
    }

    std::uint32_t mask = 0;
    std::array<std::uint32_t, 4> values{};
    std::size_t count = 0;
    auto& cache = record.cachedGeometry;
    // The values are packed in bit order here too: when just the height has changed, the mask is
    // ConfigureHeightBit and count is 1. The cache holds the size before InsideSize, so it
    // compares with the next rectangle as it comes.
    if (!(placement.flags & SWP_NOMOVE)) {
        if (rect.x != cache[0]) {
            mask |= ConfigureXBit;
            values[count++] = static_cast<std::uint32_t>(rect.x);
            cache[0] = rect.x;
        }
        if (rect.y != cache[1]) {
            mask |= ConfigureYBit;
            values[count++] = static_cast<std::uint32_t>(rect.y);
            cache[1] = rect.y;
        }
    }
    if (!(placement.flags & SWP_NOSIZE)) {
        if (rect.width != cache[2]) {
            mask |= ConfigureWidthBit;
            values[count++] = InsideSize(rect.width, window.borderWidth);
            cache[2] = rect.width;
        }
        if (rect.height != cache[3]) {
            mask |= ConfigureHeightBit;
            values[count++] = InsideSize(rect.height, window.borderWidth);
            cache[3] = rect.height;
        }
    }
    ConfigureAsManager(window, mask, {values.data(), count});

    if (placement.flags & SWP_NOZORDER) return;
    std::array<std::uint32_t, 2> stack{};
    std::uint32_t stackMask = ConfigureStackModeBit;
    if (placement.insertAfter == HWND_TOP) {
        stack[0] = Above;
    } else if (placement.insertAfter == HWND_BOTTOM) {
        stack[0] = Below;
    } else {
        // The lowest framed window above the place the frame goes to.
        std::uint32_t above = 0;
        // Goes from the top down to insertAfter, including it, and keeps the last framed window
        // met, leaving out the one being moved. With frames 1, 2 and 3 from the top, putting 3
        // behind 1 stops at 1, so window 3 is stacked just below window 1. Windows without a
        // record have no place in the X stack and are passed over.
        for (HWND at = TopWindowOfFrames(); at; at = GetWindow(at, GW_HWNDNEXT)) {
            const std::uint32_t framed = FramedWindowOf(at, !iconWindow);
            if (framed && framed != window.id) above = framed;
            if (at == placement.insertAfter) break;
        }
        if (above && WindowById(above)) {
            stackMask |= ConfigureSiblingBit;
            stack = {above, Below};
        } else {
            stack[0] = Above;
        }
    }
    ConfigureAsManager(window, stackMask,
                       {stack.data(), stackMask & ConfigureSiblingBit ? 2u : 1u});
}

// Asks over the connection and returns at once; the answer comes later to ProcessEvent, which
// finds the record by pendingSequence. The record's state isn't changed here. On false the old
// sequence number stays.
bool RequestWmProtocols(FrameRecord& record) {
    xGetPropertyReq request{};
    request.reqType = X_GetProperty;
    request.length = sizeof(request) / 4;
    request.window = record.window;
    request.property = FindOrMakeAtom("WM_PROTOCOLS", false);
    request.type = AnyPropertyType;
    request.longOffset = 0;
    request.longLength = PropertyReadLimit;
    const std::int64_t sequence = SendRequest(BytesOf(request));
    if (sequence < 0) return false;
    // A sequence of 65537 is kept as 1, the form in which the reply carries it.
    record.pendingSequence = static_cast<std::uint16_t>(sequence);
    return true;
}

bool SendSetInputFocus(FrameRecord& record) {
    xSetInputFocusReq request{};
    request.reqType = X_SetInputFocus;
    // Should the window stop being viewable, the focus goes to the root under the pointer rather
    // than to nothing.
    request.revertTo = RevertToPointerRoot;
    request.length = sizeof(request) / 4;
    request.focus = record.window;
    request.time = CurrentTime;
    const std::int64_t sequence = SendRequest(BytesOf(request));
    if (sequence < 0) return false;
    record.pendingSequence = static_cast<std::uint16_t>(sequence);
    return true;
}

// One ClientMessage for each bit of the mask, in the table's order. Each holds the protocol's atom
// and a time stamp, in the form clients expect for WM_PROTOCOLS.
void SendWmProtocols(std::uint32_t window, std::uint32_t mask) {
    const std::uint32_t protocols = FindOrMakeAtom("WM_PROTOCOLS", false);
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 3> kProtocols{{
        {ProtocolDeleteWindow, "WM_DELETE_WINDOW"},
        {ProtocolSaveYourself, "WM_SAVE_YOURSELF"},
        {ProtocolTakeFocus, "WM_TAKE_FOCUS"},
    }};
    for (const auto& [bit, name] : kProtocols) {
        if (!(mask & bit)) continue;
        xSendEventReq request{};
        request.reqType = X_SendEvent;
        request.propagate = xFalse;
        request.length = sizeof(request) / 4;
        request.destination = window;
        // With an empty event mask, SendEvent delivers to the client that created the window,
        // whatever events it has selected.
        request.eventMask = 0;
        request.event.u.u.type = ClientMessage;
        request.event.u.u.detail = 32;
        request.event.u.clientMessage.window = window;
        request.event.u.clientMessage.u.l.type = protocols;
        request.event.u.clientMessage.u.l.longs0 =
            static_cast<std::int32_t>(FindOrMakeAtom(name, false));
        request.event.u.clientMessage.u.l.longs1 = static_cast<std::int32_t>(GetMillisecondClock());
        SendRequest(BytesOf(request));
    }
}

void MapWindowAsManager(WindowRecord& window) {
    if (!privateClient) return;
    AsManager([&] { MapWindowUnredirected(window, *privateClient); });
}

void UnmapWindowAsManager(WindowRecord& window) {
    AsManager([&] { UnmapXWindow(window, false); });
}

void KillWindowClient(WindowRecord& window) {
    AsManager([&] {
        // The client's index is in the id's bits from 22 up: 0x00C00005 >> 22 is 3, so client 3
        // owns that window. The 7-bit mask allows up to 127, hence the check against the table's
        // size.
        const std::size_t index = (window.id >> 22) & 0x7F;
        if (index == 0 || index >= allClients.size()) return;  // the server's own windows stay
        if (ClientRecord* owner = allClients[index]) CloseClient(*owner);
    });
}

// The colormap is read from the window, so it has to be uninstalled before the client is closed.
// Closing can take the window away, and callers shouldn't use it afterwards.
void CloseFramedClient(FrameRecord& record, WindowRecord& window) {
    if (windowServices.UninstallColormapOnHost && record.frameWindow) {
        windowServices.UninstallColormapOnHost(record.frameWindow, ColormapOfWindow(window));
    }
    KillWindowClient(window);
}

void SetRootIconSize(std::uint32_t root) {
    const std::uint32_t iconSize = FindOrMakeAtom("WM_ICON_SIZE", true);
    if (!iconSize || iconSize == AtomAllocationFailed) return;
    struct {
        xChangePropertyReq head;
        std::array<std::uint32_t, 6> values;
    } request{};
    request.head.reqType = X_ChangeProperty;
    request.head.mode = PropModeReplace;
    request.head.length = sizeof(request) / 4;
    request.head.window = root;
    request.head.property = iconSize;
    request.head.type = iconSize;
    request.head.format = 32;
    request.head.nUnits = 6;
    const auto width = static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON));
    const auto height = static_cast<std::uint32_t>(GetSystemMetrics(SM_CYICON));
    // In the order of WM_ICON_SIZE: smallest width and height, largest width and height, then the
    // steps. Smallest and largest are the same, so clients are told of exactly one size, the
    // system's icon size.
    request.values = {width, height, width, height, 0, 0};
    SendRequest(BytesOf(request));
}

void AnnounceServerStarted() {
    // Registered messages have the same number in all programs that register the same name, so the
    // companion programs can recognise them.
    const UINT started = RegisterWindowMessageA(kStartedMessageName);
    configChangedMessage = RegisterWindowMessageA(kConfigChangedMessageName);
    bool frameProgramFound = false;
    for (HWND at = GetTopWindow(nullptr); at; at = GetWindow(at, GW_HWNDNEXT)) {
        std::array<char, 64> className{};
        GetClassNameA(at, className.data(), static_cast<int>(className.size()));
        const std::string_view name(className.data());
        if (name == kFrameProgramClass) frameProgramFound = true;
        if (name == kFrameProgramClass || name == kDesktopProgramClass) {
            // Posted rather than sent, so a companion that doesn't respond can't hold up the
            // server's start. The walk goes on after a match, and every window of either class
            // gets the message.
            PostMessageA(at, started, 0, 0);
        }
    }
    if (!frameProgramFound) WinExec(kFrameProgramFile, SW_SHOW);
}

// Fills in the tables through which the rest of the server reaches the window manager, so it has
// to run before the first event, icon size or start announcement is passed on.
void InstallWindowManager() {
    inProcessPeers.processMessage = ProcessWmMessage;
    inProcessPeers.setRootIconSize = SetRootIconSize;
    inProcessPeers.announceServerStarted = AnnounceServerStarted;
    windowServices.FrameWindowProc = FrameWindowProc;
}
