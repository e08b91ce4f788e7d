#pragma once
// The X window as the core keeps it: the record with its drawable head, its optional part,
// the links of the window tree of each screen, and the operations that make, change,
// walk and destroy windows. Mapping, configuration and events build on these records.

#include <array>
#include <cstdint>
#include <span>

#include "base/region.h"
#include "core/drawable.h"
#include "core/resources.h"
#include "core/xerror.h"

struct ClientRecord;
struct CursorRecord;
struct GcRecord;
struct GrabRecord;
struct OtherClientRecord;
struct PropertyRecord;
struct ScreenRecord;
struct ValidationRecord;

using VisualId = std::uint32_t;
using ColormapId = std::uint32_t;

enum class BackgroundState : std::uint32_t {
    Unpainted = 0,   // None
    FromParent = 1,  // ParentRelative
    Pixel = 2,
    Pixmap = 3,
};

/// The protocol's backing-store values.
enum class BackingStoreMode : std::uint32_t {
    Never = 0,  // NotUseful
    WhileMapped = 1,
    Permanent = 2,  // Always
};

/// The protocol's visibility states, and the one of a window that is not viewable.
enum class Visibility : std::uint32_t {
    Unobscured = 0,
    PartiallyObscured = 1,
    FullyObscured = 2,
    NotViewable = 3,
};

/// A window's state word, from the least significant bit up.
struct WindowState {
    BackgroundState backgroundState : 2 = BackgroundState::Unpainted;
    bool borderIsPixel : 1 = true;
    bool cursorIsNone : 1 = true;
    BackingStoreMode backingStore : 2 = BackingStoreMode::Never;
    bool saveUnder : 1 = false;
    bool serverSaveUnder : 1 = false;     // the core emulates this window's save-under
    std::uint32_t bitGravity : 4 = 0;     // ForgetGravity
    std::uint32_t windowGravity : 4 = 1;  // NorthWestGravity
    bool overrideRedirect : 1 = false;
    Visibility visibility : 2 = Visibility::NotViewable;
    bool mapped : 1 = false;
    bool realized : 1 = false;  // the window and all its ancestors are mapped
    bool viewable : 1 = false;  // realized and InputOutput
    std::uint32_t dontPropagateIndex : 3 = 0;
};

/// A pixel value or a pixmap, as the window's state says.
struct WindowPaint {
    std::uint32_t pixel = 0;
    PixmapRecord* pixmap = nullptr;
};

/// Values that a window carries only when one differs from what it inherits or from its
/// default; without one, the nearest ancestor that has one answers (`FindOptionalOwner`).
struct WindowOptionalRecord {
    VisualId visual = 0;
    CursorRecord* cursor = nullptr;  // holds one reference
    ColormapId colormap = 0;
    std::uint32_t dontPropagateMask = 0;
    std::uint32_t otherEventMasks = 0;  // the union of the other clients' selections
    OtherClientRecord* otherClients = nullptr;
    GrabRecord* passiveGrabs = nullptr;
    PropertyRecord* userProperties = nullptr;
    std::uint32_t backingBitPlanes = 0xFFFFFFFF;
    std::uint32_t backingPixel = 0;
    Region* boundingShape = nullptr;  // window coordinates
    Region* clipShape = nullptr;      // window coordinates
};

struct WindowRecord : DrawableHeader {
    WindowRecord* parent = nullptr;
    WindowRecord* nextSibling = nullptr;  // the next lower one
    WindowRecord* prevSibling = nullptr;  // the next higher one
    WindowRecord* firstChild = nullptr;   // the top-most
    WindowRecord* lastChild = nullptr;    // the bottom-most
    /// The visible part of the inside, without mapped InputOutput children.
    Region clipList{EmptyBox, &EmptyRegionData};
    /// The visible part of the window with its border, not clipped by children.
    Region borderClip{EmptyBox, &EmptyRegionData};
    /// Owned by clip validation while a validation of the tree is pending.
    ValidationRecord* validation = nullptr;
    /// Marks a window that is being unmapped; validation treats it as marked.
    bool beingUnmapped = false;
    /// The inside, clipped by every ancestor's inside and the shapes; screen coordinates.
    Region winSize{EmptyBox, &EmptyRegionData};
    /// The inside with the border, clipped by ancestors and the bounding shape.
    Region borderSize{EmptyBox, &EmptyRegionData};
    /// The inside corner relative to the parent's inside corner.
    std::int16_t originX = 0;
    std::int16_t originY = 0;
    std::uint16_t borderWidth = 0;
    /// Everything selected on the window plus what propagates to it from its parent.
    std::uint16_t deliverableEvents = 0;
    /// The selection of the client that created the window.
    std::uint32_t eventMask = 0;
    WindowPaint background;
    WindowPaint border;
    void* backingStorePrivate = nullptr;  // owned by backing store
    WindowOptionalRecord* optional = nullptr;
    WindowState state;
    /// One slot per window private index, pointing into the tail of this allocation.
    std::span<void*> privates;

    bool IsRoot() const { return parent == nullptr; }
    bool IsInputOnly() const {
        return windowClass == static_cast<std::uint8_t>(WindowClass::InOnly);
    }
    /// A border to paint: a border width or a clip shape.
    bool HasBorder() const { return borderWidth != 0 || (optional && optional->clipShape); }
};

/// The root window of each screen, by screen number.
constexpr int MaxScreens = 3;
extern std::array<WindowRecord*, MaxScreens> RootWindowTable;

/// Set from the settings before the first generation.
extern bool disableBackingStore;
extern bool disableSaveUnders;

// The window-attribute value-mask bits.
constexpr std::uint32_t BackPixmapBit = 0x1;
constexpr std::uint32_t BackPixelBit = 0x2;
constexpr std::uint32_t BorderPixmapBit = 0x4;
constexpr std::uint32_t BorderPixelBit = 0x8;
constexpr std::uint32_t BitGravityBit = 0x10;
constexpr std::uint32_t WinGravityBit = 0x20;
constexpr std::uint32_t BackingStoreBit = 0x40;
constexpr std::uint32_t BackingPlanesBit = 0x80;
constexpr std::uint32_t BackingPixelBit = 0x100;
constexpr std::uint32_t OverrideRedirectBit = 0x200;
constexpr std::uint32_t SaveUnderBit = 0x400;
constexpr std::uint32_t EventMaskBit = 0x800;
constexpr std::uint32_t DontPropagateBit = 0x1000;
constexpr std::uint32_t ColormapBit = 0x2000;
constexpr std::uint32_t CursorBit = 0x4000;
/// What an InputOnly window accepts.
constexpr std::uint32_t InputOnlyAttributeBits = 0x5A20;

/// What a tree-walk visitor answers.
enum class WalkAnswer : int {
    Stop = 0,
    Descend = 1,
    SkipChildren = 2,
};
/// What a walk answers.
enum class WalkResult : int {
    Stopped = 0,
    Ended = 3,
};
using WindowVisitor = WalkAnswer (*)(WindowRecord& window, void* data);

/// One allocation of the screen's total window size, the private slots laid out in its
/// tail; nothing else is set.
WindowRecord* AllocateWindowRecord(ScreenRecord& screen);
/// Makes the screen's root window for this generation; false when it cannot be made.
bool CreateRootWindow(ScreenRecord& screen);
/// After the input devices: tells the screen, gives the root its tile and cursor, maps it.
void InitRootWindow(WindowRecord& root);
/// Gives the window the 4x4 root tile as its background; BadAlloc when it cannot be made.
XError MakeRootTile(WindowRecord& window);

/// The parameters of a window to make, as CreateWindow gives them.
struct WindowParameters {
    ResourceId id = 0;
    WindowRecord* parent = nullptr;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned borderWidth = 0;
    unsigned windowClass = 0;
    std::uint32_t valueMask = 0;
    std::span<const std::uint32_t> values;
    unsigned depth = 0;
    VisualId visual = 0;
};
/// The core of CreateWindow; the caller adds the resource. None with the error in `error`.
WindowRecord* CreateXWindow(const WindowParameters& params, ClientRecord& client, XError& error);

/// ChangeWindowAttributes, also used by CreateWindow and the screen saver. Values are
/// consumed one per set bit from the lowest; the first error stops the walk and what was
/// applied before it stays.
XError ApplyWindowAttributes(WindowRecord& window, std::uint32_t valueMask,
                             std::span<const std::uint32_t> values, ClientRecord& client);
/// Writes the GetWindowAttributes reply.
XError ReplyWindowAttributes(WindowRecord& window, ClientRecord& client);

/// The delete procedure of WindowResourceType; an id of 0 is a window that the server
/// discards itself (no DestroyNotify).
void DeleteWindowResource(void* value, ResourceId id);
void ReleaseWindowResources(WindowRecord& window);
void DestroyDescendants(WindowRecord& window);
XError DestroyAllSubwindows(WindowRecord& window, ClientRecord& client);

/// The nearest ancestor (not the window itself) with an optional record.
WindowRecord* FindOptionalOwner(const WindowRecord& window);
/// True when the window has, or now got, an optional record.
bool EnsureWindowOptional(WindowRecord& window);
/// Frees the optional record when every value equals what the window would inherit.
void DropOptionalIfDefault(WindowRecord& window);
void FreeWindowOptional(WindowRecord& window);

// Inherited values.
VisualId WindowVisual(const WindowRecord& window);
ColormapId WindowColormap(const WindowRecord& window);
CursorRecord* WindowCursor(const WindowRecord& window);
std::uint32_t WindowOtherEventMasks(const WindowRecord& window);
std::uint32_t WindowDontPropagateMask(const WindowRecord& window);
std::uint32_t WindowBackingPlanes(const WindowRecord& window);
std::uint32_t WindowBackingPixel(const WindowRecord& window);
Region* WindowBoundingShape(const WindowRecord& window);
Region* WindowClipShape(const WindowRecord& window);
/// The creator's mask united with the other clients' masks.
std::uint32_t WindowAllEventMasks(const WindowRecord& window);

/// Visits in pre-order, children from the top-most down, never leaving the subtree. The
/// walk keeps no stack of its own, so a tree of any depth is safe.
WalkResult WalkWindowSubtree(WindowRecord& window, WindowVisitor visitor, void* data);
WalkResult WalkScreenWindows(ScreenRecord& screen, WindowVisitor visitor, void* data);
/// The next window after `window` in a pre-order walk of `top`'s subtree; none at the end.
/// With `descend` false the window's children are skipped.
WindowRecord* NextInSubtree(WindowRecord& window, const WindowRecord& top, bool descend);

/// The saver window when `window` is a root whose screen is saved by a window, else none.
WindowRecord* SaverWindowAtTop(const WindowRecord& window);
/// The parent's top-most child that a walk may see: the one below the saver window.
WindowRecord* FirstChildBelowSaver(const WindowRecord& parent);

void ClippedRegionFromBox(const WindowRecord& window, Region& region, int x, int y, int width,
                          int height);
void ComputeInsideRegion(WindowRecord& window);
void ComputeBorderRegion(WindowRecord& window);
/// A new region that the caller owns: the border clip within the inside region; empty for
/// a root while its screen is saved by a window.
Region* RegionIncludingChildren(const WindowRecord& window);

/// Links the window as the parent's top-most child, below a saver window.
void LinkAsTopChild(WindowRecord& window, WindowRecord& parent);
void UnlinkFromParent(WindowRecord& window);
