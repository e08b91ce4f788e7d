#pragma once
// Backing store: keeps the obscured parts of windows that ask for it, so that uncovering
// them restores pixels instead of asking the client to redraw. The screen wrappers save
// and restore those parts; the GC wrappers repeat drawing into the backing pixmap.

#include <cstdint>

#include "base/region.h"
#include "core/window.h"

struct DrawableHeader;
struct GcRecord;
struct PixmapRecord;
struct ScreenRecord;

/// The display layer's pixel moves between a window and its backing pixmap. The three
/// further entries are left empty by the display layer and never called.
struct BackingStoreProcedures {
    void (*SaveAreas)(PixmapRecord* pixmap, Region* region, int x, int y,
                      WindowRecord& window) = nullptr;
    void (*RestoreAreas)(PixmapRecord* pixmap, Region* region, int x, int y,
                         WindowRecord& window) = nullptr;
    void* setClipMask = nullptr;
    void* getImagePixmap = nullptr;
    void* getSpansPixmap = nullptr;
};

enum class BackingStatus : std::uint8_t {
    NoPixmap = 1,
    Virtual = 2,       // the kept areas hold just the kept background
    VirtualDirty = 3,  // virtual, but the window has been drawn to
    AllocationFailed = 4,
    Contents = 5,
};

/// Per window, in its backing-store pointer.
struct WindowBackingRecord {
    PixmapRecord* pixmap = nullptr;
    std::int16_t x = 0;  // where the pixmap's (0, 0) lies in window coordinates
    std::int16_t y = 0;
    Region saved{EmptyBox, &EmptyRegionData};  // window-relative
    bool viewable = false;
    BackingStatus status = BackingStatus::NoPixmap;
    /// What a virtual store stands for; a pixmap holds one reference.
    BackgroundState backgroundState = BackgroundState::Unpainted;
    WindowPaint background;
};

inline WindowBackingRecord* BackingRecordOf(WindowRecord& window) {
    return static_cast<WindowBackingRecord*>(window.backingStorePrivate);
}

// The backing-store slots of the screen.
void SaveObscuredAreas(WindowRecord& window, Region* obscured, int dx, int dy);
Region* RestoreBackedAreas(WindowRecord& window, Region* exposed);
void ExposeCopiedAreas(WindowRecord& source, DrawableHeader* destination, GcRecord* gc,
                       Region* exposed, int sourceX, int sourceY, int destinationX,
                       int destinationY, std::uint32_t plane);
Region* ShiftBackingStore(WindowRecord& window, int dx, int dy, Region* oldClip, int oldX,
                          int oldY);
Region* ClearBackedWindowArea(WindowRecord& window, int x, int y, int width, int height,
                              bool expose);
void SetBackingDrawGuarantee(WindowRecord& window, GcRecord* gc, int guarantee);

/// Gives the window a pixmap for its saved region (or keeps the one it has) and makes the
/// status Contents; false, with no pixmap, when none can be had.
bool CreateBackingPixmap(WindowRecord& window, const Box* extents);
/// Clears the boxes of a window-relative region in the backing pixmap, without exposures.
void ClearBackedRegion(WindowRecord& window, const Region& region);
/// Gives up everything kept for the window: its obscured parts are exposed when they show.
void ForgetBackedContents(WindowRecord& window);

// The GC wrappers.

/// The GC private slot of backing store this generation; -1 when it has none.
int BackingGcPrivateIndex();
/// Called by the InitGc wrapper: the light wrappers over the GC's own procedures.
void WrapGcLightly(GcRecord& gc);
/// Makes the GC fully wrapped; false when no memory.
bool AttachGcBackingPrivate(GcRecord& gc);
/// Back to the light wrapping; the GC must be fully wrapped or in its full validation.
void DetachGcBackingPrivate(GcRecord& gc);
/// 0 nothing, 1 the caller draws window and backing pixmap itself.
void SetGcBackingGuarantee(GcRecord& gc, int guarantee);
