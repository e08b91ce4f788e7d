#pragma once
// Routines of other areas of the core that the window tree, its events and its requests
// call. Each is declared here until its own area's header carries it.

#include <cstdint>
#include <span>

#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/properties.h"
#include "core/resources.h"
#include "core/selections.h"
#include "core/window_lookup.h"
#include "core/xerror.h"

#include <X11/Xproto.h>

struct ClientRecord;
struct ColormapRecord;
struct CursorRecord;
struct DrawableHeader;
struct GcRecord;
struct GrabRecord;
struct ScreenRecord;
struct WindowRecord;

// Graphics contexts: scratch GCs and the two drawing calls the window code makes.
GcRecord* BorrowScratchGc(int depth, ScreenRecord& screen);
void ReleaseScratchGc(GcRecord* gc);
/// Values are GC attribute values in mask order; pixmaps are given as records.
XError ChangeGcAttributes(GcRecord& gc, std::uint32_t mask, std::span<const std::uintptr_t> values);
void PrepareGcForDrawable(DrawableHeader& drawable, GcRecord& gc);
void GcPutImage(GcRecord& gc, DrawableHeader& drawable, int depth, int x, int y, int width,
                int height, int leftPad, int format, std::span<const std::uint8_t> data);
void GcFillConvexPolygon(GcRecord& gc, DrawableHeader& drawable, std::span<const xPoint> points);

// Colormaps.
bool IsColormapInstalled(std::uint32_t colormapId, WindowRecord& window);
std::uint32_t ColormapVisual(const ColormapRecord& colormap);
ScreenRecord* ColormapScreen(const ColormapRecord& colormap);
/// The RGB of a cell; false when the pixel is not allocated.
bool ColormapPixelRgb(const ColormapRecord& colormap, std::uint32_t pixel, std::uint16_t rgb[3]);

// Cursors.
extern CursorRecord* rootCursor;
void HoldCursor(CursorRecord* cursor);  // one more reference
XError ReleaseCursor(CursorRecord* cursor, ResourceId id);
/// A cursor from a source and mask bitmap of 16x16 pixels; none when it cannot be made.
CursorRecord* MakeBitmapCursor(std::span<const std::uint8_t> source,
                               std::span<const std::uint8_t> mask, int width, int height, int hotX,
                               int hotY);

// Input: pointer, focus and grabs are declared in core/input/focus.h and grabs.h.

// The local window manager.
bool IsManagedTopLevel(const WindowRecord& window);
bool IsTopLevelWindow(const WindowRecord& window);
void ProcessWmEvent(const xEvent& event);
void ShowFrame(const xEvent& mapNotify);
void HideFrame(const xEvent& unmapNotify);
void RemoveFrame(ResourceId window);

// The extension registry: the highest event code that an extension took.
extern int lastExtensionEventCode;
