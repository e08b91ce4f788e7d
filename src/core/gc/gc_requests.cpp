/*
 * Answers the core GC requests: create, change, copy, dashes, clip rectangles and free. Each
 * handler follows one path: read the fixed part, check the lengths, find the objects, then hand
 * the work to the GC layer. Refusals that name a bad value or id go through the client's Reject.
 * The operations report through a result and the shared pendingErrorValue, which has to be read
 * straight after the call.
 */
#include <array>
#include <bit>

#include "core/gc.h"
#include "core/gc/request_lookup.h"
#include "core/screen.h"

#include <X11/Xproto.h>

namespace {

/// The values that follow a value mask, copied out of the request.
struct MaskValues {
    // A 32-bit mask has at most 32 set bits, so the popcount used as the count cannot run past
    // this array.
    std::array<std::uint32_t, 32> values{};
    std::size_t count = 0;

    // The span points into this object, so it is valid only while the object lives.
    std::span<const std::uint32_t> Span() const { return {values.data(), count}; }
};

/// True when the tail holds exactly one value per bit of the mask.
template <class T>
bool ReadMaskValues(const RequestView<T>& request, std::uint32_t mask, MaskValues& out) {
    // One 4-byte value follows per set bit, lowest bit first: mask 0x5 gives a count of 2 and
    // needs a tail of 8 bytes.
    out.count = static_cast<std::size_t>(std::popcount(mask));
    if (!request.TailIs(out.count * 4)) return false;
    for (std::size_t i = 0; i < out.count; ++i) out.values[i] = request.TailCard32(i);
    return true;
}

/// What ChangeGC and its kin answer: a pending close first, else the operation's result
/// with the offending value it left.
XError AnswerGcOperation(ClientRecord& client, XError result) {
    if (client.exceptionCode != XError::NoError) return client.exceptionCode;
    client.errorValue = pendingErrorValue;
    return result;
}

}  // namespace

XError HandleCreateGC(ClientRecord& client) {
    const auto request = ReadRequest<xCreateGCReq>(client);
    if (!request) return XError::Length;
    // Set before the id check because the IDChoice return below carries no value of its own.
    client.errorValue = request->gc;
    if (!IsLegalNewId(request->gc, client)) return XError::IDChoice;
    DrawableHeader* drawable = LookupDrawableForClient(client, request->drawable);
    if (!drawable) return client.Reject(XError::Drawable, request->drawable);
    if (drawable->kind == DrawableKind::InputOnlyWindow) return XError::Match;
    MaskValues values;
    if (!ReadMaskValues(request, request->mask, values)) return XError::Length;

    XError status = XError::NoError;
    GcRecord* gc = CreateGcRecord(*drawable, request->mask, values.Span(), status);
    if (!gc) return client.Reject(status, pendingErrorValue);
    if (!AddResource(request->gc, GcResourceType, gc)) return XError::Alloc;
    return client.exceptionCode;
}

XError HandleChangeGC(ClientRecord& client) {
    const auto request = ReadRequest<xChangeGCReq>(client);
    if (!request) return XError::Length;
    GcRecord* gc = LookupGcForClient(client, request->gc);
    if (!gc) return client.Reject(XError::GC, request->gc);
    MaskValues values;
    if (!ReadMaskValues(request, request->mask, values)) return XError::Length;
    return AnswerGcOperation(client, ChangeGcValues(*gc, request->mask, values.Span()));
}

XError HandleCopyGC(ClientRecord& client) {
    const auto request = ReadRequest<xCopyGCReq>(client);
    if (!request.IsExactly()) return XError::Length;
    GcRecord* source = LookupGcForClient(client, request->srcGC);
    if (!source) return client.Reject(XError::GC, request->srcGC);
    GcRecord* destination = LookupGcForClient(client, request->dstGC);
    if (!destination) return client.Reject(XError::GC, request->dstGC);
    // Both GCs must fit the same drawables, so screen and depth are compared before any component
    // is copied.
    if (source->screen != destination->screen || source->depth != destination->depth) {
        return XError::Match;
    }
    return AnswerGcOperation(client, CopyGcValues(*source, *destination, request->mask));
}

XError HandleSetDashes(ClientRecord& client) {
    const auto request = ReadRequest<xSetDashesReq>(client);
    if (!request || !request.TailIs(request->nDashes)) return XError::Length;
    // An empty dash list is refused with 0, the offending length, before the GC is looked up.
    if (request->nDashes == 0) return client.Reject(XError::Value, 0);
    GcRecord* gc = LookupGcForClient(client, request->gc);
    if (!gc) return client.Reject(XError::GC, request->gc);
    // The protocol pads the list to 4 bytes; taking nDashes bytes keeps the padding out of the
    // pattern.
    const Bytes dashes = request.Tail().first(request->nDashes);
    return AnswerGcOperation(client, SetGcDashes(*gc, request->dashOffset, dashes));
}

XError HandleSetClipRectangles(ClientRecord& client) {
    const auto request = ReadRequest<xSetClipRectanglesReq>(client);
    if (!request) return XError::Length;
    if (request->ordering > YXBanded) return client.Reject(XError::Value, request->ordering);
    GcRecord* gc = LookupGcForClient(client, request->gc);
    if (!gc) return client.Reject(XError::GC, request->gc);
    // RequestRecords would silently drop a partial record. A rectangle takes 8 bytes, so a tail of
    // 12 is refused here, while an empty tail passes as an empty list.
    if (request.Tail().size() % sizeof(xRectangle) != 0) return XError::Length;
    const auto rectangles =
        RequestRecords<xRectangle>(request.Whole(), sizeof(xSetClipRectanglesReq));
    const XError result =
        SetGcClipRectangles(*gc, request->xOrigin, request->yOrigin, rectangles, request->ordering);
    if (client.exceptionCode != XError::NoError) return client.exceptionCode;
    return result;
}

XError HandleFreeGC(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    // The id must be proved to name a GC first, since the free below is given the id without a GC
    // type.
    if (!LookupGcForClient(client, request->id)) return client.Reject(XError::GC, request->id);
    FreeResourceById(request->id, NoResourceType);
    return client.exceptionCode;
}
