#pragma once
// Routines of the font and GC areas that glyph cursors call. Each is declared here until
// its own area's header carries it.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/resources.h"
#include "core/xerror.h"

#include <X11/X.h>
#include <X11/Xproto.h>

struct ClientRecord;
struct DrawableHeader;
struct GcRecord;

/// Opens `name` under `fid` for `client`; flags are the font library's FontLoad... and
/// FontOpenSync.
XError StartOpenFont(ClientRecord& client, ResourceId fid, Mask flags, std::string_view name);
/// The delete procedure of the font resource type.
void ReleaseFont(void* font, ResourceId id);

void GcPolyFillRectangle(GcRecord& gc, DrawableHeader& drawable,
                         std::span<const xRectangle> rectangles);
/// Draws 16-bit characters (high byte, low byte) at the origin.
void GcPolyText16(GcRecord& gc, DrawableHeader& drawable, int x, int y,
                  std::span<const std::uint8_t> characters);
