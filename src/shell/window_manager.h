#pragma once
// The local window manager: every top-level X window in a Windows frame of its own. It
// lives in the in-process client, selects SubstructureRedirect on the root, turns map and
// configure requests into frames and their placements, keeps frames and X windows in step,
// and closes windows politely through WM_PROTOCOLS. It also tells the companion programs
// that the server runs, in every mode.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/heap.h"
#include "shell/frame_geometry.h"

#include <X11/Xwindows.h>

struct WindowRecord;

using FrameText = std::basic_string<char, std::char_traits<char>, HeapAllocator<char>>;

enum class FrameState : int {
    ReadingName = 1,
    ReadingIconName = 2,
    ReadingHints = 4,
    ReadingSizeHints = 5,
    AwaitingProtocols = 6,  // a close command waits for the WM_PROTOCOLS reply
    Managed = 7,
    ConfiguredOnly = 8,   // known through an early ConfigureRequest, not yet mapped
    AwaitingCommand = 9,  // WM_SAVE_YOURSELF sent; WM_COMMAND's change closes the client
};

/// WM_HINTS words and flags.
struct WmHints {
    std::uint32_t flags = 0;
    std::uint32_t input = 0;
    std::uint32_t initialState = 0;
    std::uint32_t iconPixmap = 0;
    std::uint32_t iconWindow = 0;
    std::int32_t iconX = 0;
    std::int32_t iconY = 0;
    std::uint32_t iconMask = 0;
    std::uint32_t windowGroup = 0;
};
constexpr std::uint32_t HintState = 2;
constexpr std::uint32_t HintIconPixmap = 4;
constexpr std::uint32_t HintIconWindow = 8;
constexpr std::uint32_t HintIconMask = 0x20;
constexpr std::uint32_t WithdrawnState = 0;
constexpr std::uint32_t IconicState = 3;

/// WM_NORMAL_HINTS as 18 words: flags, x, y, width, height, and the rest.
using WmSizeHints = std::array<std::int32_t, 18>;

/// One per framed X window (and one more for a client's icon window).
struct FrameRecord {
    FrameRecord* next = nullptr;
    std::uint32_t window = 0;
    std::uint32_t parent = 0;
    std::uint16_t pendingSequence = 0;
    FrameText name;
    FrameText iconName;
    WmSizeHints sizeHints{};
    WmHints hints;
    HWND frameWindow = nullptr;
    FrameKind kind = FrameKind::Decorated;
    /// The x, y, outer width and height last sent to the X window; -1 before.
    std::array<std::int32_t, 4> cachedGeometry{-1, -1, -1, -1};
    FrameState state = FrameState::ConfiguredOnly;
    bool isIcon = false;
    std::int32_t userX = 0;
    std::int32_t userY = 0;
    std::int32_t userWidth = 0;
    std::int32_t userHeight = 0;
    std::uint32_t userMask = 0;
};

extern FrameRecord* frameList;

FrameRecord* FindFrameByXWindow(std::uint32_t window);
FrameRecord* FindFrameBySequence(std::uint16_t sequence);
/// The record whose frame window it is, not an icon record.
FrameRecord* FindFrameByWindow(HWND frame);
FrameRecord* FindIconFrame(HWND frame);

/// A frame change to be passed on to its X window.
struct FramePlacement {
    HWND frame = nullptr;
    HWND insertAfter = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    UINT flags = 0;
};
/// Brings the X window (the icon window when `iconWindow`) to the frame's client area.
void SyncWindowToFrame(FrameRecord& record, const FramePlacement& placement, WindowRecord& window,
                       bool iconWindow);

/// Requests over the connection; false when they could not be written.
bool RequestWmProtocols(FrameRecord& record);
bool SendSetInputFocus(FrameRecord& record);
void SendWmProtocols(std::uint32_t window, std::uint32_t mask);

/// Changes made in the server directly, in the manager's name.
void MapWindowAsManager(WindowRecord& window);
void UnmapWindowAsManager(WindowRecord& window);
void KillWindowClient(WindowRecord& window);
/// Uninstalls the window's colormap from its frame and closes its client.
void CloseFramedClient(FrameRecord& record, WindowRecord& window);

/// Every reply, event and error that the in-process client reads.
void ProcessWmMessage(std::span<const std::uint8_t> message);
void SetRootIconSize(std::uint32_t root);
void AnnounceServerStarted();

/// Fills the in-process client's and the server windows' slots of the manager and frames.
void InstallWindowManager();
