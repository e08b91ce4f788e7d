#pragma once
// Clip validation: after the tree changed, the marked windows get their clip lists, border
// clips and visibility recomputed, and what became visible is kept in their validation
// records until the exposures are delivered. Every walk keeps its own stack on the heap,
// so a tree of any depth is safe.

#include "base/region.h"
#include "core/validation.h"

struct ScreenRecord;
struct WindowRecord;

/// The ValidateWindowTree slot. With no first child given, the parent's first child.
int RecomputeTreeClips(WindowRecord& parent, WindowRecord* first, ValidationKind kind);
/// One marked viewable window; `universe` is what of the screen it may occupy, which the
/// window's clip list takes over.
void ComputeWindowClips(WindowRecord& window, ScreenRecord& screen, Region* universe,
                        ValidationKind kind);
/// Every viewable window of the subtree becomes fully obscured.
void MarkTreeObscured(WindowRecord& window);
/// Where a shaped window's bounding boxes lie: BoxOutside, BoxInside or BoxPartlyInside.
BoxInRegion ShapedWindowIn(const Region& universe, const Region& boundingShape,
                           const Box& borderBox, int x, int y);
/// Recomputes only the exposures within `area`; no clip or visibility changes.
int ReexposeTreeRegion(WindowRecord& parent, WindowRecord* first, ValidationKind kind,
                       const Region& area, bool exposeBorder);
void ReexposeWindowRegion(WindowRecord& window, ScreenRecord& screen, Region* universe,
                          ValidationKind kind, const Region& area);
/// The outer rectangle of a window, kept inside the coordinate range.
Box BorderBoxOf(const WindowRecord& window);
/// Marked for validation: a validation record, or being unmapped.
bool IsMarkedForValidation(const WindowRecord& window);
