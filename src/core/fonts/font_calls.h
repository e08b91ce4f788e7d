#pragma once
// What the rest of the core calls of the font layer, declared without libXfont's headers,
// which only the Windows build has: the GC, drawing, text and cursor areas build natively.

#include <cstdint>
#include <string_view>

#include "core/resources.h"
#include "core/xerror.h"

struct ClientRecord;
struct DrawableHeader;
struct FontRecord;  // the font library's font
struct GcRecord;

/// The server's default font, open under a server-made id; none before SetDefaultFont.
extern FontRecord* defaultFont;

/// Opens `name` under `fid` for `client`; flags are libXfont's FontLoad... and FontOpenSync.
XError StartOpenFont(ClientRecord& client, ResourceId fid, std::uint32_t flags,
                     std::string_view name);
/// One more reference to an open font (a GC that takes it).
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
