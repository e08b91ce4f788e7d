#pragma once
// What a window that clip validation must look at carries from the marking of the tree
// to the delivery of its exposures.

#include <cstdint>

#include "base/region.h"

/// Why a tree is validated; clip validation takes short cuts for some kinds.
enum class ValidationKind : int {
    Other = 0,
    Restack = 1,
    Move = 2,
    Unmap = 3,
    Map = 4,
};

/// One per marked window. Before validation it holds the window's old place and what was
/// visible of its border; validation turns that into the regions that became visible,
/// which the exposure delivery paints and sends, and then frees the record.
struct ValidationRecord {
    // Before validation.
    std::int16_t oldX = 0;
    std::int16_t oldY = 0;
    Region* savedBorder = nullptr;  // the border's visible part before a size change
    bool resized = false;
    // After validation.
    Region exposed{EmptyBox, &EmptyRegionData};        // inside, screen coordinates
    Region borderExposed{EmptyBox, &EmptyRegionData};  // border, screen coordinates
};

/// The part of the root that the main Windows window shows; every clip stays inside it.
extern Region visibleRootRegion;

/// Set while the frame window procedure applies a move or resize that Windows has already
/// made on the screen: no bits are copied.
extern bool frameMoveInProgress;
/// While set, exposure delivery paints no borders and sends no Expose events.
extern bool suppressWmRedirect;
