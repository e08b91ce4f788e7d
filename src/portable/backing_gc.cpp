// Backing store's GC wrappers: drawing on a window whose obscured parts are kept is
// repeated into the backing pixmap, clipped to the saved region, through a private backing
// GC. Every GC is lightly wrapped from its creation, which costs nothing until it is
// validated for such a window; then it is fully wrapped until a validation finds nothing
// to mirror.

#include <algorithm>
#include <array>
#include <new>
#include <type_traits>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/ui_text.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "portable/backing_store.h"

#include <X11/X.h>

namespace {

/// In the GC's backing private slot while it is fully wrapped; while it is lightly
/// wrapped the slot holds the wrapped GcProcedures alone.
struct GcBackingPrivate {
    // Null until a validation finds something to mirror. DetachGcBackingPrivate and
    // BackingDestroyGc free it together with this record.
    GcRecord* backingGc = nullptr;            // on the backing pixmap
    // A value other than 0 keeps TargetOf from naming a target; 1 also makes the next validation
    // return the GC to light wrapping.
    int guarantee = 0;                        // 1: the caller draws window and pixmap itself
    // Written only once a new backing clip has been handed over, so a later validation can tell by
    // comparison whether that clip still fits the window.
    std::uint32_t serialNumber = 0;           // of the drawable the backing clip was made for
    // Starts with every bit set, so the first validation after an attach gives the new backing GC
    // the whole of CopiedChanges and not just what changed last.
    std::uint32_t changes = GcAllAttributes;  // not yet copied to the backing GC
    // The tables the GC would have without the wrapping. They are read back after each call made
    // through them, because the called procedure may have put another table in the GC.
    GcDrawingProcedures* wrappedOps = nullptr;
    GcProcedures* wrappedProcs = nullptr;
};

/// The clip inputs: a change of one makes the backing clip again.
constexpr std::uint32_t ClipChanges =
    GcClipXOriginBit | GcClipYOriginBit | GcClipMaskBit | GcSubwindowModeBit;
/// What the backing GC takes over: all but the pattern origin, the subwindow mode, the
/// graphics exposures and the clip, which it keeps its own way.
constexpr std::uint32_t CopiedChanges = 0xFFF04FFF;

// Declared ahead because the wrappers put these tables back after each call, while the definitions
// at the end need the wrappers. Their addresses also mark the state of a GC:
// AttachGcBackingPrivate tells light from full wrapping by comparing `gc.procs` with them.
extern GcProcedures lightProcedures;
extern GcProcedures fullProcedures;
extern GcDrawingProcedures fullDrawing;

// Gives a reference, so callers can replace the slot as well as read it. The index must be within
// `privates`; WrapGcLightly tests that before it wraps, and the other users run on wrapped GCs.
void*& SlotOf(GcRecord& gc) {
    return gc.privates[static_cast<std::size_t>(BackingGcPrivateIndex())];
}

// Valid only while the GC is fully wrapped. In the light state the same slot points to a
// GcProcedures table, and the cast would read that as a private record.
GcBackingPrivate& FullOf(GcRecord& gc) {
    return *static_cast<GcBackingPrivate*>(SlotOf(gc));
}

/// Runs a kept GC procedure of a lightly wrapped GC and renews the light wrapping.
template <auto Slot, class... Args>
void CallLight(GcRecord& gc, Args&&... args) {
    // The kept table is in the GC during the call, so procedures that look at or replace
    // `gc.procs` deal with the real one. Whatever table is there afterwards goes back into the
    // slot; without that step a replacement made by the call would be lost.
    void*& slot = SlotOf(gc);
    gc.procs = static_cast<GcProcedures*>(slot);
    if (gc.procs && gc.procs->*Slot) (gc.procs->*Slot)(std::forward<Args>(args)...);
    slot = gc.procs;
    gc.procs = &lightProcedures;
}

/// The same for a fully wrapped GC, whose drawing procedures are put back as well.
template <auto Slot, class... Args>
void CallFull(GcRecord& gc, Args&&... args) {
    // Both tables are swapped out for the call and both are saved again afterwards, since a GC
    // procedure may choose new drawing procedures as well. A kept table without the procedure
    // makes the call do nothing, but the wrapping is still renewed.
    GcBackingPrivate& own = FullOf(gc);
    gc.procs = own.wrappedProcs;
    gc.ops = own.wrappedOps;
    if (gc.procs && gc.procs->*Slot) (gc.procs->*Slot)(std::forward<Args>(args)...);
    own.wrappedProcs = gc.procs;
    own.wrappedOps = gc.ops;
    gc.procs = &fullProcedures;
    gc.ops = &fullDrawing;
}

// ---------------------------------------------------------------- light wrappers

void BackingValidateGc(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable);

// This is where a GC goes from light to full wrapping. The attach is tested last, so a private is
// allocated only for a window with backing store. When the heap has no room for one, the GC is
// validated as for any other drawable and drawing reaches the window alone.
void LightBackingValidateGc(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable) {
    WindowRecord* window = WindowOf(&drawable);
    if (window && window->backingStorePrivate && AttachGcBackingPrivate(gc)) {
        BackingValidateGc(gc, changes, drawable);
        return;
    }
    CallLight<&GcProcedures::Validate>(gc, gc, changes, drawable);
}
void LightBackingChangeGc(GcRecord& gc, std::uint32_t mask) {
    CallLight<&GcProcedures::Change>(gc, gc, mask);
}
// The wrapping that is opened and renewed is the destination's, as that is the GC being changed
// and the one whose table is called.
void LightBackingCopyGc(GcRecord& source, std::uint32_t mask, GcRecord& destination) {
    CallLight<&GcProcedures::Copy>(destination, source, mask, destination);
}
// The light table is not put back as in CallLight: the GC is going away, and after the kept
// Destroy has run it must not be touched.
void LightBackingDestroyGc(GcRecord& gc) {
    gc.procs = static_cast<GcProcedures*>(SlotOf(gc));
    if (gc.procs && gc.procs->Destroy) gc.procs->Destroy(gc);
}
void LightBackingChangeClip(GcRecord& gc, ClipKind kind, void* value, int count) {
    CallLight<&GcProcedures::ChangeClip>(gc, gc, kind, value, count);
}
void LightBackingDestroyClip(GcRecord& gc) {
    CallLight<&GcProcedures::DestroyClip>(gc, gc);
}
void LightBackingCopyClip(GcRecord& destination, GcRecord& source) {
    CallLight<&GcProcedures::CopyClip>(destination, destination, source);
}

// ---------------------------------------------------------------- full wrappers

/// The backing clip for the window: the saved region, within the client clip, less the
/// inferiors in IncludeInferiors mode; window-relative. None when nothing remains.
Region* MakeBackingClip(GcRecord& gc, WindowRecord& window, const WindowBackingRecord& record) {
    // Called after the kept Validate. The result belongs to the caller, and null makes the
    // validation give up full wrapping.
    if (!RegionHasRects(&record.saved)) return nullptr;
    // The work is done on a copy, because `record.saved` must keep describing what the pixmap
    // holds whatever this GC's clip is.
    Region* clip = CreateRegion(nullptr, 1);
    CopyRegion(clip, &record.saved);
    if (gc.style.clientClipKind == static_cast<std::uint32_t>(ClipKind::Region) && gc.clientClip) {
        Region* client = static_cast<Region*>(gc.clientClip);
        // The client clip is relative to the clip origin and the saved region to the window. The
        // client's own region is moved for the intersection and moved back by the same amount, so
        // with a clip origin of 12 it goes 12 right and then 12 left and no second copy is needed.
        OffsetRegion(client, gc.clipOrigin.x, gc.clipOrigin.y);
        IntersectRegions(clip, clip, client);
        OffsetRegion(client, -gc.clipOrigin.x, -gc.clipOrigin.y);
    }
    // The inferiors' region is brought from screen to window coordinates before it is subtracted,
    // as `clip` is window-relative. It was made for this call and is freed here.
    if (gc.style.subwindowMode == IncludeInferiors) {
        Region* inferiors = RegionIncludingChildren(window);
        OffsetRegion(inferiors, -window.x, -window.y);
        SubtractRegions(clip, clip, inferiors);
        DestroyRegion(inferiors);
    }
    // A clip can end up empty although something is saved, for instance when the client clip lies
    // wholly in the visible part. The empty region is freed here, so the caller has nothing to
    // release on null.
    if (RegionHasRects(clip)) return clip;
    DestroyRegion(clip);
    return nullptr;
}

// Validates the GC for the window first, then decides whether drawing has to be mirrored. If so,
// the pixmap, the backing GC and its clip are brought up to date and the full tables installed; if
// not, `lift` sends the GC back to light wrapping. The GC must already be fully wrapped on entry.
void BackingValidateGc(GcRecord& gc, std::uint32_t changes, DrawableHeader& drawable) {
    GcBackingPrivate& own = FullOf(gc);
    WindowRecord* window = WindowOf(&drawable);
    WindowBackingRecord* record = window ? BackingRecordOf(*window) : nullptr;

    // The kept tables are in place while the real validation runs, since it may pick other drawing
    // procedures for the new state. Its choice must be stored before the lift below, because
    // DetachGcBackingPrivate restores the GC from these two fields.
    gc.procs = own.wrappedProcs;
    gc.ops = own.wrappedOps;
    if (gc.procs && gc.procs->Validate) gc.procs->Validate(gc, changes, drawable);
    own.wrappedProcs = gc.procs;
    own.wrappedOps = gc.ops;

    // Nothing to mirror: no backed window, a caller who draws both targets itself, or a store
    // without a pixmap that is not to get one. The later steps can still set `lift`, and each of
    // them is skipped once it is set.
    bool lift = !record || own.guarantee == 1 || record->status == BackingStatus::NoPixmap ||
                record->status == BackingStatus::AllocationFailed;
    // Drawing is about to reach the window: a virtual store no longer holds just the
    // background, whether or not anything is obscured now.
    if (!lift && record->status == BackingStatus::Virtual &&
        (!window->IsRoot() || gc.style.subwindowMode == ClipByChildren)) {
        // Drawing on the root in IncludeInferiors mode leaves the status as it is.
        record->status = BackingStatus::VirtualDirty;
    }
    // Owned by this function until it is handed to the backing GC. It stays null when the present
    // backing clip is still right.
    Region* backingClip = nullptr;
    // A new serial number means that the window or its clipping has changed since the clip was
    // made. With the same serial and no change in ClipChanges, the clip already in the backing GC
    // is kept and the region work is saved.
    if (!lift && (drawable.serialNumber != own.serialNumber || (changes & ClipChanges))) {
        backingClip = MakeBackingClip(gc, *window, *record);
        if (!backingClip) lift = true;
    }
    // Asked for after the clip, so a window with nothing obscured that this GC could draw on does
    // not cost a pixmap.
    if (!lift && !record->pixmap && !CreateBackingPixmap(*window, nullptr)) lift = true;
    // Made once per private and kept across validations. Graphics exposures are turned off at
    // creation and stay off, because their bit is left out of CopiedChanges. The array holds one
    // value for the one bit in the mask.
    if (!lift && !own.backingGc) {
        const std::array<std::uint32_t, 1> noExposures{0};
        XError status = XError::NoError;
        own.backingGc =
            CreateGcRecord(*record->pixmap, GcGraphicsExposuresBit, noExposures, status);
        if (!own.backingGc) lift = true;
    }
    // Added to what is pending, not assigned: for a fresh private the bits are all still set and
    // must stay so.
    own.changes |= changes;
    // A clip made above was not handed over, so it is freed here. The detach deletes the private
    // record, and `own` must not be used after it.
    if (lift) {
        if (backingClip) DestroyRegion(backingClip);
        DetachGcBackingPrivate(gc);
        return;
    }

    GcRecord& backing = *own.backingGc;
    // Values go over only for the bits that changed; with none left after the mask the call is
    // skipped.
    if (const std::uint32_t copied = own.changes & CopiedChanges) CopyGcValues(gc, backing, copied);
    // The pixmap's corner lies at (record->x, record->y) in the window, so the pattern has to
    // start that much further left and up to line up with the window's. An origin of 5 with
    // record->x at 40 becomes -35.
    const int originX = gc.patternOrigin.x - record->x;
    const int originY = gc.patternOrigin.y - record->y;
    if (backing.patternOrigin.x != originX || backing.patternOrigin.y != originY) {
        // The values follow the order of the bits, x before y. Each is cut to 16 bits first, so
        // that -35 is passed as 65501 and not as a sign-extended wide number.
        const std::array<std::uintptr_t, 2> origin{static_cast<std::uint16_t>(originX),
                                                   static_cast<std::uint16_t>(originY)};
        ChangeGcAttributes(backing, GcTileStippleXOriginBit | GcTileStippleYOriginBit, origin);
    }
    // Cleared only here, after the values have reached the backing GC.
    own.changes = 0;

    // Without a new clip the backing GC keeps the one it has, and its origin with it. With
    // record->x at 40, a clip box starting at window column 50 covers the pixmap from column 10.
    if (backingClip) {
        // Window-relative boxes land on the pixmap through the clip origin.
        backing.clipOrigin = {static_cast<std::int16_t>(-record->x),
                              static_cast<std::int16_t>(-record->y)};
        // The clip origin was written straight into the record, so the change is announced by
        // hand. The serial bit makes the comparison further down see the backing GC as out of
        // date, which gets it prepared with the new clip.
        backing.pendingChanges |= GcClipXOriginBit | GcClipYOriginBit | GcClipMaskBit;
        backing.serialNumber |= GcChangedSerialBit;
        if (backing.procs && backing.procs->ChangeClip)
            backing.procs->ChangeClip(backing, ClipKind::Region, backingClip, 0);
        if (backing.clientClip != backingClip) DestroyRegion(backingClip);  // not taken over
        // From now on this clip counts as current for the window, until its serial number or one
        // of the clip inputs changes.
        own.serialNumber = drawable.serialNumber;
    }
    // Preparing comes last, when values, pattern origin and clip are all in place, so one pass
    // covers them. A backing GC left without a clip would draw outside the saved region; that is
    // logged, and the validation goes on.
    if (backing.serialNumber != record->pixmap->serialNumber) {
        PrepareGcForDrawable(*record->pixmap, backing);
        if (backing.style.clientClipKind == static_cast<std::uint32_t>(ClipKind::NoClip))
            LogErrorMessage("%s\n", LoadUiText(UiText::BackingClipEmpty));
    }
    // The kept tables have been in the GC since the start of the function. Without this step the
    // next drawing would go past the mirror wrappers.
    gc.procs = &fullProcedures;
    gc.ops = &fullDrawing;
}

// Like the other full wrappers of GC procedures, this leaves the backing GC alone;
// BackingValidateGc brings that one up to date from its `changes`.
void BackingChangeGc(GcRecord& gc, std::uint32_t mask) {
    CallFull<&GcProcedures::Change>(gc, gc, mask);
}
void BackingCopyGc(GcRecord& source, std::uint32_t mask, GcRecord& destination) {
    CallFull<&GcProcedures::Copy>(destination, source, mask, destination);
}
// The order matters: the tables are read from the private before it is deleted, and the private is
// gone before the kept Destroy runs. That procedure then sees a GC with its own tables and an
// empty slot.
void BackingDestroyGc(GcRecord& gc) {
    GcBackingPrivate* own = &FullOf(gc);
    if (own->backingGc) FreeGcRecord(own->backingGc, 0);
    gc.procs = own->wrappedProcs;
    gc.ops = own->wrappedOps;
    SlotOf(gc) = nullptr;
    HeapDelete(own);
    if (gc.procs && gc.procs->Destroy) gc.procs->Destroy(gc);
}
void BackingChangeClip(GcRecord& gc, ClipKind kind, void* value, int count) {
    CallFull<&GcProcedures::ChangeClip>(gc, gc, kind, value, count);
}
void BackingDestroyClip(GcRecord& gc) {
    CallFull<&GcProcedures::DestroyClip>(gc, gc);
}
void BackingCopyClip(GcRecord& destination, GcRecord& source) {
    CallFull<&GcProcedures::CopyClip>(destination, destination, source);
}

// ---------------------------------------------------------------- drawing wrappers

/// Where the window's coordinates lie on the backing pixmap: subtract this.
struct Shift {
    int x = 0;
    int y = 0;
};

/// The backing pixmap and GC that the drawing of a fully wrapped GC is repeated with,
/// and the shift to them; none when nothing is to be mirrored.
struct MirrorTarget {
    // Null means that only the window is drawn; Mirror and MirrorList test this field alone, and
    // TargetOf sets all three together.
    PixmapRecord* pixmap = nullptr;
    GcRecord* gc = nullptr;
    Shift shift;
};

// `backingGc->ops` is tested here because Mirror dereferences it without a further look. Here any
// guarantee other than 0 stops the mirroring, while in the validation only 1 does.
MirrorTarget TargetOf(DrawableHeader& drawable, GcRecord& gc) {
    GcBackingPrivate& own = FullOf(gc);
    WindowRecord* window = WindowOf(&drawable);
    WindowBackingRecord* record = window ? BackingRecordOf(*window) : nullptr;
    if (!record || !record->pixmap || !own.backingGc || !own.backingGc->ops || own.guarantee != 0)
        return {};
    return MirrorTarget{record->pixmap, own.backingGc, Shift{record->x, record->y}};
}

/// The shape that every drawing wrapper shares: the kept procedures draw on the window,
/// then the backing GC's draw the same on the pixmap, and the full table is put back.
/// `draw` receives the table, the target drawable and GC, and whether it is the pixmap.
template <class Draw>
auto Mirror(DrawableHeader& drawable, GcRecord& gc, const MirrorTarget& target, Draw draw) {
    // The full table is out of the GC while the kept procedures draw. They may call other
    // operations through `gc.ops`, and with the wrappers still in place each of those would be
    // repeated on the pixmap a second time.
    GcBackingPrivate& own = FullOf(gc);
    gc.ops = own.wrappedOps;
    const auto onPixmap = [&] {
        if (!target.pixmap) return;
        GcRecord& backing = *target.gc;
        // The pixmap's serial number can have moved on since the GC was validated for the window,
        // so the backing GC is checked again right before it draws.
        if (backing.serialNumber != target.pixmap->serialNumber)
            PrepareGcForDrawable(*target.pixmap, backing);
        // Each target ends its own spans: a batch held for the next request would reach
        // the other target.
        continueSpanBatch = false;
        draw(*backing.ops, *target.pixmap, backing, true);
    };
    continueSpanBatch = false;
    using Result = decltype(draw(*gc.ops, drawable, gc, false));
    // Operations with an answer give back the window's; the pixmap's is dropped, as it is in
    // pixmap coordinates. A GC without drawing procedures yields a zero result. The table is read
    // back from the GC before the wrapper is put in, in case the drawing changed it.
    if constexpr (std::is_void_v<Result>) {
        if (gc.ops) draw(*gc.ops, drawable, gc, false);
        onPixmap();
        own.wrappedOps = gc.ops;
        gc.ops = &fullDrawing;
    } else {
        Result result{};
        if (gc.ops) result = draw(*gc.ops, drawable, gc, false);
        onPixmap();
        own.wrappedOps = gc.ops;
        gc.ops = &fullDrawing;
        return result;
    }
}

bool Fits16(int value) {
    return value >= INT16_MIN && value <= INT16_MAX;
}

// The moved point is stored even when it does not fit, so the result must be looked at before the
// point is used. Moving -32760 by a shift of 10 gives -32770, which is stored as 32766 and
// answered with false.
bool MoveBy(xPoint& point, const Shift& shift) {
    const int x = point.x - shift.x;
    const int y = point.y - shift.y;
    point = xPoint{static_cast<INT16>(x), static_cast<INT16>(y)};
    return Fits16(x) && Fits16(y);
}
// The second end is not moved when the first does not fit. That has no effect on the drawing,
// since MirrorList then uses none of the moved list.
bool MoveBy(xSegment& segment, const Shift& shift) {
    xPoint first{segment.x1, segment.y1};
    xPoint second{segment.x2, segment.y2};
    const bool fits = MoveBy(first, shift) && MoveBy(second, shift);
    segment = xSegment{first.x, first.y, second.x, second.y};
    return fits;
}
// Points and segments have their own overloads, which win over this template. Only the corner is
// moved; sizes and, for arcs, angles do not depend on the target.
template <class Element>
bool MoveBy(Element& element, const Shift& shift) {  // rectangles and arcs
    xPoint corner{element.x, element.y};
    const bool fits = MoveBy(corner, shift);
    element.x = corner.x;
    element.y = corner.y;
    return fits;
}

/// Which elements of a list carry a position: all, or the first of a list in
/// CoordModePrevious, whose others are relative.
enum class Moves : bool { All, First };

/// The wrappers of the list operations: the list is copied and moved onto the pixmap
/// before anything is drawn, so that a copy that cannot be had draws nowhere. With
/// `screenRelative` the list holds screen coordinates (spans of a translating GC).
template <class Element, class Draw>
void MirrorList(DrawableHeader& drawable, GcRecord& gc, std::span<const Element> elements,
                Moves moves, bool screenRelative, Draw draw) {
    // Taken as a copy and not const, because it is cleared below when an element cannot be moved.
    MirrorTarget target = TargetOf(drawable, gc);
    std::vector<Element, HeapAllocator<Element>> moved;
    bool fits = true;
    // Without a pixmap no copy is made, so the common case allocates nothing and draws from the
    // caller's list.
    if (target.pixmap) {
        try {
            moved.assign(elements.begin(), elements.end());
        } catch (const std::bad_alloc&) {
            return;
        }
        // For screen coordinates the window's own position comes off as well. With the window at
        // 100 and record->x at 10 the shift is 110, so a span at screen column 130 lands on pixmap
        // column 20, just as window column 30 would.
        Shift shift = target.shift;
        if (screenRelative) {
            shift.x += drawable.x;
            shift.y += drawable.y;
        }
        // In a relative list the first point alone fixes the position; moving the others too would
        // stretch the figure by the shift at each step. The minimum covers an empty list.
        const std::size_t count =
            moves == Moves::All ? moved.size() : std::min<std::size_t>(1, moved.size());
        for (std::size_t i = 0; i < count; ++i) fits = MoveBy(moved[i], shift) && fits;
    }
    // One element out of 16-bit range takes the pixmap out of the whole operation. The window is
    // still drawn, from the original list.
    if (!fits) target = MirrorTarget{};
    Mirror(drawable, gc, target,
           [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, bool pixmap) {
               draw(ops, to, with, pixmap ? moved.data() : elements.data());
           });
    // What the pixmap could not be given is no longer kept there.
    if (!fits) ForgetBackedContents(*WindowOf(&drawable));
}

/// The wrappers of the operations at one position.
template <class Draw>
auto MirrorAt(DrawableHeader& drawable, GcRecord& gc, int x, int y, Draw draw) {
    // Positions here are plain ints and are passed on as such, so there is no list to copy and no
    // 16-bit check as in MirrorList. The lambda reads the shift only for the pixmap, which Mirror
    // draws on only when there is a target.
    const MirrorTarget target = TargetOf(drawable, gc);
    return Mirror(
        drawable, gc, target,
        [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, bool pixmap) {
            return pixmap ? draw(ops, to, with, x - target.shift.x, y - target.shift.y)
                          : draw(ops, to, with, x, y);
        });
}

Moves MovesFor(int mode) {
    return mode == CoordModePrevious ? Moves::First : Moves::All;
}

// Widths are the same on both targets and are passed on uncopied; only the starting points move. A
// negative count makes an empty list for the copy, while the drawing procedure still gets the
// count as it came.
void BackingFillSpanList(DrawableHeader& drawable, GcRecord& gc, int count, const xPoint* points,
                         const std::int32_t* widths, bool sorted) {
    MirrorList(drawable, gc, std::span(points, static_cast<std::size_t>(std::max(count, 0))),
               Moves::All, gc.style.translate != 0,
               [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with,
                   const xPoint* list) {
                   if (ops.FillSpanList) ops.FillSpanList(to, with, count, list, widths, sorted);
               });
}

// The source pixels are read twice, once per target, from the same memory; as with the fill, only
// the points differ.
void BackingWriteSpans(DrawableHeader& drawable, GcRecord& gc, const std::uint8_t* source,
                       const xPoint* points, const std::int32_t* widths, int count, bool sorted) {
    MirrorList(drawable, gc, std::span(points, static_cast<std::size_t>(std::max(count, 0))),
               Moves::All, gc.style.translate != 0,
               [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with,
                   const xPoint* list) {
                   if (ops.WriteSpans)
                       ops.WriteSpans(to, with, source, list, widths, count, sorted);
               });
}

// Both targets get the same data, padding and depth; only the corner is moved.
void BackingPutImage(DrawableHeader& drawable, GcRecord& gc, int depth, int x, int y, int width,
                     int height, int leftPad, int format, const std::uint8_t* data) {
    MirrorAt(
        drawable, gc, x, y,
        [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, int atX, int atY) {
            if (ops.PutImage)
                ops.PutImage(to, with, depth, atX, atY, width, height, leftPad, format, data);
        });
}

// `mode` is passed on unchanged, so the moved list has to keep its meaning: in CoordModePrevious
// only its first point may differ from the original.
void BackingPolyPoint(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                      const xPoint* points) {
    MirrorList(drawable, gc, std::span(points, static_cast<std::size_t>(std::max(count, 0))),
               MovesFor(mode), false,
               [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with,
                   const xPoint* list) {
                   if (ops.PolyPoint) ops.PolyPoint(to, with, mode, count, list);
               });
}

void BackingPolyLine(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                     const xPoint* points) {
    MirrorList(drawable, gc, std::span(points, static_cast<std::size_t>(std::max(count, 0))),
               MovesFor(mode), false,
               [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with,
                   const xPoint* list) {
                   if (ops.PolyLine) ops.PolyLine(to, with, mode, count, list);
               });
}

void BackingFillPoly(DrawableHeader& drawable, GcRecord& gc, int shape, int mode, int count,
                     const xPoint* points) {
    MirrorList(drawable, gc, std::span(points, static_cast<std::size_t>(std::max(count, 0))),
               MovesFor(mode), false,
               [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with,
                   const xPoint* list) {
                   if (ops.FillPoly) ops.FillPoly(to, with, shape, mode, count, list);
               });
}

/// The list operations without a mode share one signature; the slot names the operation.
template <class Element, auto Slot>
void BackingElements(DrawableHeader& drawable, GcRecord& gc, int count, const Element* elements) {
    // The slot is a template argument, a pointer to a member of the table, so the same code looks
    // it up first in the window's table and then in the backing GC's.
    MirrorList(drawable, gc, std::span(elements, static_cast<std::size_t>(std::max(count, 0))),
               Moves::All, false,
               [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with,
                   const Element* list) {
                   if (ops.*Slot) (ops.*Slot)(to, with, count, list);
               });
}

void BackingPolySegment(DrawableHeader& drawable, GcRecord& gc, int count,
                        const xSegment* segments) {
    BackingElements<xSegment, &GcDrawingProcedures::PolySegment>(drawable, gc, count, segments);
}
void BackingPolyRectangle(DrawableHeader& drawable, GcRecord& gc, int count,
                          const xRectangle* rectangles) {
    BackingElements<xRectangle, &GcDrawingProcedures::PolyRectangle>(drawable, gc, count,
                                                                     rectangles);
}
void BackingPolyArc(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs) {
    BackingElements<xArc, &GcDrawingProcedures::PolyArc>(drawable, gc, count, arcs);
}
void BackingPolyFillRectangle(DrawableHeader& drawable, GcRecord& gc, int count,
                              const xRectangle* rectangles) {
    BackingElements<xRectangle, &GcDrawingProcedures::PolyFillRectangle>(drawable, gc, count,
                                                                         rectangles);
}
void BackingPolyFillArc(DrawableHeader& drawable, GcRecord& gc, int count, const xArc* arcs) {
    BackingElements<xArc, &GcDrawingProcedures::PolyFillArc>(drawable, gc, count, arcs);
}

/// Text at one position; the window's end x is the answer.
template <auto Slot>
int BackingPolyText(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                    const std::uint8_t* characters) {
    // Without a procedure the position comes back unmoved, as if no text had been drawn. Mirror
    // takes its branch with a result here, because the lambda returns an int.
    return MirrorAt(
        drawable, gc, x, y,
        [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, int atX, int atY) {
            return ops.*Slot ? (ops.*Slot)(to, with, atX, atY, count, characters) : atX;
        });
}
int BackingPolyText8(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                     const std::uint8_t* characters) {
    return BackingPolyText<&GcDrawingProcedures::PolyText8>(drawable, gc, x, y, count, characters);
}
int BackingPolyText16(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                      const std::uint8_t* characters) {
    return BackingPolyText<&GcDrawingProcedures::PolyText16>(drawable, gc, x, y, count, characters);
}

// The counterpart of BackingPolyText for operations without an answer; its lambda returns nothing,
// which selects the void branch of Mirror.
template <auto Slot>
void BackingImageText(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                      const std::uint8_t* characters) {
    MirrorAt(
        drawable, gc, x, y,
        [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, int atX, int atY) {
            if (ops.*Slot) (ops.*Slot)(to, with, atX, atY, count, characters);
        });
}
void BackingImageText8(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                       const std::uint8_t* characters) {
    BackingImageText<&GcDrawingProcedures::ImageText8>(drawable, gc, x, y, count, characters);
}
void BackingImageText16(DrawableHeader& drawable, GcRecord& gc, int x, int y, int count,
                        const std::uint8_t* characters) {
    BackingImageText<&GcDrawingProcedures::ImageText16>(drawable, gc, x, y, count, characters);
}

// The glyph array and its base serve both targets as they are, since only the starting position
// depends on where the text is drawn.
template <auto Slot>
void BackingGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                   _CharInfo** glyphs, void* glyphBase, const std::uint8_t* characters,
                   int encoding) {
    MirrorAt(
        drawable, gc, x, y,
        [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, int atX, int atY) {
            if (ops.*Slot)
                (ops.*Slot)(to, with, atX, atY, glyphCount, glyphs, glyphBase, characters,
                            encoding);
        });
}
void BackingDrawImageGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y,
                            unsigned glyphCount, _CharInfo** glyphs, void* glyphBase,
                            const std::uint8_t* characters, int encoding) {
    BackingGlyphs<&GcDrawingProcedures::DrawImageGlyphs>(drawable, gc, x, y, glyphCount, glyphs,
                                                         glyphBase, characters, encoding);
}
void BackingDrawGlyphs(DrawableHeader& drawable, GcRecord& gc, int x, int y, unsigned glyphCount,
                       _CharInfo** glyphs, void* glyphBase, const std::uint8_t* characters,
                       int encoding) {
    BackingGlyphs<&GcDrawingProcedures::DrawGlyphs>(drawable, gc, x, y, glyphCount, glyphs,
                                                    glyphBase, characters, encoding);
}

// This operation takes the GC first and the drawable third, unlike the others. The position moved
// is the one on the drawable; the bitmap is the same for both targets.
void BackingFillThroughBitmap(GcRecord& gc, PixmapRecord& bitmap, DrawableHeader& drawable,
                              int width, int height, int x, int y) {
    MirrorAt(
        drawable, gc, x, y,
        [&](const GcDrawingProcedures& ops, DrawableHeader& to, GcRecord& with, int atX, int atY) {
            if (ops.FillThroughBitmap)
                ops.FillThroughBitmap(with, bitmap, to, width, height, atX, atY);
        });
}

// ---------------------------------------------------------------- copies

/// One box of a copy within a backed window, and where its pixels come from.
struct TaggedBox {
    // The source side of the copy, in window coordinates even for boxes read from the pixmap; the
    // shift is taken off when the box is copied.
    Box box;
    bool fromPixmap;
};

// A `plane` of 0 stands for CopyArea. The exposure region returned belongs to the caller, and null
// can also mean that the table or the procedure is absent. The copy goes through whatever table is
// in the GC, so the kept one must be there, not the full wrappers.
Region* CopyWith(GcRecord& gc, DrawableHeader& from, DrawableHeader& to, int sx, int sy, int width,
                 int height, int dx, int dy, std::uint32_t plane) {
    if (!gc.ops) return nullptr;
    if (plane) {
        return gc.ops->CopyPlane
                   ? gc.ops->CopyPlane(from, to, gc, sx, sy, width, height, dx, dy, plane)
                   : nullptr;
    }
    return gc.ops->CopyArea ? gc.ops->CopyArea(from, to, gc, sx, sy, width, height, dx, dy)
                            : nullptr;
}

void Discard(Region* region) {
    if (region) DestroyRegion(region);
}

/// Orders the boxes so that an overlapping copy reads each one before it is written.
void OrderForCopy(std::vector<TaggedBox, HeapAllocator<TaggedBox>>& boxes, int dx, int dy) {
    // Top to bottom and left to right within a band, which is already the right order for a copy
    // that moves up or left or not at all.
    std::sort(boxes.begin(), boxes.end(), [](const TaggedBox& a, const TaggedBox& b) {
        return a.box.y1 != b.box.y1 ? a.box.y1 < b.box.y1 : a.box.x1 < b.box.x1;
    });
    // A band is a run of boxes with the same top, which the sort has put next to each other. Each
    // is turned round on its own, while the order of the bands stays.
    const auto reverseEachBand = [&] {
        for (auto band = boxes.begin(); band != boxes.end();) {
            auto end = std::find_if(band, boxes.end(),
                                    [&](const TaggedBox& b) { return b.box.y1 != band->box.y1; });
            std::reverse(band, end);
            band = end;
        }
    };
    // Moving down needs the lowest boxes first, moving right the rightmost first. Take A and B
    // side by side in the top band and C below, so A, B, C when sorted. Down and right gives C, B,
    // A; down and left gives C, A, B; right alone gives B, A, C.
    if (dy > 0 && dx >= 0) {
        std::reverse(boxes.begin(), boxes.end());
    } else if (dy > 0) {
        std::reverse(boxes.begin(), boxes.end());
        reverseEachBand();  // the bands reversed, each band in its own order
    } else if (dx > 0) {
        reverseEachBand();
    }
}

/// A copy whose source lies partly in the window's kept parts: those come from the
/// pixmap and the rest from the window, box by box, and both targets are updated. False
/// when no kept part is involved.
bool CopyWithinBackedWindow(WindowRecord& window, GcRecord& gc, const MirrorTarget& target, int sx,
                            int sy, int width, int height, int dx, int dy, std::uint32_t plane,
                            Region** exposed) {
    WindowBackingRecord& record = *BackingRecordOf(window);
    // Boxes hold 16-bit coordinates. A source from 32000 with width 1000 would end at 33000 and
    // wrap to a negative edge; clamped, it ends at 32767.
    const auto clamp16 = [](int value) {
        return static_cast<std::int16_t>(std::clamp(value, INT16_MIN, INT16_MAX));
    };
    const Box source{clamp16(sx), clamp16(sy), clamp16(sx + width), clamp16(sy + height)};
    // The window's clip list is in screen coordinates, so the source box is taken there for the
    // intersection and then brought back to the window's.
    ScopedRegion visible;
    ResetRegionToBox(&visible.region, &source);
    OffsetRegion(&visible, window.x, window.y);
    IntersectRegions(&visible, &visible, &window.clipList);
    OffsetRegion(&visible, -window.x, -window.y);
    // What is in the source but not visible, as far as the pixmap keeps it. If that is empty,
    // MirrorCopy does the plain copy and nothing has been changed yet.
    ScopedRegion obscured;
    ResetRegionToBox(&obscured.region, &source);
    SubtractRegions(&obscured, &obscured, &visible);
    IntersectRegions(&obscured, &obscured, &record.saved);
    if (!RegionHasRects(&obscured)) return false;

    *exposed = nullptr;
    std::vector<TaggedBox, HeapAllocator<TaggedBox>> boxes;
    try {
        for (const Box& box : visible.region.Rects()) boxes.push_back({box, false});
        for (const Box& box : obscured.region.Rects()) boxes.push_back({box, true});
    } catch (const std::bad_alloc&) {
        // Without room for the list nothing is copied to either target, and the answer true keeps
        // MirrorCopy from starting the plain copy.
        return true;
    }
    // The way each pixel travels. It decides the order of the boxes and is added to every box to
    // get its destination.
    const int mx = dx - sx;
    const int my = dy - sy;
    OrderForCopy(boxes, mx, my);

    PixmapRecord& pixmap = *target.pixmap;
    GcRecord& backing = *target.gc;
    const int px = target.shift.x;
    const int py = target.shift.y;
    for (const TaggedBox& tagged : boxes) {
        const Box& b = tagged.box;
        const int w = b.x2 - b.x1;
        const int h = b.y2 - b.y1;
        // Each source box is copied to the other target first and within its own last, because a
        // copy within one drawable may overwrite the pixels it came from. With a box at 50, a
        // shift of 40 and a move of 20, the pixmap is read at column 10, then window column 70 and
        // pixmap column 30 are written.
        if (tagged.fromPixmap) {
            Discard(CopyWith(gc, pixmap, window, b.x1 - px, b.y1 - py, w, h, b.x1 + mx, b.y1 + my,
                             plane));
            Discard(CopyWith(backing, pixmap, pixmap, b.x1 - px, b.y1 - py, w, h, b.x1 + mx - px,
                             b.y1 + my - py, plane));
        } else {
            Discard(CopyWith(backing, window, pixmap, b.x1, b.y1, w, h, b.x1 + mx - px,
                             b.y1 + my - py, plane));
            Discard(CopyWith(gc, window, window, b.x1, b.y1, w, h, b.x1 + mx, b.y1 + my, plane));
        }
    }

    // What neither could supply gets the background, on the screen and in the pixmap.
    Region* lost = CreateRegion(&source, 1);
    // The source is cut down to what was neither visible nor kept, then moved by (mx, my) to where
    // those pixels would have landed.
    SubtractRegions(lost, lost, &visible);
    SubtractRegions(lost, lost, &obscured);
    if (RegionHasRects(lost)) {
        OffsetRegion(lost, mx, my);
        // The screen is painted through a separate copy in screen coordinates, cut to the visible
        // part, because `lost` is still needed in window coordinates for the pixmap and the
        // exposures.
        ScopedRegion paint;
        CopyRegion(&paint, lost);
        OffsetRegion(&paint, window.x, window.y);
        IntersectRegions(&paint, &paint, &window.clipList);
        if (window.state.backgroundState != BackgroundState::Unpainted &&
            window.screen->procs.PaintBackground && RegionHasRects(&paint)) {
            window.screen->procs.PaintBackground(window, &paint, 0);
        }
        // Done even when the window has no background to paint or nothing of the area is visible,
        // as the pixmap's part is separate from the screen's.
        ClearBackedRegion(window, *lost);
    }
    // With graphics exposures on, the region passes to the caller of the copy; otherwise it is
    // freed here and `*exposed` stays null.
    if (gc.style.graphicsExposures && RegionHasRects(lost)) {
        *exposed = lost;
    } else {
        DestroyRegion(lost);
    }
    return true;
}

/// CopyArea and CopyPlane to a backed window: the pixmap first, while the source is
/// still as it was, then the window; the two exposure regions united.
Region* MirrorCopy(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc, int sx,
                   int sy, int width, int height, int dx, int dy, std::uint32_t plane) {
    // Does the work of Mirror by hand, since a copy needs the pixmap drawn first and may have to
    // mix two sources. The target is found before the kept table goes in, and the full table is
    // put back on the one way out.
    GcBackingPrivate& own = FullOf(gc);
    const MirrorTarget target = TargetOf(destination, gc);
    gc.ops = own.wrappedOps;
    continueSpanBatch = false;
    Region* exposed = nullptr;
    WindowRecord* window = WindowOf(&destination);
    // Mixing applies only to a copy from the window to itself; a different source has no kept
    // parts to look up here.
    const bool done =
        target.pixmap && &source == &destination &&
        CopyWithinBackedWindow(*window, gc, target, sx, sy, width, height, dx, dy, plane, &exposed);
    if (!done) {
        Region* pixmapExposed = nullptr;
        if (target.pixmap) {
            GcRecord& backing = *target.gc;
            if (backing.serialNumber != target.pixmap->serialNumber)
                PrepareGcForDrawable(*target.pixmap, backing);
            int x = dx - target.shift.x;
            int y = dy - target.shift.y;
            int fromX = sx;
            int fromY = sy;
            int w = width;
            int h = height;
            if (backing.style.clientClipKind == static_cast<std::uint32_t>(ClipKind::Region) &&
                backing.clientClip) {
                // Only the kept part is worth copying: the clip's extents on the pixmap.
                const Box& clip = static_cast<Region*>(backing.clientClip)->extents;
                // The clip's extents are window-relative, and the clip origin set in the
                // validation turns them into pixmap coordinates.
                const int cx1 = clip.x1 + backing.clipOrigin.x;
                const int cy1 = clip.y1 + backing.clipOrigin.y;
                const int cx2 = clip.x2 + backing.clipOrigin.x;
                const int cy2 = clip.y2 + backing.clipOrigin.y;
                // Cutting the left or top edge moves the source along by the same amount, so each
                // pixel keeps its place. With x at -10 and the clip from 5, the source starts 15
                // further right, the width shrinks by 15 and x becomes 5.
                if (x < cx1) {
                    fromX += cx1 - x;
                    w -= cx1 - x;
                    x = cx1;
                }
                if (y < cy1) {
                    fromY += cy1 - y;
                    h -= cy1 - y;
                    y = cy1;
                }
                // Comes after the left and top cuts, as it measures from the new x and y. A copy
                // that misses the clip ends with a width or height of 0 or less and is skipped.
                w = std::min(w, cx2 - x);
                h = std::min(h, cy2 - y);
            }
            if (w > 0 && h > 0)
                pixmapExposed =
                    CopyWith(backing, source, *target.pixmap, fromX, fromY, w, h, x, y, plane);
        }
        exposed = CopyWith(gc, source, destination, sx, sy, width, height, dx, dy, plane);
        // The pixmap's region is freed here in either case; the united area lives on in the
        // window's region, which the caller gets.
        if (pixmapExposed) {
            if (exposed) UnionRegions(exposed, exposed, pixmapExposed);
            DestroyRegion(pixmapExposed);
        }
    }
    own.wrappedOps = gc.ops;
    gc.ops = &fullDrawing;
    return exposed;
}

// Passes plane 0, which CopyWith takes as a request for CopyArea.
Region* BackingCopyArea(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc,
                        int sourceX, int sourceY, int width, int height, int destinationX,
                        int destinationY) {
    return MirrorCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX,
                      destinationY, 0);
}

Region* BackingCopyPlane(DrawableHeader& source, DrawableHeader& destination, GcRecord& gc,
                         int sourceX, int sourceY, int width, int height, int destinationX,
                         int destinationY, std::uint32_t plane) {
    return MirrorCopy(source, destination, gc, sourceX, sourceY, width, height, destinationX,
                      destinationY, plane);
}

// The three tables are filled by position, so their order has to follow the declarations of
// GcProcedures and GcDrawingProcedures. They are not const, because a GC points to them through
// plain pointers.
GcProcedures lightProcedures{
    LightBackingValidateGc, LightBackingChangeGc,    LightBackingCopyGc,   LightBackingDestroyGc,
    LightBackingChangeClip, LightBackingDestroyClip, LightBackingCopyClip, nullptr};
GcProcedures fullProcedures{
    BackingValidateGc, BackingChangeGc,    BackingCopyGc,   BackingDestroyGc,
    BackingChangeClip, BackingDestroyClip, BackingCopyClip, nullptr};
GcDrawingProcedures fullDrawing{
    BackingFillSpanList, BackingWriteSpans,        BackingPutImage,
    BackingCopyArea,     BackingCopyPlane,         BackingPolyPoint,
    BackingPolyLine,     BackingPolySegment,       BackingPolyRectangle,
    BackingPolyArc,      BackingFillPoly,          BackingPolyFillRectangle,
    BackingPolyFillArc,  BackingPolyText8,         BackingPolyText16,
    BackingImageText8,   BackingImageText16,       BackingDrawImageGlyphs,
    BackingDrawGlyphs,   BackingFillThroughBitmap, false};

}  // namespace

// To be called once per GC, when its real procedures are in place. A second call would keep the
// light table in the slot, and its wrappers would then call themselves without end. If the private
// slot has not been set up, the GC stays as it is, unwrapped.
void WrapGcLightly(GcRecord& gc) {
    if (BackingGcPrivateIndex() < 0 ||
        static_cast<std::size_t>(BackingGcPrivateIndex()) >= gc.privates.size())
        return;
    SlotOf(gc) = gc.procs;
    gc.procs = &lightProcedures;
}

// True means that the GC is fully wrapped on return, whether it was so before or not. A GC with
// neither table was not wrapped here, so its slot cannot be read as a kept table and it is
// refused.
bool AttachGcBackingPrivate(GcRecord& gc) {
    if (gc.procs == &fullProcedures) return true;
    if (gc.procs != &lightProcedures) return false;
    auto* own = HeapNew<GcBackingPrivate>();
    // Tested before anything in the GC is changed, so on failure it is still lightly wrapped and
    // usable.
    if (!own) return false;
    void*& slot = SlotOf(gc);
    // The kept procedures move from the slot into the record before the slot is overwritten with
    // the record's address; the other way round they would be lost.
    own->wrappedProcs = static_cast<GcProcedures*>(slot);
    own->wrappedOps = gc.ops;
    slot = own;
    gc.procs = &fullProcedures;
    gc.ops = &fullDrawing;
    return true;
}

// The reverse of the attach, for a fully wrapped GC only: the kept procedures return to the slot
// and the drawing procedures to the GC. The record is deleted last, since the earlier steps read
// from it. A later attach starts with a new one, and so copies every attribute again.
void DetachGcBackingPrivate(GcRecord& gc) {
    GcBackingPrivate* own = &FullOf(gc);
    gc.ops = own->wrappedOps;
    SlotOf(gc) = own->wrappedProcs;
    gc.procs = &lightProcedures;
    if (own->backingGc) FreeGcRecord(own->backingGc, 0);
    HeapDelete(own);
}

void SetGcBackingGuarantee(GcRecord& gc, int guarantee) {
    // Taking the guarantee back needs no private of its own.
    if (guarantee == 0 ? gc.procs != &fullProcedures : !AttachGcBackingPrivate(gc)) return;
    GcBackingPrivate& own = FullOf(gc);
    // Only a 0 or 1 can be replaced; once another value is stored it stays for as long as this
    // private exists. The new value counts from the next drawing on, as TargetOf reads it each
    // time.
    if (own.guarantee == 0 || own.guarantee == 1) own.guarantee = guarantee;
}
