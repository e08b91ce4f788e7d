// The text requests' part in the font layer: the glyphs are loaded through the font's
// element before a string is drawn, and when the element must wait (a font server), the
// rest of the request is kept, drawn later with a copy of the GC.
#include <algorithm>
#include <cstring>

#include "core/client_work.h"
#include "core/drawable.h"
#include "core/fonts/font_layer.h"
#include "core/fonts/fonts.h"
#include "core/gc.h"

#include <X11/Xproto.h>

namespace {

using HeapBytes = std::vector<std::uint8_t, HeapAllocator<std::uint8_t>>;

/// What a scratch GC takes of the client's GC while the text waits: function, plane mask,
/// colours, fill style, tile, stipple and their origin, font, subwindow mode and clip.
constexpr std::uint32_t SleepingTextGcMask = 0xEFD0F;

/// A text request that waits for its glyphs. The drawable is kept by id: it may be gone
/// when the text resumes.
struct TextRecord {
    ClientRecord* client = nullptr;
    ResourceId drawableId = 0;
    GcRecord* gc = nullptr;  // the client's GC, or after a wait the scratch copy
    bool scratch = false;
    int major = 0;
    int x = 0;
    int y = 0;
    Bytes data;              // PolyText: the items; ImageText: the characters
    std::size_t offset = 0;  // PolyText: the next item
    HeapBytes copy;          // after a wait, what `data` views
    int count = 0;           // ImageText's characters
    bool slept = false;
};

int ItemSize(int major) {
    return major == X_PolyText16 || major == X_ImageText16 ? 2 : 1;
}

/// Finds the drawable again after a wait; none when it went away meanwhile.
DrawableHeader* FindDrawable(ResourceId id) {
    return static_cast<DrawableHeader*>(LookupResourceByClass(id, DrawableResourceClass));
}

void PrepareGc(DrawableHeader& drawable, GcRecord& gc) {
    if (gc.serialNumber != drawable.serialNumber) PrepareGcForDrawable(drawable, gc);
}

/// After the first wait the text goes on with a scratch copy of the client's GC, which the
/// client may change or free meanwhile.
bool TakeScratchGc(TextRecord& record) {
    if (record.scratch) return true;
    GcRecord* copy = BorrowScratchGc(record.gc->depth, *record.gc->screen);
    if (!copy) return false;
    if (CopyGcValues(*record.gc, *copy, SleepingTextGcMask) != XError::NoError) {
        ReleaseScratchGc(copy);
        return false;
    }
    record.gc = copy;
    record.scratch = true;
    return true;
}

void FinishText(TextRecord* record) {
    if (record->scratch) ReleaseScratchGc(record->gc);
    if (record->slept) WakeSleepingClient(*record->client);
    HeapDelete(record);
}

bool RestartText(ClientRecord* client, void* closure);

/// Sleeps the client with the text; false when that cannot be arranged.
bool SleepText(TextRecord& record) {
    if (!TakeScratchGc(record)) return false;
    if (!SleepFontClient(*record.client, RestartText, &record)) return false;
    record.slept = true;
    return true;
}

enum class TextOutcome { Done, Waiting, Failed };

/// Draws the PolyText items from the record's offset.
TextOutcome DrawPolyText(TextRecord& record, DrawableHeader& drawable, XError* error) {
    const int itemSize = ItemSize(record.major);
    const Bytes items = record.data;
    while (true) {
        std::size_t next = record.offset;
        bool done = false;
        const auto item = NextPolyTextItem(items, next, itemSize, &done);
        if (done) return TextOutcome::Done;
        if (!item) {
            *error = XError::Length;
            return TextOutcome::Failed;
        }
        if (item->fontChange) {
            auto* font = static_cast<FontPtr>(LookupResourceByType(item->font, FontResourceType));
            if (!font) {
                record.client->errorValue = item->font;
                *error = XError::Font;
                return TextOutcome::Failed;
            }
            const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(font);
            if (const XError changed = ChangeGcAttributes(*record.gc, GcFontBit, {&value, 1});
                changed != XError::NoError) {
                *error = changed;
                return TextOutcome::Failed;
            }
            record.offset = next;
            continue;
        }
        const int count = static_cast<int>(item->characters.size()) / itemSize;
        if (count == 0) {
            record.x += item->delta;
            record.offset = next;
            continue;
        }
        const int status = LoadFontGlyphs(*record.client, record.gc->font, count, itemSize,
                                          item->characters.data());
        if (status == Suspended) return TextOutcome::Waiting;
        if (status != Successful) {
            *error = FontStatusToXError(status);
            return TextOutcome::Failed;
        }
        PrepareGc(drawable, *record.gc);
        record.x += item->delta;
        const auto draw = itemSize == 1 ? record.gc->ops->PolyText8 : record.gc->ops->PolyText16;
        record.x = draw(drawable, *record.gc, record.x, record.y, count, item->characters.data());
        record.offset = next;
    }
}

TextOutcome DrawImageText(TextRecord& record, DrawableHeader& drawable, XError* error) {
    const int itemSize = ItemSize(record.major);
    const int status =
        LoadFontGlyphs(*record.client, record.gc->font, record.count, itemSize, record.data.data());
    if (status == Suspended) return TextOutcome::Waiting;
    if (status != Successful) {
        *error = FontStatusToXError(status);
        return TextOutcome::Failed;
    }
    PrepareGc(drawable, *record.gc);
    const auto draw = itemSize == 1 ? record.gc->ops->ImageText8 : record.gc->ops->ImageText16;
    draw(drawable, *record.gc, record.x, record.y, record.count, record.data.data());
    return TextOutcome::Done;
}

TextOutcome DrawText(TextRecord& record, DrawableHeader& drawable, XError* error) {
    const bool poly = record.major == X_PolyText8 || record.major == X_PolyText16;
    return poly ? DrawPolyText(record, drawable, error) : DrawImageText(record, drawable, error);
}

bool RestartText(ClientRecord*, void* closure) {
    auto* record = static_cast<TextRecord*>(closure);
    if (record->client->gone) {
        FinishText(record);
        return true;
    }
    XError error = XError::NoError;
    DrawableHeader* drawable = FindDrawable(record->drawableId);
    // The id may name another drawable by now, one the GC was not made for.
    if (!drawable || drawable->depth != record->gc->depth ||
        drawable->screen != record->gc->screen) {
        error = XError::Drawable;
    } else {
        switch (DrawText(*record, *drawable, &error)) {
        case TextOutcome::Waiting:
            if (SleepText(*record)) return true;
            error = XError::Alloc;
            break;
        case TextOutcome::Done:
        case TextOutcome::Failed:
            break;
        }
    }
    if (error != XError::NoError) {
        const std::uint32_t value =
            error == XError::Drawable ? record->drawableId : record->client->errorValue;
        SendFontError(*record->client, static_cast<std::uint8_t>(record->major), value, error);
    }
    FinishText(record);
    return true;
}

/// Runs a text request from the request's own bytes; a wait copies what remains of them,
/// with the record, so that the text resumes after the request is gone.
int StartText(TextRecord& first, DrawableHeader& drawable) {
    XError error = XError::NoError;
    if (DrawText(first, drawable, &error) != TextOutcome::Waiting) return static_cast<int>(error);
    auto* record = HeapNew<TextRecord>(first);
    if (!record) return static_cast<int>(XError::Alloc);
    try {
        const Bytes rest = record->data.subspan(record->offset);
        record->copy.assign(rest.begin(), rest.end());
    } catch (const std::bad_alloc&) {
        HeapDelete(record);
        return static_cast<int>(XError::Alloc);
    }
    record->data = record->copy;
    record->offset = 0;
    if (SleepText(*record)) return 0;
    FinishText(record);
    return static_cast<int>(XError::Alloc);
}

}  // namespace

int StartPolyText(ClientRecord& client, DrawableHeader& drawable, GcRecord& gc,
                  const std::uint8_t* items, const std::uint8_t* end, int x, int y, int major,
                  ResourceId drawableId) {
    TextRecord record{
        .client = &client, .drawableId = drawableId, .gc = &gc, .major = major, .x = x, .y = y};
    record.data = {items, static_cast<std::size_t>(end - items)};
    return StartText(record, drawable);
}

int StartImageText(ClientRecord& client, DrawableHeader& drawable, GcRecord& gc, int count,
                   const std::uint8_t* characters, int x, int y, int major, ResourceId drawableId) {
    TextRecord record{
        .client = &client, .drawableId = drawableId, .gc = &gc, .major = major, .x = x, .y = y};
    record.count = count;
    record.data = {characters, static_cast<std::size_t>(count) * ItemSize(major)};
    return StartText(record, drawable);
}
