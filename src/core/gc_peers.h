#pragma once
// Routines of the font layer that the GC, drawing and text requests call. Each is
// declared here until the font layer's own header carries it.

#include <cstdint>

#include "core/resources.h"

struct ClientRecord;
struct DrawableHeader;
struct FontRecord;
struct GcRecord;

/// The server's default font; none before it is opened.
extern FontRecord* defaultFont;
/// One more reference to an open font.
void HoldFont(FontRecord* font);
/// One reference less; the delete procedure of the font resource type.
void ReleaseFont(void* font, ResourceId id);

/// The text requests: the items from `items` to `end`, drawn from (x, y). Each answers an
/// X error code or 0.
int StartPolyText(ClientRecord& client, DrawableHeader& drawable, GcRecord& gc,
                  const std::uint8_t* items, const std::uint8_t* end, int x, int y, int major,
                  ResourceId drawableId);
int StartImageText(ClientRecord& client, DrawableHeader& drawable, GcRecord& gc, int count,
                   const std::uint8_t* characters, int x, int y, int major, ResourceId drawableId);
