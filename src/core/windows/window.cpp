// Window records, the window tree and its walks, root and window creation, attributes,
// the GetWindowAttributes reply and destruction.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/heap.h"
#include "base/log.h"
#include "base/ui_text.h"
#include "core/client.h"
#include "core/events.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/validation.h"
#include "core/window.h"
#include "core/window_map.h"
#include "core/window_peers.h"

#include <X11/X.h>
#include <X11/Xproto.h>

// Keeps the window records of a screen in one tree, creates and destroys them, and answers what a
// window inherits. A screen's root is found through RootWindowTable, and children hang below it in
// stacking order, topmost first. Visual, colormap and cursor sit in an optional record; a window
// without one reads the nearest ancestor's, so the root must have one and a change must first give
// the children their own copies. CreateRootWindow has to run before InitRootWindow. CreateXWindow
// checks, allocates, links, computes regions and applies attributes, and its failures after
// linking go through the same teardown as an ordinary destruction.
std::array<WindowRecord*, MaxScreens> RootWindowTable{};
// Read while a root is created, so setting either of these flags later does not change a screen
// that already has its root.
bool disableBackingStore = false;
bool disableSaveUnders = false;
ScreenTableRecord screenTable;
std::uint32_t globalSerialNumber = 0;
bool frameMoveInProgress = false;
bool suppressWmRedirect = false;

// The counter restarts at 1 after MaxSerialNumber, so a number can come round again in a long run.
// With the counter at MaxSerialNumber, the next call returns 1, not 0.
std::uint32_t NextSerialNumber() {
    if (++globalSerialNumber > MaxSerialNumber) globalSerialNumber = 1;
    return globalSerialNumber;
}

// Turns a drawable into its window by a static cast, which is why the kind is tested first. Null
// and pixmaps both give null, so callers can pass a failed lookup straight in.
WindowRecord* WindowOf(DrawableHeader* drawable) {
    if (!drawable || !drawable->IsWindow()) return nullptr;
    return static_cast<WindowRecord*>(drawable);
}

PixmapRecord* PixmapOf(DrawableHeader* drawable) {
    if (!drawable || drawable->IsWindow()) return nullptr;
    return static_cast<PixmapRecord*>(drawable);
}

const PixmapFormat* FindPixmapFormat(int depth) {
    for (const PixmapFormat& format : screenTable.Formats()) {
        if (format.depth == depth) return &format;
    }
    return nullptr;
}

namespace {

// Rounds up to a multiple of the pointer alignment, which works because an alignment is a power of
// two. With 8-byte pointers, 13 becomes (13 + 7) & ~7 = 16, and 16 stays 16.
std::size_t AlignUp(std::size_t size) {
    return (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
}

bool Selects(const WindowRecord& window, std::uint32_t mask) {
    return (WindowAllEventMasks(window) & mask) != 0;
}

// Gives back one holder's use of a pixmap. Code that stores a pixmap another holder already has
// adds one to referenceCount first, so the two must stay paired.
void ReleasePixmap(ScreenRecord& screen, PixmapRecord* pixmap) {
    if (pixmap && screen.procs.FreePixmap) screen.procs.FreePixmap(pixmap);
}

// Overwrites the optional pointer and the whole state without freeing anything, so it belongs on a
// fresh record, before an optional record is attached or state bits are set. It leaves nextSibling
// and parent alone.
void SetWindowDefaults(WindowRecord& window) {
    window.prevSibling = nullptr;
    window.firstChild = nullptr;
    window.lastChild = nullptr;
    window.validation = nullptr;
    window.beingUnmapped = false;
    window.optional = nullptr;
    window.backingStorePrivate = nullptr;
    window.eventMask = 0;
    window.deliverableEvents = 0;
    window.state = WindowState{};
}

}  // namespace

// ---------------------------------------------------------------- records

WindowRecord* AllocateWindowRecord(ScreenRecord& screen) {
    // The record, its slot array and the private areas share one block. With 8-byte pointers and
    // sizes {12, 0, 8}, the slots take 24 bytes and the areas 16 + 0 + 8, so the third area starts
    // 16 bytes after the first.
    const auto& sizes = screen.windowPrivateSizes;
    std::size_t total = AlignUp(sizeof(WindowRecord)) + sizes.size() * sizeof(void*);
    for (const std::uint32_t size : sizes) total += AlignUp(size);
    void* block = AllocateMemory(static_cast<std::int64_t>(total));
    if (!block) return nullptr;
    // Placement new builds the record inside the block, so it must be ended by FreeWindowRecord,
    // not by delete.
    auto* window = new (block) WindowRecord;
    auto* bytes = static_cast<std::uint8_t*>(block);
    auto** slots = reinterpret_cast<void**>(bytes + AlignUp(sizeof(WindowRecord)));
    window->privates = {slots, sizes.size()};
    std::uint8_t* area = reinterpret_cast<std::uint8_t*>(slots + sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A private of size zero gets a null slot; otherwise its pointer would equal the start of
        // the next area and could be taken for storage of its own.
        slots[i] = sizes[i] ? area : nullptr;
        area += AlignUp(sizes[i]);
    }
    return window;
}

namespace {
// The destructor is called by hand because the record was built in place. The private areas lie in
// the same block and go with it, so pointers taken from the slots are dead afterwards.
void FreeWindowRecord(WindowRecord* window) {
    window->~WindowRecord();
    FreeMemory(window);
}
}  // namespace

// ---------------------------------------------------------------- inherited values

WindowRecord* FindOptionalOwner(const WindowRecord& window) {
    for (WindowRecord* w = window.parent; w; w = w->parent) {
        if (w->optional) return w;
    }
    return nullptr;
}

namespace {
// The window's own record wins, then the nearest ancestor's. This suits the inherited values only:
// visual, colormap and cursor. Masks, backing values and shapes must be read from the window's own
// record, as the accessors below do.
const WindowOptionalRecord* OptionalOf(const WindowRecord& window) {
    if (window.optional) return window.optional;
    const WindowRecord* owner = FindOptionalOwner(window);
    return owner ? owner->optional : nullptr;
}
}  // namespace

VisualId WindowVisual(const WindowRecord& window) {
    const auto* optional = OptionalOf(window);
    return optional ? optional->visual : 0;
}

ColormapId WindowColormap(const WindowRecord& window) {
    const auto* optional = OptionalOf(window);
    return optional ? optional->colormap : 0;
}

CursorRecord* WindowCursor(const WindowRecord& window) {
    // The flag is tested before the records because a window without a record would otherwise pick
    // up an ancestor's cursor although it was set to have none.
    if (window.state.cursorIsNone) return nullptr;
    const auto* optional = OptionalOf(window);
    return optional ? optional->cursor : nullptr;
}

std::uint32_t WindowOtherEventMasks(const WindowRecord& window) {
    return window.optional ? window.optional->otherEventMasks : 0;
}

std::uint32_t WindowAllEventMasks(const WindowRecord& window) {
    return window.eventMask | WindowOtherEventMasks(window);
}

std::uint32_t DontPropagateTableMask(unsigned index);  // events/selection.cpp

// A window with an optional record keeps the full mask there; one without keeps a small index into
// a shared table. The two must agree before a record may be dropped, which DropOptionalIfDefault
// checks.
std::uint32_t WindowDontPropagateMask(const WindowRecord& window) {
    if (window.optional) return window.optional->dontPropagateMask;
    return DontPropagateTableMask(window.state.dontPropagateIndex);
}

std::uint32_t WindowBackingPlanes(const WindowRecord& window) {
    return window.optional ? window.optional->backingBitPlanes : 0xFFFFFFFF;
}

std::uint32_t WindowBackingPixel(const WindowRecord& window) {
    return window.optional ? window.optional->backingPixel : 0;
}

// Null means that the window has no shape of its own, not that its shape is empty; ApplyShapes
// then leaves the region uncut. The region stays owned by the optional record.
Region* WindowBoundingShape(const WindowRecord& window) {
    return window.optional ? window.optional->boundingShape : nullptr;
}

Region* WindowClipShape(const WindowRecord& window) {
    return window.optional ? window.optional->clipShape : nullptr;
}

// ---------------------------------------------------------------- optional records

bool EnsureWindowOptional(WindowRecord& window) {
    if (window.optional) return true;
    auto* optional = HeapNew<WindowOptionalRecord>();
    if (!optional) return false;
    optional->dontPropagateMask = DontPropagateTableMask(window.state.dontPropagateIndex);
    if (const WindowRecord* owner = FindOptionalOwner(window)) {
        optional->visual = owner->optional->visual;
        optional->colormap = owner->optional->colormap;
        // A window set to have no cursor keeps null here. Otherwise the copied cursor takes a hold
        // of its own, which FreeWindowOptional gives back.
        if (!window.state.cursorIsNone) {
            optional->cursor = owner->optional->cursor;
            if (optional->cursor) HoldCursor(optional->cursor);
        }
    }
    window.optional = optional;
    return true;
}

// Frees the record and leaves the cursor flag telling what the record told: a cursor in it means
// the window goes on inheriting, no cursor means it shows none. Shapes are not freed here, so they
// must be gone or absent before the call.
void FreeWindowOptional(WindowRecord& window) {
    WindowOptionalRecord* optional = window.optional;
    if (!optional) return;
    if (optional->cursor) {
        ReleaseCursor(optional->cursor, 0);
        window.state.cursorIsNone = false;  // it now inherits the cursor
    } else {
        window.state.cursorIsNone = true;
    }
    window.optional = nullptr;
    HeapDelete(optional);
}

// Drops a record that says nothing beyond what the window would read without it. A root keeps its
// record whatever it holds, because the search for inherited values ends there.
void DropOptionalIfDefault(WindowRecord& window) {
    const WindowOptionalRecord* optional = window.optional;
    if (!optional || window.IsRoot()) return;
    if (optional->dontPropagateMask != DontPropagateTableMask(window.state.dontPropagateIndex))
        return;
    // These fields have no place outside the record, so one that is in use keeps it alive. The
    // same goes for backing values that differ from the defaults which WindowBackingPlanes and
    // WindowBackingPixel return without a record.
    if (optional->otherClients || optional->passiveGrabs || optional->userProperties) return;
    if (optional->backingBitPlanes != 0xFFFFFFFF || optional->backingPixel != 0) return;
    if (optional->boundingShape || optional->clipShape) return;
    const WindowRecord* owner = FindOptionalOwner(window);
    const WindowOptionalRecord* inherited = owner ? owner->optional : nullptr;
    if (!inherited) return;
    if (optional->visual != inherited->visual || optional->colormap != inherited->colormap) return;
    // A cursor may go only if the ancestor's record holds the same one and the parent is not set
    // to have none. A null cursor needs no test, since FreeWindowOptional turns it into the
    // cursorIsNone flag.
    if (optional->cursor) {
        if (optional->cursor != inherited->cursor || window.parent->state.cursorIsNone) return;
    }
    FreeWindowOptional(window);
}

// ---------------------------------------------------------------- the tree

WindowRecord* NextInSubtree(WindowRecord& window, const WindowRecord& top, bool descend) {
    if (descend && window.firstChild) return window.firstChild;
    for (WindowRecord* w = &window; w != &top; w = w->parent) {
        if (w->nextSibling) return w->nextSibling;
    }
    return nullptr;
}

// The links of the visited window are read after the visitor returns, so a visitor must not free
// that window. Any answer other than Stop and Descend goes on to the next sibling or the nearest
// ancestor's sibling.
WalkResult WalkWindowSubtree(WindowRecord& window, WindowVisitor visitor, void* data) {
    for (WindowRecord* w = &window; w;) {
        const WalkAnswer answer = visitor(*w, data);
        if (answer == WalkAnswer::Stop) return WalkResult::Stopped;
        w = NextInSubtree(*w, window, answer == WalkAnswer::Descend);
    }
    return WalkResult::Ended;
}

WalkResult WalkScreenWindows(ScreenRecord& screen, WindowVisitor visitor, void* data) {
    WindowRecord* root = RootWindowTable[static_cast<std::size_t>(screen.index)];
    if (!root) return WalkResult::Ended;
    return WalkWindowSubtree(*root, visitor, data);
}

// Answers null unless the window is a root and the saver is on. The saver's record may hold a
// window that is not linked under this root, which is why the callers still compare its parent.
WindowRecord* SaverWindowAtTop(const WindowRecord& window) {
    if (!window.IsRoot() || screenSaverState != SaverState::On) return nullptr;
    const auto index = static_cast<std::size_t>(window.screen->index);
    if (index >= screenSaverRecords.size()) return nullptr;
    return screenSaverRecords[index].window;
}

// Skips the saver window for code that works on the ordinary stack. It returns the saver's next
// sibling, so it counts on the saver being topmost, which LinkAsTopChild keeps true.
WindowRecord* FirstChildBelowSaver(const WindowRecord& parent) {
    const WindowRecord* saver = SaverWindowAtTop(parent);
    if (saver && saver->parent == &parent) return saver->nextSibling;
    return parent.firstChild;
}

// Puts the window at the top of the stack but below a showing saver. With root children saver, A,
// linking B gives saver, B, A. The old sibling links are overwritten, so a window that is in a
// list must go through UnlinkFromParent first.
void LinkAsTopChild(WindowRecord& window, WindowRecord& parent) {
    window.parent = &parent;
    WindowRecord* saver = SaverWindowAtTop(parent);
    // The last test covers the saver itself being linked; without it the window would become its
    // own sibling.
    if (saver && saver->parent == &parent && saver != &window) {
        window.prevSibling = saver;
        window.nextSibling = saver->nextSibling;
        if (saver->nextSibling) {
            saver->nextSibling->prevSibling = &window;
        } else {
            parent.lastChild = &window;
        }
        saver->nextSibling = &window;
        return;
    }
    window.prevSibling = nullptr;
    window.nextSibling = parent.firstChild;
    if (parent.firstChild) {
        parent.firstChild->prevSibling = &window;
    } else {
        parent.lastChild = &window;
    }
    parent.firstChild = &window;
}

// Closes the gap in the sibling list and fixes the parent's first and last child when the window
// was at an end. The window's parent pointer stays set, so its other users can still read it.
void UnlinkFromParent(WindowRecord& window) {
    WindowRecord* parent = window.parent;
    if (!parent) return;
    if (window.prevSibling) {
        window.prevSibling->nextSibling = window.nextSibling;
    } else {
        parent->firstChild = window.nextSibling;
    }
    if (window.nextSibling) {
        window.nextSibling->prevSibling = window.prevSibling;
    } else {
        parent->lastChild = window.prevSibling;
    }
    window.nextSibling = nullptr;
    window.prevSibling = nullptr;
}

// ---------------------------------------------------------------- regions

namespace {
// Keeps the range symmetric: 40000 becomes 32767 and -32768 becomes -32767. Sums such as position
// plus width are done in int and come through here before they are stored in a 16-bit box.
std::int16_t ClampCoordinate(int value) {
    return static_cast<std::int16_t>(std::clamp(value, -32767, 32767));
}
}  // namespace

// Cuts a box, given in the same coordinates as winSize, to the inside of the window. The region is
// overwritten before winSize is read for the last time, so it must not be the window's own
// winSize.
void ClippedRegionFromBox(const WindowRecord& window, Region& region, int x, int y, int width,
                          int height) {
    const Box& extents = window.winSize.extents;
    int x1 = std::max<int>(extents.x1, x);
    int y1 = std::max<int>(extents.y1, y);
    int x2 = std::min<int>(extents.x2, x + width);
    int y2 = std::min<int>(extents.y2, y + height);
    // A box wholly outside would come out reversed. With extents 0 to 100 and a box from 150 to
    // 160, x1 is 150 and x2 is 100; setting x2 to 150 makes it empty instead.
    if (x1 > x2) x2 = x1;
    if (y1 > y2) y2 = y1;
    const Box box{ClampCoordinate(x1), ClampCoordinate(y1), ClampCoordinate(x2),
                  ClampCoordinate(y2)};
    ResetRegionToBox(&region, &box);
    // The extents are just the outer rectangle. This second cut handles a parent whose inside is
    // not a rectangle, for example one with a shape.
    IntersectRegions(&region, &region, &window.winSize);
}

namespace {
/// The region of `box` cut by the bounding and clip shapes (window coordinates).
void ApplyShapes(const WindowRecord& window, Region& region, const Region* first,
                 const Region* second) {
    if (!first && !second) return;
    // The shapes are kept relative to the window's origin while the region is in screen
    // coordinates, so it is moved there for the cut and moved back by the same amount.
    OffsetRegion(&region, -window.x, -window.y);
    if (first) IntersectRegions(&region, &region, first);
    if (second) IntersectRegions(&region, &region, second);
    OffsetRegion(&region, window.x, window.y);
}
}  // namespace

// Depends on the parent's winSize, so after a move or resize the parent must be computed before
// its children. A window without a parent gets its plain box, with no shapes applied.
void ComputeInsideRegion(WindowRecord& window) {
    if (!window.parent) {
        const Box box{window.x, window.y, ClampCoordinate(window.x + window.width),
                      ClampCoordinate(window.y + window.height)};
        ResetRegionToBox(&window.winSize, &box);
        return;
    }
    ClippedRegionFromBox(*window.parent, window.winSize, window.x, window.y, window.width,
                         window.height);
    ApplyShapes(window, window.winSize, WindowBoundingShape(window), WindowClipShape(window));
}

// Needs an up-to-date winSize, so ComputeInsideRegion comes first: it is copied when there is no
// border and joined in when there is a bounding shape.
void ComputeBorderRegion(WindowRecord& window) {
    if (!window.HasBorder() || !window.parent) {
        CopyRegion(&window.borderSize, &window.winSize);
        return;
    }
    // The border lies outside the window's position and size. With x = 10, width = 100 and a
    // border of 2, the box runs from 8 to 8 + 104 = 112.
    const int bw = window.borderWidth;
    ClippedRegionFromBox(*window.parent, window.borderSize, window.x - bw, window.y - bw,
                         window.width + 2 * bw, window.height + 2 * bw);
    // Only the bounding shape cuts the border, as the clip shape concerns the inside. The union
    // keeps winSize within borderSize.
    if (const Region* bounding = WindowBoundingShape(window)) {
        ApplyShapes(window, window.borderSize, bounding, nullptr);
        UnionRegions(&window.borderSize, &window.borderSize, &window.winSize);
    }
}

// Returns a new region that the caller has to destroy. It starts from borderClip rather than
// clipList. For a root covered by the saver it comes back empty.
Region* RegionIncludingChildren(const WindowRecord& window) {
    Region* region = CreateRegion(nullptr, 1);
    if (window.IsRoot() && SaverWindowAtTop(window)) return region;
    IntersectRegions(region, &window.borderClip, &window.winSize);
    return region;
}

// ---------------------------------------------------------------- root windows

bool CreateRootWindow(ScreenRecord& screen) {
    WindowRecord* root = AllocateWindowRecord(screen);
    if (!root) return false;
    const auto index = static_cast<std::size_t>(screen.index);
    ScreenSaverRecord& saver = screenSaverRecords[index];
    // The saver's record is reset, so it holds no window yet, but it receives an id now. The state
    // is switched off too, which makes SaverWindowAtTop return null from here on.
    saver = ScreenSaverRecord{};
    saver.windowId = NewServerId(0);
    screenSaverState = SaverState::Off;
    RootWindowTable[index] = root;

    root->kind = DrawableKind::Window;
    root->windowClass = static_cast<std::uint8_t>(WindowClass::InOut);
    root->depth = screen.rootDepth;
    const PixmapFormat* format = FindPixmapFormat(screen.rootDepth);
    root->bitsPerPixel = format ? format->bitsPerPixel : screen.rootDepth;
    root->serialNumber = NextSerialNumber();
    root->id = NewServerId(0);
    root->screen = &screen;
    root->x = 0;
    root->y = 0;
    root->width = static_cast<std::uint16_t>(screen.width);
    root->height = static_cast<std::uint16_t>(screen.height);
    // Clears the state and the optional pointer, so the record and the background and border
    // settings below have to come after it.
    SetWindowDefaults(*root);

    // The root must own a record, since it is the last stop for visual, colormap and cursor. A
    // failure also takes the table entry back, which was set above and would otherwise point at
    // freed memory.
    auto* optional = HeapNew<WindowOptionalRecord>();
    if (!optional) {
        RootWindowTable[index] = nullptr;
        FreeWindowRecord(root);
        return false;
    }
    optional->visual = screen.rootVisual;
    optional->colormap = screen.defaultColormap;
    root->optional = optional;
    const Box box{0, 0, screen.width, screen.height};
    ResetRegionToBox(&root->clipList, &box);
    ResetRegionToBox(&root->borderClip, &box);
    ResetRegionToBox(&root->winSize, &box);
    ResetRegionToBox(&root->borderSize, &box);
    root->state.backgroundState = BackgroundState::Pixel;
    root->background.pixel = screen.whitePixel;
    root->state.borderIsPixel = true;
    root->border.pixel = screen.blackPixel;

    if (!AddResource(root->id, WindowResourceType, static_cast<DrawableHeader*>(root))) {
        RootWindowTable[index] = nullptr;  // the delete procedure freed the record
        return false;
    }
    // The order matters. Switching off backing store first also prevents emulated save-unders,
    // which are chosen only when backing store is supported and the screen has no save-unders
    // itself. The save-under switch comes last so that it overrides the emulation as well.
    if (disableBackingStore) screen.backingStoreSupport = 0;
    if (screen.backingStoreSupport != 0 && screen.saveUnderSupport == 0) {
        screen.saveUnderSupport = EmulatedSaveUnders;
    }
    if (disableSaveUnders) screen.saveUnderSupport = 0;
    return true;
}

// Builds a 4 by 4 tile in black and white and makes it the root's background. The new tile and its
// graphics context are obtained before the old background is touched, so a failure returns Alloc
// with the old one still in place.
XError MakeRootTile(WindowRecord& window) {
    ScreenRecord& screen = *window.screen;
    PixmapRecord* tile = screen.procs.CreatePixmap
                             ? screen.procs.CreatePixmap(screen, 4, 4, screen.rootDepth)
                             : nullptr;
    GcRecord* gc = tile ? BorrowScratchGc(screen.rootDepth, screen) : nullptr;
    if (!gc) {
        // A client reaches this through background None or ParentRelative on a root.
        ReleasePixmap(screen, tile);
        return XError::Alloc;
    }
    // Only a pixmap background holds something to release. The test must precede the change of
    // state below, because the background field holds either a pixel or a pixmap and the state
    // tells which.
    if (window.state.backgroundState == BackgroundState::Pixmap) {
        ReleasePixmap(screen, window.background.pixmap);
    }
    window.state.backgroundState = BackgroundState::Pixmap;
    window.background.pixmap = tile;

    const std::uintptr_t colours[] = {screen.whitePixel, screen.blackPixel};
    ChangeGcAttributes(*gc, 0x4 | 0x8, colours);  // foreground, background
    PrepareGcForDrawable(*tile, *gc);
    // The bit order of the server decides which pattern is sent, so that the tile looks the same
    // on both kinds.
    const bool lsbFirst = screenTable.bitmapBitOrder == 0;
    static constexpr std::uint8_t lsbPattern[] = {0x88, 0x22, 0x44, 0x11};
    static constexpr std::uint8_t msbPattern[] = {0x11, 0x44, 0x22, 0x88};
    std::uint8_t bits[16];
    for (int row = 0; row < 4; ++row) {
        // A row has 4 pixels but fills 4 bytes, the padded length of a bitmap line here: 4 rows of
        // 4 bytes give the 16 bytes of the buffer.
        std::memset(bits + row * 4, lsbFirst ? lsbPattern[row] : msbPattern[row], 4);
    }
    GcPutImage(*gc, *tile, 1, 0, 0, 4, 4, 0, 0 /* XYBitmap */, bits);
    ReleaseScratchGc(gc);
    return XError::NoError;
}

// Finishes a root made by CreateRootWindow, whose optional record is used without a test. If the
// screen's own hook refuses the window, the root is left without cursor and tile and is not
// mapped.
void InitRootWindow(WindowRecord& root) {
    ScreenRecord& screen = *root.screen;
    if (screen.procs.WindowCreated && !screen.procs.WindowCreated(root)) return;
    if (screen.procs.WindowMoved) screen.procs.WindowMoved(root, 0, 0);
    // The flag has to be cleared, or WindowCursor would answer null in spite of the cursor set
    // below. The record takes its own hold on that cursor.
    root.state.cursorIsNone = false;
    root.optional->cursor = rootCursor;
    if (rootCursor) HoldCursor(rootCursor);
    // At start-up there is no older background to fall back on, so the error that a client would
    // merely be sent ends the server here.
    if (MakeRootTile(root) != XError::NoError) {
        AbortWithError("%s", LoadUiText(UiText::RootTileFailed));
    }
    root.state.backingStore = BackingStoreMode::Never;
    if (screen.procs.WindowAttributesChanged) {
        screen.procs.WindowAttributesChanged(
            root, BackPixmapBit | BorderPixelBit | BackingStoreBit | CursorBit);
    }
    // Mapping comes last, once the screen has heard of the window, its position and its
    // attributes.
    MapWindowUnredirected(root, *serverClient);
}

// ---------------------------------------------------------------- creation

namespace {
// A depth of 0 stands for no particular depth and matches the visual under whichever depth lists
// it. CreateXWindow passes 0 for an InputOnly window, which has no depth.
bool DepthListsVisual(const ScreenRecord& screen, unsigned depth, VisualId visual) {
    for (const DepthRecord& record : screen.allowedDepths) {
        if (depth != 0 && record.depth != depth) continue;
        for (const std::uint32_t id : record.visualIds) {
            if (id == visual) return true;
        }
    }
    return false;
}

// Reports the position as the client gave it, the outer corner including the border. For x = 10
// and a border of 2 the event says 10, while originX in the record is 12.
void SendCreateNotify(WindowRecord& window, WindowRecord& parent, const WindowParameters& params) {
    WireEvent event{};
    event.u.u.type = CreateNotify;
    event.u.createNotify.parent = parent.id;
    event.u.createNotify.window = window.id;
    event.u.createNotify.x = static_cast<INT16>(params.x);
    event.u.createNotify.y = static_cast<INT16>(params.y);
    event.u.createNotify.width = static_cast<CARD16>(params.width);
    event.u.createNotify.height = static_cast<CARD16>(params.height);
    event.u.createNotify.borderWidth = static_cast<CARD16>(params.borderWidth);
    event.u.createNotify.override = window.state.overrideRedirect;
    DeliverWindowEvents(parent, {&event, 1}, nullptr);
}
}  // namespace

// Checks the request before allocating, then builds the window. It does not add the window to the
// resource table. On failure it returns null with the code in error and leaves nothing linked in
// the tree.
WindowRecord* CreateXWindow(const WindowParameters& params, ClientRecord& client, XError& error) {
    WindowRecord& parent = *params.parent;
    ScreenRecord& screen = *parent.screen;
    error = XError::NoError;
    unsigned windowClass = params.windowClass;
    // Class 0 copies the parent's class, 1 is InputOutput and 2 is InputOnly. A value of 3 is
    // rejected with that value reported to the client.
    if (windowClass == 0) windowClass = parent.windowClass;
    if (windowClass != 1 && windowClass != 2) {
        error = client.Reject(XError::Value, windowClass);
        return nullptr;
    }
    const bool inputOnly = windowClass == 2;
    // An InputOutput window cannot sit inside an InputOnly one. An InputOnly window may have
    // neither border nor depth, even if the values would match the parent's.
    if ((!inputOnly && parent.IsInputOnly()) ||
        (inputOnly && (params.borderWidth != 0 || params.depth != 0))) {
        error = XError::Match;
        return nullptr;
    }
    unsigned depth = params.depth;
    if (!inputOnly && depth == 0) depth = parent.depth;

    const VisualId inherited = WindowVisual(parent);
    VisualId visual = params.visual == 0 ? inherited : params.visual;
    // The parent's own pair of visual and depth needs no search. A different pair must be listed
    // by the screen.
    if ((visual != inherited || depth != parent.depth) &&
        !DepthListsVisual(screen, depth, visual)) {
        error = XError::Match;
        return nullptr;
    }
    // Without a border attribute the parent's border is copied, and a border pixmap fits just its
    // own depth. A window of another depth must therefore name its border.
    if (!inputOnly && !(params.valueMask & (BorderPixmapBit | BorderPixelBit)) &&
        depth != parent.depth) {
        error = XError::Match;
        return nullptr;
    }
    // A colormap belongs to one visual, so the parent's can be inherited only with the same visual
    // and if the parent has one at all.
    if (!inputOnly && !(params.valueMask & ColormapBit) &&
        (visual != inherited || WindowColormap(parent) == 0)) {
        error = XError::Match;
        return nullptr;
    }
    std::uint8_t bitsPerPixel = 0;  // an InputOnly window has no pixels
    if (!inputOnly) {
        if (depth == parent.depth) {
            bitsPerPixel = parent.bitsPerPixel;
        } else if (const PixmapFormat* format = FindPixmapFormat(static_cast<int>(depth))) {
            bitsPerPixel = format->bitsPerPixel;
        } else {
            error = XError::Match;
            return nullptr;
        }
    }

    WindowRecord* window = AllocateWindowRecord(screen);
    if (!window) {
        error = XError::Alloc;
        return nullptr;
    }
    // Copies just the drawable part of the parent, which brings along the screen. The fields that
    // must differ, such as id, depth and serial number, are set right after it.
    static_cast<DrawableHeader&>(*window) = static_cast<const DrawableHeader&>(parent);
    window->depth = static_cast<std::uint8_t>(depth);
    window->bitsPerPixel = bitsPerPixel;
    window->kind = inputOnly ? DrawableKind::InputOnlyWindow : DrawableKind::Window;
    window->serialNumber = NextSerialNumber();
    window->id = params.id;
    window->windowClass = static_cast<std::uint8_t>(windowClass);
    window->parent = &parent;
    SetWindowDefaults(*window);
    // A visual of its own needs an optional record. The colormap stays 0 until
    // ApplyWindowAttributes sets it; for a window with pixels the check above made sure that one
    // was given.
    if (visual != inherited) {
        auto* optional = HeapNew<WindowOptionalRecord>();
        if (!optional) {
            FreeWindowRecord(window);
            error = XError::Alloc;
            return nullptr;
        }
        optional->visual = visual;
        optional->colormap = 0;
        optional->dontPropagateMask = DontPropagateTableMask(0);
        window->optional = optional;
    }
    window->borderWidth = static_cast<std::uint16_t>(params.borderWidth);
    window->state.backgroundState = BackgroundState::Unpainted;
    window->state.borderIsPixel = parent.state.borderIsPixel;
    window->border = parent.border;
    // The border was copied together with its pixmap pointer, so the window counts as one more
    // holder and ReleaseBorder can later give up its own share.
    if (!window->state.borderIsPixel && window->border.pixmap) {
        ++window->border.pixmap->referenceCount;
    }
    window->originX = static_cast<std::int16_t>(params.x + static_cast<int>(params.borderWidth));
    window->originY = static_cast<std::int16_t>(params.y + static_cast<int>(params.borderWidth));
    window->width = static_cast<std::uint16_t>(params.width);
    window->height = static_cast<std::uint16_t>(params.height);
    window->x = static_cast<std::int16_t>(parent.x + window->originX);
    window->y = static_cast<std::int16_t>(parent.y + window->originY);

    // Linking comes before the screen's hook, since the teardown used for failures from here on
    // expects a linked window. Inside goes before border, which reads winSize.
    LinkAsTopChild(*window, parent);
    ComputeInsideRegion(*window);
    ComputeBorderRegion(*window);
    if (screen.procs.WindowCreated && !screen.procs.WindowCreated(*window)) {
        // An id of 0 tells the teardown that the window was not announced, so no DestroyNotify
        // goes out for a window whose creation no client has seen.
        DeleteWindowResource(static_cast<DrawableHeader*>(window), 0);
        error = XError::Alloc;
        return nullptr;
    }
    if (screen.procs.WindowMoved) screen.procs.WindowMoved(*window, window->x, window->y);
    // Without an event mask nothing else would work out which events reach the new window. With
    // one, the attribute step selects the events.
    if (!(params.valueMask & EventMaskBit)) RecalculateDeliverableEvents(*window);
    if (params.valueMask != 0) {
        const XError result =
            ApplyWindowAttributes(*window, params.valueMask, params.values, client);
        if (result != XError::NoError) {
            // The teardown may change the client's error value, so the one belonging to the failed
            // attribute is put back afterwards.
            const std::uint32_t errorValue = client.errorValue;
            DeleteWindowResource(static_cast<DrawableHeader*>(window), 0);
            client.errorValue = errorValue;
            error = result;
            return nullptr;
        }
    }
    // The notice waits until the attributes are in, because the event carries override-redirect,
    // and because a failed creation should stay silent.
    if (Selects(parent, SubstructureNotifyMask)) SendCreateNotify(*window, parent, params);
    return window;
}

// ---------------------------------------------------------------- attributes

namespace {

// An unknown id is a Pixmap error naming the id; a pixmap of the wrong depth or screen is a Match
// error. No reference is taken, so the caller must add one before storing the pixmap.
XError LookupPixmapFor(const WindowRecord& window, ResourceId id, ClientRecord& client,
                       PixmapRecord*& pixmap) {
    auto* drawable = static_cast<DrawableHeader*>(LookupResourceByType(id, PixmapResourceType));
    pixmap = PixmapOf(drawable);
    if (!pixmap) return client.Reject(XError::Pixmap, id);
    if (pixmap->depth != window.depth || pixmap->screen != window.screen) return XError::Match;
    return XError::NoError;
}

// Leaves the background state as it was, so the caller has to set the new state and value next.
// For pixel or parent-relative backgrounds there is nothing to release.
void ReleaseBackground(WindowRecord& window) {
    if (window.state.backgroundState == BackgroundState::Pixmap) {
        ReleasePixmap(*window.screen, window.background.pixmap);
        window.background.pixmap = nullptr;
    }
}

void ReleaseBorder(WindowRecord& window) {
    if (!window.state.borderIsPixel) {
        ReleasePixmap(*window.screen, window.border.pixmap);
        window.border.pixmap = nullptr;
    }
}

void SendColormapNotify(WindowRecord& window, ColormapId colormap) {
    WireEvent event{};
    event.u.u.type = ColormapNotify;
    event.u.colormap.window = window.id;
    event.u.colormap.colormap = colormap;
    event.u.colormap.c_new = 1;
    event.u.colormap.state = IsColormapInstalled(colormap, window) ? 1 : 0;
    DeliverWindowEvents(window, {&event, 1}, nullptr);
}

// Sets the window's colormap while the children that inherited the old one keep it. It sets
// checkOptional instead of dropping the record itself, because the record is still needed for the
// assignment below.
XError ChangeColormap(WindowRecord& window, std::uint32_t value, ClientRecord& client,
                      bool& checkOptional) {
    ColormapId colormap = value;
    // Zero means copying the parent's colormap, which works only with the same visual and a parent
    // that is not InputOnly. In other cases, including a root, it stays 0 and ends as Match.
    if (value == 0) {
        colormap = 0;
        if (window.parent && WindowVisual(window) == WindowVisual(*window.parent) &&
            !window.parent->IsInputOnly()) {
            colormap = WindowColormap(*window.parent);
        }
    }
    if (colormap == 0) return XError::Match;
    auto* record =
        static_cast<ColormapRecord*>(LookupResourceByType(colormap, ColormapResourceType));
    if (!record) return client.Reject(XError::Colormap, colormap);
    if (ColormapVisual(*record) != WindowVisual(window) || ColormapScreen(*record) != window.screen)
        return XError::Match;
    if (colormap == WindowColormap(window)) return XError::NoError;

    if (window.parent && colormap == WindowColormap(*window.parent)) {
        checkOptional = true;
    }
    if (!EnsureWindowOptional(window)) return XError::Alloc;
    // The children get records holding the old colormap before the window changes. The allocations
    // are done first, so if one fails the colormap is still the old one.
    for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
        if (!EnsureWindowOptional(*child)) return XError::Alloc;
    }
    window.optional->colormap = colormap;
    // A child whose colormap equals the new one may inherit it again. If the window goes from A to
    // B, a child that held B can lose its record, while one that inherited A keeps its copy.
    for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
        if (child->optional->colormap == colormap) DropOptionalIfDefault(*child);
    }
    SendColormapNotify(window, colormap);
    return XError::NoError;
}

// Zero means no cursor, except on a root, which goes back to rootCursor. A cursor that equals the
// one the window already shows, even by inheritance, changes nothing.
XError ChangeCursor(WindowRecord& window, std::uint32_t value, ClientRecord& client) {
    CursorRecord* cursor = nullptr;
    if (value == 0) {
        if (window.IsRoot()) cursor = rootCursor;
    } else {
        cursor = static_cast<CursorRecord*>(LookupResourceByType(value, CursorResourceType));
        if (!cursor) return client.Reject(XError::Cursor, value);
    }
    if (cursor == WindowCursor(window)) return XError::NoError;

    // Children that inherited the old cursor keep it.
    for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
        if (!child->optional && !child->state.cursorIsNone && !EnsureWindowOptional(*child))
            return XError::Alloc;
    }
    CursorRecord* released = window.optional ? window.optional->cursor : nullptr;
    if (cursor) {
        if (!EnsureWindowOptional(window)) return XError::Alloc;
        // Read again because the record may be new: EnsureWindowOptional then put the inherited
        // cursor in it with a hold, and that hold must be given back when the new cursor replaces
        // it.
        released = window.optional->cursor;
        window.optional->cursor = cursor;
        HoldCursor(cursor);
        window.state.cursorIsNone = false;
        for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
            if (child->optional && child->optional->cursor == cursor) DropOptionalIfDefault(*child);
        }
    } else {
        window.state.cursorIsNone = true;
        // The pointer is cleared so that FreeWindowOptional does not release the same hold a
        // second time.
        if (window.optional) window.optional->cursor = nullptr;
    }
    if (window.state.realized) WindowCursorChanged(window);
    // The old cursor goes last, after the change has been passed on, so that it still exists while
    // WindowCursorChanged runs.
    if (released) ReleaseCursor(released, 0);
    return XError::NoError;
}

// Where nothing visible depends on the flag, or the screen does not emulate save-unders, it is
// simply stored. Otherwise the pending count moves by one up or down and the screen rechecks the
// affected windows.
void ChangeSaveUnder(WindowRecord& window, bool saveUnder) {
    ScreenRecord& screen = *window.screen;
    if (!window.parent || !window.state.viewable || window.state.saveUnder == saveUnder ||
        screen.saveUnderSupport != EmulatedSaveUnders) {
        window.state.saveUnder = saveUnder;
        return;
    }
    pendingSaveUnderChange += saveUnder ? 1 : -1;
    // Stored before the recheck, so that the screen's hooks see the new value.
    window.state.saveUnder = saveUnder;
    WindowRecord* first = &window;
    WindowRecord* next = window.nextSibling;
    if (window.firstChild) {
        WindowRecord* layer = screen.procs.LayerWindowOf(window);
        first = layer->parent ? layer->parent : layer;
    }
    if (screen.procs.RecheckSaveUnders && screen.procs.RecheckSaveUnders(*first, next)) {
        screen.procs.CommitSaveUnderChanges(*first, next);
    }
}

}  // namespace

// Applies attributes from the lowest bit upwards, taking one value per bit. It stops at the first
// error and does not undo what was applied before it, so the screen is told of those changes even
// on failure.
XError ApplyWindowAttributes(WindowRecord& window, std::uint32_t valueMask,
                             std::span<const std::uint32_t> values, ClientRecord& client) {
    if (window.IsInputOnly() && (valueMask & ~InputOnlyAttributeBits)) return XError::Match;
    ScreenRecord& screen = *window.screen;
    std::uint32_t reported = 0;
    bool checkOptional = false;
    bool borderRelated = false;
    XError error = XError::NoError;
    std::size_t next = 0;

    for (std::uint32_t rest = valueMask; rest && error == XError::NoError;) {
        // Isolates the lowest set bit: for rest = 1010 in binary, ~rest + 1 ends in 0110 and the
        // result is 0010, leaving 1000 for the next round.
        const std::uint32_t bit = rest & (~rest + 1);
        rest &= ~bit;
        // A bit above the last known attribute makes the mask invalid, so the whole mask is
        // reported rather than the single bit.
        if (bit > CursorBit) {
            error = client.Reject(XError::Value, valueMask);
            break;
        }
        // More mask bits than values is a length error. Surplus values are not looked at.
        if (next >= values.size()) {
            error = XError::Length;
            break;
        }
        const std::uint32_t value = values[next++];
        switch (bit) {
        case BackPixmapBit: {
            // Must be noted before the state changes, as the border test after this case needs the
            // old value.
            const bool wasParentRelative =
                window.state.backgroundState == BackgroundState::FromParent;
            if (!window.parent && (value == None || value == ParentRelative)) {
                // A root gets its tile again; the old background stays if none can be made.
                error = MakeRootTile(window);
            } else if (value == None) {
                ReleaseBackground(window);
                window.state.backgroundState = BackgroundState::Unpainted;
            } else if (value == ParentRelative) {
                // A parent-relative background shows the parent's pixels, so both windows need the
                // same depth.
                if (window.parent->depth != window.depth) {
                    error = XError::Match;
                    break;
                }
                ReleaseBackground(window);
                window.state.backgroundState = BackgroundState::FromParent;
            } else {
                PixmapRecord* pixmap = nullptr;
                error = LookupPixmapFor(window, value, client, pixmap);
                if (error != XError::NoError) break;
                // The new reference is taken before the old background is released. If both are
                // the same pixmap, releasing first could free it while it is about to be stored.
                ++pixmap->referenceCount;
                ReleaseBackground(window);
                window.state.backgroundState = BackgroundState::Pixmap;
                window.background.pixmap = pixmap;
            }
            if (error != XError::NoError) break;
            // A border tile is aligned like the background tile, so entering or leaving the
            // parent-relative state shifts the border and calls for repainting it.
            if (wasParentRelative || window.state.backgroundState == BackgroundState::FromParent) {
                borderRelated = true;
            }
            reported |= bit;
            break;
        }
        case BackPixelBit:
            ReleaseBackground(window);
            window.state.backgroundState = BackgroundState::Pixel;
            window.background.pixel = value;
            // A pixel given together with a pixmap comes later in bit order and replaces it, so
            // only the pixel is reported.
            reported = (reported & ~BackPixmapBit) | bit;
            break;
        case BorderPixmapBit:
            if (value == CopyFromParent) {
                if (!window.parent || window.parent->depth != window.depth) {
                    error = XError::Match;
                    break;
                }
                ReleaseBorder(window);
                window.state.borderIsPixel = window.parent->state.borderIsPixel;
                window.border = window.parent->border;
                // What is reported is the kind of border that was copied. If it is a pixmap, the
                // parent's own reference keeps it alive between ReleaseBorder and the increment
                // here.
                if (window.state.borderIsPixel) {
                    reported = (reported & ~BorderPixmapBit) | BorderPixelBit;
                } else {
                    ++window.border.pixmap->referenceCount;
                    reported |= bit;
                }
            } else {
                PixmapRecord* pixmap = nullptr;
                error = LookupPixmapFor(window, value, client, pixmap);
                if (error != XError::NoError) break;
                ++pixmap->referenceCount;
                ReleaseBorder(window);
                window.state.borderIsPixel = false;
                window.border.pixmap = pixmap;
                reported |= bit;
            }
            break;
        case BorderPixelBit:
            ReleaseBorder(window);
            window.state.borderIsPixel = true;
            window.border.pixel = value;
            reported = (reported & ~BorderPixmapBit) | bit;
            break;
        case BitGravityBit:
        case WinGravityBit:
            if (value > StaticGravity) {
                error = client.Reject(XError::Value, value);
                break;
            }
            if (bit == BitGravityBit) {
                window.state.bitGravity = value;
            } else {
                window.state.windowGravity = value;
            }
            reported |= bit;
            break;
        case BackingStoreBit:
            if (value > 2) {
                error = client.Reject(XError::Value, value);
                break;
            }
            window.state.backingStore = static_cast<BackingStoreMode>(value);
            reported |= bit;
            break;
        case BackingPlanesBit:
        case BackingPixelBit: {
            const std::uint32_t fallback = bit == BackingPlanesBit ? 0xFFFFFFFF : 0;
            // A window without a record already reads as the default, so nothing needs allocating.
            // Setting the default on an existing record asks for a check at the end whether it is
            // still needed.
            if (value == fallback && !window.optional) {
                reported |= bit;
                break;
            }
            if (!EnsureWindowOptional(window)) {
                error = XError::Alloc;
                break;
            }
            (bit == BackingPlanesBit ? window.optional->backingBitPlanes
                                     : window.optional->backingPixel) = value;
            if (value == fallback) checkOptional = true;
            reported |= bit;
            break;
        }
        case OverrideRedirectBit:
        case SaveUnderBit:
            if (value > 1) {
                error = client.Reject(XError::Value, value);
                break;
            }
            if (bit == OverrideRedirectBit) {
                window.state.overrideRedirect = value != 0;
            } else {
                ChangeSaveUnder(window, value != 0);
            }
            reported |= bit;
            break;
        case EventMaskBit:
            error = SelectEventsForClient(window, client, value);
            if (error == XError::NoError) reported |= bit;
            break;
        case DontPropagateBit: {
            bool recordChecked = false;
            error = SuppressPropagation(window, client, value, recordChecked);
            if (recordChecked) checkOptional = true;
            if (error == XError::NoError) reported |= bit;
            break;
        }
        case ColormapBit:
            error = ChangeColormap(window, value, client, checkOptional);
            if (error == XError::NoError) reported |= bit;
            break;
        case CursorBit:
            error = ChangeCursor(window, value, client);
            if (error == XError::NoError) reported |= bit;
            break;
        default:
            break;
        }
    }

    // Done after the loop so that a record is not dropped while later attributes in the same
    // request may still fill it.
    if (checkOptional) DropOptionalIfDefault(window);
    if (screen.procs.WindowAttributesChanged)
        screen.procs.WindowAttributesChanged(window, reported);
    if (((reported & (BorderPixmapBit | BorderPixelBit)) || borderRelated) &&
        window.state.viewable && window.HasBorder() && screen.procs.PaintBorder) {
        // The border is what remains of borderClip without the inside. The local region may
        // acquire storage in the subtraction, which is why its data is freed after painting.
        Region exposed{EmptyBox, &EmptyRegionData};
        SubtractRegions(&exposed, &window.borderClip, &window.winSize);
        screen.procs.PaintBorder(window, &exposed, 1);
        FreeRegionData(&exposed);
    }
    return error;
}

// Fills the reply from the accessors, so inherited values are reported as the window sees them.
XError ReplyWindowAttributes(WindowRecord& window, ClientRecord& client) {
    xGetWindowAttributesReply reply{};
    // The length counts 4-byte units beyond the fixed 32 bytes of a reply. This one has 44 bytes,
    // and (44 - 32) / 4 = 3.
    reply.length = 3;
    reply.backingStore = static_cast<CARD8>(window.state.backingStore);
    reply.visualID = WindowVisual(window);
    reply.c_class = window.windowClass;
    reply.bitGravity = static_cast<CARD8>(window.state.bitGravity);
    reply.winGravity = static_cast<CARD8>(window.state.windowGravity);
    reply.backingBitPlanes = WindowBackingPlanes(window);
    reply.backingPixel = WindowBackingPixel(window);
    reply.saveUnder = window.state.saveUnder;
    reply.override = window.state.overrideRedirect;
    if (!window.state.mapped) {
        reply.mapState = IsUnmapped;
    } else {
        // Mapped alone is not enough to be viewable; a mapped window that is not realized is
        // reported as unviewable.
        reply.mapState = window.state.realized ? IsViewable : IsUnviewable;
    }
    const ColormapId colormap = window.IsInputOnly() ? 0 : WindowColormap(window);
    reply.colormap = colormap;
    reply.mapInstalled = colormap != 0 && IsColormapInstalled(colormap, window);
    reply.allEventMasks = WindowAllEventMasks(window);
    reply.yourEventMask = EventMaskForClient(window, client);
    reply.doNotPropagateMask = static_cast<CARD16>(WindowDontPropagateMask(window));
    return SendReply(client, reply);
}

// ---------------------------------------------------------------- destruction

namespace {

// Sent if the window's own listeners or the parent's substructure listeners want it. It has to be
// called while the window still has its selections and its parent.
void SendDestroyNotify(WindowRecord& window) {
    if (!Selects(window, StructureNotifyMask) &&
        !(window.parent && Selects(*window.parent, SubstructureNotifyMask)))
        return;
    WireEvent event{};
    event.u.u.type = DestroyNotify;
    event.u.destroyNotify.window = window.id;
    DeliverWindowEvents(window, {&event, 1}, nullptr);
}

void ForgetEventSelections(WindowRecord& window) {
    // Each record's resource removes the record from the list.
    while (window.optional && window.optional->otherClients) {
        FreeResourceById(window.optional->otherClients->resource, NoResourceType);
    }
}

}  // namespace

// Takes away everything hanging on the window but leaves the record allocated and linked; callers
// do those two steps afterwards. It expects the descendants to be gone.
void ReleaseWindowResources(WindowRecord& window) {
    ScreenRecord& screen = *window.screen;
    ForgetSaverWindow(window);
    RemoveWindowFromSaveSets(window);
    ForgetWindowSelections(window);
    ForgetEventSelections(window);
    ForgetWindowInEvents(window, true);
    if (motionHintWindow == &window) motionHintWindow = nullptr;
    FreeRegionData(&window.clipList);
    FreeRegionData(&window.borderClip);
    FreeRegionData(&window.winSize);
    FreeRegionData(&window.borderSize);
    if (window.optional) {
        if (window.optional->boundingShape) DestroyRegion(window.optional->boundingShape);
        if (window.optional->clipShape) DestroyRegion(window.optional->clipShape);
        // The pointers are cleared because the record lives on until the end of this function, and
        // WindowDestroyed could still ask for the shapes.
        window.optional->boundingShape = nullptr;
        window.optional->clipShape = nullptr;
    }
    ReleaseBorder(window);
    ReleaseBackground(window);
    DropAllWindowProperties(window);
    if (screen.procs.WindowDestroyed) screen.procs.WindowDestroyed(window);
    // Comes last, since the steps above use the record for selections and shapes.
    FreeWindowOptional(window);
}

// Destroys everything below top, but not top, without recursion, so a deep tree does not use up
// the stack. Children go before parents: with A holding A1 and A2, followed by B, the order is A1,
// A2, A, B.
void DestroyDescendants(WindowRecord& top) {
    WindowRecord* window = top.firstChild;
    while (window) {
        while (window->firstChild) window = window->firstChild;
        // Saved now because the window is freed before the links are needed.
        WindowRecord* parent = window->parent;
        WindowRecord* next = window->nextSibling;
        SendDestroyNotify(*window);
        // The record is still used below and freed there, so this call must leave it alive.
        // Passing WindowResourceType differs from DestroyAllSubwindows, which wants the complete
        // teardown.
        FreeResourceById(window->id, WindowResourceType);
        // Read before viewable is cleared, so that a window which counted as a viewable save-under
        // is taken out of the pending count once.
        if (window->state.viewable && window->state.saveUnder) --pendingSaveUnderChange;
        window->state.viewable = false;
        if (window->state.realized) {
            window->state.realized = false;
            if (window->screen->procs.WindowUnrealized) {
                window->screen->procs.WindowUnrealized(*window);
            }
        }
        ReleaseWindowResources(*window);
        FreeWindowRecord(window);
        if (next) {
            // The next sibling becomes first, keeping the parent's list valid while the remaining
            // windows are torn down and hooks may look at it.
            parent->firstChild = next;
            next->prevSibling = nullptr;
            window = next;
        } else {
            // The parent has no children left and is handled next as a leaf, unless it is top,
            // whose destruction belongs to the caller.
            parent->firstChild = nullptr;
            parent->lastChild = nullptr;
            if (parent == &top) break;
            window = parent;
        }
    }
}

// The full teardown of one window and its subtree. Null or a pixmap is ignored. It unmaps first,
// then destroys the descendants, then the window itself.
void DeleteWindowResource(void* value, ResourceId id) {
    WindowRecord* window = WindowOf(static_cast<DrawableHeader*>(value));
    if (!window) return;
    UnmapXWindow(*window, false);
    DestroyDescendants(*window);
    WindowRecord* parent = window->parent;
    if (parent && parent == RootWindowTable[0]) RemoveFrame(window->id);
    // CreateXWindow passes an id of 0 to undo a half-built window in silence. The event also has
    // to precede the release, which removes the selections.
    if (id != 0 && parent) SendDestroyNotify(*window);
    ReleaseWindowResources(*window);
    UnlinkFromParent(*window);
    // A window without a parent may be a root, and its table entry must not outlive the record.
    // This also covers a failed AddResource in CreateRootWindow.
    if (parent == nullptr) {
        for (WindowRecord*& root : RootWindowTable) {
            if (root == window) root = nullptr;
        }
    }
    FreeWindowRecord(window);
}

// Unmaps the children together, then frees them from the bottom of the stack. The loop ends
// because freeing a child's resource runs DeleteWindowResource, which unlinks it and so moves
// lastChild.
XError DestroyAllSubwindows(WindowRecord& window, ClientRecord& client) {
    UnmapAllSubwindows(window);
    while (window.lastChild) FreeResourceById(window.lastChild->id, NoResourceType);
    return client.exceptionCode;
}
