/*
 * Drives an X server with seeded random requests and checks that it goes on answering. RunSession
 * keeps one well-behaved client and three resource clients, each of which first creates a set of
 * windows, pixmaps, GCs and other resources. A Generator then builds requests from the ids that
 * the clients have recorded, sometimes spoils their lengths, and sends them in batches from a
 * client drawn at random. After each batch the clients are asked for a round trip; one that was
 * expected to answer and did not fails the session, while one that may have been ended or put to
 * sleep is replaced. The slots are shared between RunSession and the Generator, which marks in
 * them what can be expected of each client.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "fuzz/exe/request_generator.h"

#include <X11/X.h>
#include <X11/Xproto.h>
#include <X11/extensions/bigreqsproto.h>
#include <X11/extensions/shapeproto.h>
#include <X11/extensions/syncproto.h>
#include <poll.h>
#include <sys/socket.h>

namespace request_fuzz {

using protocol_test::ByteOrder;
using protocol_test::RawClient;
using protocol_test::Wire;
using Clock = std::chrono::steady_clock;

namespace {

// Errors and events are this long, and so is the head of a reply, whose further data follows it.
constexpr std::size_t kMessageSize = 32;
// The length field of a request has 16 bits and counts four-byte words, so 65535 words, or 262140
// bytes, is the most it can state.
constexpr std::size_t kMaximumPlainBytes = 65535 * 4;
// The limit in the extended form is 1048575 words. MutateLength uses it both as the size that a
// long request must keep to and as the base for lengths that go beyond it.
constexpr std::size_t kMaximumBigBytes = 4194300;
constexpr std::uint32_t kLastPredefinedAtom = 68;
constexpr int kClientsPerSession = 3;
// Bounds each list of ids that a long session would otherwise let grow; NewId moves the oldest id
// of a fuller list to the freed ones.
constexpr std::size_t kKeptPerKind = 48;
// Predefined atoms that the tests use by number.
constexpr std::uint32_t kAtomSecondary = 2;
constexpr std::uint32_t kAtomString = 31;
constexpr std::uint32_t kAtomWmName = 39;
constexpr std::uint32_t kAtomCardinal = 6;
// The glyphs of the cursor font that the pixmap-free cursor uses.
constexpr std::uint32_t kCursorGlyph = 68;

// Keeps the two's complement pattern, so a negative coordinate can go through the unsigned
// writers: -30 becomes 0xFFFFFFE2, and its low 16 bits, 0xFFE2, are -30 as a 16-bit number.
std::uint32_t Signed(int value) {
    return static_cast<std::uint32_t>(value);
}

// Answers 0 on a timeout and on a poll error alike. The callers ignore the result and try the
// socket again, so a wake-up is a hint and not a promise that data or room is there.
int WaitFor(int socket, short events, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd entry{socket, events, 0};
    // A deadline already past gives a negative rest, and poll would take a negative timeout as no
    // timeout at all; held at 0, it looks once and returns.
    if (poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left, 0))) <= 0) return 0;
    return entry.revents;
}

/// Starts a request: opcode, the data byte, and a length that FinishRequest fills in.
Wire& Begin(Wire& wire, std::uint32_t opcode, std::uint32_t data = 0) {
    return wire.U8(opcode).U8(data).U16(0);
}

// Builds one complete request in the client's byte order. The body callback writes from the opcode
// on, and the length goes in afterwards, when the size is known.
std::vector<std::uint8_t> Request(ResourceClient& client, const std::function<void(Wire&)>& body) {
    Wire wire = client.NewWire();
    body(wire);
    wire.FinishRequest();
    return std::move(wire.Bytes());
}

// Finds the first screen in the set-up block: after the 32 fixed bytes come the vendor text,
// padded to four bytes, and eight bytes for each pixmap format. A vendor of 10 bytes and 7 formats
// give 32 + 12 + 56 = 100. A block shorter than the fixed part yields its own size, where no
// screen can start.
std::size_t FirstRootOffset(ByteOrder order, const std::vector<std::uint8_t>& block) {
    if (block.size() < 32) return block.size();
    const std::size_t vendor = Wire::Load16(order, block, 16);
    return 32 + (vendor + 3) / 4 * 4 + 8 * std::size_t{block[21]};
}

}  // namespace

// Every draw moves the state on by one step, so the numbers depend on the seed and on how many
// draws came before. Adding, removing or reordering a single draw in the generator therefore
// changes all the requests that a known seed produces after it.
std::uint64_t Random::Next() {
    // splitmix64: fixed arithmetic, so a seed means the same numbers everywhere.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Asks for the three extensions in turn. An extension that the server does not have keeps opcode
// 0, which the rest of the code tests as "absent"; an error or no answer at all gives no result
// instead.
std::optional<Extensions> QueryExtensions(RawClient& client) {
    Extensions found;
    const std::pair<const char*, std::uint8_t*> names[] = {
        {"SHAPE", &found.shape}, {"BIG-REQUESTS", &found.bigRequests}, {"SYNC", &found.sync}};
    for (const auto& [name, opcode] : names) {
        Wire wire = client.NewWire();
        Begin(wire, X_QueryExtension).U16(static_cast<std::uint32_t>(std::strlen(name))).U16(0);
        wire.Text(name).FinishRequest();
        const auto reply = client.Ask(wire.Bytes());
        // In the reply, byte 8 tells whether the extension is present and byte 9 is its major
        // opcode.
        if (!reply || !reply->IsReply()) return std::nullopt;
        *opcode = reply->bytes[8] ? reply->bytes[9] : 0;
    }
    return found;
}

// ---------------------------------------------------------------------------------------
// The resource client.

ResourceClient::ResourceClient(RawClient connection, const Extensions& extensions)
    : connection_(std::move(connection)), extensions_(extensions) {
    // The id base and mask for NewId come from the fixed part of the set-up block, the root
    // window, its colormap, visual and depth from the first screen. These offsets do not include
    // the eight bytes that precede the block in the server's answer.
    const ByteOrder order = connection_->Order();
    const auto& block = connection_->Setup().block;
    base_ = Wire::Load32(order, block, 4);
    mask_ = Wire::Load32(order, block, 8);
    const std::size_t root = FirstRootOffset(order, block);
    root_ = Wire::Load32(order, block, root);
    defaultColormap_ = Wire::Load32(order, block, root + 4);
    rootVisual_ = Wire::Load32(order, block, root + 32);
    // The depth is the furthest byte read from the screen, so it is taken only if the block
    // reaches that far; otherwise the member keeps the value it had.
    if (root + 38 < block.size()) rootDepth_ = block[root + 38];
}

// The extension opcodes are handed in and not asked for again: they are the same for every client
// of one server, and RunSession has already asked through the well-behaved client.
std::optional<ResourceClient> ResourceClient::Open(ByteOrder order, const Extensions& extensions) {
    auto connection = RawClient::Open(order);
    if (!connection) return std::nullopt;
    return ResourceClient(std::move(*connection), extensions);
}

// Writes one request without ever blocking for good. The bytes must be exactly one request, since
// sequence_ goes up by one for each call and must keep step with the server's own count, which
// RoundTrip compares against. False means that the connection ended or the limit passed; in the
// second case part of the request may already be written.
bool ResourceClient::Send(std::vector<std::uint8_t>& bytes, std::chrono::milliseconds limit) {
    if (closed_) return false;
    const auto deadline = Clock::now() + limit;
    std::span<const std::uint8_t> rest(bytes);
    while (!rest.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection that the server has closed would raise
        // SIGPIPE and end the whole process instead of giving an error.
        const ssize_t sent =
            send(connection_->Socket(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            rest = rest.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        // A full socket or an interrupted call is worth another try; other errors mean that the
        // connection is gone, and closed_ makes all later calls give up at once.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            closed_ = true;
            return false;
        }
        // The server reads when it can; meanwhile take what it writes, so that neither waits
        // on the other.
        if (!Drain()) return false;
        if (Clock::now() >= deadline) return false;
        // Wakes for input as well as for room, since reading may be what lets the server go on.
        // The slice of 50 ms brings the loop back to Drain and the deadline check even when poll
        // reports nothing.
        WaitFor(connection_->Socket(), POLLOUT | POLLIN, std::min(deadline, Clock::now() + 50ms));
    }
    ++sequence_;
    return true;
}

// Takes whatever the server has written, then walks over the complete messages to note errors and
// the latest answered request. A message that has only partly arrived stays in input_ for the next
// call. False means that the connection is closed; having nothing to read is a success.
bool ResourceClient::Drain() {
    if (closed_) return false;
    std::uint8_t scratch[65536];
    for (;;) {
        const ssize_t got = recv(connection_->Socket(), scratch, sizeof scratch, MSG_DONTWAIT);
        // Zero bytes from recv is the server's orderly end of the connection and is treated like a
        // hard error.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed_ = true;
            return false;
        }
        if (got < 0) break;
        input_.insert(input_.end(), scratch, scratch + got);
    }
    // Whole messages only: a reply's tail belongs to it.
    const ByteOrder order = connection_->Order();
    std::size_t at = 0;
    while (input_.size() - at >= kMessageSize) {
        std::size_t size = kMessageSize;
        // A reply states its extra data in words after the first 32 bytes: a length of 2 makes a
        // message of 40 bytes. Taking it as 32 would read the tail as the start of another message
        // and put every later one out of step.
        if (input_[at] == X_Reply) {
            size += std::size_t{Wire::Load32(order, std::span(input_).subspan(at), 4)} * 4;
        }
        if (input_.size() - at < size) break;
        if (input_[at] == X_Error) {
            ++errors_;
            lastErrorSequence_ = Wire::Load16(order, std::span(input_).subspan(at), 2);
        }
        // An error answers a request just as a reply does. Events are left out, because they come
        // without being asked for and KeymapNotify has no sequence number to read.
        if (input_[at] == X_Reply || input_[at] == X_Error) {
            lastReplySequence_ = Wire::Load16(order, std::span(input_).subspan(at), 2);
            sawReply_ = true;
        }
        at += size;
    }
    // The messages are removed together after the walk, so that the buffer is moved only once per
    // call.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

// GetInputFocus has no body and always gets a reply, and a server handles a client's requests in
// order, so its answer shows that everything sent before it has been dealt with.
bool ResourceClient::RoundTrip(std::chrono::milliseconds limit) {
    auto request = Request(*this, [](Wire& wire) { Begin(wire, X_GetInputFocus); });
    if (!Send(request, limit)) return false;
    // Cleared after the send, which is early enough: Send reads no input once the last byte is
    // out, so this request's own answer cannot have been taken yet. The flag matters because the
    // numbers in messages have 16 bits and repeat, so an old answer could otherwise match.
    sawReply_ = false;
    return AnsweredLate(limit);
}

// Waits for the answer to the last request sent and sends nothing itself, so it can also be called
// after a RoundTrip that ran out of time, to go on waiting for the same answer. Input is read
// before the clock is checked, so an answer that has already arrived counts even with no time
// left.
bool ResourceClient::AnsweredLate(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (!Drain()) return false;
        if (sawReply_ && lastReplySequence_ == sequence_) return true;
        if (Clock::now() >= deadline) return false;
        WaitFor(connection_->Socket(), POLLIN, deadline);
    }
}

std::string ResourceClient::Progress() const {
    return "request " + std::to_string(sequence_) + " sent, the last answer to request " +
           std::to_string(lastReplySequence_) + ", " + std::to_string(input_.size()) +
           " bytes unread";
}

// Creates the starting set of resources. The requests are all built first, with each id recorded
// as it is given out, and then sent in that order, so a resource exists before a later request
// names it. Errors from the server are not looked for here; false means only that a send failed.
// The order within each list matters, because later code picks some entries by index.
bool ResourceClient::MakeEveryKindOfResource(int origin) {
    ResourceSet& made = resources_;
    std::vector<std::vector<std::uint8_t>> requests;
    auto add = [&](const std::function<void(Wire&)>& body) {
        requests.push_back(Request(*this, body));
    };
    // The value list must follow the bits from low to high: background pixel, border pixel, event
    // mask. The window helper writes its last three words in that order.
    const std::uint32_t visibleMask = CWBackPixel | CWBorderPixel | CWEventMask;
    const std::uint32_t events =
        ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask | PropertyChangeMask;
    auto window = [&](std::uint32_t parent, int x, int y, std::uint32_t pixel, bool map) {
        const std::uint32_t id = NewId();
        made.windows.push_back(id);
        add([&](Wire& w) {
            Begin(w, X_CreateWindow, CopyFromParent).U32(id).U32(parent);
            w.U16(Signed(x)).U16(Signed(y)).U16(120).U16(90).U16(1).U16(InputOutput);
            w.U32(CopyFromParent).U32(visibleMask).U32(pixel).U32(0).U32(events);
        });
        if (map) add([&](Wire& w) { Begin(w, X_MapWindow).U32(id); });
        return id;
    };
    // Top-level windows where the screen shows them, a child, an unmapped one.
    for (int i = 0; i < 3; ++i) {
        // The origin spreads the clients over the screen. With an origin of 100 the windows stand
        // at (100, 50), (230, 90) and (360, 130), overlapping each other only slightly or not at
        // all. They take the indices 0 to 2, which DrawableId prefers.
        window(root_, origin + 130 * i, origin / 2 + 40 * i, 0x204080u * (i + 1), true);
    }
    window(made.windows[0], 10, 10, 0x00c000, true);
    window(root_, origin, origin + 100, 0x808080, false);
    // An InputOnly window must have depth 0 and border 0, and its attributes are restricted, so it
    // is written by hand with an empty mask. Drawing into it is an error, which makes it a useful
    // wrong target for the generator.
    const std::uint32_t inputOnly = NewId();
    made.windows.push_back(inputOnly);
    add([&](Wire& w) {
        Begin(w, X_CreateWindow, CopyFromParent).U32(inputOnly).U32(root_);
        w.U16(Signed(origin)).U16(0).U16(50).U16(50).U16(0).U16(InputOnly).U32(0).U32(0);
    });

    auto pixmap = [&](std::vector<std::uint32_t>& list, std::uint32_t depth, std::uint32_t width,
                      std::uint32_t height) {
        const std::uint32_t id = NewId();
        list.push_back(id);
        add([&](Wire& w) {
            Begin(w, X_CreatePixmap, depth).U32(id).U32(root_).U16(width).U16(height);
        });
    };
    // Index 0 is the pixmap that is drawn into and copied from, index 1 the tile of the third GC.
    // Bitmaps have their own list, so that a request that needs depth 1 can usually be given one.
    pixmap(made.pixmaps, rootDepth_, 64, 64);
    pixmap(made.pixmaps, rootDepth_, 5, 9);  // an odd tile
    pixmap(made.bitmaps, 1, 16, 16);
    pixmap(made.bitmaps, 1, 7, 3);  // an odd stipple
    pixmap(made.bitmaps, 1, 1, 1);

    auto gc = [&](std::uint32_t drawable,
                  std::vector<std::pair<std::uint32_t, std::uint32_t>> values) {
        const std::uint32_t id = NewId();
        made.gcs.push_back(id);
        // CreateGC reads its values in the order of the mask bits, whatever order the caller lists
        // them in. The tiled GC below is given as fill style, tile, function and goes out as
        // function, fill style, tile. Each bit may be listed only once, as the mask would merge
        // two while both values were still written.
        std::sort(values.begin(), values.end());
        std::uint32_t mask = 0;
        for (const auto& value : values) mask |= value.first;
        add([&](Wire& w) {
            Begin(w, X_CreateGC).U32(id).U32(drawable).U32(mask);
            for (const auto& value : values) w.U32(value.second);
        });
        return id;
    };
    // The fonts first: the GCs name one.
    const std::uint32_t fixed = NewId();
    const std::uint32_t cursorFont = NewId();
    using Named = std::pair<std::uint32_t, std::string_view>;
    for (const auto& [id, name] : {Named{fixed, "fixed"}, Named{cursorFont, "cursor"}}) {
        made.fonts.push_back(id);
        add([&](Wire& w) {
            Begin(w, X_OpenFont).U32(id).U16(static_cast<std::uint32_t>(name.size())).U16(0);
            w.Text(name);
        });
    }
    gc(made.windows[0], {{GCForeground, 0xff0000}, {GCBackground, 0x0000ff}, {GCFont, fixed}});
    // Index 1, the only GC made for depth 1. A GC can be used only with drawables of the depth it
    // was created for, so DrawWithEveryPrimitive leaves it out for windows and uses it alone for
    // the bitmaps.
    gc(made.bitmaps[0], {{GCForeground, 1}, {GCBackground, 0}});
    gc(made.windows[0], {{GCFillStyle, FillTiled}, {GCTile, made.pixmaps[1]}, {GCFunction, GXxor}});
    gc(made.windows[0], {{GCFillStyle, FillOpaqueStippled},
                         {GCStipple, made.bitmaps[1]},
                         {GCTileStipXOrigin, 3},
                         {GCForeground, 0x00ff00}});
    gc(made.windows[0],
       {{GCClipMask, made.bitmaps[0]}, {GCClipXOrigin, 5}, {GCLineStyle, LineOnOffDash}});
    // A wide dashed line with round caps and joins, limited to some planes, takes the slower paths
    // of line and arc drawing together. It has index 5, so six GCs must exist before the drawing
    // starts.
    gc(made.windows[0], {{GCLineWidth, 7},
                         {GCLineStyle, LineDoubleDash},
                         {GCCapStyle, CapRound},
                         {GCJoinStyle, JoinRound},
                         {GCPlaneMask, 0x00ff00ff}});

    auto glyphCursor = NewId();
    made.cursors.push_back(glyphCursor);
    add([&](Wire& w) {
        // In the cursor font the mask of a shape is the glyph after it, so glyph 68 is used with
        // 69. The six colour words make the foreground red and the background blue.
        Begin(w, X_CreateGlyphCursor).U32(glyphCursor).U32(cursorFont).U32(cursorFont);
        w.U16(kCursorGlyph).U16(kCursorGlyph + 1);
        w.U16(0xffff).U16(0).U16(0).U16(0).U16(0).U16(0xffff);
    });
    auto pixmapCursor = NewId();
    made.cursors.push_back(pixmapCursor);
    add([&](Wire& w) {
        // One bitmap serves as source and as mask. The hot spot (8, 8) has to lie inside the 16 by
        // 16 source, or the server refuses the cursor.
        Begin(w, X_CreateCursor).U32(pixmapCursor).U32(made.bitmaps[0]).U32(made.bitmaps[0]);
        w.U16(0).U16(0).U16(0).U16(0xffff).U16(0xffff).U16(0xffff).U16(8).U16(8);
    });
    add([&](Wire& w) {
        Begin(w, X_ChangeWindowAttributes).U32(made.windows[1]).U32(CWCursor).U32(pixmapCursor);
    });

    const std::uint32_t colormap = NewId();
    made.colormaps.push_back(colormap);
    add([&](Wire& w) {
        Begin(w, X_CreateColormap, AllocNone).U32(colormap).U32(root_).U32(rootVisual_);
    });
    // Allocates in the client's own colormap and in the default one, which all clients share, so
    // cells there are held by several clients at once.
    for (std::uint32_t map : {colormap, defaultColormap_}) {
        add([&](Wire& w) {
            Begin(w, X_AllocColor).U32(map).U16(0x1234).U16(0x8000).U16(0xfedc).U16(0);
        });
        add([&](Wire& w) { Begin(w, X_AllocNamedColor).U32(map).U16(6).U16(0).Text("orange"); });
    }

    add([&](Wire& w) {
        // Format 8 with 11 units, which must be the length of the text that follows.
        Begin(w, X_ChangeProperty, PropModeReplace).U32(made.windows[0]).U32(kAtomWmName);
        w.U32(kAtomString).U8(8).U8(0).U16(0).U32(11).Text("fuzz client");
    });
    add([&](Wire& w) {
        // Format 32 counts in words: two units, eight bytes.
        Begin(w, X_ChangeProperty, PropModeAppend).U32(made.windows[1]).U32(kAtomCardinal);
        w.U32(kAtomCardinal).U8(32).U8(0).U16(0).U32(2).U32(1).U32(0xffffffff);
    });
    add([&](Wire& w) {
        // Each client asks for the same selection, so a later one takes it from an earlier one and
        // the server has to tell the loser.
        Begin(w, X_SetSelectionOwner).U32(made.windows[0]).U32(kAtomSecondary).U32(CurrentTime);
    });
    add([&](Wire& w) {
        // A passive grab that lives on in the server after the request, tied to both the window
        // and the glyph cursor. Either may be freed later by a random request while the grab still
        // refers to it.
        Begin(w, X_GrabButton, 1).U32(made.windows[0]).U16(ButtonPressMask | ButtonReleaseMask);
        w.U8(GrabModeAsync).U8(GrabModeAsync).U32(0).U32(glyphCursor).U8(Button3).U8(0);
        w.U16(AnyModifier);
    });
    add([&](Wire& w) {
        Begin(w, X_GrabKey, 1).U32(made.windows[0]).U16(ControlMask).U8(38);
        w.U8(GrabModeAsync).U8(GrabModeAsync).U8(0).U16(0);
    });

    if (extensions_.sync) {
        const std::uint32_t counter = NewId();
        const std::uint32_t alarm = NewId();
        made.counters.push_back(counter);
        made.alarms.push_back(alarm);
        // The counter starts at 5 and the alarm waits for it to reach 10. A 64-bit value is
        // written as its high word and then its low word.
        add([&](Wire& w) {
            Begin(w, extensions_.sync, X_SyncCreateCounter).U32(counter).U32(0).U32(5);
        });
        add([&](Wire& w) {
            Begin(w, extensions_.sync, X_SyncCreateAlarm).U32(alarm);
            w.U32(XSyncCACounter | XSyncCAValue | XSyncCATestType | XSyncCADelta | XSyncCAEvents);
            w.U32(counter).U32(0).U32(10).U32(XSyncPositiveComparison).U32(0).U32(1).U32(1);
        });
        // Brings the counter from 5 to 12, past the alarm's 10. The alarm goes off, and its delta
        // of 1 then moves its value up to 13, the first that the counter has not reached.
        add([&](Wire& w) {
            Begin(w, extensions_.sync, X_SyncChangeCounter).U32(counter).U32(0).U32(7);
        });
    }
    if (extensions_.shape) {
        // Two separate rectangles, 60 by 90 at the left and 50 by 40 from column 70, so the window
        // gets a bounding region with a gap and not a plain box.
        add([&](Wire& w) {
            Begin(w, extensions_.shape, X_ShapeRectangles).U8(ShapeSet).U8(ShapeBounding);
            w.U8(Unsorted).U8(0).U32(made.windows[2]).U16(0).U16(0);
            w.U16(0).U16(0).U16(60).U16(90).U16(70).U16(20).U16(50).U16(40);
        });
        // Clips the child window, at index 3, with the 16 by 16 bitmap set two pixels in from its
        // corner.
        add([&](Wire& w) {
            Begin(w, extensions_.shape, X_ShapeMask).U8(ShapeSet).U8(ShapeClip).U16(0);
            w.U32(made.windows[3]).U16(2).U16(2).U32(made.bitmaps[0]);
        });
        add([&](Wire& w) {
            Begin(w, extensions_.shape, X_ShapeSelectInput).U32(made.windows[2]).U8(1);
            w.U8(0).U16(0);
        });
    }
    for (auto& request : requests) {
        if (!Send(request)) return false;
    }
    return true;
}

// Draws into the starting resources with every core drawing request, so MakeEveryKindOfResource
// must have run: it reads windows 0 to 2, the first pixmap and all six GCs by index without
// checking. As there, all requests are built first and then sent, and only a failed send gives
// false.
bool ResourceClient::DrawWithEveryPrimitive() {
    ResourceSet& made = resources_;
    std::vector<std::vector<std::uint8_t>> requests;
    auto add = [&](const std::function<void(Wire&)>& body) {
        requests.push_back(Request(*this, body));
    };
    std::vector<std::uint32_t> targets(made.windows.begin(), made.windows.begin() + 3);
    targets.push_back(made.pixmaps[0]);
    // The window GCs draw into the windows and the pixmap of the root's depth; the bitmap GC
    // draws into the bitmaps.
    const std::vector<std::uint32_t> windowGcs{made.gcs[0], made.gcs[2], made.gcs[3], made.gcs[4],
                                               made.gcs[5]};
    // Four targets with five GCs and eleven primitives make 220 requests, besides the five image
    // and copy requests that each target gets once.
    for (std::uint32_t target : targets) {
        for (std::uint32_t gc : windowGcs) {
            add([&](Wire& w) {
                Begin(w, X_PolyPoint, CoordModeOrigin).U32(target).U32(gc);
                w.U16(1).U16(1).U16(30).U16(5).U16(2).U16(60);
            });
            add([&](Wire& w) {
                // Each point is relative to the one before it: the line runs from (5, 5) to (55,
                // 25), (25, 55) and (65, 55).
                Begin(w, X_PolyLine, CoordModePrevious).U32(target).U32(gc);
                w.U16(5).U16(5).U16(50).U16(20).U16(Signed(-30)).U16(30).U16(40).U16(0);
            });
            add([&](Wire& w) {
                Begin(w, X_PolySegment).U32(target).U32(gc).U16(0).U16(0).U16(60).U16(60);
                w.U16(60).U16(0).U16(0).U16(60);
            });
            add([&](Wire& w) {
                Begin(w, X_PolyRectangle).U32(target).U32(gc).U16(3).U16(3).U16(40).U16(30);
            });
            add([&](Wire& w) {
                // Angles are in 64ths of a degree, so 23040 is 360 degrees and the arc is a closed
                // ellipse.
                Begin(w, X_PolyArc).U32(target).U32(gc).U16(10).U16(10).U16(50).U16(40);
                w.U16(0).U16(23040);
            });
            add([&](Wire& w) {
                // The corners (0, 0), (60, 60), (0, 60), (60, 0) make a bow tie whose edges cross,
                // hence the hint Complex. The first 16-bit zero is padding and not a coordinate.
                Begin(w, X_FillPoly).U32(target).U32(gc).U8(Complex).U8(CoordModeOrigin);
                w.U16(0).U16(0).U16(0).U16(60).U16(60).U16(0).U16(60).U16(60).U16(0);
            });
            add([&](Wire& w) {
                Begin(w, X_PolyFillRectangle).U32(target).U32(gc).U16(20).U16(20).U16(33);
                w.U16(17);
            });
            add([&](Wire& w) {
                Begin(w, X_PolyFillArc).U32(target).U32(gc).U16(0).U16(0).U16(70).U16(50);
                w.U16(1000).U16(9000);
            });
            add([&](Wire& w) {
                Begin(w, X_PolyText8).U32(target).U32(gc).U16(5).U16(40);
                w.U8(5).U8(0).Text("vorln");
            });
            add([&](Wire& w) {
                Begin(w, X_ImageText8, 4).U32(target).U32(gc).U16(5).U16(60).Text("text");
            });
            add([&](Wire& w) {
                // A 16-bit character is sent as two bytes, high byte first whatever the client's
                // byte order, so they are written one by one. The length 2 counts characters, not
                // bytes.
                Begin(w, X_PolyText16).U32(target).U32(gc).U16(5).U16(80);
                w.U8(2).U8(0).U8(0).U8('a').U8(0).U8('b');
            });
        }
        add([&](Wire& w) {
            // Four by three pixels at 32 bits each take the 12 words written below.
            Begin(w, X_PutImage, ZPixmap).U32(target).U32(made.gcs[0]).U16(4).U16(3).U16(7);
            w.U16(7).U8(0).U8(rootDepth_).U16(0);
            for (int i = 0; i < 12; ++i) w.U32(0x00102030u * static_cast<std::uint32_t>(i));
        });
        add([&](Wire& w) {
            // With a left pad of 3, a row has 19 bits and is rounded up to 32, so the two rows
            // take exactly the two words.
            Begin(w, X_PutImage, XYBitmap).U32(target).U32(made.gcs[0]).U16(16).U16(2).U16(9);
            w.U16(9).U8(3).U8(1).U16(0).U32(0xa5a5a5a5).U32(0x5a5a5a5a);
        });
        add([&](Wire& w) {
            // When the target is the pixmap itself, the source from (0, 0) and the destination at
            // (30, 30), both 40 wide and high, overlap. The destination also runs to 70, past the
            // 64 pixels there are, so the copy has to be clipped too.
            Begin(w, X_CopyArea).U32(made.pixmaps[0]).U32(target).U32(made.gcs[0]).U16(0);
            w.U16(0).U16(30).U16(30).U16(40).U16(40);
        });
        add([&](Wire& w) {
            Begin(w, X_CopyPlane).U32(made.bitmaps[0]).U32(target).U32(made.gcs[3]).U16(0);
            w.U16(0).U16(2).U16(50).U16(16).U16(16).U32(1);
        });
        add([&](Wire& w) {
            // Each of these brings a reply. They are not waited for; Send takes them in when the
            // socket has no room, and the rest stay for a later Drain.
            Begin(w, X_GetImage, ZPixmap).U32(target).U16(0).U16(0).U16(8).U16(8).U32(~0u);
        });
    }
    for (std::uint32_t bitmap : made.bitmaps) {
        add([&](Wire& w) {
            Begin(w, X_PolyFillRectangle).U32(bitmap).U32(made.gcs[1]).U16(0).U16(0).U16(4);
            w.U16(4);
        });
        add([&](Wire& w) {
            Begin(w, X_PolyLine, CoordModeOrigin).U32(bitmap).U32(made.gcs[1]).U16(0).U16(0);
            w.U16(15).U16(15);
        });
    }
    add([&](Wire& w) {
        // A width and a height of 0 mean up to the window's right and bottom edge, and the data
        // byte asks for exposure events.
        Begin(w, X_ClearArea, 1).U32(made.windows[1]).U16(5).U16(5).U16(0).U16(0);
    });
    // Stops at the first failed send, since what follows could not reach the server either.
    for (auto& request : requests) {
        if (!Send(request)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// The generator.

namespace {

// One client of the session together with what the generator knows about it. RunSession clears the
// two doubt flags after each batch and replaces the whole record when the client is replaced.
struct Slot {
    // Filled by OpenSlot and emptied by retire; the Generator may only be called for a slot that
    // has one.
    std::optional<ResourceClient> client;
    bool unsure = false;  // what it sent may desynchronise it or end it
    bool asleep = false;  // it waits on a SYNC condition that may never hold
    // Follows the server's state for this connection, since the extended length is understood only
    // after the client has enabled it.
    bool bigRequests = false;
    std::vector<std::string> recent;  // the last requests sent, for the report of a failure
};

// Shows the name, the full size and at most the first 24 bytes, which keeps the report short even
// for requests of megabytes. The hex buffer holds a space, two digits and the terminator.
std::string Describe(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string text = name + ", " + std::to_string(bytes.size()) + " bytes:";
    char hex[4];
    for (std::size_t i = 0; i < bytes.size() && i < 24; ++i) {
        std::snprintf(hex, sizeof hex, " %02x", bytes[i]);
        text += hex;
    }
    return text;
}

// Builds and sends random requests. SendFrom chooses the slot, Build picks a kind and calls the
// writer for it, and MutateLength finishes the length. The small helpers below draw field values
// or ids, and all draws come from the one Random passed in. The slots are held by reference
// because a request may name another client's resources or put that client in doubt.
class Generator {
public:
    Generator(Random& random, std::vector<Slot>& slots) : random_(random), slots_(slots) {}

    /// Sends one request, or a short burst under a server grab, from the slot's client.
    /// Answers the number of requests sent; 0 when the client's connection failed.
    int SendFrom(std::size_t slotIndex, std::uint64_t index, bool verbose);

private:
    // Depends on current_, which SendFrom sets first; the slot must hold a client.
    ResourceClient& Client() { return *slots_[current_].client; }
    ResourceSet& Own() { return Client().Resources(); }
    std::uint32_t Under(std::uint32_t bound) { return random_.Under(bound); }
    bool Percent(std::uint32_t chance) { return random_.Percent(chance); }

    // Field values: mostly plausible, often extreme.
    std::uint32_t Coordinate() {
        static const std::vector<int> extremes{0,      1,      -1,    2,      -2,   32767,
                                               -32768, -32767, 16384, -16384, 4096, 1000};
        // The plausible range is -20 to 399, so shapes often start a little outside their
        // drawable. The extremes lie at the edges of 16-bit numbers, where adding a width can
        // overflow.
        return Percent(65) ? Signed(static_cast<int>(Under(420)) - 20)
                           : Signed(random_.Pick(extremes));
    }
    std::uint32_t Size() {
        static const std::vector<std::uint32_t> extremes{0,     1,    2,    65535, 32767,
                                                         32768, 4096, 1000, 65534};
        // Mostly 1 to 160. The others include 0, which many requests refuse, and values whose sum
        // with a coordinate passes 16 bits.
        return Percent(65) ? 1 + Under(160) : random_.Pick(extremes);
    }
    std::uint32_t Card32() {
        static const std::vector<std::uint32_t> extremes{
            0, 1, ~0u, 0x7fffffff, 0x80000000, 0xffff, 0x10000, 0x00ffffff, 0xff000000, 2};
        return Percent(70) ? random_.Pick(extremes) : static_cast<std::uint32_t>(random_.Next());
    }
    std::uint32_t Byte() {
        static const std::vector<std::uint32_t> extremes{0, 1, 2, 127, 128, 254, 255};
        return Percent(60) ? random_.Pick(extremes) : Under(256);
    }
    std::uint32_t Enum(std::uint32_t count) {
        // Gives a valid value 88 times in 100. Half of the rest is the count itself, the first
        // value past the end, where a check that is off by one shows; the other half is a byte of
        // any value.
        return Percent(88) ? Under(count) : (Percent(50) ? count : Byte());
    }
    std::uint32_t Enum32(std::uint32_t count) { return Percent(88) ? Under(count) : Card32(); }
    std::uint32_t Boolean() { return Enum(2); }
    std::uint32_t Pixel() {
        return Percent(60) ? static_cast<std::uint32_t>(random_.Next() & 0xffffff) : Card32();
    }
    std::uint32_t Angle() {
        // In 64ths of a degree, 5760 is a quarter turn and 23040 a full one. The values of 32767
        // and near a half turn test the edges of the arithmetic.
        static const std::vector<int> angles{0,     5760,   11520, 23040, -23040, -5760,
                                             32767, -32768, 1,     -1,    40320,  -11519};
        return Percent(30) ? Under(65536) : Signed(random_.Pick(angles));
    }
    std::uint32_t LineWidth() {
        static const std::vector<std::uint32_t> widths{0, 1, 2, 100, 1000, 32767, 65535};
        return Percent(50) ? Under(9) : random_.Pick(widths);
    }
    std::uint32_t Time() { return Percent(75) ? CurrentTime : Card32(); }
    std::uint32_t Atom() {
        // Seven in ten are predefined atoms, 1 to 68. The rest are split about evenly between 0,
        // the numbers 69 to 268, which may or may not be interned by then, and values from Card32.
        if (Percent(70)) return 1 + Under(kLastPredefinedAtom);
        if (Percent(33)) return 0;
        return Percent(50) ? kLastPredefinedAtom + 1 + Under(200) : Card32();
    }
    std::uint32_t Mask(std::uint32_t valid) {
        // One in ten sets all the valid bits, so that a request with every optional value occurs.
        // Nearly as many take a word that may have undefined bits, and the others are a random
        // part of the valid ones.
        if (Percent(10)) return valid;
        if (Percent(10)) return Card32();
        return static_cast<std::uint32_t>(random_.Next()) & valid;
    }
    /// A count of list items: mostly a few, sometimes many.
    std::uint32_t Count(std::uint32_t many) {
        // Gives 0 to 8 in 70 of 100 draws, 9 to 64 in 21, and up to the given maximum in the
        // remaining 9. Zero is a regular result, so the writers must cope with empty lists.
        if (Percent(70)) return Under(9);
        if (Percent(70)) return 9 + Under(56);
        return Under(many + 1);
    }

    // Ids: the client's own of the kind mostly, else none, another kind's, a freed one,
    // another client's, the root, or one that means nothing.
    std::uint32_t IdOf(std::vector<std::uint32_t> ResourceSet::*kind) {
        const std::uint32_t roll = Under(100);
        // Each test falls through to the next when its list is empty. With none of the wanted
        // kind, a roll below 80 therefore gives 0, and with nothing freed a roll of 85 to 88 goes
        // on to try another client's ids.
        const auto& own = Own().*kind;
        if (roll < 76 && !own.empty()) return random_.Pick(own);
        if (roll < 80) return 0;
        if (roll < 85) return AnyOwnId();
        if (roll < 89 && !Own().freed.empty()) return random_.Pick(Own().freed);
        if (roll < 94) {
            // The slot drawn may be this client's own; then the id is simply one more of its own.
            Slot& other = slots_[Under(static_cast<std::uint32_t>(slots_.size()))];
            if (other.client && !(other.client->Resources().*kind).empty()) {
                return random_.Pick(other.client->Resources().*kind);
            }
        }
        if (roll < 97) return Client().Root();
        return static_cast<std::uint32_t>(random_.Next());
    }
    std::uint32_t AnyOwnId() {
        static const std::vector<std::vector<std::uint32_t> ResourceSet::*> kinds{
            &ResourceSet::windows,   &ResourceSet::pixmaps,  &ResourceSet::bitmaps,
            &ResourceSet::gcs,       &ResourceSet::fonts,    &ResourceSet::cursors,
            &ResourceSet::colormaps, &ResourceSet::counters, &ResourceSet::alarms};
        // Picks a kind first and then an id, so that a kind with few entries is chosen as often as
        // one with many. An empty list gives the root.
        const auto& list = Own().*random_.Pick(kinds);
        return list.empty() ? Client().Root() : random_.Pick(list);
    }
    std::uint32_t WindowId() { return Percent(8) ? Client().Root() : IdOf(&ResourceSet::windows); }
    std::uint32_t DrawableId() {
        const std::uint32_t roll = Under(100);
        // More than half of the drawing goes to the first three windows in the list, at the start
        // the mapped top-level ones, so that much of it has visible pixels to change. If fewer
        // than three are left, these rolls go on to the pixmaps.
        if (roll < 55 && Own().windows.size() >= 3) return Own().windows[Under(3)];
        if (roll < 70) return IdOf(&ResourceSet::pixmaps);
        if (roll < 80) return IdOf(&ResourceSet::bitmaps);
        return WindowId();
    }
    std::uint32_t PixmapId() { return Percent(70) ? IdOf(&ResourceSet::pixmaps) : BitmapId(); }
    std::uint32_t BitmapId() { return IdOf(&ResourceSet::bitmaps); }
    std::uint32_t GcId() { return IdOf(&ResourceSet::gcs); }
    std::uint32_t FontId() { return IdOf(&ResourceSet::fonts); }
    std::uint32_t CursorId() { return IdOf(&ResourceSet::cursors); }
    std::uint32_t ColormapId() {
        return Percent(20) ? Client().DefaultColormap() : IdOf(&ResourceSet::colormaps);
    }
    std::uint32_t CounterId() { return IdOf(&ResourceSet::counters); }
    std::uint32_t AlarmId() { return IdOf(&ResourceSet::alarms); }

    /// An id for a new resource: a fresh one mostly, else one that is taken or not ours.
    std::uint32_t NewId(std::vector<std::uint32_t> ResourceSet::*kind) {
        // The id is recorded before the server has accepted the request, so the lists may hold ids
        // that were never created. Later requests then name them as if they existed, which the
        // server must refuse.
        if (Percent(88)) {
            const std::uint32_t id = Client().NewId();
            auto& list = Own().*kind;
            list.push_back(id);
            // The 49th id of a kind pushes the oldest to the freed list, although no request has
            // freed it. It can still be drawn from there, and LiveIdsOf still finds it when the
            // client is retired.
            if (list.size() > kKeptPerKind) {
                Own().freed.push_back(list.front());
                list.erase(list.begin());
            }
            return id;
        }
        // The remaining 12 in 100 must fail as new ids: half are already in use by this client or
        // the root, a quarter are 0 and a quarter are the root.
        return Percent(50) ? AnyOwnId() : (Percent(50) ? 0 : Client().Root());
    }
    void Forget(std::vector<std::uint32_t> ResourceSet::*kind, std::uint32_t id) {
        // Called with whatever id the request named. An id that is not in this list, such as 0 or
        // another client's, changes nothing. An id at index 0 or 1 also stays listed, though the
        // request to free it still goes out, so later requests may name it after its end.
        auto& list = Own().*kind;
        const auto at = std::find(list.begin(), list.end(), id);
        // The first few of each kind stay: the drawing needs them.
        if (at == list.end() || at - list.begin() < 2) return;
        list.erase(at);
        Own().freed.push_back(id);
        if (Own().freed.size() > kKeptPerKind) Own().freed.erase(Own().freed.begin());
    }

    std::string Text(std::size_t most) {
        // One pool serves fonts, colours, atoms and extension names, so each request also gets
        // names meant for another. It includes the empty name, a matrix in place of a pixel size,
        // sizes of 65535 and 0, and a pattern with many wildcards that is costly to match.
        static const std::vector<std::string> names{
            "fixed",
            "cursor",
            "*",
            "",
            "-*-*-*-*-*-*-*-*-*-*-*-*-*-*",
            "-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1",
            "-*-courier new-bold-i-*-*-65535-*-*-*-*-*-*-*",
            "-*-*-*-*-*-*-0-0-0-0-*-0-*-*",
            "-*-arial-medium-r-normal--[100 0 0 100]-0-0-0-p-0-iso8859-1",
            "-*-*-*-*-*-*-*-*-65535-65535-*-*-*-*",
            "red",
            "#ff00ff",
            "#fff",
            "rgb:ff/00/ff",
            "#",
            "#123456789012345",
            "SHAPE",
            "SYNC",
            "BIG-REQUESTS",
            "?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*?*"};
        if (Percent(75)) return random_.Pick(names);
        // One in five of these has exactly the greatest length, the others any from 0 up to it.
        // Half of the characters are lower-case letters and half any byte, zero included.
        std::string text(Percent(20) ? most : Under(static_cast<std::uint32_t>(most) + 1), 'a');
        for (char& c : text) c = static_cast<char>(Percent(50) ? 'a' + Under(26) : Under(256));
        return text;
    }
    void Named(Wire& w, std::size_t most = 300) {
        // The length goes into a 16-bit field, so the greatest length must stay below 65536; the
        // largest passed is 65000.
        const std::string name = Text(most);
        w.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
    }

    void Values(Wire& w, std::uint32_t mask, const std::function<std::uint32_t(int)>& value) {
        // Walks the bits from low to high, the order in which X reads a value list, and writes one
        // word for each that is set. All 32 bits count, undefined ones too, so the list stays as
        // long as the mask says. SYNC alarms cannot use this, as some of their values take two
        // words.
        for (int bit = 0; bit < 32; ++bit) {
            if (mask & (1u << bit)) w.U32(value(bit));
        }
    }
    void Points(Wire& w, std::uint32_t count) {
        // Now and then the points all share one y, with x equal or one further each time, so lines
        // have no length or run back over themselves and polygons have no area.
        const bool degenerate = Percent(15);
        const std::uint32_t x = Coordinate();
        const std::uint32_t y = Coordinate();
        for (std::uint32_t i = 0; i < count; ++i) {
            if (degenerate) {
                w.U16(Percent(50) ? x : x + i).U16(y);  // one point, or a line along itself
            } else {
                w.U16(Coordinate()).U16(Coordinate());
            }
        }
    }
    void Rectangles(Wire& w, std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) {
            w.U16(Coordinate()).U16(Coordinate()).U16(Size()).U16(Size());
        }
    }

    std::uint32_t WindowValue(int bit);
    std::uint32_t GcValue(int bit);
    void Core(std::uint8_t opcode, Wire& w);
    void Shape(Wire& w);
    void Sync(Wire& w);
    void BigRequests(Wire& w);
    void TextItems(Wire& w, bool wide);
    void Image(Wire& w);
    /// Builds one request of a kind drawn at random; `name` says which.
    std::vector<std::uint8_t> Build(std::string& name, bool underGrab);
    void MutateLength(std::vector<std::uint8_t>& bytes, std::string& name);

    Random& random_;
    std::vector<Slot>& slots_;
    // The slot that Client and Own refer to, set by SendFrom before anything is built.
    std::size_t current_ = 0;
};

std::uint32_t Generator::WindowValue(int bit) {
    switch (bit) {
    case 0:  // background pixmap: None, ParentRelative or a pixmap
    case 2:  // border pixmap: CopyFromParent or a pixmap
        // A draw below 2 gives 0 or 1. For the background these are None and ParentRelative; for
        // the border 0 is CopyFromParent, while 1 has no meaning there.
        return Percent(30) ? Under(2) : PixmapId();
    case 4:  // bit gravity
    case 5:  // window gravity
        return Enum32(11);
    case 6:
        return Enum32(3);
    case 9:
    case 10:
        return Enum32(2);
    case 11:
        return Percent(80) ? Mask(0x01ffffff) : Card32();
    case 12:
        return Mask(0x3f3f);
    case 13:
        return Percent(20) ? CopyFromParent : ColormapId();
    case 14:
        return Percent(20) ? None : CursorId();
    default:
        // Covers the pixels, the backing planes and any undefined bit: each set bit needs a word,
        // or the list would be shorter than the mask says.
        return Pixel();
    }
}

// The case numbers are bit positions in the GC mask, 0 for the function up to 22 for the arc mode.
// Cases are grouped by the range of their values and not by meaning, so line style and join style
// share one.
std::uint32_t Generator::GcValue(int bit) {
    switch (bit) {
    case 0:
        return Enum32(16);  // every function, and some that are none
    case 1:
    case 2:
    case 3:
        return Pixel();  // plane mask, foreground, background
    case 4:
        return LineWidth();
    case 5:
    case 7:
        return Enum32(3);
    case 6:
    case 8:
        return Enum32(4);
    case 9:
    case 15:
    case 16:
    case 22:
        return Enum32(2);
    case 10:
        return PixmapId();
    case 11:
        return BitmapId();
    case 12:
    case 13:
    case 17:
    case 18:
        return Coordinate();
    case 14:
        return FontId();
    case 19:
        return Percent(25) ? None : BitmapId();
    case 20:
        return Coordinate();
    case 21:
        // Mostly 1 to 20; a dash length of 0, which the server must refuse, comes only from Byte.
        return Percent(80) ? 1 + Under(20) : Byte();
    default:
        return Card32();
    }
}

void Generator::TextItems(Wire& w, bool wide) {
    const std::uint32_t items = Count(20);
    for (std::uint32_t i = 0; i < items; ++i) {
        if (Percent(15)) {
            // A font change: 255, then the font id most significant byte first.
            const std::uint32_t font = FontId();
            // This order does not depend on the client's byte order, so the id is written as
            // single bytes and not with U32.
            w.U8(255).U8(font >> 24).U8(font >> 16).U8(font >> 8).U8(font);
            continue;
        }
        // 254 is the longest item possible, because 255 in this place announces a font change.
        const std::uint32_t length = Percent(90) ? Under(30) : 254;
        w.U8(length).U8(Byte());
        // The length counts characters, so wide text needs twice the bytes: an item of 5 takes 2 +
        // 10 bytes.
        for (std::uint32_t c = 0; c < length * (wide ? 2 : 1); ++c) w.U8(Under(256));
    }
    // One stray byte starts an item whose text is not there. Reading it with the padding behind
    // it, a parser must stop at the end of the request and not at the length that the item claims.
    if (Percent(20)) w.U8(Under(256));  // an item cut short
}

void Generator::Image(Wire& w) {
    const std::uint32_t format = Enum(3);
    const std::uint32_t depth = Percent(85) ? (Percent(50) ? Client().RootDepth() : 1) : Byte();
    const std::uint32_t width = Percent(80) ? 1 + Under(70) : Size();
    const std::uint32_t height = Percent(80) ? 1 + Under(50) : Size();
    // ZPixmap allows no left pad, so it is 0 in nine of ten cases; the other formats take 0 to 31,
    // and sometimes a wrong value.
    const std::uint32_t leftPad = format == ZPixmap && Percent(90) ? 0 : Enum(32);
    Begin(w, X_PutImage, format).U32(DrawableId()).U32(GcId()).U16(width).U16(height);
    w.U16(Coordinate()).U16(Coordinate()).U8(leftPad).U8(depth).U16(0);
    // The length that the format, depth and pad ask for, or a wrong one.
    std::uint64_t bytes = 0;
    if (format == ZPixmap) {
        // Counts 32 bits a pixel for every depth but 1. A width of 70 then gives rows of 280
        // bytes, and at depth 1 rows of 12, its 70 bits being rounded up to 96.
        const std::uint64_t bits = depth == 1 ? 1 : 32;
        bytes = (std::uint64_t{width} * bits + 31) / 32 * 4 * height;
    } else {
        // An XYPixmap repeats the rows for each plane. At width 20, pad 5, height 10 and depth 24,
        // a row is 4 bytes and the whole 4 * 10 * 24 = 960. Depth 0 is counted as one plane, so
        // that some data is still sent.
        const std::uint64_t planes = format == XYPixmap ? std::max<std::uint32_t>(depth, 1) : 1;
        bytes = (std::uint64_t{width} + leftPad + 31) / 32 * 4 * height * planes;
    }
    if (Percent(15)) bytes = Under(2000);
    const std::uint64_t room = kMaximumBigBytes - 64;
    // Keeps 64 bytes free for the head of the request and the extended length. An image above the
    // extended limit is always replaced by a short body. One above the plain limit mostly is too,
    // and three in ten are left for MutateLength, which sends them in the extended form or cuts
    // them.
    if (bytes > room || (bytes > kMaximumPlainBytes - 64 && Percent(70))) bytes = Under(4096);
    const std::uint32_t fill = static_cast<std::uint32_t>(random_.Next());
    // Half of the bytes repeat a four-byte pattern and half are random, so pixels are similar
    // without being equal.
    for (std::uint64_t i = 0; i < bytes; ++i) w.U8(Percent(50) ? fill >> (i % 4 * 8) : Under(256));
}

// Writes one core request in the layout that its opcode asks for, filled with drawn values.
// Requests that create something record the new id through NewId, and those that free something
// call Forget with the same id they wrote. Lengths are not dealt with here: MutateLength completes
// or spoils them afterwards.
void Generator::Core(std::uint8_t opcode, Wire& w) {
    switch (opcode) {
    case X_CreateWindow: {
        // Repeated entries set the odds: three of eight are 0, which takes the parent's depth and
        // so is the choice that most often succeeds.
        static const std::vector<std::uint32_t> depths{0, 0, 0, 1, 24, 32, 8, 255};
        // The mask is drawn before the body, because it is written first and then decides which
        // values follow.
        const std::uint32_t mask = Mask(0x7fff);
        Begin(w, opcode, random_.Pick(depths)).U32(NewId(&ResourceSet::windows)).U32(WindowId());
        w.U16(Coordinate())
            .U16(Coordinate())
            .U16(Size())
            .U16(Size())
            .U16(Percent(70) ? Under(4) : Size());
        w.U16(Enum(3)).U32(Percent(80)   ? CopyFromParent
                           : Percent(50) ? Client().RootVisual()
                                         : Card32());
        w.U32(mask);
        Values(w, mask, [this](int bit) { return WindowValue(bit); });
        break;
    }
    case X_ChangeWindowAttributes: {
        const std::uint32_t mask = Mask(0x7fff);
        Begin(w, opcode).U32(WindowId()).U32(mask);
        Values(w, mask, [this](int bit) { return WindowValue(bit); });
        break;
    }
    case X_GetWindowAttributes:
    case X_DestroySubwindows:
    case X_MapWindow:
    case X_MapSubwindows:
    case X_UnmapWindow:
    case X_UnmapSubwindows:
    case X_QueryTree:
    case X_ListProperties:
    case X_QueryPointer:
    case X_ListInstalledColormaps:
        Begin(w, opcode).U32(WindowId());
        break;
    case X_DestroyWindow: {
        const std::uint32_t window = WindowId();
        Begin(w, opcode).U32(window);
        // Only the named window is forgotten. Its children end with it on the server but stay in
        // the list, so later requests go on naming dead windows; the same holds after
        // DestroySubwindows, which forgets none.
        Forget(&ResourceSet::windows, window);
        break;
    }
    case X_ChangeSaveSet:
        Begin(w, opcode, Enum(2)).U32(WindowId());
        break;
    case X_ReparentWindow:
        Begin(w, opcode).U32(WindowId()).U32(WindowId()).U16(Coordinate()).U16(Coordinate());
        break;
    case X_ConfigureWindow: {
        const std::uint32_t mask = Percent(90) ? Mask(0x7f) : Under(65536);
        Begin(w, opcode).U32(WindowId()).U16(mask).U16(0);
        Values(w, mask, [this](int bit) {
            // The bits are x, y, width, height, border width, sibling and stacking mode, so each
            // group needs its own kind of value.
            if (bit <= 1) return Coordinate();
            if (bit <= 4) return Size();
            if (bit == 5) return WindowId();
            return Enum32(5);
        });
        break;
    }
    case X_CirculateWindow:
        Begin(w, opcode, Enum(2)).U32(WindowId());
        break;
    case X_GetGeometry:
        Begin(w, opcode).U32(DrawableId());
        break;
    case X_InternAtom:
        Begin(w, opcode, Boolean());
        Named(w);
        break;
    case X_GetAtomName:
        Begin(w, opcode).U32(Atom());
        break;
    case X_ChangeProperty: {
        // Six of the nine entries are valid formats; 0, 7 and 64 must be refused.
        static const std::vector<std::uint32_t> formats{8, 16, 32, 8, 16, 32, 0, 7, 64};
        const std::uint32_t format = random_.Pick(formats);
        const std::uint32_t units = Percent(90) ? Count(2000) : Card32();
        Begin(w, opcode, Enum(3)).U32(WindowId()).U32(Atom()).U32(Atom()).U8(format).U8(0);
        w.U16(0).U32(units);
        // The data that the format and the count ask for: five units of format 32 take 20 bytes.
        // Formats below 8 are counted as 8. The count may be any 32-bit number, so above 60000
        // bytes, and in one of ten cases anyway, a short body is sent that does not fit the count.
        std::uint64_t bytes = std::uint64_t{units} * std::max<std::uint32_t>(format, 8) / 8;
        if (Percent(10) || bytes > 60000) bytes = Under(200);
        for (std::uint64_t i = 0; i < bytes; ++i) w.U8(Under(256));
        break;
    }
    case X_DeleteProperty:
        Begin(w, opcode).U32(WindowId()).U32(Atom());
        break;
    case X_GetProperty:
        Begin(w, opcode, Boolean()).U32(WindowId()).U32(Atom()).U32(Percent(30) ? 0 : Atom());
        w.U32(Percent(50) ? 0 : Card32()).U32(Percent(30) ? 100 : Card32());
        break;
    case X_SetSelectionOwner:
        Begin(w, opcode).U32(Percent(20) ? None : WindowId()).U32(Atom()).U32(Time());
        break;
    case X_GetSelectionOwner:
        Begin(w, opcode).U32(Atom());
        break;
    case X_ConvertSelection:
        Begin(w, opcode).U32(WindowId()).U32(Atom()).U32(Atom()).U32(Atom()).U32(Time());
        break;
    case X_SendEvent: {
        static const std::vector<std::uint32_t> destinations{PointerWindow, InputFocus};
        Begin(w, opcode, Boolean()).U32(Percent(20) ? random_.Pick(destinations) : WindowId());
        w.U32(Percent(70) ? Mask(0x01ffffff) : Card32());
        // 2 to 34 are the codes of the core events; the remaining 31 bytes of the event are
        // random.
        w.U8(Percent(85) ? 2 + Under(33) : Byte());
        for (int i = 1; i < 32; ++i) w.U8(Under(256));
        break;
    }
    case X_GrabPointer:
        Begin(w, opcode, Boolean()).U32(WindowId()).U16(Percent(80) ? Mask(0x7ffc) : Under(65536));
        w.U8(Enum(2)).U8(Enum(2)).U32(Percent(50) ? None : WindowId());
        w.U32(Percent(50) ? None : CursorId()).U32(Time());
        break;
    case X_UngrabPointer:
    case X_UngrabKeyboard:
        Begin(w, opcode).U32(Time());
        break;
    case X_GrabButton:
        Begin(w, opcode, Boolean()).U32(WindowId()).U16(Percent(80) ? Mask(0x7ffc) : Under(65536));
        w.U8(Enum(2)).U8(Enum(2)).U32(Percent(50) ? None : WindowId());
        w.U32(Percent(50) ? None : CursorId()).U8(Enum(6)).U8(0);
        w.U16(Percent(30) ? AnyModifier : Mask(0x80ff));
        break;
    case X_UngrabButton:
        Begin(w, opcode, Enum(6)).U32(WindowId()).U16(Percent(30) ? AnyModifier : Mask(0x80ff));
        w.U16(0);
        break;
    case X_ChangeActivePointerGrab:
        Begin(w, opcode).U32(Percent(40) ? None : CursorId()).U32(Time());
        w.U16(Percent(80) ? Mask(0x7ffc) : Under(65536)).U16(0);
        break;
    case X_GrabKeyboard:
        Begin(w, opcode, Boolean()).U32(WindowId()).U32(Time()).U8(Enum(2)).U8(Enum(2)).U16(0);
        break;
    case X_GrabKey:
        Begin(w, opcode, Boolean()).U32(WindowId()).U16(Percent(30) ? AnyModifier : Mask(0x80ff));
        w.U8(Percent(20) ? AnyKey : Byte()).U8(Enum(2)).U8(Enum(2)).U8(0).U16(0);
        break;
    case X_UngrabKey:
        Begin(w, opcode, Percent(20) ? AnyKey : Byte()).U32(WindowId());
        w.U16(Percent(30) ? AnyModifier : Mask(0x80ff)).U16(0);
        break;
    case X_AllowEvents:
        Begin(w, opcode, Enum(8)).U32(Time());
        break;
    // These have no body. A GrabServer needs no special care here, since SendFrom recognises it by
    // its name and adds the release.
    case X_GrabServer:
    case X_UngrabServer:
    case X_GetInputFocus:
    case X_QueryKeymap:
    case X_GetFontPath:
    case X_ListExtensions:
    case X_GetKeyboardControl:
    case X_GetPointerControl:
    case X_GetScreenSaver:
    case X_ListHosts:
    case X_GetPointerMapping:
    case X_GetModifierMapping:
        Begin(w, opcode);
        break;
    case X_GetMotionEvents:
        Begin(w, opcode).U32(WindowId()).U32(Time()).U32(Time());
        break;
    case X_TranslateCoords:
        Begin(w, opcode).U32(WindowId()).U32(WindowId()).U16(Coordinate()).U16(Coordinate());
        break;
    case X_WarpPointer:
        Begin(w, opcode).U32(Percent(50) ? None : WindowId()).U32(Percent(30) ? None : WindowId());
        w.U16(Coordinate()).U16(Coordinate()).U16(Size()).U16(Size()).U16(Coordinate());
        w.U16(Coordinate());
        break;
    case X_SetInputFocus: {
        static const std::vector<std::uint32_t> special{None, PointerRoot};
        Begin(w, opcode, Enum(3)).U32(Percent(30) ? random_.Pick(special) : WindowId());
        w.U32(Time());
        break;
    }
    case X_OpenFont:
        Begin(w, opcode).U32(NewId(&ResourceSet::fonts));
        // A name of 65000 bytes is close to the most that the 16-bit length can state and still
        // fits a plain request.
        Named(w, Percent(2) ? 65000 : 300);
        break;
    case X_CloseFont: {
        const std::uint32_t font = FontId();
        Begin(w, opcode).U32(font);
        Forget(&ResourceSet::fonts, font);
        break;
    }
    case X_QueryFont:
        // The protocol takes a font or a GC here and uses the GC's font, so both kinds are tried.
        Begin(w, opcode).U32(Percent(70) ? FontId() : GcId());
        break;
    case X_QueryTextExtents: {
        const std::uint32_t chars = Count(3000);
        // The flag says that the number of characters is odd. It is drawn on its own and may
        // disagree with the text that follows.
        Begin(w, opcode, Boolean()).U32(Percent(70) ? FontId() : GcId());
        for (std::uint32_t i = 0; i < chars; ++i) w.U16(Percent(80) ? Under(256) : Under(65536));
        break;
    }
    case X_ListFonts:
    case X_ListFontsWithInfo:
        // A few names at most: asking every font for its properties is slow by nature.
        Begin(w, opcode).U16(Percent(80) ? Under(4) : Size());
        Named(w);
        break;
    case X_SetFontPath: {
        // Only elements that name no font server (a name with a "/" that is no folder): one
        // that cannot be reached asks the user, and nobody answers here.
        const std::uint32_t count = Percent(30) ? 0 : Count(30);
        Begin(w, opcode).U16(count).U16(0);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string element = Text(200);
            if (element.size() > 255) element.resize(255);
            std::replace(element.begin(), element.end(), '/', '.');
            w.U8(static_cast<std::uint32_t>(element.size())).Text(element);
        }
        break;
    }
    case X_CreatePixmap: {
        // Only an id made with depth 1 goes into the bitmap list, so that BitmapId mostly gives
        // something fit to be a stipple, clip mask or cursor shape.
        static const std::vector<std::uint32_t> depths{1, 24, 1, 24, 0, 32, 8, 255, 4};
        const std::uint32_t depth = random_.Pick(depths);
        Begin(w, opcode, depth)
            .U32(NewId(depth == 1 ? &ResourceSet::bitmaps : &ResourceSet::pixmaps));
        w.U32(DrawableId()).U16(Size()).U16(Size());
        break;
    }
    case X_FreePixmap: {
        const std::uint32_t pixmap = PixmapId();
        Begin(w, opcode).U32(pixmap);
        // PixmapId may have taken the id from the bitmaps, so both lists are searched; the one
        // without it is left as it is.
        Forget(&ResourceSet::pixmaps, pixmap);
        Forget(&ResourceSet::bitmaps, pixmap);
        break;
    }
    case X_CreateGC:
    case X_ChangeGC: {
        const std::uint32_t mask = Mask(0x7fffff);
        Begin(w, opcode);
        // CreateGC names a new id and a drawable, ChangeGC only an existing GC; the mask and its
        // values are the same for both.
        if (opcode == X_CreateGC) {
            w.U32(NewId(&ResourceSet::gcs)).U32(DrawableId());
        } else {
            w.U32(GcId());
        }
        w.U32(mask);
        Values(w, mask, [this](int bit) { return GcValue(bit); });
        break;
    }
    case X_CopyGC:
        Begin(w, opcode).U32(GcId()).U32(GcId()).U32(Mask(0x7fffff));
        break;
    case X_SetDashes: {
        const std::uint32_t count = Percent(90) ? Under(12) : Count(4000);
        Begin(w, opcode).U32(GcId()).U16(Coordinate()).U16(count);
        // A dash of 0 must be refused, and it can only come from the one in ten taken from Byte.
        for (std::uint32_t i = 0; i < count; ++i) w.U8(Percent(90) ? 1 + Under(30) : Byte());
        break;
    }
    case X_SetClipRectangles:
        Begin(w, opcode, Enum(4)).U32(GcId()).U16(Coordinate()).U16(Coordinate());
        Rectangles(w, Count(500));
        break;
    case X_FreeGC: {
        const std::uint32_t gc = GcId();
        Begin(w, opcode).U32(gc);
        Forget(&ResourceSet::gcs, gc);
        break;
    }
    case X_ClearArea:
        Begin(w, opcode, Boolean()).U32(WindowId()).U16(Coordinate()).U16(Coordinate());
        w.U16(Size()).U16(Size());
        break;
    case X_CopyArea:
    case X_CopyPlane:
        Begin(w, opcode).U32(DrawableId()).U32(DrawableId()).U32(GcId());
        w.U16(Coordinate()).U16(Coordinate()).U16(Coordinate()).U16(Coordinate());
        w.U16(Size()).U16(Size());
        // CopyPlane needs exactly one bit set, which the shift gives; it may still lie beyond the
        // depth of the source. A word from Card32 mostly has none or several.
        if (opcode == X_CopyPlane) w.U32(Percent(70) ? 1u << Under(32) : Card32());
        break;
    case X_PolyPoint:
    case X_PolyLine:
        Begin(w, opcode, Enum(2)).U32(DrawableId()).U32(GcId());
        // 16000 points of four bytes are 64000 bytes, well inside a plain request.
        Points(w, Count(16000));
        break;
    case X_PolySegment:
        Begin(w, opcode).U32(DrawableId()).U32(GcId());
        // A segment is two points, so the number is doubled to stay even.
        Points(w, 2 * Count(4000));
        break;
    case X_PolyRectangle:
    case X_PolyFillRectangle:
        Begin(w, opcode).U32(DrawableId()).U32(GcId());
        Rectangles(w, Count(4000));
        break;
    case X_PolyArc:
    case X_PolyFillArc: {
        const std::uint32_t count = Percent(95) ? Count(40) : Count(2000);
        Begin(w, opcode).U32(DrawableId()).U32(GcId());
        for (std::uint32_t i = 0; i < count; ++i) {
            w.U16(Coordinate()).U16(Coordinate()).U16(Size()).U16(Size()).U16(Angle());
            w.U16(Angle());
        }
        break;
    }
    case X_FillPoly:
        Begin(w, opcode).U32(DrawableId()).U32(GcId()).U8(Enum(3)).U8(Enum(2)).U16(0);
        Points(w, Count(4000));
        break;
    case X_PutImage:
        Image(w);
        break;
    case X_GetImage:
        // Valid image formats here are 1 and 2, XYPixmap and ZPixmap, so the value drawn is moved
        // up by one; 0 is never sent.
        Begin(w, opcode, 1 + Enum(2)).U32(DrawableId()).U16(Coordinate()).U16(Coordinate());
        w.U16(Percent(80) ? 1 + Under(80) : Size()).U16(Percent(80) ? 1 + Under(80) : Size());
        w.U32(Percent(50) ? ~0u : Card32());
        break;
    case X_PolyText8:
    case X_PolyText16:
        Begin(w, opcode).U32(DrawableId()).U32(GcId()).U16(Coordinate()).U16(Coordinate());
        TextItems(w, opcode == X_PolyText16);
        break;
    case X_ImageText8:
    case X_ImageText16: {
        // The count travels in the data byte of the request, so 255 characters is the most.
        // ImageText16 writes two bytes for each.
        const std::uint32_t chars = Percent(90) ? Under(40) : 255;
        Begin(w, opcode, chars).U32(DrawableId()).U32(GcId()).U16(Coordinate());
        w.U16(Coordinate());
        for (std::uint32_t i = 0; i < chars * (opcode == X_ImageText16 ? 2 : 1); ++i) {
            w.U8(Under(256));
        }
        break;
    }
    case X_CreateColormap:
        Begin(w, opcode, Enum(2)).U32(NewId(&ResourceSet::colormaps)).U32(WindowId());
        w.U32(Percent(80) ? Client().RootVisual() : Card32());
        break;
    case X_FreeColormap: {
        const std::uint32_t colormap = ColormapId();
        Begin(w, opcode).U32(colormap);
        Forget(&ResourceSet::colormaps, colormap);
        break;
    }
    case X_CopyColormapAndFree:
        // The source colormap stays in the list: the request moves the client's cells to the new
        // map and does not free the old one.
        Begin(w, opcode).U32(NewId(&ResourceSet::colormaps)).U32(ColormapId());
        break;
    case X_InstallColormap:
    case X_UninstallColormap:
        Begin(w, opcode).U32(ColormapId());
        break;
    case X_AllocColor:
        Begin(w, opcode).U32(ColormapId()).U16(Under(65536)).U16(Under(65536));
        w.U16(Percent(50) ? 65535 : Under(65536)).U16(0);
        break;
    case X_AllocNamedColor:
    case X_LookupColor:
        Begin(w, opcode).U32(ColormapId());
        Named(w);
        break;
    case X_AllocColorCells:
        Begin(w, opcode, Boolean())
            .U32(ColormapId())
            .U16(Size())
            .U16(Percent(70) ? Under(4) : Size());
        break;
    case X_AllocColorPlanes:
        Begin(w, opcode, Boolean()).U32(ColormapId()).U16(Size()).U16(Under(9)).U16(Under(9));
        w.U16(Percent(80) ? Under(9) : Size());
        break;
    case X_FreeColors:
    case X_QueryColors: {
        const std::uint32_t count = Count(3000);
        Begin(w, opcode).U32(ColormapId());
        // FreeColors has a plane mask ahead of its pixels, QueryColors starts with the pixels
        // directly.
        if (opcode == X_FreeColors) w.U32(Card32());
        for (std::uint32_t i = 0; i < count; ++i) w.U32(Pixel());
        break;
    }
    case X_StoreColors: {
        const std::uint32_t count = Count(2000);
        Begin(w, opcode).U32(ColormapId());
        for (std::uint32_t i = 0; i < count; ++i) {
            w.U32(Pixel()).U16(Under(65536)).U16(Under(65536)).U16(Under(65536));
            w.U8(Percent(80) ? Under(8) : Byte()).U8(0);
        }
        break;
    }
    case X_StoreNamedColor:
        Begin(w, opcode, Percent(80) ? Under(8) : Byte()).U32(ColormapId()).U32(Pixel());
        Named(w);
        break;
    case X_CreateCursor:
        Begin(w, opcode).U32(NewId(&ResourceSet::cursors)).U32(PixmapId());
        w.U32(Percent(30) ? None : BitmapId());
        for (int i = 0; i < 6; ++i) w.U16(Under(65536));
        w.U16(Percent(70) ? Under(20) : Size()).U16(Percent(70) ? Under(20) : Size());
        break;
    case X_CreateGlyphCursor:
        Begin(w, opcode).U32(NewId(&ResourceSet::cursors)).U32(FontId());
        w.U32(Percent(30) ? None : FontId());
        // The cursor font has 154 glyphs, so these mostly exist there; with another font, or with
        // a number from the full range, they may not.
        w.U16(Percent(70) ? Under(154) : Under(65536)).U16(Percent(70) ? Under(154) : Under(65536));
        for (int i = 0; i < 6; ++i) w.U16(Under(65536));
        break;
    case X_FreeCursor: {
        const std::uint32_t cursor = CursorId();
        Begin(w, opcode).U32(cursor);
        Forget(&ResourceSet::cursors, cursor);
        break;
    }
    case X_RecolorCursor:
        Begin(w, opcode).U32(CursorId());
        for (int i = 0; i < 6; ++i) w.U16(Under(65536));
        break;
    case X_QueryBestSize:
        Begin(w, opcode, Enum(3)).U32(DrawableId()).U16(Size()).U16(Size());
        break;
    case X_QueryExtension:
        Begin(w, opcode);
        Named(w);
        break;
    case X_ChangeKeyboardMapping: {
        const std::uint32_t codes = Percent(85) ? Under(6) : Byte();
        const std::uint32_t perCode = Percent(85) ? 1 + Under(4) : Byte();
        // Keycodes start at 8, so the usual range is 8 to 155. Together with the count a range may
        // still run past 255, which the server has to notice.
        Begin(w, opcode, codes).U8(Percent(70) ? 8 + Under(148) : Byte()).U8(perCode).U16(0);
        // Two extreme bytes could ask for 255 * 255 = 65025 keysyms; stopping at 60000 keeps the
        // body to 240000 bytes, and the counts then no longer fit it.
        for (std::uint32_t i = 0; i < codes * perCode && i < 60000; ++i) {
            w.U32(Percent(60) ? 0x20 + Under(0x60) : Card32());
        }
        break;
    }
    case X_GetKeyboardMapping:
        Begin(w, opcode).U8(Percent(70) ? 8 + Under(148) : Byte()).U8(Byte()).U16(0);
        break;
    case X_ChangeKeyboardControl: {
        const std::uint32_t mask = Mask(0xff);
        Begin(w, opcode).U32(mask);
        Values(w, mask, [this](int bit) {
            // Key click and bell volume run from 0 to 100, and -1 asks for the default, so the
            // usual range is -1 to 100.
            if (bit <= 1) return Percent(70) ? Signed(static_cast<int>(Under(102)) - 1) : Card32();
            if (bit <= 3) return Coordinate();
            if (bit == 4) return Percent(80) ? 1 + Under(32) : Card32();
            if (bit == 5) return Enum32(2);
            if (bit == 6) return Percent(80) ? 8 + Under(148) : Card32();
            return Enum32(3);
        });
        break;
    }
    case X_Bell:
        // The volume is a signed byte from -100 to 100, relative to the base volume.
        Begin(w, opcode, Percent(70) ? Signed(static_cast<int>(Under(201)) - 100) : Byte());
        break;
    case X_ChangePointerControl:
        Begin(w, opcode).U16(Coordinate()).U16(Percent(20) ? 0 : Coordinate());
        w.U16(Coordinate()).U8(Boolean()).U8(Boolean());
        break;
    case X_SetScreenSaver:
        Begin(w, opcode).U16(Coordinate()).U16(Coordinate()).U8(Enum(3)).U8(Enum(3)).U16(0);
        break;
    case X_ChangeHosts: {
        static const std::vector<std::uint32_t> families{0, 1, 2, 5, 6, 254, 255};
        static const std::vector<std::uint32_t> lengths{0, 4, 16, 2, 255};
        const std::uint32_t length = Percent(80) ? random_.Pick(lengths) : Under(300);
        Begin(w, opcode, Enum(2)).U8(random_.Pick(families)).U8(0).U16(length);
        for (std::uint32_t i = 0; i < length; ++i) w.U8(Percent(50) ? 127 : Under(256));
        break;
    }
    case X_SetAccessControl:
    case X_SetCloseDownMode:
        Begin(w, opcode, Enum(opcode == X_SetAccessControl ? 2 : 3));
        break;
    case X_KillClient: {
        // Never the well-behaved client; others of the session are told that they may go.
        std::uint32_t target = AllTemporary;
        const std::uint32_t roll = Under(100);
        // When the other client drawn has no windows, the target stays AllTemporary. When nothing
        // has been freed, rolls of 60 to 74 go on to the root.
        if (roll < 40) {
            target = AnyOwnId();
        } else if (roll < 60) {
            const std::size_t other = Under(static_cast<std::uint32_t>(slots_.size()));
            if (slots_[other].client && !slots_[other].client->Resources().windows.empty()) {
                target = slots_[other].client->Resources().windows.back();
                // The client named may be gone before its next request, so it is marked while the
                // request is built; the batch check then replaces it and does not report it.
                slots_[other].unsure = true;
            }
        } else if (roll < 75 && !Own().freed.empty()) {
            target = random_.Pick(Own().freed);
        } else if (roll < 85) {
            target = Client().Root();
        }
        Begin(w, opcode).U32(target);
        // Its own ids may end it too, and AllTemporary ends no live client.
        slots_[current_].unsure = true;
        break;
    }
    case X_RotateProperties: {
        const std::uint32_t count = Count(100);
        Begin(w, opcode).U32(WindowId()).U16(count).U16(Coordinate());
        for (std::uint32_t i = 0; i < count; ++i) w.U32(Atom());
        break;
    }
    case X_ForceScreenSaver:
        Begin(w, opcode, Enum(2));
        break;
    case X_SetPointerMapping: {
        const std::uint32_t count = Percent(85) ? Under(6) : Byte();
        Begin(w, opcode, count);
        for (std::uint32_t i = 0; i < count; ++i) w.U8(Percent(80) ? Under(6) : Byte());
        break;
    }
    case X_SetModifierMapping: {
        const std::uint32_t perModifier = Percent(85) ? Under(4) : Byte();
        Begin(w, opcode, perModifier);
        // There are eight modifiers, each with the same number of keycodes, and 0 stands for an
        // unused place.
        for (std::uint32_t i = 0; i < 8 * perModifier; ++i) {
            w.U8(Percent(60) ? 0 : 8 + Under(148));
        }
        break;
    }
    case X_NoOperation: {
        // NoOperation may have a body of any length, so even 1999 words here must be skipped
        // without an error.
        const std::uint32_t words = Percent(80) ? Under(4) : Under(2000);
        Begin(w, opcode);
        for (std::uint32_t i = 0; i < words; ++i) w.U32(Card32());
        break;
    }
    default:
        // An opcode that no request has.
        Begin(w, opcode, Byte());
        for (std::uint32_t i = 0, words = Under(8); i < words; ++i) w.U32(Card32());
        break;
    }
}

// Nine minor opcodes exist, 0 to 8, and a few draws go beyond them to the default case. Build
// calls this only if the extension has an opcode.
void Generator::Shape(Wire& w) {
    const std::uint8_t major = Client().Ext().shape;
    const std::uint32_t minor = Percent(97) ? Under(9) : Byte();
    switch (minor) {
    case X_ShapeQueryVersion:
        Begin(w, major, minor);
        break;
    case X_ShapeRectangles:
        // The first byte is the operation, of which there are five, then the bounding or clip
        // kind, then the order claimed for the rectangles. The rectangles are random, so a claim
        // of sorted or banded order is often untrue.
        Begin(w, major, minor).U8(Enum(5)).U8(Enum(2)).U8(Enum(4)).U8(0).U32(WindowId());
        w.U16(Coordinate()).U16(Coordinate());
        Rectangles(w, Count(2000));
        break;
    case X_ShapeMask:
        Begin(w, major, minor).U8(Enum(5)).U8(Enum(2)).U16(0).U32(WindowId());
        w.U16(Coordinate()).U16(Coordinate()).U32(Percent(20) ? None : PixmapId());
        break;
    case X_ShapeCombine:
        Begin(w, major, minor).U8(Enum(5)).U8(Enum(2)).U8(Enum(2)).U8(0).U32(WindowId());
        w.U16(Coordinate()).U16(Coordinate()).U32(WindowId());
        break;
    case X_ShapeOffset:
        Begin(w, major, minor).U8(Enum(2)).U8(0).U16(0).U32(WindowId()).U16(Coordinate());
        w.U16(Coordinate());
        break;
    case X_ShapeQueryExtents:
    case X_ShapeInputSelected:
        Begin(w, major, minor).U32(WindowId());
        break;
    case X_ShapeSelectInput:
    case X_ShapeGetRectangles:
        Begin(w, major, minor).U32(WindowId()).U8(Enum(2)).U8(0).U16(0);
        break;
    default:
        Begin(w, major, minor);
        for (std::uint32_t i = 0, words = Under(6); i < words; ++i) w.U32(Card32());
        break;
    }
}

// Writes one of the 14 SYNC requests, or now and then a minor opcode that does not exist. Besides
// recording ids, it marks the slot when the request may put the client to sleep.
void Generator::Sync(Wire& w) {
    const std::uint8_t major = Client().Ext().sync;
    const std::uint32_t minor = Percent(97) ? Under(14) : Byte();
    // A 64-bit value, high word first.
    auto value = [&] { w.U32(Card32()).U32(Card32()); };
    // Writes an alarm's mask and its values. The value and the delta, bits 2 and 4, take two words
    // each, which Values cannot do. A mask of 5, counter and value, is followed by three words.
    auto alarmValues = [&](std::uint32_t mask) {
        w.U32(mask);
        for (int bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit))) continue;
            if (bit == 0) {
                w.U32(Percent(20) ? None : CounterId());
            } else if (bit == 2 || bit == 4) {
                value();
            } else if (bit == 1) {
                w.U32(Enum32(2));
            } else if (bit == 3) {
                w.U32(Enum32(4));
            } else {
                w.U32(Percent(90) ? Under(2) : Card32());
            }
        }
    };
    switch (minor) {
    case X_SyncInitialize:
        Begin(w, major, minor).U8(Percent(70) ? 3 : Byte()).U8(Percent(70) ? 0 : Byte()).U16(0);
        break;
    case X_SyncListSystemCounters:
        Begin(w, major, minor);
        break;
    case X_SyncCreateCounter:
        Begin(w, major, minor).U32(NewId(&ResourceSet::counters));
        value();
        break;
    case X_SyncSetCounter:
    case X_SyncChangeCounter:
        Begin(w, major, minor).U32(CounterId());
        value();
        break;
    case X_SyncQueryCounter:
        Begin(w, major, minor).U32(CounterId());
        break;
    case X_SyncDestroyCounter: {
        const std::uint32_t counter = CounterId();
        Begin(w, major, minor).U32(counter);
        Forget(&ResourceSet::counters, counter);
        break;
    }
    case X_SyncAwait: {
        // Each condition takes seven words: counter, value type, wait value, test type and
        // threshold, the two 64-bit ones counting double. None at all is among the draws and must
        // be refused.
        const std::uint32_t conditions = Percent(90) ? Under(4) : Count(200);
        Begin(w, major, minor);
        for (std::uint32_t i = 0; i < conditions; ++i) {
            w.U32(Percent(15) ? None : CounterId()).U32(Enum32(2));
            value();
            w.U32(Enum32(4));
            value();
        }
        // The condition may never hold: the client may sleep for good.
        slots_[current_].asleep = true;
        slots_[current_].unsure = true;
        break;
    }
    case X_SyncCreateAlarm:
        Begin(w, major, minor).U32(NewId(&ResourceSet::alarms));
        alarmValues(Mask(0x3f));
        break;
    case X_SyncChangeAlarm:
        Begin(w, major, minor).U32(AlarmId());
        alarmValues(Mask(0x3f));
        break;
    case X_SyncQueryAlarm:
        Begin(w, major, minor).U32(AlarmId());
        break;
    case X_SyncDestroyAlarm: {
        const std::uint32_t alarm = AlarmId();
        Begin(w, major, minor).U32(alarm);
        Forget(&ResourceSet::alarms, alarm);
        break;
    }
    case X_SyncSetPriority:
        // An id of 0 means the client that sends the request; otherwise any resource of a client
        // stands for it.
        Begin(w, major, minor).U32(Percent(40) ? None : AnyOwnId()).U32(Card32());
        break;
    case X_SyncGetPriority:
        Begin(w, major, minor).U32(Percent(40) ? None : AnyOwnId());
        break;
    default:
        Begin(w, major, minor);
        for (std::uint32_t i = 0, words = Under(8); i < words; ++i) w.U32(Card32());
        break;
    }
}

void Generator::BigRequests(Wire& w) {
    const std::uint32_t minor = Percent(90) ? X_BigReqEnable : Byte();
    Begin(w, Client().Ext().bigRequests, minor);
}

// Of 1000 rolls 60 go to SHAPE, 60 to SYNC, 10 to BIG-REQUESTS, 6 to opcodes that no request has
// and the rest to the core. An extension that is absent lets its rolls fall through to the next
// branch. The name is more than a label: SendFrom and the code below compare it to learn what was
// really built.
std::vector<std::uint8_t> Generator::Build(std::string& name, bool underGrab) {
    Wire w = Client().NewWire();
    const Extensions& extensions = Client().Ext();
    const std::uint32_t roll = Under(1000);
    if (roll < 60 && extensions.shape) {
        name = "SHAPE";
        Shape(w);
    } else if (roll < 120 && extensions.sync) {
        name = "SYNC";
        Sync(w);
        // Under a grab a sleeping client would hold every other one.
        if (underGrab && slots_[current_].asleep) {
            slots_[current_].asleep = false;
            return Build(name, underGrab);
        }
    } else if (roll < 130 && extensions.bigRequests) {
        name = "BIG-REQUESTS";
        BigRequests(w);
    } else {
        std::uint8_t opcode = 0;
        if (roll < 136) {
            static const std::vector<std::uint8_t> unused{0, 120, 121, 126, 131, 200, 255};
            opcode = random_.Pick(unused);
        } else {
            // Gives 1 to 119, the core opcodes without a gap. NoOperation is 127 and stands apart,
            // so it is put in separately.
            opcode = static_cast<std::uint8_t>(1 + Under(X_GetModifierMapping));
            if (Percent(2)) opcode = X_NoOperation;
        }
        // The grab is the generator's to take and give back, in a burst of its own.
        if (opcode == X_GrabServer && underGrab) opcode = X_NoOperation;
        name = "core " + std::to_string(opcode);
        Core(opcode, w);
    }
    std::vector<std::uint8_t> bytes = std::move(w.Bytes());
    // For extension requests the second byte is the minor opcode, which the report should show.
    if (roll < 130) name += " " + std::to_string(bytes[1]);
    const bool enable = name == "BIG-REQUESTS 0";
    // Adds a suffix to the name whenever it changes the form of the length, so an unchanged name
    // below means that the enable request went out whole.
    MutateLength(bytes, name);
    // Only an enable request of the right length enables big requests.
    if (enable && name == "BIG-REQUESTS 0") slots_[current_].bigRequests = true;
    return bytes;
}

// Gives a finished body its length: mostly the right one, otherwise one that is too short, too
// long, zero or in the extended form. The bytes are moved into a Wire and must be moved back on
// every way out. Each changed form is noted in the name, which callers rely on.
void Generator::MutateLength(std::vector<std::uint8_t>& bytes, std::string& name) {
    Slot& slot = slots_[current_];
    const ByteOrder order = Client().Connection().Order();
    Wire wire(order);
    wire.Bytes() = std::move(bytes);
    // Lengths count words, so the body is padded before it is cut or measured.
    wire.Pad();
    const std::uint32_t roll = Under(100);
    if (roll < 4 && wire.Size() > 4) {
        // Cut short: the fixed part may no longer fit.
        wire.Bytes().resize(4 * (1 + Under(static_cast<std::uint32_t>(wire.Size() / 4) - 1)));
        name += " (short)";
    } else if (roll < 7) {
        for (std::uint32_t i = 0, extra = Percent(90) ? 1 + Under(4) : Under(2000); i < extra;
             ++i) {
            wire.U32(Card32());
        }
        name += " (long)";
    } else if (roll < 9) {
        // A zero length: four bytes without BIG-REQUESTS; with it, a big length of 0, 1 or
        // 2 words, or one above the most that it allows, which must end the client.
        const bool bodiless = wire.Size() == 4;
        wire.Bytes().resize(4);
        wire.Bytes()[2] = wire.Bytes()[3] = 0;
        if (slot.bigRequests) {
            // Both rolls of this branch are used, 7 for lengths of 0 to 2 words and 8 for lengths
            // from 1048576 words up, one more than the limit.
            const bool tooLong = roll == 8;
            const std::uint32_t words =
                tooLong ? kMaximumBigBytes / 4 + 1 + Under(0x10000) : Under(3);
            wire.U32(words);
            // Two words are just the head and the extended length itself, which is all that a
            // request without a body needs. With fewer words the length does not even cover its
            // own head, and with a body cut off the request is incomplete.
            if (bodiless && words == 2) {
                // The whole of a request without a body, in the extended length: served as
                // it stands, a server grab included.
                name += " (big)";
            } else {
                slot.unsure = true;
                name += tooLong ? " (too long)" : " (big, too short)";
            }
        } else {
            name += " (zero length)";
        }
        // Leaves at once, because FinishRequest at the end would write a true length over the
        // zero.
        bytes = std::move(wire.Bytes());
        return;
    }
    // Besides the requests that are too long for the plain form, one in twenty others use the
    // extended form once it is enabled, so that small requests are tried in it as well.
    if (wire.Size() > kMaximumPlainBytes || (slot.bigRequests && Percent(5))) {
        // The extended length takes four more bytes, which must also fit the limit. A request that
        // cannot use that form is cut to the 262140 bytes that a plain length can state.
        if (!slot.bigRequests || wire.Size() + 4 > kMaximumBigBytes) {
            wire.Bytes().resize(kMaximumPlainBytes);
            wire.FinishRequest();
        } else {
            wire.FinishBigRequest();
            name += " (big)";
        }
    } else {
        wire.FinishRequest();
    }
    bytes = std::move(wire.Bytes());
}

// Builds and sends one request, and if that was a server grab, up to five more and then the
// release. The result counts the requests that went out whole, so a failure within a burst still
// reports those before it.
int Generator::SendFrom(std::size_t slotIndex, std::uint64_t index, bool verbose) {
    current_ = slotIndex;
    std::string name;
    auto request = Build(name, false);
    // A grab in the extended length is a grab too; one of a wrong length is refused.
    const std::string grabName = "core " + std::to_string(X_GrabServer);
    // Only these two names stand for a grab that the server will carry out. One with a suffix such
    // as " (long)" is an error, and a burst after it would not be under a grab.
    const bool grab = name == grabName || name == grabName + " (big)";
    int sent = 0;
    auto send = [&](std::vector<std::uint8_t>& bytes, const std::string& what) {
        if (verbose) {
            std::fprintf(stderr, "request %llu: client %zu, %s, %zu bytes\n",
                         static_cast<unsigned long long>(index + static_cast<unsigned>(sent)),
                         slotIndex, what.c_str(), bytes.size());
        }
        // Noted before the send, so that the report also shows a request whose sending failed.
        // Only the last 12 are kept.
        auto& recent = slots_[slotIndex].recent;
        recent.push_back(Describe(what, bytes));
        if (recent.size() > 12) recent.erase(recent.begin());
        if (!Client().Send(bytes)) return false;
        ++sent;
        return true;
    };
    if (!send(request, name)) return sent;
    if (!grab) return sent;
    // A short burst that others must wait for, and the grab given back.
    for (std::uint32_t i = 0, burst = Under(6); i < burst; ++i) {
        // Overwrites the name, so the test for a grab had to come before the burst.
        auto inner = Build(name, true);
        if (!send(inner, name)) return sent;
    }
    // Built directly and not through Build, so its length is never spoiled: other clients get no
    // service until the grab is given back.
    auto ungrab = Request(Client(), [](Wire& w) { Begin(w, X_UngrabServer); });
    send(ungrab, "core 37");
    return sent;
}

std::string Join(const std::vector<std::string>& lines, const char* between) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : between) + line;
    return text;
}

/// Every id that the client made, freed ones too: a free that failed left them alive.
std::vector<std::uint32_t> LiveIdsOf(const ResourceSet& made) {
    std::vector<std::uint32_t> ids;
    for (const auto* list :
         {&made.windows, &made.pixmaps, &made.bitmaps, &made.gcs, &made.fonts, &made.cursors,
          &made.colormaps, &made.counters, &made.alarms, &made.freed}) {
        ids.insert(ids.end(), list->begin(), list->end());
    }
    return ids;
}

/// The last requests of every client but one, for the report of a server that stopped.
std::string OthersRecent(const std::vector<Slot>& slots, std::size_t except) {
    // The index to leave out may also be the number of slots, which no client has; the report then
    // covers all of them.
    std::string text;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i == except || slots[i].recent.empty()) continue;
        text += "\nclient " + std::to_string(i) + ":\n  " + Join(slots[i].recent, "\n  ");
    }
    return text;
}

/// Why a new client gets no connection set-up, for the report.
std::string WhyNoSetup() {
    // Tries a new connection of its own and tells how that one went. The state may have changed
    // since the failure, so a success is reported as a later one and does not contradict it.
    auto connection = RawClient::Connect(ByteOrder::LsbFirst);
    if (!connection) return "the connection is refused";
    const auto answer = connection->Handshake();
    if (!answer) return "the set-up is not answered";
    return answer->success ? "a later one was set up" : "refused: " + answer->reason;
}

/// Opens a slot's client with numbers of its own, so that a client the server ended does not
/// change the requests that the others send.
bool OpenSlot(Slot& slot, std::uint64_t seed, const Extensions& extensions) {
    Random random(seed);
    // Clears the flags and the recent requests as well, so nothing known of an earlier client is
    // carried over to the new one.
    slot = Slot{};
    const ByteOrder order = random.Percent(50) ? ByteOrder::LsbFirst : ByteOrder::MsbFirst;
    slot.client = ResourceClient::Open(order, extensions);
    if (!slot.client) return false;
    // The origin of 0 to 599 places the windows. False from here means that the connection was
    // made but failed while the resources were being sent.
    return slot.client->MakeEveryKindOfResource(static_cast<int>(random.Under(600)));
}

}  // namespace

// Runs one session from its seed: opens the clients, sends batches until the limit on requests or
// time is reached, checks the answers after each batch and retires the clients at the end. The
// first failure ends the session with a description; the outcome then still holds the number of
// requests sent and the start of the batch in which it happened.
SessionOutcome RunSession(const SessionOptions& options) {
    SessionOutcome outcome;
    auto fail = [&](std::string what) {
        outcome.clean = false;
        outcome.failure = std::move(what);
        return outcome;
    };
    Random random(options.seed);
    // Opened first and never used for random requests. If it gets no answer, the cause lies with
    // the server and not with something that this client sent.
    auto monitor = RawClient::Open(ByteOrder::LsbFirst);
    if (!monitor) return fail("no connection set-up for the well-behaved client");
    const auto extensions = QueryExtensions(*monitor);
    if (!extensions) return fail("no answer to QueryExtension");
    // Its only replies are to GetInputFocus; errors (of the kills below) come before them.
    auto monitorAnswers = [&] {
        Wire wire = monitor->NewWire();
        Begin(wire, X_GetInputFocus).FinishRequest();
        if (!monitor->Send(wire.Bytes())) return false;
        const auto deadline = Clock::now() + options.answerLimit;
        while (Clock::now() < deadline) {
            const auto message = monitor->Next(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
            if (!message) return false;
            if (message->IsReply()) return true;
        }
        return false;
    };

    std::vector<Slot> slots(kClientsPerSession);
    std::uint64_t opened = 0;
    auto open = [&](Slot& slot) {
        // The n-th client opened gets the session's seed times a constant plus n. Its numbers do
        // not come from the shared generator, and two clients of a session do not start alike.
        return OpenSlot(slot, options.seed * 0x100000001b3ULL + ++opened, *extensions);
    };
    for (Slot& slot : slots) {
        if (!open(slot)) return fail("a client could not be set up (" + WhyNoSetup() + ")");
    }
    // A client that set a close-down mode that keeps its resources keeps its client record
    // too, until someone kills it: the well-behaved client does, so that sessions do not fill
    // the server's records.
    auto retire = [&](Slot& slot) {
        if (!slot.client) return true;
        // Collected before the client is destroyed, as the lists go with it.
        const std::vector<std::uint32_t> ids = LiveIdsOf(slot.client->Resources());
        slot.client.reset();
        Wire kills = monitor->NewWire();
        for (std::uint32_t id : ids) {
            const std::size_t start = kills.Size();
            // All the kills share one buffer, so each is finished from its own start to get its
            // own length. Ids that are no longer in use only bring errors, which monitorAnswers
            // reads past.
            Begin(kills, X_KillClient).U32(id).FinishRequest(start);
        }
        // Done before a new client may be given the same ids.
        return monitor->Send(kills.Bytes()) && monitorAnswers();
    };
    Generator generator(random, slots);
    const auto started = Clock::now();
    auto more = [&] {
        // A limit of 0 means no limit, for requests and for time alike; with both at 0 the loop
        // ends only on a failure.
        if (options.requests && outcome.requestsSent >= options.requests) return false;
        return options.time.count() == 0 || Clock::now() - started < options.time;
    };
    while (more()) {
        // Lets a failure be narrowed down to the requests sent since this number.
        outcome.batchStart = outcome.requestsSent;
        for (int i = 0; i < options.batchSize && more(); ++i) {
            const std::size_t index = random.Under(kClientsPerSession);
            Slot& slot = slots[index];
            // Skipped clients still use up a turn and a random number, so a batch sends fewer
            // requests when clients are asleep or gone, and it always comes to an end. They are
            // replaced in the check below.
            if (!slot.client || slot.client->Closed() || slot.asleep) continue;
            const int sent = generator.SendFrom(index, outcome.requestsSent, options.verbose);
            // A failed send counts as one, so the request numbers move on even when a connection
            // is lost.
            outcome.requestsSent += static_cast<std::uint64_t>(std::max(sent, 1));
            // Replies and events also pile up for clients that are not drawn for a while. Reading
            // them regularly keeps the server from being held up by a full connection. A
            // connection found closed is noted by Drain itself.
            if (i % 8 == 0) {
                for (Slot& each : slots) {
                    if (each.client && !each.client->Closed() && !each.asleep) each.client->Drain();
                }
            }
        }
        // Every client that can be must answer, and the well-behaved one always.
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if (slot.client && !slot.client->Closed() && !slot.asleep) {
                auto ungrab = Request(*slot.client, [](Wire& w) { Begin(w, X_UngrabServer); });
                slot.client->Send(ungrab, options.answerLimit);
            }
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            // A client in doubt gets one second, as it may well be silent for good; any other gets
            // the full limit, because its silence is a failure.
            bool answered =
                slot.client && !slot.client->Closed() &&
                slot.client->RoundTrip(slot.asleep || slot.unsure ? 1s : options.answerLimit);
            // A closed connection is not a failure by itself, as some requests are meant to end
            // the client. If the server itself has gone, opening a new client or asking the
            // well-behaved one shows it.
            if (!answered &&
                !(slot.unsure || slot.asleep || (slot.client && slot.client->Closed()))) {
                // Tells a server that has stopped for everyone from one that has lost a single
                // client. In the first case the report adds the requests of the other clients, any
                // of which may be the cause.
                const bool monitorToo = !monitorAnswers();
                // A server still busy with a slow request answers in the end by itself; one
                // that lost the client's input answers only once it sends more.
                const bool late = slot.client->AnsweredLate(options.answerLimit);
                const bool nudged = !late && slot.client->RoundTrip(3s);
                return fail("client " + std::to_string(i) + " was never answered (" +
                            slot.client->Progress() + ")" +
                            (monitorToo ? ", nor the well-behaved one" : "") +
                            (late     ? ", answered late without sending more"
                             : nudged ? ", answered once it sent more"
                                      : ", still stuck") +
                            "; its last requests:\n  " + Join(slot.recent, "\n  ") +
                            (monitorToo ? OthersRecent(slots, i) : ""));
            }
            // A client that was asleep, in doubt or closed is retired first and opened anew after
            // that, so the new one cannot be hit by the kills meant for the old one's ids.
            if (!answered) {
                if (options.verbose) std::fprintf(stderr, "client %zu is replaced\n", i);
                if (!retire(slot)) {
                    return fail("the well-behaved client was not answered after client " +
                                std::to_string(i) + " went" + OthersRecent(slots, slots.size()));
                }
                if (!open(slot)) {
                    return fail("a new client could not be set up (" + WhyNoSetup() + ")");
                }
            }
            // A client that answered is awake and in step with the server whatever it was marked
            // as, so it starts the next batch with nothing held against it.
            slot.unsure = false;
            slot.asleep = false;
        }
        // Asked after every batch, even when each client has answered, since a server may serve
        // some connections and neglect another.
        if (!monitorAnswers()) {
            return fail("the well-behaved client was not answered" +
                        OthersRecent(slots, slots.size()));
        }
    }
    // The clients are retired at the end too, so that resources kept by a close-down mode do not
    // outlive the session and weigh on the next one.
    for (Slot& slot : slots) {
        if (!retire(slot)) return fail("the well-behaved client was not answered at the end");
    }
    return outcome;
}

}  // namespace request_fuzz
