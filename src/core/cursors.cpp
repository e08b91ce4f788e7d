/*
 * Makes, shares, recolours and frees cursors, and answers the X11 requests that deal with them. A
 * cursor's image comes from pixmaps, from caller bitmaps or from font glyphs, which are drawn into
 * a depth-1 pixmap and read back. Each new cursor is then offered to the screens, and only an
 * accepted one reaches the resource table. Two reference counts govern lifetime: one on the cursor
 * for its holders, and one on the image, which glyph cursors of a single font share through
 * sharedGlyphCursors. When the last holder lets go, the screens withdraw the cursor before its
 * image is released.
 */
#include <algorithm>
#include <cstring>

#include "base/heap.h"
#include "core/client.h"
#include "core/cursor.h"
#include "core/drawable.h"
#include "core/fonts/font_calls.h"
#include "core/gc.h"
#include "core/input/input_peers.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_peers.h"

#include <X11/X.h>
#include <X11/Xproto.h>
// The font library's C headers: a field named after a C++ keyword is renamed while they
// are read, and the font record's tag becomes the core's FontRecord.
#define private fpe_private
#define _Font FontRecord
extern "C" {
#include <X11/fonts/font.h>
#include <X11/fonts/fontstruct.h>
}
#undef _Font
#undef private

CursorRecord* rootCursor = nullptr;

namespace {

/// A glyph image made from one font for both source and mask, shared by later cursors.
struct GlyphCursorShare {
    FontRecord* font = nullptr;  // holds one reference of the font
    std::uint16_t sourceGlyph = 0;
    std::uint16_t maskGlyph = 0;
    // The share is not counted in the image's referenceCount, which counts cursors only;
    // ReleaseCursorBits removes the share together with the last of them.
    CursorBitsRecord* bits = nullptr;
    GlyphCursorShare* next = nullptr;
};
// Head of an unordered list, newest first. An entry stays here just as long as some cursor uses
// its image.
GlyphCursorShare* sharedGlyphCursors = nullptr;

// Rows are padded to 32 bits: an image 33 wide and 10 high takes 8 bytes a row, 80 in all. The
// contents are for the caller to fill.
std::uint8_t* NewImage(const CursorSize& size) {
    return static_cast<std::uint8_t*>(AllocateMemory(CursorImageBytes(size.width, size.height)));
}

void FillBits(CursorBitsRecord& bits, std::uint8_t* source, std::uint8_t* mask,
              const CursorSize& size) {
    bits.source = source;
    bits.mask = mask;
    bits.width = size.width;
    bits.height = size.height;
    bits.hotX = size.hotX;
    bits.hotY = size.hotY;
}

void SetColours(CursorRecord& cursor, const CursorColours& colours) {
    cursor.foreRed = colours.foreRed;
    cursor.foreGreen = colours.foreGreen;
    cursor.foreBlue = colours.foreBlue;
    cursor.backRed = colours.backRed;
    cursor.backGreen = colours.backGreen;
    cursor.backBlue = colours.backBlue;
}

/// Offers the cursor to every screen; on a refusal the screens that took it are undone.
bool PrepareOnEveryScreen(CursorRecord& cursor) {
    for (int i = 0; i < screenTable.screenCount; ++i) {
        ScreenRecord& screen = *screenTable.screens[static_cast<std::size_t>(i)];
        // A screen without the hook counts as having accepted.
        if (screen.procs.PrepareCursor && !screen.procs.PrepareCursor(screen, &cursor)) {
            // Screen i itself refused and is left out. If screen 2 refuses, screens 1 and 0 are
            // undone, in that order.
            for (int j = i - 1; j >= 0; --j) {
                ScreenRecord& accepted = *screenTable.screens[static_cast<std::size_t>(j)];
                if (accepted.procs.UnprepareCursor) {
                    accepted.procs.UnprepareCursor(accepted, &cursor);
                }
            }
            return false;
        }
    }
    return true;
}

// A font with lastRow 0 is indexed by one linear number; otherwise the high byte is the row and
// the low byte the column, each with its own range. Glyph 0x0141 is then row 1, column 0x41.
bool GlyphInFont(const FontRecord& font, unsigned glyph) {
    const FontInfoRec& info = font.info;
    if (info.lastRow != 0) {
        const unsigned row = glyph >> 8;
        const unsigned column = glyph & 0xFF;
        return row >= info.firstRow && row <= info.lastRow && column >= info.firstCol &&
               column <= info.lastCol;
    }
    return glyph >= info.firstCol && glyph <= info.lastCol;
}

}  // namespace

// Computes a box that holds both the glyph's ink and its origin, since the origin becomes the hot
// spot and must not fall outside the image.
bool GetGlyphCursorSize(FontRecord& font, unsigned glyph, CursorSize& size) {
    if (!GlyphInFont(font, glyph)) return false;
    unsigned char characters[2] = {static_cast<unsigned char>(glyph >> 8),
                                   static_cast<unsigned char>(glyph & 0xFF)};
    unsigned long count = 0;
    CharInfoPtr info = nullptr;
    // The index goes in as high byte, low byte, and the encoding must agree with the row test in
    // GlyphInFont. A glyph inside the range may still be absent, which the count reveals.
    font.get_glyphs(&font, 1, characters, font.info.lastRow ? TwoD16Bit : Linear16Bit, &count,
                    &info);
    if (count == 0 || !info) return false;
    const int left = info->metrics.leftSideBearing;
    const int right = info->metrics.rightSideBearing;
    const int ascent = info->metrics.ascent;
    const int descent = info->metrics.descent;
    // Metrics come from font files and font servers: a glyph that claims a negative
    // extent has no image to make.
    if (right < left || ascent + descent < 0) return false;
    // With left -2, right 8, ascent 10 and descent 3 the box is 10 by 13 and the hot spot (2, 10).
    int width = right - left;
    int height = ascent + descent;
    int hotX = 0;
    int hotY = 0;
    // Ink wholly right of the origin widens the box back to it: left 3 and right 8 give 5 + 3 = 8,
    // with hotX 0. Ink wholly to the left widens it the other way: left -8 and right -3 also give
    // 8, with hotX 8.
    if (left > 0) {
        width += left;
    } else {
        hotX = -left;
        if (right < 0) width -= right;
    }
    // The same vertically: ascent -2 and descent 6 give height 4 + 2 = 6 with hotY 0, while ascent
    // 10 and descent -3 give 7 + 3 = 10 with hotY 10.
    if (ascent < 0) {
        height -= ascent;
    } else {
        hotY = ascent;
        if (descent < 0) height -= descent;
    }
    size = {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
            static_cast<std::uint16_t>(hotX), static_cast<std::uint16_t>(hotY)};
    return true;
}

// Drawn into a depth-1 pixmap of screen 0 and read back.
XError RenderGlyphBits(FontRecord& font, unsigned glyph, const CursorSize& size,
                       std::uint8_t*& image) {
    ScreenRecord& screen = *screenTable.screens[0];
    // On success the caller owns this block; on failure image is null and nothing is left to free.
    image = NewImage(size);
    if (!image) return XError::Alloc;
    PixmapRecord* pixmap = screen.procs.CreatePixmap(screen, size.width, size.height, 1);
    GcRecord* gc = pixmap ? BorrowScratchGc(1, screen) : nullptr;
    if (!gc) {
        if (pixmap) screen.procs.FreePixmap(pixmap);
        FreeMemory(image);
        image = nullptr;
        return XError::Alloc;
    }
    // The values follow the order of the mask bits: function, foreground, font. Foreground 0
    // clears the pixmap first, because the text below sets only the glyph's own pixels.
    const std::uintptr_t clearing[] = {GXcopy, 0, reinterpret_cast<std::uintptr_t>(&font)};
    ChangeGcAttributes(*gc, GCFunction | GCForeground | GCFont, clearing);
    PrepareGcForDrawable(*pixmap, *gc);
    const xRectangle whole{0, 0, size.width, size.height};
    GcPolyFillRectangle(*gc, *pixmap, {&whole, 1});
    const std::uintptr_t drawing[] = {1};
    ChangeGcAttributes(*gc, GCForeground, drawing);
    // The foreground has changed since the clearing, so the GC is prepared again before it draws.
    PrepareGcForDrawable(*pixmap, *gc);
    const std::uint8_t character[2] = {static_cast<std::uint8_t>(glyph >> 8),
                                       static_cast<std::uint8_t>(glyph & 0xFF)};
    // The text origin is put at the hot spot. Two glyphs drawn with one size therefore line up on
    // their origins, as a source and its mask must.
    GcPolyText16(*gc, *pixmap, size.hotX, size.hotY, character);
    screen.procs.GetImage(pixmap, 0, 0, size.width, size.height, XYPixmap, 1, image);
    ReleaseScratchGc(gc);
    screen.procs.FreePixmap(pixmap);
    return XError::NoError;
}

CursorRecord* MakeCursor(std::uint8_t* source, std::uint8_t* mask, const CursorSize& size,
                         const CursorColours& colours) {
    // From here on both images belong to this function, so each failing path frees them and
    // callers must not.
    auto* cursor = HeapNew<CursorRecord>();
    if (!cursor) {
        FreeMemory(source);
        FreeMemory(mask);
        return nullptr;
    }
    FillBits(cursor->ownBits, source, mask, size);
    // The value -1 marks an image inside its cursor. A release takes it to -2, so
    // ReleaseCursorBits frees the bitmaps but leaves the record to the cursor's own block.
    cursor->ownBits.referenceCount = -1;
    cursor->bits = &cursor->ownBits;
    // This first reference is the creator's, and it passes to the resource table when the cursor
    // is registered.
    cursor->referenceCount = 1;
    SetColours(*cursor, colours);
    if (!PrepareOnEveryScreen(*cursor)) {
        ReleaseCursorBits(cursor->bits);
        HeapDelete(cursor);
        return nullptr;
    }
    return cursor;
}

CursorRecord* MakeBitmapCursor(std::span<const std::uint8_t> source,
                               std::span<const std::uint8_t> mask, int width, int height, int hotX,
                               int hotY) {
    const CursorSize size{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          static_cast<std::uint16_t>(hotX), static_cast<std::uint16_t>(hotY)};
    const auto bytes = static_cast<std::size_t>(CursorImageBytes(width, height));
    // Both lengths are checked before anything is allocated or copied; longer input is accepted
    // and its tail ignored.
    if (source.size() < bytes || mask.size() < bytes) return nullptr;
    std::uint8_t* sourceImage = NewImage(size);
    std::uint8_t* maskImage = NewImage(size);
    if (!sourceImage || !maskImage) {
        FreeMemory(sourceImage);
        FreeMemory(maskImage);
        return nullptr;
    }
    std::memcpy(sourceImage, source.data(), bytes);
    std::memcpy(maskImage, mask.data(), bytes);
    // The empty colour set leaves foreground and background both at zero.
    return MakeCursor(sourceImage, maskImage, size, {});
}

XError MakeGlyphCursor(ResourceId sourceFontId, unsigned sourceGlyph, ResourceId maskFontId,
                       unsigned maskGlyph, const CursorColours& colours, CursorRecord*& result,
                       ClientRecord& client) {
    auto* sourceFont =
        static_cast<FontRecord*>(LookupResourceByType(sourceFontId, FontResourceType));
    if (!sourceFont) return client.Reject(XError::Font, sourceFontId);
    auto* maskFont = static_cast<FontRecord*>(LookupResourceByType(maskFontId, FontResourceType));
    if (!maskFont && maskFontId != None) return client.Reject(XError::Font, maskFontId);
    // False whenever there is no mask font, since the source font is known to exist here. Sharing
    // is thus limited to cursors with both glyphs from one font.
    const bool sameFont = sourceFont == maskFont;

    CursorRecord* cursor = nullptr;
    if (sameFont) {
        // A match on font and both glyphs reuses the image and skips measuring and drawing. The
        // cursor record is still new, because colours and device data belong to each cursor.
        for (GlyphCursorShare* share = sharedGlyphCursors; share; share = share->next) {
            if (share->font == sourceFont && share->sourceGlyph == sourceGlyph &&
                share->maskGlyph == maskGlyph) {
                cursor = HeapNew<CursorRecord>();
                if (!cursor) return XError::Alloc;
                cursor->bits = share->bits;
                ++share->bits->referenceCount;
                break;
            }
        }
    }
    if (!cursor) {
        CursorSize size;
        if (!GetGlyphCursorSize(*sourceFont, sourceGlyph, size)) {
            return client.Reject(XError::Value, sourceGlyph);
        }
        std::uint8_t* mask = nullptr;
        if (maskFont) {
            // This overwrites the source glyph's size: with a mask font, the mask decides the size
            // and hot spot, and the source is drawn into that box. The earlier call still serves
            // to reject a bad source glyph.
            if (!GetGlyphCursorSize(*maskFont, maskGlyph, size)) {
                return client.Reject(XError::Value, maskGlyph);
            }
            if (const XError error = RenderGlyphBits(*maskFont, maskGlyph, size, mask);
                error != XError::NoError) {
                return error;
            }
        } else {
            mask = NewImage(size);
            if (!mask) return XError::Alloc;
            // Without a mask font each mask bit is set, so the whole box is opaque and the zeros
            // of the source show the background colour.
            std::memset(mask, 0xFF,
                        static_cast<std::size_t>(CursorImageBytes(size.width, size.height)));
        }
        std::uint8_t* source = nullptr;
        if (const XError error = RenderGlyphBits(*sourceFont, sourceGlyph, size, source);
            error != XError::NoError) {
            FreeMemory(mask);
            return error;
        }
        cursor = HeapNew<CursorRecord>();
        CursorBitsRecord* bits = nullptr;
        // A shareable image needs a block of its own, as it may outlive the cursor that first made
        // it. A null bits afterwards covers failure of either allocation.
        if (cursor) bits = sameFont ? HeapNew<CursorBitsRecord>() : &cursor->ownBits;
        if (!bits) {
            HeapDelete(cursor);
            FreeMemory(source);
            FreeMemory(mask);
            return XError::Alloc;
        }
        FillBits(*bits, source, mask, size);
        cursor->bits = bits;
        if (sameFont) {
            bits->referenceCount = 1;
            auto* share = HeapNew<GlyphCursorShare>();
            if (!share) {
                // The count falls from 1 to 0, so this frees the bitmaps and the record; the
                // search for a share finds none, as nothing was linked yet.
                ReleaseCursorBits(bits);
                HeapDelete(cursor);
                return XError::Alloc;
            }
            share->font = sourceFont;
            // The share keeps the font alive after a client closes it, so the pointer compared in
            // the lookup above cannot come to mean another font. ReleaseCursorBits gives this
            // reference back.
            ++sourceFont->refcnt;
            share->sourceGlyph = static_cast<std::uint16_t>(sourceGlyph);
            share->maskGlyph = static_cast<std::uint16_t>(maskGlyph);
            share->bits = bits;
            share->next = sharedGlyphCursors;
            sharedGlyphCursors = share;
        } else {
            bits->referenceCount = -1;
        }
    }
    cursor->referenceCount = 1;
    SetColours(*cursor, colours);
    if (!PrepareOnEveryScreen(*cursor)) {
        // For a shared image this only drops the count taken above; other cursors using it keep
        // it.
        ReleaseCursorBits(cursor->bits);
        HeapDelete(cursor);
        return XError::Alloc;
    }
    result = cursor;
    return XError::NoError;
}

void HoldCursor(CursorRecord* cursor) {
    // Null is accepted, which CreateRootCursor relies on when no cursor could be made.
    if (cursor) ++cursor->referenceCount;
}

XError ReleaseCursor(CursorRecord* cursor, ResourceId) {
    // Other holders may remain after a client frees its id, and the cursor then lives on without
    // one. Null is ignored, so ReleaseRootCursor may run without a root cursor.
    if (!cursor || --cursor->referenceCount > 0) return XError::NoError;
    // The screens let go while the image still exists, since their hooks are handed the whole
    // record.
    for (int i = 0; i < screenTable.screenCount; ++i) {
        ScreenRecord& screen = *screenTable.screens[static_cast<std::size_t>(i)];
        if (screen.procs.UnprepareCursor) screen.procs.UnprepareCursor(screen, cursor);
    }
    ReleaseCursorBits(cursor->bits);
    HeapDelete(cursor);
    return XError::NoError;
}

void ReleaseCursorBits(CursorBitsRecord* bits) {
    // A shared image with three users goes 3 to 2 and returns here; its last user takes it from 1
    // to 0 and goes on. An embedded image passes at once with -2.
    if (--bits->referenceCount > 0) return;
    FreeMemory(bits->source);
    FreeMemory(bits->mask);
    bits->source = nullptr;
    bits->mask = nullptr;
    if (bits->referenceCount != 0) return;  // lives in its cursor's block
    // Walking the links rather than the nodes lets the head and later entries be unlinked alike.
    // The share must go before the image is deleted, or a later lookup could hand out a dangling
    // pointer.
    for (GlyphCursorShare** link = &sharedGlyphCursors; *link; link = &(*link)->next) {
        GlyphCursorShare* share = *link;
        if (share->bits != bits) continue;
        *link = share->next;
        ReleaseFont(share->font, 0);
        HeapDelete(share);
        break;
    }
    HeapDelete(bits);
}

CursorRecord* MakeRootCursor(const char* fontName, unsigned glyph) {
    const ResourceId fontId = NewServerId(0);
    // The resource is looked up as well, because MakeGlyphCursor finds the font by its id and a
    // success code alone does not show that it is registered.
    if (StartOpenFont(*serverClient, fontId, FontLoadAll | FontOpenSync, fontName) !=
            XError::NoError ||
        !LookupResourceByType(fontId, FontResourceType)) {
        return nullptr;
    }
    CursorRecord* cursor = nullptr;
    const CursorColours blackOnWhite{0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF};
    // The mask is the glyph after the source in the same font, so glyph 0 takes mask 1. With one
    // font for both, the image goes through the sharing path.
    if (MakeGlyphCursor(fontId, glyph, fontId, glyph + 1, blackOnWhite, cursor, *serverClient) !=
        XError::NoError) {
        return nullptr;
    }
    if (!AddResource(NewServerId(0), CursorResourceType, cursor)) return nullptr;
    return cursor;
}

bool CreateRootCursor(const char* fontName) {
    rootCursor = MakeRootCursor(fontName, 0);
    // The count is now 2, one for the resource and one for the server. Freeing the id brings it to
    // 1 and the record stays.
    HoldCursor(rootCursor);
    return rootCursor != nullptr;
}

void ReleaseRootCursor() {
    CursorRecord* cursor = rootCursor;
    // The global is cleared first, so that nothing reached during the release can pick up a record
    // on its way out.
    rootCursor = nullptr;
    ReleaseCursor(cursor, 0);
}

void RegisterCursorResourceType() {
    RegisterBuiltInDeleteProcedure(CursorResourceType, [](void* value, ResourceId id) {
        ReleaseCursor(static_cast<CursorRecord*>(value), id);
    });
}

XError HandleCreateCursor(ClientRecord& client) {
    const auto request = ReadRequest<xCreateCursorReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!IsLegalNewId(request->cid, client)) return client.Reject(XError::IDChoice, request->cid);
    // The table holds untyped pointers, so the value is first taken back to its DrawableHeader and
    // only then narrowed to the pixmap.
    auto* source = static_cast<PixmapRecord*>(
        static_cast<DrawableHeader*>(LookupResourceByType(request->source, PixmapResourceType)));
    if (!source) return client.Reject(XError::Pixmap, request->source);
    auto* mask = static_cast<PixmapRecord*>(
        static_cast<DrawableHeader*>(LookupResourceByType(request->mask, PixmapResourceType)));
    if (!mask && request->mask != None) return client.Reject(XError::Pixmap, request->mask);
    // Bitmaps must have depth 1, and a mask must match the source's size exactly, because one size
    // describes both images.
    if (source->depth != 1 || (mask && (mask->depth != 1 || mask->width != source->width ||
                                        mask->height != source->height))) {
        return XError::Match;
    }
    const CursorSize size{source->width, source->height, request->x, request->y};
    // A hot spot equal to the width or height is still accepted: for a source 16 wide, 16 passes
    // and 17 is a Match error.
    if (size.hotX > size.width || size.hotY > size.height) return XError::Match;

    std::uint8_t* sourceImage = NewImage(size);
    // A null image is an error only if bytes were wanted; an empty size may go on with null
    // images, and the reading below is then skipped.
    if (!sourceImage && CursorImageBytes(size.width, size.height) > 0) return XError::Alloc;
    std::uint8_t* maskImage = NewImage(size);
    if (!maskImage && CursorImageBytes(size.width, size.height) > 0) {
        FreeMemory(sourceImage);
        return XError::Alloc;
    }
    ScreenRecord& screen = *source->screen;
    if (sourceImage) {
        screen.procs.GetImage(source, 0, 0, size.width, size.height, XYPixmap, 1, sourceImage);
        if (mask) {
            screen.procs.GetImage(mask, 0, 0, size.width, size.height, XYPixmap, 1, maskImage);
        } else {
            std::memset(maskImage, 0xFF,
                        static_cast<std::size_t>(CursorImageBytes(size.width, size.height)));
        }
    }
    const CursorColours colours{request->foreRed, request->foreGreen, request->foreBlue,
                                request->backRed, request->backGreen, request->backBlue};
    // MakeCursor takes over both images even when it fails, so there is nothing to free here.
    CursorRecord* cursor = MakeCursor(sourceImage, maskImage, size, colours);
    if (!cursor || !AddResource(request->cid, CursorResourceType, cursor)) return XError::Alloc;
    return client.exceptionCode;
}

XError HandleCreateGlyphCursor(ClientRecord& client) {
    const auto request = ReadRequest<xCreateGlyphCursorReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!IsLegalNewId(request->cid, client)) return client.Reject(XError::IDChoice, request->cid);
    const CursorColours colours{request->foreRed, request->foreGreen, request->foreBlue,
                                request->backRed, request->backGreen, request->backBlue};
    CursorRecord* cursor = nullptr;
    const XError error = MakeGlyphCursor(request->source, request->sourceChar, request->mask,
                                         request->maskChar, colours, cursor, client);
    if (error != XError::NoError) return error;
    if (!AddResource(request->cid, CursorResourceType, cursor)) return XError::Alloc;
    return client.exceptionCode;
}

XError HandleFreeCursor(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!LookupResourceByType(request->id, CursorResourceType)) {
        return client.Reject(XError::Cursor, request->id);
    }
    // Removing the resource drops its one reference through the registered delete procedure;
    // windows, grabs or the sprite may still keep the cursor.
    FreeResourceById(request->id, NoResourceType);
    return client.exceptionCode;
}

XError HandleRecolorCursor(ClientRecord& client) {
    const auto request = ReadRequest<xRecolorCursorReq>(client);
    if (!request.IsExactly()) return XError::Length;
    auto* cursor =
        static_cast<CursorRecord*>(LookupResourceByType(request->cursor, CursorResourceType));
    if (!cursor) return client.Reject(XError::Cursor, request->cursor);
    // Colours sit in the cursor and not in the shared image, so other cursors made from the same
    // glyphs keep theirs.
    SetColours(*cursor, {request->foreRed, request->foreGreen, request->foreBlue, request->backRed,
                         request->backGreen, request->backBlue});
    const bool shown = cursor == SpriteCurrentCursor();
    const ScreenRecord* pointerScreen = shown ? SpriteScreen() : nullptr;
    for (int i = 0; i < screenTable.screenCount; ++i) {
        ScreenRecord& screen = *screenTable.screens[static_cast<std::size_t>(i)];
        if (screen.procs.RecolorCursor) {
            // Each screen with the hook is told, but the flag is true only for the one where the
            // pointer now shows this cursor.
            screen.procs.RecolorCursor(screen, cursor, &screen == pointerScreen);
        }
    }
    return XError::NoError;
}

XError HandleQueryBestSize(ClientRecord& client) {
    const auto request = ReadRequest<xQueryBestSizeReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (request->c_class > StippleShape) return client.Reject(XError::Value, request->c_class);
    // The client's last used drawable is tried first, which saves a table lookup when the id is
    // the same.
    DrawableHeader* drawable = request->drawable == client.lastDrawableId && client.lastDrawable
                                   ? client.lastDrawable
                                   : static_cast<DrawableHeader*>(LookupResourceByClass(
                                         request->drawable, DrawableResourceClass));
    if (!drawable) return client.Reject(XError::Drawable, request->drawable);
    // An input-only window can stand for its screen in a cursor query, but not for tiles or
    // stipples.
    if (request->c_class != CursorShape && drawable->kind == DrawableKind::InputOnlyWindow) {
        return XError::Match;
    }
    std::uint16_t width = request->width;
    std::uint16_t height = request->height;
    ScreenRecord& screen = *drawable->screen;
    // Width and height go in as the client's wish and come back as the screen's answer.
    screen.procs.QueryBestSize(request->c_class, &width, &height, screen);
    xQueryBestSizeReply reply{};
    reply.width = width;
    reply.height = height;
    return SendReply(client, reply);
}
