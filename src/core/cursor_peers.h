#pragma once
// Routines of the font and GC areas that glyph cursors call. Each is declared here until
// its own area's header carries it.

#include <cstdint>
#include <span>

#include "core/resources.h"
#include "core/xerror.h"

#include <X11/Xproto.h>

struct ClientRecord;
struct DrawableHeader;
struct GcRecord;

/// Opens a font under `id` for the client; an X error or Success.
XError StartOpenFont(ClientRecord& client, ResourceId id, unsigned flags, std::size_t length,
                     const char* name);
/// The delete procedure of the font resource type.
void ReleaseFont(void* font, ResourceId id);
/// The font flags that load everything and open at once.
constexpr unsigned OpenFontAtOnceFlags = 31;

void GcPolyFillRectangle(GcRecord& gc, DrawableHeader& drawable,
                         std::span<const xRectangle> rectangles);
/// Draws 16-bit characters (high byte, low byte) at the origin.
void GcPolyText16(GcRecord& gc, DrawableHeader& drawable, int x, int y,
                  std::span<const std::uint8_t> characters);
