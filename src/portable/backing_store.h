#pragma once
// Backing store: keeps the obscured parts of windows that ask for it, so that uncovering
// them restores pixels instead of asking the client to redraw.

#include <cstdint>

#include "base/region.h"

struct PixmapRecord;
struct ScreenRecord;
struct WindowRecord;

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
    Virtual = 2,
    VirtualDirty = 3,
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
};

void SaveObscuredAreas(WindowRecord& window, Region* obscured, int dx, int dy);
Region* RestoreBackedAreas(WindowRecord& window, Region* exposed);
Region* ShiftBackingStore(WindowRecord& window, int dx, int dy, Region* oldClip, int oldX,
                          int oldY);
