#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "base/heap.h"
#include "base/region.h"
#include "core/drawing.h"
#include "core/fonts/font_calls.h"
#include "core/gc.h"
#include "core/gc/request_lookup.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_lookup.h"

#include <X11/Xproto.h>

namespace {

/// The answer of a request whose drawing procedure has run.
XError DrawingOutcome(const ClientRecord& client) {
    return TakeDrawingAllocFailure() ? XError::Alloc : client.exceptionCode;
}

/// The largest side of a pixmap: coordinates within it must fit 16 signed bits.
constexpr int MaxPixmapSide = 32767;
/// GetImage moves an image in strips of about this many bytes (a row may exceed it). Each
/// strip costs a read of the screen and a send, each with its calls into the system, so a
/// whole screen of 32-bit pixels is one strip.
constexpr std::uint64_t ImageStripBytes = 4194304;

// ---------------------------------------------------------------- image rows

std::uint64_t PadBits(std::uint64_t bits, unsigned pad) {
    if (pad == 0) pad = 32;
    return (bits + pad - 1) / pad * pad / 8;
}

/// One row of a bitmap or of one plane, padded as the announced bitmap format says.
std::uint64_t BitmapRowBytes(std::uint64_t width) {
    return PadBits(width, screenTable.bitmapScanlinePad);
}

/// One row of a ZPixmap of the depth, from the announced pixmap format; none when no
/// format has the depth.
std::optional<std::uint64_t> PixmapRowBytes(int depth, std::uint64_t width) {
    const PixmapFormat* format = FindPixmapFormat(depth);
    if (!format) return std::nullopt;
    return PadBits(width * format->bitsPerPixel, format->scanlinePad);
}

unsigned BitmapScanlinePad() {
    return screenTable.bitmapScanlinePad ? screenTable.bitmapScanlinePad : 32;
}

std::uint32_t DepthMask(int depth) {
    return depth >= 32 ? 0xFFFFFFFF : (std::uint32_t{1} << depth) - 1;
}

// ---------------------------------------------------------------- the next request

/// Whether the next request, as far as the input buffer holds it, is whole and sure to
/// draw like this one: same opcode, drawable and GC, and the same mode bytes from
/// `modeOffset` for `modeBytes`. Only bytes the reader said are buffered are read.
bool NextRequestContinues(const ClientRecord& client, Bytes current, std::size_t modeOffset,
                          std::size_t modeBytes, std::size_t minimumWords) {
    if (!client.lookAheadRequest) return false;
    const Bytes next(client.lookAheadRequest, client.lookAheadBytes);
    if (next.size() < std::max<std::size_t>(12, modeOffset + modeBytes)) return false;
    const auto card16 = [&](Bytes bytes, std::size_t at) {
        const auto value = LoadAt<std::uint16_t>(bytes, at);
        return client.swapped ? Swap16(value) : value;
    };
    const auto card32 = [&](Bytes bytes, std::size_t at) {
        const auto value = LoadAt<std::uint32_t>(bytes, at);
        return client.swapped ? Swap32(value) : value;
    };
    if (next[0] != current[0]) return false;
    const std::size_t words = card16(next, 2);  // 0 is a big request: not looked into
    if (words < minimumWords || words * 4 > next.size()) return false;
    // The current request has been turned into the server's order already.
    if (card32(next, 4) != LoadAt<std::uint32_t>(current, 4)) return false;
    if (card32(next, 8) != LoadAt<std::uint32_t>(current, 8)) return false;
    return std::memcmp(next.data() + modeOffset, current.data() + modeOffset, modeBytes) == 0;
}

// ---------------------------------------------------------------- drawing requests

/// What the list requests share: the head, validation, the record list, the slot.
template <class Record, class Slot>
XError DrawRecordList(ClientRecord& client, std::size_t headSize, Slot slot) {
    const auto request = ReadRequest<xPolySegmentReq>(client);
    if (!request) return XError::Length;
    const DrawingTarget target = ValidateDrawableAndGc(client, request->drawable, request->gc);
    if (target.error != XError::NoError) return target.error;
    DrawableHeader* drawable = target.drawable;
    GcRecord* gc = target.gc;
    const Bytes whole = request.Whole();
    if ((whole.size() - headSize) % sizeof(Record) != 0) return XError::Length;
    const auto records = RequestRecords<Record>(whole, headSize);
    if (!records.empty() && gc->ops && gc->ops->*slot) {
        TakeDrawingAllocFailure();
        (gc->ops->*slot)(*drawable, *gc, static_cast<int>(records.size()), records.data());
    }
    return DrawingOutcome(client);
}

/// The points of PolyPoint and PolyLine: checks, validation, and the slot when there are
/// at least `fewest` points.
template <class Slot>
XError DrawPoints(ClientRecord& client, std::size_t fewest, Slot slot) {
    const auto request = ReadRequest<xPolyPointReq>(client);
    if (!request) return XError::Length;
    if (request->coordMode > CoordModePrevious) {
        return client.Reject(XError::Value, request->coordMode);
    }
    const DrawingTarget target = ValidateDrawableAndGc(client, request->drawable, request->gc);
    if (target.error != XError::NoError) return target.error;
    DrawableHeader* drawable = target.drawable;
    GcRecord* gc = target.gc;
    const auto points = RequestRecords<xPoint>(request.Whole(), sizeof(xPolyPointReq));
    if (points.size() >= fewest && gc->ops && gc->ops->*slot) {
        TakeDrawingAllocFailure();
        (gc->ops->*slot)(*drawable, *gc, request->coordMode, static_cast<int>(points.size()),
                         points.data());
    }
    return DrawingOutcome(client);
}

/// What CopyArea and CopyPlane name: the destination with its GC, and the source, which
/// is the destination itself or another drawable of the same screen.
struct CopyTarget {
    DrawingTarget destination;
    DrawableHeader* source = nullptr;
};

template <class Request>
CopyTarget ValidateCopy(ClientRecord& client, const Request& request) {
    CopyTarget target{ValidateDrawableAndGc(client, request.dstDrawable, request.gc)};
    if (target.destination.error != XError::NoError) return target;
    DrawableHeader& destination = *target.destination.drawable;
    const ResourceId sourceId = request.srcDrawable;
    DrawableHeader* source =
        sourceId == request.dstDrawable ? &destination : LookupDrawableForClient(client, sourceId);
    XError& error = target.destination.error;
    if (!source) {
        error = client.Reject(XError::Drawable, sourceId);
    } else if (source->kind == DrawableKind::InputOnlyWindow) {
        error = XError::Match;
    } else if (source->screen != destination.screen) {
        error = client.Reject(XError::Match, request.dstDrawable);
    }
    target.source = source;
    return target;
}

void AnswerCopyExposures(ClientRecord& client, GcRecord& gc, DrawableHeader& destination,
                         ResourceId destinationId, Region* region, int major) {
    ScreenRecord& screen = *destination.screen;
    if (gc.style.graphicsExposures && screen.procs.SendGraphicsExposures) {
        screen.procs.SendGraphicsExposures(client, region, destinationId, major, 0);
    }
    if (region) DestroyRegion(region);
}

// ---------------------------------------------------------------- GetImage output

/// The strip buffer stays from one GetImage to the next, until the generation ends: the
/// system hands a block of this size out as fresh pages, which cost a fault each on their
/// first touch, image after image.
struct StripBuffer {
    std::uint8_t* bytes = nullptr;
    std::uint64_t size = 0;
};
StripBuffer stripBuffer;

/// At least `size` bytes, or none when they cannot be had. What an earlier image left in
/// them is still there.
std::uint8_t* TakeStripBuffer(std::uint64_t size) {
    if (size <= stripBuffer.size) return stripBuffer.bytes;
    ReleaseImageStripBuffer();
    stripBuffer.bytes = static_cast<std::uint8_t*>(AllocateMemory(static_cast<std::int64_t>(size)));
    if (stripBuffer.bytes) stripBuffer.size = size;
    return stripBuffer.bytes;
}

/// Queues image bytes as one unbroken stream: the output queue pads every piece to 4
/// bytes, so up to 3 bytes wait at the front of the buffer for the next piece.
class ImageStreamWriter {
public:
    ImageStreamWriter(ClientRecord& client, std::uint8_t* buffer)
        : client_(client), buffer_(buffer) {}

    /// Where the next piece is to be read into.
    std::uint8_t* Next() const { return buffer_ + waiting_; }

    void Queue(std::size_t size) {
        const std::size_t total = waiting_ + size;
        const std::size_t whole = total & ~std::size_t{3};
        if (whole) QueueClientOutput(client_, whole, buffer_);
        waiting_ = total - whole;
        std::memmove(buffer_, buffer_ + whole, waiting_);
    }

    void Finish() {
        if (waiting_) QueueClientOutput(client_, waiting_, buffer_);
        waiting_ = 0;
    }

private:
    ClientRecord& client_;
    std::uint8_t* buffer_;
    std::size_t waiting_ = 0;
};

/// The lines of one strip: rows of `rowBytes` that take about ImageStripBytes, and so do
/// their pixels as the display reads them, `readBytes` a row; a whole number of 4-byte
/// units when the image takes more than one strip.
std::uint64_t LinesPerStrip(std::uint64_t rowBytes, std::uint64_t readBytes, std::uint64_t height) {
    if (rowBytes == 0 || height == 0) return 0;
    const std::uint64_t widest = std::max(rowBytes, readBytes);
    if (widest >= ImageStripBytes) return 1;
    std::uint64_t lines = std::min(ImageStripBytes / widest, height);
    if (lines < height) {
        while (lines > 1 && (lines * rowBytes) % 4 != 0) --lines;
        while ((lines * rowBytes) % 4 != 0) ++lines;
    }
    return lines;
}

/// The GetImage area must lie within the drawable (a window: within its border and on
/// the screen, and viewable).
bool ImageAreaIsInside(DrawableHeader& drawable, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height) {
    if (!drawable.IsWindow()) {
        return x >= 0 && x + width <= drawable.width && y >= 0 && y + height <= drawable.height;
    }
    const auto& window = static_cast<const WindowRecord&>(drawable);
    if (!window.state.realized) return false;
    const ScreenRecord& screen = *drawable.screen;
    const std::int64_t left = std::int64_t{drawable.x} + x;
    const std::int64_t top = std::int64_t{drawable.y} + y;
    if (left < 0 || left + width > screen.width || top < 0 || top + height > screen.height) {
        return false;
    }
    const std::int64_t border = window.borderWidth;
    return x >= -border && x + width <= border + drawable.width && y >= -border &&
           y + height <= border + drawable.height;
}

}  // namespace

void ReleaseImageStripBuffer() {
    FreeMemory(stripBuffer.bytes);
    stripBuffer = {};
}

void DestroyPixmapResource(void* value, ResourceId) {
    auto* pixmap = static_cast<PixmapRecord*>(static_cast<DrawableHeader*>(value));
    if (pixmap->screen && pixmap->screen->procs.FreePixmap)
        pixmap->screen->procs.FreePixmap(pixmap);
}

void RegisterPixmapResourceType() {
    RegisterBuiltInDeleteProcedure(PixmapResourceType, DestroyPixmapResource);
}

XError HandleCreatePixmap(ClientRecord& client) {
    const auto request = ReadRequest<xCreatePixmapReq>(client);
    if (!request.IsExactly()) return XError::Length;
    client.errorValue = request->pid;
    if (!IsLegalNewId(request->pid, client)) return XError::IDChoice;
    DrawableHeader* drawable = LookupDrawableForClient(client, request->drawable);
    if (!drawable) return client.Reject(XError::Drawable, request->drawable);
    if (request->width == 0 || request->height == 0) return client.Reject(XError::Value, 0);
    if (request->width > MaxPixmapSide || request->height > MaxPixmapSide) return XError::Alloc;
    ScreenRecord& screen = *drawable->screen;
    if (request->depth != 1) {
        const bool allowed =
            std::any_of(screen.allowedDepths.begin(), screen.allowedDepths.end(),
                        [&](const DepthRecord& d) { return d.depth == request->depth; });
        if (!allowed) return client.Reject(XError::Value, request->depth);
    }
    PixmapRecord* pixmap =
        screen.procs.CreatePixmap
            ? screen.procs.CreatePixmap(screen, request->width, request->height, request->depth)
            : nullptr;
    if (!pixmap) return XError::Alloc;
    pixmap->serialNumber = NextSerialNumber();
    pixmap->id = request->pid;
    if (!AddResource(request->pid, PixmapResourceType, static_cast<DrawableHeader*>(pixmap))) {
        return XError::Alloc;
    }
    return client.exceptionCode;
}

XError HandleFreePixmap(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!LookupResourceByType(request->id, PixmapResourceType)) {
        return client.Reject(XError::Pixmap, request->id);
    }
    FreeResourceById(request->id, NoResourceType);
    return client.exceptionCode;
}

XError HandleClearArea(ClientRecord& client) {
    const auto request = ReadRequest<xClearAreaReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    if (window->IsInputOnly()) return client.Reject(XError::Match, request->window);
    if (request->exposures > 1) return client.Reject(XError::Value, request->exposures);
    ScreenRecord& screen = *window->screen;
    if (screen.procs.ClearArea) {
        screen.procs.ClearArea(*window, request->x, request->y, request->width, request->height,
                               request->exposures != 0);
    }
    return client.exceptionCode;
}

XError HandleCopyArea(ClientRecord& client) {
    const auto request = ReadRequest<xCopyAreaReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const CopyTarget target = ValidateCopy(client, *request);
    if (target.destination.error != XError::NoError) return target.destination.error;
    DrawableHeader* destination = target.destination.drawable;
    GcRecord* gc = target.destination.gc;
    DrawableHeader* source = target.source;
    if (source->depth != destination->depth) {
        return client.Reject(XError::Match, request->dstDrawable);
    }
    Region* exposed = nullptr;
    if (gc->ops && gc->ops->CopyArea) {
        exposed = gc->ops->CopyArea(*source, *destination, *gc, request->srcX, request->srcY,
                                    request->width, request->height, request->dstX, request->dstY);
    }
    AnswerCopyExposures(client, *gc, *destination, request->dstDrawable, exposed, X_CopyArea);
    return client.exceptionCode;
}

XError HandleCopyPlane(ClientRecord& client) {
    const auto request = ReadRequest<xCopyPlaneReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const CopyTarget target = ValidateCopy(client, *request);
    if (target.destination.error != XError::NoError) return target.destination.error;
    DrawableHeader* destination = target.destination.drawable;
    GcRecord* gc = target.destination.gc;
    DrawableHeader* source = target.source;
    const std::uint32_t plane = request->bitPlane;
    if (!std::has_single_bit(plane) || (plane & ~DepthMask(source->depth))) {
        return client.Reject(XError::Value, plane);
    }
    Region* exposed = nullptr;
    if (gc->ops && gc->ops->CopyPlane) {
        exposed = gc->ops->CopyPlane(*source, *destination, *gc, request->srcX, request->srcY,
                                     request->width, request->height, request->dstX, request->dstY,
                                     plane);
    }
    AnswerCopyExposures(client, *gc, *destination, request->dstDrawable, exposed, X_CopyPlane);
    return client.exceptionCode;
}

XError HandlePolyPoint(ClientRecord& client) {
    return DrawPoints(client, 1, &GcDrawingProcedures::PolyPoint);
}

XError HandlePolyLine(ClientRecord& client) {
    continueSpanBatch = false;
    const Bytes request = client.Request();
    if (request.size() >= sizeof(xPolyLineReq)) {
        // Coordinate mode at byte 1; at least three words.
        continueSpanBatch = NextRequestContinues(client, request, 1, 1, 3);
    }
    return DrawPoints(client, 2, &GcDrawingProcedures::PolyLine);
}

XError HandlePolySegment(ClientRecord& client) {
    return DrawRecordList<xSegment>(client, sizeof(xPolySegmentReq),
                                    &GcDrawingProcedures::PolySegment);
}

XError HandlePolyRectangle(ClientRecord& client) {
    return DrawRecordList<xRectangle>(client, sizeof(xPolyRectangleReq),
                                      &GcDrawingProcedures::PolyRectangle);
}

XError HandlePolyArc(ClientRecord& client) {
    return DrawRecordList<xArc>(client, sizeof(xPolyArcReq), &GcDrawingProcedures::PolyArc);
}

XError HandlePolyFillRectangle(ClientRecord& client) {
    return DrawRecordList<xRectangle>(client, sizeof(xPolyFillRectangleReq),
                                      &GcDrawingProcedures::PolyFillRectangle);
}

XError HandlePolyFillArc(ClientRecord& client) {
    return DrawRecordList<xArc>(client, sizeof(xPolyFillArcReq), &GcDrawingProcedures::PolyFillArc);
}

XError HandleFillPoly(ClientRecord& client) {
    continueSpanBatch = false;
    const auto request = ReadRequest<xFillPolyReq>(client);
    if (!request) return XError::Length;
    // Shape and coordinate mode at bytes 12 and 13; at least one point.
    continueSpanBatch = NextRequestContinues(client, request.Whole(), 12, 2, 5);
    if (request->shape > Convex) return client.Reject(XError::Value, request->shape);
    if (request->coordMode > CoordModePrevious) {
        return client.Reject(XError::Value, request->coordMode);
    }
    const DrawingTarget target = ValidateDrawableAndGc(client, request->drawable, request->gc);
    if (target.error != XError::NoError) return target.error;
    DrawableHeader* drawable = target.drawable;
    GcRecord* gc = target.gc;
    const auto points = RequestRecords<xPoint>(request.Whole(), sizeof(xFillPolyReq));
    if (!points.empty() && gc->ops && gc->ops->FillPoly) {
        TakeDrawingAllocFailure();
        gc->ops->FillPoly(*drawable, *gc, request->shape, request->coordMode,
                          static_cast<int>(points.size()), points.data());
    }
    return DrawingOutcome(client);
}

XError HandlePutImage(ClientRecord& client) {
    const auto request = ReadRequest<xPutImageReq>(client);
    if (!request) return XError::Length;
    const DrawingTarget target = ValidateDrawableAndGc(client, request->drawable, request->gc);
    if (target.error != XError::NoError) return target.error;
    DrawableHeader* drawable = target.drawable;
    GcRecord* gc = target.gc;
    const unsigned depth = request->depth;
    const std::uint64_t width = request->width;
    const unsigned leftPad = request->leftPad;
    std::uint64_t rowBytes = 0;
    std::uint64_t planes = 1;
    switch (request->format) {
    case XYBitmap:
        if (depth != 1 || leftPad >= BitmapScanlinePad()) return XError::Match;
        rowBytes = BitmapRowBytes(width + leftPad);
        break;
    case XYPixmap:
        if (depth != drawable->depth || leftPad >= BitmapScanlinePad()) return XError::Match;
        rowBytes = BitmapRowBytes(width + leftPad);
        planes = depth;
        break;
    case ZPixmap: {
        if (depth != drawable->depth || leftPad != 0) return XError::Match;
        const std::optional<std::uint64_t> row = PixmapRowBytes(static_cast<int>(depth), width);
        if (!row) return XError::Match;
        rowBytes = *row;
        break;
    }
    default:
        return client.Reject(XError::Value, request->format);
    }
    // At most 65535 rows of 8 KiB and 32 planes: the sums stay far inside 64 bits.
    const std::uint64_t imageBytes = rowBytes * request->height * planes;
    if (!request.TailIs(imageBytes)) return XError::Length;
    if (gc->ops && gc->ops->PutImage) {
        gc->ops->PutImage(*drawable, *gc, static_cast<int>(depth), request->dstX, request->dstY,
                          request->width, request->height, static_cast<int>(leftPad),
                          request->format, request.Tail().data());
    }
    return client.exceptionCode;
}

XError HandleGetImage(ClientRecord& client) {
    const auto request = ReadRequest<xGetImageReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const unsigned format = request->format;
    if (format != XYPixmap && format != ZPixmap) return client.Reject(XError::Value, format);
    DrawableHeader* drawable = LookupDrawableForClient(client, request->drawable);
    if (!drawable) return client.Reject(XError::Drawable, request->drawable);
    if (drawable->kind == DrawableKind::InputOnlyWindow) return XError::Match;
    const std::uint64_t width = request->width;
    const std::uint64_t height = request->height;
    if (!ImageAreaIsInside(*drawable, request->x, request->y, request->width, request->height)) {
        return XError::Match;
    }
    const int depth = drawable->depth;
    std::uint64_t rowBytes = 0;
    std::uint64_t planes = 1;
    if (format == ZPixmap) {
        const std::optional<std::uint64_t> row = PixmapRowBytes(depth, width);
        if (!row) return XError::Match;
        rowBytes = *row;
    } else {
        rowBytes = BitmapRowBytes(width);
        planes = static_cast<std::uint64_t>(std::popcount(request->planeMask & DepthMask(depth)));
    }
    const std::uint64_t imageBytes = rowBytes * height * planes;
    if (Pad4(imageBytes) / 4 > UINT32_MAX) return XError::Alloc;  // beyond a reply's length
    // The display reads one plane from whole pixels, up to 32 times the plane's bytes.
    const std::uint64_t readBytes =
        format == ZPixmap ? rowBytes : PixmapRowBytes(depth, width).value_or(rowBytes);
    const std::uint64_t lines = LinesPerStrip(rowBytes, readBytes, height);

    // Room for one strip and the bytes that wait for the next; an empty image needs none.
    std::uint8_t* buffer = nullptr;
    if (imageBytes > 0) {
        buffer = TakeStripBuffer(lines * rowBytes + 4);
        if (!buffer) return XError::Alloc;
    }

    xGetImageReply reply{};
    reply.depth = static_cast<CARD8>(depth);
    reply.length = static_cast<CARD32>(Pad4(imageBytes) / 4);
    reply.visual = drawable->IsWindow() ? WindowVisual(static_cast<WindowRecord&>(*drawable)) : 0;
    const XError answer = SendReply(client, reply);
    if (!buffer) return answer;

    ScreenRecord& screen = *drawable->screen;
    ImageStreamWriter writer(client, buffer);
    const auto sendPlane = [&](std::uint32_t planeMask) {
        for (std::uint64_t done = 0; done < height;) {
            const std::uint64_t count = std::min(lines, height - done);
            std::memset(writer.Next(), 0, count * rowBytes);
            if (screen.procs.GetImage) {
                screen.procs.GetImage(drawable, request->x, static_cast<int>(request->y + done),
                                      request->width, static_cast<int>(count), format, planeMask,
                                      writer.Next());
            }
            writer.Queue(count * rowBytes);
            done += count;
        }
    };
    if (format == ZPixmap) {
        sendPlane(request->planeMask);
    } else {
        for (int bit = depth - 1; bit >= 0; --bit) {
            const std::uint32_t plane = std::uint32_t{1} << bit;
            if (request->planeMask & plane) sendPlane(plane);
        }
    }
    writer.Finish();
    return answer;
}

XError HandlePolyText(ClientRecord& client) {
    const auto request = ReadRequest<xPolyTextReq>(client);
    if (!request) return XError::Length;
    const DrawingTarget target = ValidateDrawableAndGc(client, request->drawable, request->gc);
    if (target.error != XError::NoError) return target.error;
    DrawableHeader* drawable = target.drawable;
    GcRecord* gc = target.gc;
    const Bytes whole = request.Whole();
    const int error =
        StartPolyText(client, *drawable, *gc, request.Tail().data(), whole.data() + whole.size(),
                      request->x, request->y, request->reqType, request->drawable);
    return error ? static_cast<XError>(error) : client.exceptionCode;
}

namespace {
XError DrawImageText(ClientRecord& client, std::size_t bytesPerCharacter) {
    const auto request = ReadRequest<xImageTextReq>(client);
    if (!request || !request.TailIs(request->nChars * bytesPerCharacter)) return XError::Length;
    const DrawingTarget target = ValidateDrawableAndGc(client, request->drawable, request->gc);
    if (target.error != XError::NoError) return target.error;
    DrawableHeader* drawable = target.drawable;
    GcRecord* gc = target.gc;
    const int error = StartImageText(client, *drawable, *gc, request->nChars, request.Tail().data(),
                                     request->x, request->y, request->reqType, request->drawable);
    return error ? static_cast<XError>(error) : client.exceptionCode;
}
}  // namespace

XError HandleImageText8(ClientRecord& client) {
    return DrawImageText(client, 1);
}

XError HandleImageText16(ClientRecord& client) {
    return DrawImageText(client, 2);
}
