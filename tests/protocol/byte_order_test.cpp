// Every request of the core and of the three extensions, sent by a client of the server's own
// byte order and by one that sends and reads everything most significant byte first: both must
// get the same replies, errors and events, field by field. A client of the server's order
// through libxcb checks the set-up block and the big request form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/support/raw_client.h"

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace {

using namespace protocol_test;

// The other client of the comparison is fixed to MsbFirst, so the two orders differ where this
// constant comes out as LsbFirst.
constexpr ByteOrder NativeOrder =
    std::endian::native == std::endian::little ? ByteOrder::LsbFirst : ByteOrder::MsbFirst;

using Requests = std::vector<std::vector<std::uint8_t>>;

// The atoms used as property, type and selection names are predefined ones. They need no interning
// and have the same numbers for both clients, so they can stand in requests and answers unchanged.
constexpr std::uint32_t CutBuffer1 = 10;
constexpr std::uint32_t CutBuffer2 = 11;
constexpr std::uint32_t AtomString = 31;
constexpr std::uint32_t AtomInteger = 19;
constexpr std::uint32_t AtomWmName = 39;
constexpr std::uint32_t AtomWmIconName = 37;
// 300000 bytes are 75000 words of data alone, while a 16-bit length ends at 65535 words. The
// number is a multiple of 4, so the data needs no padding.
constexpr std::size_t BigPropertySize = 300000;  // beyond the 16-bit request length

std::vector<std::uint8_t> Request(ByteOrder order, std::uint8_t opcode, std::uint8_t data,
                                  const std::function<void(Wire&)>& body = {}) {
    Wire wire(order);
    // The length is written as 0 and set by FinishRequest() once the body is there, so a body may
    // have whatever size it needs. The data byte is the second byte of the header; core requests
    // use it for a small argument and extensions for their minor opcode.
    wire.U8(opcode).U8(data).U16(0);
    if (body) body(wire);
    return wire.FinishRequest().Bytes();
}

std::vector<std::uint8_t> ChangeProperty(ByteOrder order, std::uint32_t window,
                                         std::uint32_t property, std::uint32_t type, int format,
                                         const std::vector<std::uint32_t>& values) {
    // The data byte 0 replaces the old value; a caller that wants to append changes that byte in
    // the finished request.
    return Request(order, 18, 0, [&](Wire& w) {
        w.U32(window).U32(property).U32(type).U8(static_cast<std::uint32_t>(format)).U8(0).U16(0);
        // The count is in units of the format, not in bytes: three values of format 16 count as 3
        // and take 6 bytes, which the padding brings to 8.
        w.U32(static_cast<std::uint32_t>(values.size()));
        for (std::uint32_t value : values) {
            if (format == 8) w.U8(value);
            if (format == 16) w.U16(value);
            if (format == 32) w.U32(value);
        }
    });
}

std::vector<std::uint8_t> GetProperty(ByteOrder order, std::uint32_t window, std::uint32_t property,
                                      std::uint32_t longLength = 100, bool remove = false) {
    // The two zeros after the property stand for a type that is not checked and for reading from
    // the start. The length is in 4-byte units, so the default of 100 returns up to 400 bytes.
    // With `remove` the server deletes the property, provided that the reply reached its end.
    return Request(order, 20, remove ? 1 : 0,
                   [&](Wire& w) { w.U32(window).U32(property).U32(0).U32(0).U32(longLength); });
}

/// How a reply or event is laid out after its first bytes (8 of a reply, 4 of an event): one
/// character a field, '1', '2' or '4' for a value of that size, '.' for a byte and 't' for a
/// time that is not compared. A reply's tail is a list of runs of one pattern each.
struct Run {
    const char* pattern;
    // The offset is measured from the first byte of the whole message, not from the start of the
    // pattern, as Decoder::Tail() loads the count directly from there.
    std::size_t countAt = 0;  // the offset of the count in the head; 0 repeats to the end
    int countSize = 2;
};
// The head is read first and the tail's runs continue where it ends, or at byte 32 if the head
// ends earlier. When tailInFormat is set, the runs listed in `tail` are replaced by one run chosen
// from the reply itself.
struct Layout {
    const char* head = "";
    std::vector<Run> tail;
    bool tailInFormat = false;  // values of the size that the data byte gives in bits
};

/// What a client's requests name: the same things, each as that client sees them.
struct Names {
    std::uint32_t root = 0;
    std::uint32_t colormap = 0;
    std::uint32_t visual = 0;
    // A resource id belongs to a client when its bits outside idMask equal idBase. Decoder uses
    // this pair to turn an id into its offset from the base, without which the answers of two
    // clients could not be equal.
    std::uint32_t idBase = 0;
    std::uint32_t idMask = 0;
    std::uint8_t depth = 0;
};

/// What the server announces alike to every client, learned once.
struct ServerFacts {
    // Major opcodes and event numbers of extensions are handed out by the server when it runs, so
    // they are asked for in SetUp() and not written down as constants.
    std::uint8_t shape = 0, shapeEvent = 0;
    std::uint8_t sync = 0, syncEvent = 0;
    std::uint8_t bigRequests = 0;
    std::uint8_t minKeycode = 8, maxKeycode = 255, keysymsPerKeycode = 1;
    std::vector<std::uint8_t> pointerMap;
    std::uint8_t keycodesPerModifier = 0;
    std::vector<std::uint8_t> modifierMap;
    std::vector<std::string> fontPath;
    std::uint8_t accessMode = 0;
};

/// A row's requests in one byte order, each with the opcodes that find its reply's layout.
class Script {
public:
    Script(ByteOrder order, const Names& names, const ServerFacts& facts, int row)
        : order(order), names(names), facts(facts), row_(row) {}

    /// A new id of this row's own, the same for both clients once their bases are taken away.
    std::uint32_t Id(int n) const {
        // Each row has a block of 64 ids, so n has to stay below 64 or it runs into the next row's
        // block. Row 3 with n = 2 gives idBase + 194 for either client.
        return names.idBase + static_cast<std::uint32_t>(row_ * 64 + n);
    }

    Script& Core(std::uint8_t opcode, std::uint8_t data = 0,
                 const std::function<void(Wire&)>& body = {}) {
        return Add(Request(order, opcode, data, body), opcode, 0);
    }
    Script& Extension(std::uint8_t major, std::uint8_t minor,
                      const std::function<void(Wire&)>& body = {}) {
        // An extension's minor opcode travels in the data byte of the header, so it is passed to
        // Request() in that place.
        return Add(Request(order, major, minor, body), major, minor);
    }
    Script& Add(std::vector<std::uint8_t> request, std::uint8_t major, std::uint8_t minor) {
        // `requests` and `opcodes` grow together and must stay the same length: the index of a
        // request, worked out from a message's sequence number, is used to look up the opcode that
        // selects the layout.
        requests.push_back(std::move(request));
        // Core opcodes are below 128 and stand for themselves. An extension's request becomes one
        // number, for example major 130 and minor 5 give 130 * 256 + 5 = 33285. ReplyLayout()
        // takes it apart again.
        opcodes.push_back(major < 128 ? major : major << 8 | minor);
        return *this;
    }

    /// A window of this row: a child of `parent`, 20 by 20 at (x, y), with a background pixel.
    Script& Window(std::uint32_t id, std::uint32_t parent, int x, int y, std::uint32_t events) {
        return Core(1, 0, [&](Wire& w) {
            // A negative position is converted by the cast: -3 becomes 0xFFFFFFFD, whose low 16
            // bits, 0xFFFD, are the 16-bit form of -3.
            w.U32(id).U32(parent).U16(static_cast<std::uint32_t>(x));
            w.U16(static_cast<std::uint32_t>(y)).U16(20).U16(20).U16(0).U16(1).U32(0);
            // Two mask bits mean that two values follow, lowest bit first: the background pixel,
            // then the event mask. An event mask of 0 is sent as a value too, which keeps the
            // length right.
            w.U32(0x2 | 0x800).U32(0x00336699).U32(events);
        });
    }
    Script& Pixmap(std::uint32_t id, int depth, int size = 16) {
        return Core(53, static_cast<std::uint8_t>(depth), [&](Wire& w) {
            // The root serves here to name the screen; the depth, carried in the data byte, need
            // not be the root's, so bitmaps of depth 1 are made the same way.
            w.U32(id).U32(names.root).U16(static_cast<std::uint32_t>(size));
            w.U16(static_cast<std::uint32_t>(size));
        });
    }
    /// A GC on `drawable` with a foreground and a background.
    Script& Gc(std::uint32_t id, std::uint32_t drawable, std::uint32_t foreground) {
        return Core(55, 0, [&](Wire& w) {
            w.U32(id).U32(drawable).U32(0x4 | 0x8).U32(foreground).U32(0x00102030);
        });
    }
    Script& ZImage(std::uint32_t drawable, int size = 16) {
        // Drawing requests have no reply of their own. Reading the drawable back as an image is
        // how the rows make their effect comparable between the two clients. The default size
        // matches that of Pixmap(); a larger pixmap needs its size given here as well.
        return Core(73, 2, [&](Wire& w) {
            w.U32(drawable).U16(0).U16(0).U16(static_cast<std::uint32_t>(size));
            w.U16(static_cast<std::uint32_t>(size)).U32(0xFFFFFFFF);
        });
    }
    Script& Font(std::uint32_t id, std::string_view name) {
        return Core(45, 0, [&](Wire& w) {
            w.U32(id).U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
        });
    }
    Script& Free(std::uint8_t opcode, std::uint32_t id) {
        // This fits requests whose body is a single id, whatever they do with it: the rows also
        // map windows and query fonts through it.
        return Core(opcode, 0, [&](Wire& w) { w.U32(id); });
    }

    ByteOrder order;
    const Names& names;
    const ServerFacts& facts;
    std::vector<std::vector<std::uint8_t>> requests;
    std::vector<int> opcodes;  // the core opcode, or major << 8 | minor of an extension's

private:
    int row_;
};

struct Row {
    const char* name;
    // The function runs once for each client with a different Script, so it must take ids and
    // names from the Script it is given. An id remembered from the first run would belong to the
    // wrong client.
    std::function<void(Script&)> build;
    // Events that come but are not listed here are skipped and not compared, so a row that is
    // meant to check an event must name it.
    std::vector<int> events = {};  // event codes compared; an extension's as offsets below
};

// Core opcodes, named where a row would otherwise read as numbers only.
enum : std::uint8_t {
    CreateWindow = 1,
    DestroyWindow = 4,
    MapWindow = 8,
    FreePixmap = 54,
    FreeGc = 60,
    FreeColormap = 79,
    FreeCursor = 95,
    CloseFont = 46,
};

// Events of the extensions, told in the rows as offsets from their first event.
constexpr int ShapeEvent = 1000;
// The offsets lie far above real event codes, which have 7 bits, so that core and extension events
// can share one map. SyncEvent + 1 is the extension's second event.
constexpr int SyncEvent = 2000;

// A request that brings a reply needs an entry here or in the extension tables, since Run() fails
// on a reply without a layout. An empty head still leaves the type, the data byte and the length
// compared.
const std::map<int, Layout>& ReplyLayouts() {
    // The entry for 47 shows how the parts join. Its head of 52 bytes runs from offset 8 to 60,
    // past the usual 32, and its fourth field from the group "2222" at offset 40 is the count at
    // 46. With a count of 3 the first run takes 3 * 8 bytes, 60 to 84, and the second run reads
    // groups of 12 bytes from there to the end.
    static const std::map<int, Layout> layouts{
        {3, {"421144111144422"}},
        {14, {"422222"}},
        {15, {"442", {{"4"}}}},
        {16, {"4"}},
        {17, {"2", {{"1"}}}},
        {20, {"444", {}, true}},
        {21, {"2", {{"4"}}}},
        {23, {"4"}},
        {26, {""}},
        {31, {""}},
        {38, {"4422222"}},
        {39, {"4", {{"422"}}}},
        {40, {"422"}},
        {43, {"4"}},
        {44, {"111111111111111111111111", {{"1"}}}},
        {47, {"222222....222222....22221111224", {{"44", 46}, {"222222"}}}},
        {48, {"2222444"}},
        {49, {"2", {{"1"}}}},
        {50, {"222222....222222....22221111224", {{"44", 46}, {"1"}}}},
        {52, {"2", {{"1"}}}},
        {73, {"4", {{"1"}}}},
        {83, {"2", {{"4"}}}},
        {84, {"222..4"}},
        {85, {"4222222"}},
        {86, {"22", {{"4"}}}},
        {87, {"2..444", {{"4"}}}},
        {91, {"2", {{"2222"}}}},
        {92, {"222222"}},
        {97, {"22"}},
        {98, {"1111"}},
        {99, {"", {{"1"}}}},
        {101, {"", {{"4"}}}},
        {103, {"411222111111111111", {{"1"}}}},
        {106, {"222"}},
        {108, {"2211"}},
        {110, {"2", {{"1121111"}}}},
        {116, {""}},
        {117, {"", {{"1"}}}},
        {118, {""}},
        {119, {"", {{"1"}}}},
    };
    return layouts;
}

/// The layouts of the extensions' replies, by their minor opcodes.
const std::map<int, Layout>& ShapeReplies() {
    static const std::map<int, Layout> layouts{
        {0, {"22"}}, {5, {"11..22222222"}}, {7, {""}}, {8, {"4", {{"2222"}}}}};
    return layouts;
}
const std::map<int, Layout>& SyncReplies() {
    static const std::map<int, Layout> layouts{
        {0, {"11"}}, {1, {"4", {{"4442", 8, 4}, {"1"}}}}, {5, {"44"}}, {10, {"444444411"}},
        {13, {"4"}},
    };
    return layouts;
}

// The patterns start at byte 4, after the code, the detail byte and the sequence number, which
// Run() handles itself. "44t1" reads values at 4 and 8, steps over the time at 12 and reads a byte
// at 16. Times differ from run to run, so comparing them would make equal answers look different.
const std::map<int, Layout>& EventLayouts() {
    static const std::map<int, Layout> layouts{
        {12, {"422222"}},              // Expose
        {15, {"41"}},                  // VisibilityNotify
        {16, {"44222221"}},            // CreateNotify
        {17, {"44"}},                  // DestroyNotify
        {18, {"441"}},                 // UnmapNotify
        {19, {"441"}},                 // MapNotify
        {21, {"444221"}},              // ReparentNotify
        {22, {"444222221"}},           // ConfigureNotify
        {24, {"4422"}},                // GravityNotify
        {26, {"4441"}},                // CirculateNotify
        {28, {"44t1"}},                // PropertyNotify
        {30, {"t44444"}},              // SelectionRequest
        {31, {"t4444"}},               // SelectionNotify
        {32, {"4411"}},                // ColormapNotify
        {33, {"4444444"}},             // ClientMessage of format 32
        {ShapeEvent, {"42222t1"}},     // ShapeNotify
        {SyncEvent, {"44444t21"}},     // CounterNotify
        {SyncEvent + 1, {"44444t1"}},  // AlarmNotify
    };
    return layouts;
}

constexpr std::uint32_t StructureNotify = 0x20000;
constexpr std::uint32_t SubstructureNotify = 0x80000;
constexpr std::uint32_t Exposure = 0x8000;
constexpr std::uint32_t PropertyChange = 0x400000;
constexpr std::uint32_t ColormapChange = 0x800000;
// This has the same number as Exposure but is used in the modifier fields of the grab requests,
// not in an event mask.
constexpr std::uint32_t AnyModifier = 0x8000;

void Points(Wire& w, std::initializer_list<int> values) {
    // This writes lists of 16-bit fields in general: points, rectangles, arcs and also colour
    // values. The caller keeps the count right, for example four numbers for a rectangle and six
    // for an arc.
    for (int value : values) w.U16(static_cast<std::uint32_t>(value));
}

/// A request of text items: a string, then a change of font, whose four bytes always come
/// most significant byte first.
void TextItems(Wire& w, std::uint32_t font, bool wide) {
    // The first byte counts characters and not bytes, so it is 2 for both widths although the wide
    // string takes 4 bytes. The second byte is the step to the right before the string.
    w.U8(2).U8(1);
    if (wide) {
        w.U8(0).U8('a').U8(0).U8('b');
    } else {
        w.Text("ab");
    }
    // The 255 stands where a string's length would be and marks the change of font. The id is
    // split by hand because U32() would write it in the client's order: 0x00400003 has to go out
    // as 00 40 00 03 from either client.
    w.U8(255).U8(font >> 24).U8(font >> 16).U8(font >> 8).U8(font);
}

// Both clients run a row against the same server, one after the other, so the second run meets
// what the first one left behind. A new row must leave shared state, such as atoms, the pointer or
// the keymap, so that the second client gets the same answers. The row's place in the table also
// decides its block of ids.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows{
        {"the window tree",
         [](Script& s) {
             const auto w1 = s.Id(1), w2 = s.Id(2), w3 = s.Id(3);
             s.Window(w1, s.names.root, 30, 40, StructureNotify | SubstructureNotify);
             s.Window(w2, w1, 2, 3, 0).Window(w3, w1, 5, 5, 0);
             s.Core(2, 0, [&](Wire& w) { w.U32(w2).U32(0x2 | 0x800).U32(0xFF0000).U32(0x20000); });
             s.Core(3, 0, [&](Wire& w) { w.U32(w2); });
             s.Core(9, 0, [&](Wire& w) { w.U32(w1); }).Core(MapWindow, 0, [&](Wire& w) {
                 w.U32(w1);
             });
             s.Core(14, 0, [&](Wire& w) { w.U32(w2); }).Core(15, 0, [&](Wire& w) { w.U32(w1); });
             s.Core(12, 0, [&](Wire& w) {
                 // The mask 0x7F announces seven values and seven follow in bit order: position
                 // (4, 6), size 10 by 12, border 1, the sibling w3 and the stacking mode. The mask
                 // is a 16-bit field, so two unused bytes come before the values.
                 w.U32(w2).U16(0x7F).U16(0).U32(4).U32(6).U32(10).U32(12).U32(1).U32(w3).U32(0);
             });
             s.Core(13, 1, [&](Wire& w) { w.U32(w1); }).Core(3, 0, [&](Wire& w) { w.U32(w1); });
             s.Core(11, 0, [&](Wire& w) { w.U32(w1); }).Core(10, 0, [&](Wire& w) { w.U32(w1); });
             s.Core(5, 0, [&](Wire& w) { w.U32(w1); }).Core(15, 0, [&](Wire& w) { w.U32(w1); });
             s.Free(DestroyWindow, w1);
         },
         {16, 17, 18, 19, 22, 26}},
        {"reparenting, the save set and coordinates",
         [](Script& s) {
             const auto w1 = s.Id(1), w2 = s.Id(2);
             s.Window(w1, s.names.root, 50, 60, SubstructureNotify);
             s.Window(w2, s.names.root, 100, 100, StructureNotify);
             s.Core(6, 0, [&](Wire& w) { w.U32(w2); });  // a window of its own: BadMatch
             s.Core(7, 0, [&](Wire& w) { w.U32(w2).U32(w1).U16(5).U16(6); });
             s.Free(MapWindow, w1).Free(MapWindow, w2);
             // 0xFFFE is -2 in 16 bits. The parent is at (50, 60) and w2 at (5, 6) in it, both
             // without a border, so (1, -2) in w2 is (56, 64) on the root. A signed value left
             // unswapped would give another place.
             s.Core(40, 0, [&](Wire& w) { w.U32(w2).U32(s.names.root).U16(1).U16(0xFFFE); });
             // The way back: (57, 68) on the root is (7, 8) in w1, and that point lies in w2,
             // which starts at (5, 6). The reply therefore has a child to name as well.
             s.Core(40, 0, [&](Wire& w) { w.U32(s.names.root).U32(w1).U16(57).U16(68); });
             s.Core(15, 0, [&](Wire& w) { w.U32(w1); }).Free(DestroyWindow, w1);
         },
         {17, 19, 21}},
        {"atoms",
         [](Script& s) {
             // The first client creates the name and the second finds it, and both get the same
             // atom. The other name is asked for with onlyIfExists, so that asking does not create
             // it and the second client also gets none.
             const auto intern = [&](bool onlyIfExists, std::string_view name) {
                 s.Core(16, onlyIfExists, [&](Wire& w) {
                     w.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
                 });
             };
             intern(false, "VORLANE_BYTE_ORDER_TEST");
             intern(true, "VORLANE_BYTE_ORDER_NOT_THERE");
             s.Core(17, 0, [](Wire& w) { w.U32(AtomWmName); });
             s.Core(17, 0, [](Wire& w) { w.U32(0x1FFFFFFF); });
         }},
        {"properties",
         [](Script& s) {
             const auto w1 = s.Id(1);
             s.Window(w1, s.names.root, 0, 0, PropertyChange);
             // The bytes of the values are chosen to show a wrong order: 0x01020304 left unswapped
             // would read as 0x04030201.
             s.Add(ChangeProperty(s.order, w1, CutBuffer1, AtomInteger, 32,
                                  {1, 0x01020304, 0xDEADBEEF}),
                   18, 0);
             s.Add(GetProperty(s.order, w1, CutBuffer1), 20, 0);
             auto append = ChangeProperty(s.order, w1, CutBuffer1, AtomInteger, 32, {7});
             // The mode is a single byte, so it can be changed in the finished request in either
             // byte order, and the length stays as it was. After the append the property has four
             // 32-bit values, 16 bytes.
             append[1] = 2;
             s.Add(append, 18, 0);
             s.Add(ChangeProperty(s.order, w1, CutBuffer2, AtomInteger, 16, {0x0102, 0xA0B0, 7}),
                   18, 0);
             s.Add(GetProperty(s.order, w1, CutBuffer2), 20, 0);
             s.Add(ChangeProperty(s.order, w1, AtomWmName, AtomString, 8, {'b', 'y', 't', 'e'}), 18,
                   0);
             s.Core(21, 0, [&](Wire& w) { w.U32(w1); });
             // Turning the three by one hands each value to the next name: CutBuffer2 gets the
             // four 32-bit values, AtomWmName the 16-bit ones and CutBuffer1 the text. The next
             // request for CutBuffer1 thus returns format 8 where it returned format 32 before.
             s.Core(114, 0, [&](Wire& w) {
                 w.U32(w1).U16(3).U16(1).U32(CutBuffer1).U32(CutBuffer2).U32(AtomWmName);
             });
             s.Add(GetProperty(s.order, w1, CutBuffer1), 20, 0);
             s.Core(19, 0, [&](Wire& w) { w.U32(w1).U32(CutBuffer1); });
             // A length of 1 returns 4 of the 16 bytes and reports 12 left. As the end was not
             // reached, the property stays despite `remove`, and the list that follows still has
             // it.
             s.Add(GetProperty(s.order, w1, CutBuffer2, 1, true), 20, 0);
             s.Core(21, 0, [&](Wire& w) { w.U32(w1); });
             // The window has no such property, so this is refused, and the error is compared like
             // a reply.
             s.Core(114, 0, [&](Wire& w) { w.U32(w1).U16(1).U16(1).U32(AtomWmIconName); });
             s.Free(DestroyWindow, w1);
         },
         {28}},
        {"selections",
         [](Script& s) {
             const auto w1 = s.Id(1), w2 = s.Id(2);
             s.Window(w1, s.names.root, 0, 0, 0).Window(w2, s.names.root, 0, 0, 0);
             s.Core(22, 0, [&](Wire& w) { w.U32(w1).U32(CutBuffer2).U32(0); });
             s.Core(23, 0, [](Wire& w) { w.U32(CutBuffer2); });
             // While w1 owns the selection, this sends a SelectionRequest to the owner's client,
             // which is the same client. Nobody answers it.
             s.Core(24, 0, [&](Wire& w) {
                 w.U32(w2).U32(CutBuffer2).U32(AtomString).U32(CutBuffer1).U32(0);
             });
             s.Free(DestroyWindow, w1).Core(23, 0, [](Wire& w) { w.U32(CutBuffer2); });
             // With its window destroyed the selection has no owner, so the same request now makes
             // the server itself send a SelectionNotify. That is how one row covers both events.
             s.Core(24, 0, [&](Wire& w) {
                 w.U32(w2).U32(CutBuffer2).U32(AtomString).U32(CutBuffer1).U32(0);
             });
             s.Free(DestroyWindow, w2);
         },
         {30, 31}},
        {"SendEvent of core and extension events",
         [](Script& s) {
             const auto w1 = s.Id(1);
             s.Window(w1, s.names.root, 0, 0, 0);
             const auto send = [&](const std::function<void(Wire&)>& event) {
                 s.Core(25, 0, [&](Wire& w) {
                     // With an event mask of 0 the event goes to the client that created the
                     // window, so the sender gets its own event back and Run() can compare it.
                     w.U32(w1).U32(0);
                     event(w);
                 });
             };
             send([&](Wire& w) {
                 w.U8(33).U8(32).U16(0).U32(w1).U32(AtomString);
                 for (std::uint32_t value : {1u, 0x01020304u, 3u, 0xFFFFFFFFu, 5u}) w.U32(value);
             });
             // An event is 32 bytes, whatever it carries. The fields used here end at byte 21, and
             // the zeros behind them fill it up; an event left shorter would make the request's
             // length wrong.
             send([&](Wire& w) {
                 w.U8(s.facts.shapeEvent).U8(1).U16(0).U32(w1).U16(1).U16(0xFFFE).U16(3);
                 w.U16(4).U32(0).U8(1).U8(0).U16(0).U32(0).U32(0);
             });
             send([&](Wire& w) {
                 w.U8(s.facts.syncEvent + 1).U8(1).U16(0).U32(w1).U32(0).U32(7).U32(0xFFFFFFFF);
                 w.U32(8).U32(0).U8(1).U8(0).U16(0);
             });
             s.Free(DestroyWindow, w1);
         },
         {33, ShapeEvent, SyncEvent + 1}},
        {"pointer and keyboard grabs",
         [](Script& s) {
             const auto w1 = s.Id(1), w2 = s.Id(2);
             s.Window(w1, s.names.root, 10, 10, 0).Window(w2, s.names.root, 0, 0, 0);
             s.Free(MapWindow, w1);
             const auto grabPointer = [&](std::uint32_t window) {
                 s.Core(26, 0,
                        [&](Wire& w) { w.U32(window).U16(0x4).U8(1).U8(1).U32(0).U32(0).U32(0); });
             };
             // An unmapped window gives a reply with a status, not an error, so this checks the
             // failing form of the reply before the mapped w1 gives the good one.
             grabPointer(w2);  // not viewable
             grabPointer(w1);
             s.Core(30, 0, [](Wire& w) { w.U32(0).U32(0).U16(0x8).U16(0); });
             // The active grab ends here, before the row sets up the passive ones.
             s.Core(27, 0, [](Wire& w) { w.U32(0); });
             s.Core(28, 1, [&](Wire& w) {
                 w.U32(w1).U16(0x4).U8(1).U8(1).U32(0).U32(0).U8(1).U8(0).U16(AnyModifier);
             });
             s.Core(29, 1, [&](Wire& w) { w.U32(w1).U16(AnyModifier).U16(0); });
             s.Core(31, 0, [&](Wire& w) { w.U32(w1).U32(0).U8(1).U8(1).U16(0); });
             s.Core(32, 0, [](Wire& w) { w.U32(0); });
             s.Core(33, 1, [&](Wire& w) {
                 w.U32(w1).U16(AnyModifier).U8(0).U8(1).U8(1).U8(0).U8(0).U8(0);
             });
             s.Core(34, 0, [&](Wire& w) { w.U32(w1).U16(AnyModifier).U16(0); });
             s.Core(35, 1, [](Wire& w) { w.U32(0); });
             // The server grab is released by the very next request. If it stayed, the other
             // client would get no answers when its turn came.
             s.Core(36).Core(37);
             s.Core(38, 0, [&](Wire& w) { w.U32(w1); });
             s.Core(39, 0, [&](Wire& w) { w.U32(w1).U32(1).U32(2); });
             s.Free(DestroyWindow, w1).Free(DestroyWindow, w2);
         }},
        {"the pointer, the focus and the keymap",
         [](Script& s) {
             const auto w1 = s.Id(1);
             // The pointer is shared by the whole server, so it is moved to a fixed place first.
             // Otherwise the position in the next reply would depend on what ran before.
             s.Core(41, 0, [&](Wire& w) {
                 w.U32(0).U32(s.names.root).U16(0).U16(0).U16(0).U16(0).U16(200).U16(150);
             });
             s.Core(38, 0, [&](Wire& w) { w.U32(s.names.root); });
             s.Window(w1, s.names.root, 0, 0, 0).Free(MapWindow, w1);
             // The window has to be mapped by now, since the focus cannot be set to one that is
             // not viewable.
             s.Core(42, 1, [&](Wire& w) { w.U32(w1).U32(0); });
             // The focus is read once with the window in place and once after it is destroyed,
             // when the server has to give the focus back.
             s.Core(43).Core(44).Free(DestroyWindow, w1).Core(43);
         }},
        {"fonts",
         [](Script& s) {
             const auto font = s.Id(1);
             s.Font(font, "fixed").Free(47, font);
             s.Core(48, 0, [&](Wire& w) { w.U32(font).U8(0).U8('a').U8(0).U8('b'); });
             // The text comes in 2-byte characters padded to 4 bytes. The data byte 1 says that
             // their number is odd, so the last two bytes are padding: one character is measured
             // here and two above.
             s.Core(48, 1, [&](Wire& w) { w.U32(font).U8(0).U8('c').U8(0).U8(0); });
             s.Core(49, 0, [](Wire& w) { w.U16(10).U16(5).Text("fixed"); });
             s.Core(50, 0, [](Wire& w) { w.U16(1).U16(5).Text("fixed"); });
             s.Core(52);
             // The path that SetUp() read is set again unchanged. This exercises the request
             // without taking fonts away from the server, and the path read before and after
             // should be the same.
             s.Core(51, 0, [&](Wire& w) {
                 w.U16(static_cast<std::uint32_t>(s.facts.fontPath.size())).U16(0);
                 for (const auto& element : s.facts.fontPath) {
                     w.U8(static_cast<std::uint32_t>(element.size())).Text(element);
                 }
             });
             // The last request names the font after it was closed, which is refused.
             s.Core(52).Free(CloseFont, font).Free(47, font);
         }},
        {"graphics contexts",
         [](Script& s) {
             const auto pixmap = s.Id(1), gc1 = s.Id(2), gc2 = s.Id(3);
             s.Pixmap(pixmap, s.names.depth).Gc(gc1, pixmap, 0x00FF8040);
             s.Core(55, 0, [&](Wire& w) { w.U32(gc2).U32(pixmap).U32(0); });
             s.Core(56, 0,
                    [&](Wire& w) { w.U32(gc1).U32(0x10 | 0x20 | 0x40).U32(1).U32(1).U32(2); });
             // The mask covers the 23 lowest bits, so gc2 takes over the attributes that they
             // stand for. Dashes and clipping are set after the copy because it would overwrite
             // them.
             s.Core(57, 0, [&](Wire& w) { w.U32(gc1).U32(gc2).U32(0x7FFFFF); });
             // Three dash lengths take three bytes, so this request needs a byte of padding at its
             // end.
             s.Core(58, 0, [&](Wire& w) { w.U32(gc2).U16(1).U16(3).U8(3).U8(2).U8(1); });
             s.Core(59, 1, [&](Wire& w) {
                 w.U32(gc2).U16(1).U16(0);
                 Points(w, {0, 0, 12, 13, 13, 0, 3, 16});
             });
             s.Core(70, 0, [&](Wire& w) { w.U32(pixmap).U32(gc1).U16(0).U16(0).U16(16).U16(16); });
             // The lines are drawn with gc2, so the copied attributes, the dashes and the clip
             // rectangles have their effect in the pixmap that ZImage() reads back.
             s.Core(65, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc2);
                 Points(w, {0, 2, 15, 2, 15, 14, 1, 8});
             });
             s.ZImage(pixmap).Free(FreeGc, gc1).Free(FreeGc, gc2).Free(FreePixmap, pixmap);
         }},
        {"points, lines, segments and rectangles",
         [](Script& s) {
             const auto pixmap = s.Id(1), gc = s.Id(2);
             s.Pixmap(pixmap, s.names.depth).Gc(gc, pixmap, 0x00FFFFFF);
             s.Core(64, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 Points(w, {1, 1, 3, 4, 15, 15});
             });
             // The data byte 1 makes each point relative to the one before. The line goes through
             // (2, 2), (7, 2), (7, 7) and (4, 8), and the -3 checks a signed step.
             s.Core(65, 1, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 Points(w, {2, 2, 5, 0, 0, 5, -3, 1});
             });
             s.Core(66, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 Points(w, {0, 15, 15, 0, 4, 12, 12, 12});
             });
             s.Core(67, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 // The second rectangle starts at x = -2, outside the pixmap, so the part at its
                 // left edge is clipped and the rest still has to show.
                 Points(w, {8, 8, 5, 5, -2, 10, 6, 3});
             });
             s.ZImage(pixmap).Free(FreeGc, gc).Free(FreePixmap, pixmap);
         }},
        {"arcs and fills",
         [](Script& s) {
             const auto pixmap = s.Id(1), gc = s.Id(2);
             s.Pixmap(pixmap, s.names.depth).Gc(gc, pixmap, 0x0000FF00);
             s.Core(68, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 // Angles are in 64ths of a degree: 23040 is 360 degrees, 2880 is 45 and -5760 is
                 // -90, a quarter turn the other way.
                 Points(w, {1, 1, 10, 10, 0, 23040, 4, 6, 9, 5, 2880, -5760});
             });
             s.Core(69, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc).U8(0).U8(0).U16(0);
                 Points(w, {0, 0, 15, 4, 6, 15, 2, 9});
             });
             s.Core(69, 2, [&](Wire& w) {
                 w.U32(pixmap).U32(gc).U8(1).U8(1).U16(0);
                 // Here the points are relative, so the triangle is (9, 1), (14, 1), (14, 6),
                 // while the polygon above gives its corners directly.
                 Points(w, {9, 1, 5, 0, 0, 5});
             });
             s.Core(70, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 Points(w, {10, 10, 4, 4, -1, 14, 3, 3});
             });
             s.Core(71, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc);
                 Points(w, {2, 8, 6, 6, 0, 11520, 9, 0, 7, 9, -2880, 8640});
             });
             s.ZImage(pixmap).Free(FreeGc, gc).Free(FreePixmap, pixmap);
         }},
        {"images, copies and planes",
         [](Script& s) {
             const auto p1 = s.Id(1), p2 = s.Id(2), bitmap = s.Id(3), gc = s.Id(4),
                        bitmapGc = s.Id(5);
             // A GC works with drawables of the depth it was made for, which is why the bitmap of
             // depth 1 has one of its own.
             s.Pixmap(p1, s.names.depth).Pixmap(p2, s.names.depth).Pixmap(bitmap, 1);
             s.Gc(gc, p1, 0x00FFFFFF).Gc(bitmapGc, bitmap, 1);
             s.Core(70, 0, [&](Wire& w) { w.U32(p2).U32(gc).U16(0).U16(0).U16(16).U16(16); });
             s.Core(72, 2, [&](Wire& w) {
                 // An image of 4 by 2 pixels at (1, 1). The loop below writes 8 pixels of 4 bytes
                 // each, so size and loop must be changed together.
                 w.U32(p1).U32(gc).U16(4).U16(2).U16(1).U16(1).U8(0).U8(s.names.depth).U16(0);
                 // Image bytes are in the server's image order, whatever the client's.
                 for (int i = 0; i < 8; ++i) {
                     w.U8(static_cast<std::uint32_t>(i * 30)).U8(0x80).U8(255 - i).U8(0);
                 }
             });
             s.Core(72, 0, [&](Wire& w) {
                 w.U32(bitmap).U32(bitmapGc).U16(8).U16(2).U16(0).U16(0).U8(0).U8(1).U16(0);
                 // Each row of 8 pixels takes one byte and is padded to 4, so the two rows are A5
                 // and 3C with three zeros each.
                 w.U8(0xA5).U8(0).U8(0).U8(0).U8(0x3C).U8(0).U8(0).U8(0);
             });
             s.Core(62, 0, [&](Wire& w) {
                 w.U32(p1).U32(p2).U32(gc);
                 Points(w, {0, 0, 4, 4, 8, 8});
             });
             s.Core(63, 0, [&](Wire& w) {
                 w.U32(p1).U32(p2).U32(gc);
                 Points(w, {0, 0, 0, 10, 8, 4});
                 // The plane is given as a single bit: where it is set in a source pixel the
                 // foreground is drawn, elsewhere the background.
                 w.U32(0x80);
             });
             s.ZImage(p2).ZImage(bitmap);
             // This reads the image as separate planes. The mask picks eight of them, and the
             // reply carries just those.
             s.Core(73, 1, [&](Wire& w) { w.U32(p1).U16(0).U16(0).U16(6).U16(3).U32(0x0000FF00); });
             s.Free(FreeGc, gc).Free(FreeGc, bitmapGc);
             s.Free(FreePixmap, p1).Free(FreePixmap, p2).Free(FreePixmap, bitmap);
         }},
        {"text",
         [](Script& s) {
             const auto pixmap = s.Id(1), gc = s.Id(2), font = s.Id(3);
             s.Pixmap(pixmap, s.names.depth, 32).Font(font, "fixed");
             s.Core(55, 0, [&](Wire& w) {
                 // Values follow the mask from its lowest bit up, so the font, the highest of the
                 // three, comes last, on the line below.
                 w.U32(gc).U32(pixmap).U32(0x4 | 0x8 | 0x4000).U32(0xFFFFFF).U32(0x203040);
                 w.U32(font);
             });
             s.Core(74, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc).U16(1).U16(12);
                 TextItems(w, font, false);
             });
             s.Core(75, 0, [&](Wire& w) {
                 w.U32(pixmap).U32(gc).U16(15).U16(12);
                 TextItems(w, font, true);
             });
             s.Core(76, 2, [&](Wire& w) { w.U32(pixmap).U32(gc).U16(2).U16(28).Text("xy"); });
             // The data byte counts characters, so it is 2 as in the request above although the
             // text takes twice the bytes.
             s.Core(77, 2, [&](Wire& w) {
                 w.U32(pixmap).U32(gc).U16(17).U16(28).U8(0).U8('z').U8(0).U8('w');
             });
             // The size is given because this pixmap is 32 by 32. The default of 16 would read the
             // upper left quarter and miss most of the text.
             s.ZImage(pixmap, 32).Free(FreeGc, gc).Free(CloseFont, font);
             s.Free(FreePixmap, pixmap);
         }},
        {"exposures of a cleared window",
         [](Script& s) {
             const auto w1 = s.Id(1);
             s.Window(w1, s.names.root, 300, 300, Exposure).Free(MapWindow, w1);
             s.Core(61, 1, [&](Wire& w) { w.U32(w1).U16(2).U16(3).U16(5).U16(6); });
             // Width and height 0 reach to the window's edges: from (15, 15) in a window of 20 by
             // 20 that is a rectangle of 5 by 5. The event tells the size worked out by the
             // server, not the zeros.
             s.Core(61, 1, [&](Wire& w) { w.U32(w1).U16(15).U16(15).U16(0).U16(0); });
             s.Free(DestroyWindow, w1);
         },
         {12}},
        {"colormaps and colours",
         [](Script& s) {
             const auto map = s.Id(1), copy = s.Id(2), w1 = s.Id(3);
             s.Core(78, 0, [&](Wire& w) { w.U32(map).U32(s.names.root).U32(s.names.visual); });
             s.Window(w1, s.names.root, 0, 0, ColormapChange);
             s.Core(84, 0, [&](Wire& w) { w.U32(map).U16(0xFFFF).U16(0x8000).U16(0x1234).U16(0); });
             s.Core(85, 0, [&](Wire& w) { w.U32(map).U16(3).U16(0).Text("red"); });
             s.Core(86, 0, [&](Wire& w) { w.U32(map).U16(1).U16(0); });
             s.Core(87, 0, [&](Wire& w) { w.U32(map).U16(1).U16(1).U16(1).U16(1); });
             s.Core(89, 0,
                    [&](Wire& w) { w.U32(map).U32(0x0000FF).U16(1).U16(2).U16(3).U8(7).U8(0); });
             s.Core(90, 7, [&](Wire& w) { w.U32(map).U32(0).U16(4).U16(0).Text("blue"); });
             s.Core(91, 0, [&](Wire& w) { w.U32(map).U32(0).U32(0x00FFFFFF).U32(0x000080FF); });
             s.Core(92, 0, [&](Wire& w) { w.U32(map).U16(6).U16(0).Text("orange"); });
             s.Core(88, 0, [&](Wire& w) { w.U32(map).U32(0).U32(0x00FF0000); });
             s.Core(80, 0, [&](Wire& w) { w.U32(copy).U32(map); });
             // The window selected colormap changes when it was made, so giving it another
             // colormap brings the event that this row compares.
             s.Core(2, 0, [&](Wire& w) { w.U32(w1).U32(0x2000).U32(copy); });
             s.Core(81, 0, [&](Wire& w) { w.U32(copy); });
             // The list of installed colormaps is read with the copy installed and again after it
             // was taken out, so the row does not leave its own colormap in place.
             s.Core(83, 0, [&](Wire& w) { w.U32(s.names.root); });
             s.Core(82, 0, [&](Wire& w) { w.U32(copy); });
             s.Core(83, 0, [&](Wire& w) { w.U32(s.names.root); });
             s.Free(DestroyWindow, w1).Free(FreeColormap, copy).Free(FreeColormap, map);
             // The colormap is gone by now, so this is refused. The id in the error is one of the
             // client's own and is compared without its base.
             s.Core(84, 0, [&](Wire& w) { w.U32(map).U16(0).U16(0).U16(0).U16(0); });
         },
         {32}},
        {"cursors",
         [](Script& s) {
             const auto source = s.Id(1), mask = s.Id(2), cursor = s.Id(3), glyph = s.Id(4),
                        font = s.Id(5), gc = s.Id(6);
             s.Pixmap(source, 1).Pixmap(mask, 1).Gc(gc, source, 1);
             s.Core(70, 0, [&](Wire& w) { w.U32(source).U32(gc).U16(0).U16(0).U16(8).U16(8); });
             // The mask is filled over its full 16 by 16, while the source is filled over 8 by 8.
             // Both pixmaps must be the same size for a cursor.
             s.Core(70, 0, [&](Wire& w) { w.U32(mask).U32(gc).U16(0).U16(0).U16(16).U16(16); });
             s.Core(93, 0, [&](Wire& w) {
                 w.U32(cursor).U32(source).U32(mask);
                 // Three values of the foreground colour, three of the background and the hot spot
                 // (1, 2). The hot spot has to lie inside the source.
                 Points(w, {0xFFFF, 0, 0x8000, 0, 0x1234, 0xFFFF, 1, 2});
             });
             s.Font(font, "cursor");
             s.Core(94, 0, [&](Wire& w) {
                 w.U32(glyph).U32(font).U32(font).U16(68).U16(69);
                 Points(w, {0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF});
             });
             s.Core(96, 0, [&](Wire& w) {
                 w.U32(cursor);
                 Points(w, {1, 2, 3, 0xA000, 0xB000, 0xC000});
             });
             for (std::uint8_t kind : {0, 1, 2}) {
                 s.Core(97, kind, [&](Wire& w) { w.U32(s.names.root).U16(17).U16(9); });
             }
             // The second Free of the glyph cursor names an id that no longer exists, so an error
             // for it is compared too.
             s.Free(FreeCursor, cursor).Free(FreeCursor, glyph).Free(FreeCursor, glyph);
             s.Free(CloseFont, font).Free(FreeGc, gc);
             s.Free(FreePixmap, source).Free(FreePixmap, mask);
         }},
        {"extensions",
         [](Script& s) {
             for (std::string_view name : {"BIG-REQUESTS", "SHAPE", "SYNC", "NOT-THERE"}) {
                 s.Core(98, 0, [&](Wire& w) {
                     w.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
                 });
             }
             s.Core(99);
         }},
        {"keyboard and pointer control",
         [](Script& s) {
             const std::uint8_t last = s.facts.maxKeycode;
             const std::uint8_t perKeycode = s.facts.keysymsPerKeycode;
             s.Core(101, 0, [&](Wire& w) { w.U8(s.facts.minKeycode).U8(4).U16(0); });
             s.Core(100, 1, [&](Wire& w) {
                 w.U8(last).U8(perKeycode).U16(0);
                 // One keycode is changed, so exactly perKeycode keysyms have to follow. The loop
                 // fills up with 0 after the first two, whatever number the server uses.
                 for (int i = 0; i < perKeycode; ++i) w.U32(i == 0 ? 0x61 : i == 1 ? 0x41 : 0);
             });
             s.Core(101, 0, [&](Wire& w) { w.U8(last).U8(1).U16(0); });
             s.Core(102, 0, [](Wire& w) {
                 // The mask 0xFF announces eight values, and eight follow it. A bit without its
                 // value would make the length wrong.
                 w.U32(0xFF).U32(30).U32(40).U32(500).U32(200).U32(1).U32(1).U32(38).U32(0);
             });
             s.Core(103).Core(104, 50);
             s.Core(105, 0, [](Wire& w) { w.U16(3).U16(2).U16(4).U8(1).U8(1); });
             s.Core(106);
         }},
        {"the screen saver",
         [](Script& s) {
             s.Core(107, 0, [](Wire& w) { w.U16(600).U16(60).U8(1).U8(1).U16(0); });
             s.Core(108).Core(115, 1).Core(115, 0).Core(108);
         }},
        {"hosts and access",
         [](Script& s) {
             const auto change = [&](std::uint8_t mode) {
                 s.Core(109, mode, [](Wire& w) { w.U8(0).U8(0).U16(4).U8(127).U8(0).U8(0).U8(2); });
             };
             change(0);
             s.Core(110);
             change(1);
             // The access mode is set to the one that SetUp() found, so the request is exercised
             // without changing who may connect. The list is read again after the entry was
             // removed.
             s.Core(111, s.facts.accessMode).Core(110);
         }},
        {"client control",
         [](Script& s) {
             // The second value is outside the range of the data byte's meaning, so it is refused.
             s.Core(112, 0).Core(112, 7);
             s.Core(113, 0, [](Wire& w) { w.U32(0x1FFFFFFF); });
             s.Core(113, 0, [](Wire& w) { w.U32(0); });
             // This request does nothing and may have whatever length it likes, so it is sent once
             // bare and once with a body.
             s.Core(127).Core(127, 0, [](Wire& w) { w.U32(1).U32(2); });
         }},
        {"pointer and modifier maps",
         [](Script& s) {
             s.Core(117);
             // The map read in SetUp() is set again as it was, so the buttons keep their meaning
             // for the rest of the run. The modifier map below is handled the same way.
             s.Core(116, static_cast<std::uint8_t>(s.facts.pointerMap.size()), [&](Wire& w) {
                 for (std::uint8_t button : s.facts.pointerMap) w.U8(button);
             });
             s.Core(116, 1, [](Wire& w) { w.U8(1); });
             s.Core(119);
             s.Core(118, s.facts.keycodesPerModifier, [&](Wire& w) {
                 for (std::uint8_t key : s.facts.modifierMap) w.U8(key);
             });
         }},
        {"requests refused",
         [](Script& s) {
             s.Core(121);
             // One word more than the request has, while the last request of this row is shorter
             // than its fixed part: the length must be checked both ways.
             s.Core(14, 0, [&](Wire& w) { w.U32(s.names.root).U32(0); });
             s.Core(3, 0, [](Wire& w) { w.U32(0x1FFFFFFF); });
             s.Core(CreateWindow, 0, [](Wire& w) { w.U32(1); });
         }},
        {"SHAPE",
         [](Script& s) {
             const auto w1 = s.Id(1), w2 = s.Id(2), mask = s.Id(3), gc = s.Id(4);
             const std::uint8_t shape = s.facts.shape;
             s.Window(w1, s.names.root, 0, 0, 0).Window(w2, s.names.root, 0, 0, 0);
             s.Pixmap(mask, 1).Gc(gc, mask, 1);
             s.Core(70, 0, [&](Wire& w) { w.U32(mask).U32(gc).U16(2).U16(2).U16(9).U16(5); });
             s.Extension(shape, 0);
             // Shape events are asked for before the shape is changed. Those for the changes made
             // earlier would not be sent.
             s.Extension(shape, 6, [&](Wire& w) { w.U32(w1).U8(1).U8(0).U16(0); });
             s.Extension(shape, 7, [&](Wire& w) { w.U32(w1); });
             s.Extension(shape, 1, [&](Wire& w) {
                 w.U8(0).U8(0).U8(0).U8(0).U32(w1).U16(1).U16(2);
                 Points(w, {10, 20, 30, 40, -3, 0, 4, 4});
             });
             s.Extension(shape, 2, [&](Wire& w) {
                 w.U8(0).U8(1).U16(0).U32(w1).U16(1).U16(0xFFFF).U32(mask);
             });
             s.Extension(shape, 3,
                         [&](Wire& w) { w.U8(1).U8(0).U8(1).U8(0).U32(w1).U16(5).U16(6).U32(w2); });
             s.Extension(shape, 4, [&](Wire& w) { w.U8(0).U8(0).U16(0).U32(w1).U16(3).U16(4); });
             s.Extension(shape, 5, [&](Wire& w) { w.U32(w1); });
             for (std::uint8_t kind : {0, 1}) {
                 s.Extension(shape, 8, [&](Wire& w) { w.U32(w1).U8(kind).U8(0).U16(0); });
             }
             s.Extension(shape, 1, [&](Wire& w) {  // a rectangle and a half: BadLength
                 w.U8(0).U8(0).U8(0).U8(0).U32(w1).U16(0).U16(0);
                 Points(w, {0, 0, 5, 5, 1, 1});
             });
             s.Extension(shape, 9);
             s.Free(DestroyWindow, w1).Free(DestroyWindow, w2);
             s.Free(FreeGc, gc).Free(FreePixmap, mask);
         },
         {ShapeEvent}},
        {"SYNC",
         [](Script& s) {
             const auto counter = s.Id(1), alarm = s.Id(2);
             const std::uint8_t sync = s.facts.sync;
             // A 64-bit value is sent as two 32-bit words, the high one first in either byte
             // order; each word by itself is in the client's order. The lambda sets the high word
             // to 0.
             const auto value = [](Wire& w, std::uint32_t low) { w.U32(0).U32(low); };
             s.Extension(sync, 0, [](Wire& w) { w.U8(3).U8(0).U16(0); }).Extension(sync, 1);
             s.Extension(sync, 2, [&](Wire& w) { value(w.U32(counter), 5); });
             s.Extension(sync, 3, [&](Wire& w) { value(w.U32(counter), 9); });
             // The counter was made with 5 and set to 9, and this adds 3, so the query after it
             // must answer 12.
             s.Extension(sync, 4, [&](Wire& w) { value(w.U32(counter), 3); });
             s.Extension(sync, 5, [&](Wire& w) { w.U32(counter); });
             // The wait is for 5 or more and the counter is at 12, so it ends at once and brings
             // its event. A condition not yet met would block this client, and with it the rest of
             // the row.
             s.Extension(sync, 7, [&](Wire& w) {
                 w.U32(counter).U32(0);
                 value(w, 5);
                 w.U32(2);
                 value(w, 0);
             });
             s.Extension(sync, 8, [&](Wire& w) {
                 // The mask 0x3F announces six attributes: the counter, the kind of value, the
                 // value 15, the test, the step 1 and whether events are wanted. The 64-bit ones
                 // take two words each.
                 w.U32(alarm).U32(0x3F).U32(counter).U32(0);
                 value(w, 15);
                 w.U32(2);
                 value(w, 1);
                 w.U32(1);
             });
             // The alarm's value drops from 15 to 13, still above the counter's 12. Setting the
             // counter to 14 on the next line then reaches it and sets the alarm off.
             s.Extension(sync, 9, [&](Wire& w) { value(w.U32(alarm).U32(0x4), 13); });
             s.Extension(sync, 3, [&](Wire& w) { value(w.U32(counter), 14); });
             s.Extension(sync, 10, [&](Wire& w) { w.U32(alarm); });
             s.Extension(sync, 11, [&](Wire& w) { w.U32(alarm); });
             s.Extension(sync, 6, [&](Wire& w) { w.U32(counter); });
             // The counter was destroyed by the request before, so the same query that answered 12
             // earlier is now refused.
             s.Extension(sync, 5, [&](Wire& w) { w.U32(counter); });
             s.Extension(sync, 12, [](Wire& w) { w.U32(0).U32(5); });
             s.Extension(sync, 13, [](Wire& w) { w.U32(0); });
             // The priority is put back to 0 after it was read as 5.
             s.Extension(sync, 12, [](Wire& w) { w.U32(0).U32(0); });
             s.Extension(sync, 14);
         },
         {SyncEvent, SyncEvent + 1}},
        {"BIG-REQUESTS", [](Script& s) { s.Extension(s.facts.bigRequests, 0); }},
    };
    return rows;
}

/// Reads a message by a layout into values; ids of the client's own are told without its base,
/// so that both clients' answers compare.
class Decoder {
public:
    Decoder(ByteOrder order, const Names& names, std::span<const std::uint8_t> bytes)
        : order_(order), names_(names), bytes_(bytes) {}

    // Answers the offset behind the last field, where the tail goes on. A field that lies beyond
    // the message counts as 0 and is still added, so a short message gives as many values as a
    // full one. Skipped fields move the offset without adding a value.
    std::size_t Pattern(const char* pattern, std::size_t at) {
        for (const char* field = pattern; *field; ++field) {
            if (*field == '1') values.push_back(Byte(at));
            if (*field == '2') values.push_back(at + 2 <= bytes_.size() ? Load16(at) : 0);
            if (*field == '4') values.push_back(Id(at + 4 <= bytes_.size() ? Load32(at) : 0));
            at += *field == '2' ? 2 : (*field == '4' || *field == 't') ? 4 : 1;
        }
        return at;
    }

    static std::size_t PatternSize(std::string_view pattern) {
        // The sizes must agree with the steps in Pattern(), as Tail() uses them to decide whether
        // another group still fits. "4442" is 14 bytes.
        std::size_t size = 0;
        for (char field : pattern)
            size += field == '2' ? 2 : (field == '4' || field == 't') ? 4 : 1;
        return size;
    }

    void Tail(const Layout& layout, std::size_t at) {
        // The end is the smaller of what was received and what the reply's length field states, 32
        // bytes and 4 for each word. A wrong length therefore cannot lead the reading past the
        // message.
        const std::size_t end = std::min(bytes_.size(), 32 + std::size_t{Load32(4)} * 4);
        std::vector<Run> runs = layout.tail;
        static const char* const byFormat[] = {"", "1", "2", "", "4"};
        // The format in bits divided by 8 is the index: 8 gives "1", 16 gives "2" and 32 gives
        // "4". Format 0, for a property that does not exist, gives an empty pattern. The limit of
        // 4 keeps the index inside the table for other values.
        if (layout.tailInFormat) runs = {{byFormat[std::min<std::size_t>(Byte(1) / 8, 4)]}};
        for (const Run& run : runs) {
            const std::size_t size = PatternSize(run.pattern);
            const std::size_t count = run.countAt == 0     ? SIZE_MAX
                                      : run.countSize == 2 ? Load16(run.countAt)
                                                           : Load32(run.countAt);
            // An empty pattern never advances, so without the test for size 0 an endless run would
            // not stop. A group that would cross the end is not read. Runs of single bytes go on
            // through the padding, which is compared as well.
            for (std::size_t i = 0; i < count && size != 0 && at + size <= end; ++i) {
                at = Pattern(run.pattern, at);
            }
        }
    }

    std::uint32_t Byte(std::size_t at) const { return at < bytes_.size() ? bytes_[at] : 0; }
    std::uint32_t Load16(std::size_t at) const { return Wire::Load16(order_, bytes_, at); }
    std::uint32_t Load32(std::size_t at) const { return Wire::Load32(order_, bytes_, at); }
    // This is applied to every 4-byte field of a pattern, as the layouts do not tell ids from
    // other numbers.
    std::uint64_t Id(std::uint32_t value) const {
        const bool own = (value & ~names_.idMask) == names_.idBase && value != 0;
        // Bit 40 is beyond a 32-bit field, so an id of the client's own cannot be taken for a
        // plain number. With base 0x00400000 and mask 0x1FFFFF, 0x00400041 becomes 2^40 + 0x41,
        // and the other client's id for the same thing becomes that too.
        return own ? (std::uint64_t{1} << 40) | (value - names_.idBase) : value;
    }

    std::vector<std::uint64_t> values;

private:
    ByteOrder order_;
    // Both this reference and the span refer to data kept elsewhere, so the names and the message
    // have to outlive the decoder.
    const Names& names_;
    std::span<const std::uint8_t> bytes_;
};

const Layout* ReplyLayout(const ServerFacts& facts, int opcode) {
    const auto find = [](const std::map<int, Layout>& layouts, int key) {
        const auto found = layouts.find(key);
        // The pointer leads into one of the static maps, so it stays valid after the call. Null
        // says that no layout is known, which Run() reports as a failure.
        return found == layouts.end() ? nullptr : &found->second;
    };
    if (opcode < 128) return find(ReplyLayouts(), opcode);
    static const std::map<int, Layout> bigRequests{{0, {"4"}}};
    const int major = opcode >> 8, minor = opcode & 0xFF;
    if (major == facts.shape) return find(ShapeReplies(), minor);
    if (major == facts.sync) return find(SyncReplies(), minor);
    if (major == facts.bigRequests) return find(bigRequests, minor);
    return nullptr;
}

/// A client of one byte order and what it has sent.
struct Side {
    std::optional<RawClient> client;
    Names names;
    // The number of requests sent on this connection, as the server counts them in 16 bits. Code
    // that sends through `client` directly has to count here itself, or Run() will match answers
    // to the wrong requests.
    std::uint16_t sequence = 0;

    std::optional<Message> Ask(const std::vector<std::uint8_t>& request) {
        ++sequence;
        return client->Ask(request);
    }
};

Names NamesOf(const RawClient& client) {
    const auto& block = client.Setup().block;
    const ByteOrder order = client.Order();
    // The screen follows two parts of variable size: the vendor string padded to 4 bytes and 8
    // bytes for each pixmap format. With a vendor of 10 bytes and 6 formats it starts at 32 + 12 +
    // 48 = 92. Visual and depth are at fixed offsets from there.
    const std::size_t root = 32 + (Wire::Load16(order, block, 16) + 3u) / 4 * 4 + 8u * block[21];
    return {
        client.RootWindow(), client.DefaultColormap(),      Wire::Load32(order, block, root + 32),
        client.IdBase(),     Wire::Load32(order, block, 8), block[root + 38]};
}

class EveryRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto [side, order] :
             {std::pair{&native, NativeOrder}, {&swapped, ByteOrder::MsbFirst}}) {
            auto opened = RawClient::Open(order);
            ASSERT_TRUE(opened);
            side->client.emplace(std::move(*opened));
            side->names = NamesOf(*side->client);
        }
        const auto ask = [&](std::uint8_t opcode, std::uint8_t data,
                             const std::function<void(Wire&)>& body = {}) {
            const auto answer = native.Ask(Request(NativeOrder, opcode, data, body));
            // Without a proper reply the callers get 32 zero bytes, so they can read the fixed
            // part without checking, and the facts come out as 0.
            return answer && answer->IsReply() ? answer->bytes : std::vector<std::uint8_t>(32);
        };
        const auto extension = [&](std::string_view name, std::uint8_t& major,
                                   std::uint8_t* firstEvent) {
            const auto reply = ask(98, 0, [&](Wire& w) {
                w.U16(static_cast<std::uint32_t>(name.size())).U16(0).Text(name);
            });
            // Byte 9 is the extension's major opcode and byte 10 its first event, which is stored
            // only for callers that pass a place for it.
            major = reply[9];
            if (firstEvent) *firstEvent = reply[10];
        };
        extension("SHAPE", facts.shape, &facts.shapeEvent);
        extension("SYNC", facts.sync, &facts.syncEvent);
        extension("BIG-REQUESTS", facts.bigRequests, nullptr);
        const auto& block = native.client->Setup().block;
        facts.minKeycode = block[26];
        facts.maxKeycode = block[27];
        facts.keysymsPerKeycode =
            ask(101, 0, [&](Wire& w) { w.U8(facts.maxKeycode).U8(1).U16(0); })[1];
        const auto pointer = ask(117, 0);
        // Byte 1 is the number of buttons. The reply is padded to a multiple of 4, and the padding
        // must not get into the map that a row sends back.
        facts.pointerMap.assign(pointer.begin() + 32, pointer.begin() + 32 + pointer[1]);
        const auto modifiers = ask(119, 0);
        facts.keycodesPerModifier = modifiers[1];
        // The map has 8 keys for each keycode per modifier, a multiple of 4 without padding, so
        // the rest of the reply is taken whole.
        facts.modifierMap.assign(modifiers.begin() + 32, modifiers.end());
        const auto path = ask(52, 0);
        // Each element is a length byte and its text, with no padding between them. An element of
        // 5 characters at 32 has its text at 33 to 37, and the next element starts at 38.
        for (std::size_t at = 32, n = 0; n < Wire::Load16(NativeOrder, path, 8); ++n) {
            facts.fontPath.emplace_back(path.begin() + at + 1, path.begin() + at + 1 + path[at]);
            at += 1 + path[at];
        }
        facts.accessMode = ask(110, 0)[1];
    }

    /// Runs a row through one client: every reply and error that it gets, and the events that
    /// the row compares, as values; the opcodes that it sent go to `sent`.
    std::vector<std::vector<std::uint64_t>> Run(Side& side, const Row& row, int index,
                                                std::set<int>& sent) {
        const ByteOrder order = side.client->Order();
        // The index is raised by one, so the first row of the table uses the ids from idBase + 64
        // on.
        Script script(order, side.names, facts, index + 1);
        row.build(script);
        // The opcodes are collected before the closing request is added, so the test's check of
        // coverage rests on what the row itself sends.
        sent.insert(script.opcodes.begin(), script.opcodes.end());
        script.Core(43);  // its reply ends the row
        std::vector<std::uint8_t> bytes;
        // The row goes out as one block and the answers are read afterwards, so requests cannot be
        // matched by waiting for each. The sequence numbers do it below.
        for (const auto& request : script.requests)
            bytes.insert(bytes.end(), request.begin(), request.end());
        const auto first = static_cast<std::uint16_t>(side.sequence + 1);
        side.sequence = static_cast<std::uint16_t>(side.sequence + script.requests.size());
        std::vector<std::vector<std::uint64_t>> answers;
        if (!side.client->Send(bytes)) return answers;
        while (auto message = side.client->Next()) {
            Decoder decoder(order, side.names, message->bytes);
            // The index of the request within the row. The subtraction is cut to 16 bits so that
            // it survives the counter's wrap: with first = 65535, a message numbered 1 gives 2.
            const std::size_t made = static_cast<std::uint16_t>(decoder.Load16(2) - first);
            if (message->IsReply() && made + 1 == script.requests.size()) return answers;
            const int code = message->bytes[0] & 0x7F;
            // Event numbers that the server chose are turned into the fixed offsets, so that rows
            // and layouts can name them.
            const int event = code == facts.shapeEvent ? ShapeEvent
                              : code == facts.syncEvent || code == facts.syncEvent + 1
                                  ? SyncEvent + code - facts.syncEvent
                                  : code;
            if (!message->IsReply() && !message->IsError() &&
                std::find(row.events.begin(), row.events.end(), event) == row.events.end()) {
                continue;
            }
            // The request's index stands in for the sequence number, since the two clients need
            // not have sent equally many requests. Byte 0 keeps its top bit, so an event sent by a
            // client differs from one of the server's own.
            decoder.values = {decoder.Byte(0), decoder.Byte(1), made};
            if (message->IsError()) {
                // An error's value may be an id of the client's own, so it goes through Id(). The
                // pattern on the next line takes the minor and the major opcode.
                decoder.values.push_back(decoder.Id(decoder.Load32(4)));
                decoder.Pattern("21", 8);
            } else if (message->IsReply()) {
                decoder.values.push_back(decoder.Load32(4));
                const Layout* layout = made < script.opcodes.size()
                                           ? ReplyLayout(facts, script.opcodes[made])
                                           : nullptr;
                EXPECT_TRUE(layout) << "a reply to request " << made << " of the row";
                if (layout)
                    decoder.Tail(*layout,
                                 std::max<std::size_t>(32, decoder.Pattern(layout->head, 8)));
            } else {
                const auto layout = EventLayouts().find(event);
                EXPECT_NE(layout, EventLayouts().end()) << "event " << event;
                if (layout != EventLayouts().end()) decoder.Pattern(layout->second.head, 4);
            }
            answers.push_back(std::move(decoder.values));
        }
        // The loop is left here when no further message came before the closing reply, for example
        // because an earlier request stopped the server from answering.
        ADD_FAILURE() << "the row's last reply did not come";
        return answers;
    }

    Side native, swapped;
    ServerFacts facts;
};

/// Every event as SendEvent carries it, fields from byte 4 as in the reply and event layouts
/// (times compared too): what a client of one byte order sends, a client of the other reads.
struct SentEvent {
    // One code may appear several times: event 33 is listed with the details 32, 16 and 8, its
    // format, which decides how wide its fields are.
    int code;  // an extension's as an offset from ShapeEvent or SyncEvent
    std::uint8_t detail;
    // The fields have 32 - 4 = 28 bytes at most. "44442222211" uses them fully, and shorter ones
    // are filled with zeros when the event is built.
    const char* fields;
};

const std::vector<SentEvent>& SentEvents() {
    static const std::vector<SentEvent> events{
        {2, 38, "4444222221"},
        {3, 38, "4444222221"},
        {4, 1, "4444222221"},
        {5, 1, "4444222221"},
        {6, 0, "4444222221"},
        {7, 2, "44442222211"},
        {8, 2, "44442222211"},
        {9, 3, "41"},
        {10, 3, "41"},
        {12, 0, "422222"},
        {13, 0, "42222221"},
        {14, 0, "421"},
        {15, 0, "41"},
        {16, 0, "44222221"},
        {17, 0, "44"},
        {18, 0, "441"},
        {19, 0, "441"},
        {20, 0, "44"},
        {21, 0, "444221"},
        {22, 0, "444222221"},
        {23, 1, "444222222"},
        {24, 0, "4422"},
        {25, 0, "422"},
        {26, 0, "4441"},
        {27, 0, "4441"},
        {28, 0, "4441"},
        {29, 0, "444"},
        {30, 0, "444444"},
        {31, 0, "44444"},
        {32, 0, "4411"},
        {33, 32, "4444444"},
        {33, 16, "442222222222"},
        {33, 8, "4411111111111111111111"},
        {34, 0, "111"},
        {ShapeEvent, 1, "4222241"},
        {SyncEvent, 0, "44444421"},
        {SyncEvent + 1, 1, "4444441"},
    };
    return events;
}

TEST_F(EveryRequestTest, EventsSentToAClientOfTheOtherOrderArriveTurnedAround) {
    for (const auto& [from, to] : {std::pair{&swapped, &native}, {&native, &swapped}}) {
        const std::uint32_t window = to->names.idBase | 0x3FF;
        Script create(to->client->Order(), to->names, facts, 0);
        create.Window(window, to->names.root, 0, 0, 0);
        to->client->Send(create.requests[0]);
        ++to->sequence;
        // This round trip makes sure that the window exists before the other client names it, as
        // requests on two connections have no order between them.
        ASSERT_TRUE(to->Ask(Request(to->client->Order(), 43, 0)));
        for (const SentEvent& sent : SentEvents()) {
            const int code = sent.code == ShapeEvent  ? facts.shapeEvent
                             : sent.code >= SyncEvent ? facts.syncEvent + sent.code - SyncEvent
                                                      : sent.code;
            SCOPED_TRACE(testing::Message() << "event " << code << " detail " << int{sent.detail});
            // Each field a value whose bytes all differ, so that a field left unturned shows.
            std::vector<std::uint64_t> values;
            const auto event = [&](Wire& w) {
                w.U32(window).U32(0).U8(static_cast<std::uint32_t>(code)).U8(sent.detail).U16(0);
                std::uint32_t n = 1;
                for (const char* field = sent.fields; *field; ++field, ++n) {
                    // For the first field, n = 1, the values are 0x41, 0x0181 or 0x016001A0. The
                    // last of these read the wrong way round would be 0xA0016001. As n goes up
                    // with each field, two fields of one size that changed places would show as
                    // well.
                    const std::uint32_t value = *field == '1' ? 0x40 + n
                                                : *field == '2'
                                                    ? n << 8 | 0x80 | n
                                                    : n << 24 | 0x600000 | n << 8 | 0xA0;
                    values.push_back(value);
                    if (*field == '1') w.U8(value);
                    if (*field == '2') w.U16(value);
                    if (*field == '4') w.U32(value);
                }
                while (w.Size() < 44) w.U8(0);
            };
            from->client->Send(Request(from->client->Order(), 25, 0, event));
            ++from->sequence;
            // Sending an event has no reply, so a refusal would turn up as the answer to this
            // request instead. It also makes sure that the server has dealt with the event.
            const auto answer = from->Ask(Request(from->client->Order(), 43, 0));
            ASSERT_TRUE(answer && answer->IsReply()) << "the sender got an error";
            std::optional<Message> received;
            // Other messages that reach the receiver first are passed over. The loop ends without
            // a message if none comes, and the assertion behind it catches that.
            while ((received = to->client->Next()) && (received->bytes[0] & 0x7F) != code) {
            }
            ASSERT_TRUE(received);
            EXPECT_EQ(received->bytes[0], code | 0x80) << "sent by a client";
            EXPECT_EQ(received->bytes[1], sent.detail);
            // With a full mask, no bits of a value are left to compare, and 0 never equals the
            // base 1, so Id() returns each value unchanged.
            const Names noIds{.idBase = 1, .idMask = 0xFFFFFFFF};  // every value as it stands
            Decoder decoder(to->client->Order(), noIds, received->bytes);
            decoder.Pattern(sent.fields, 4);
            EXPECT_EQ(decoder.values, values);
        }
        to->client->Send(
            Request(to->client->Order(), DestroyWindow, 0, [&](Wire& w) { w.U32(window); }));
        ++to->sequence;
    }
}

TEST_F(EveryRequestTest, AnswersAlikeInBothByteOrders) {
    std::set<int> sent;
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        const Row& row = Rows()[i];
        SCOPED_TRACE(row.name);
        // The whole row runs for one client before the other starts, so the two do not mix their
        // changes to the server.
        const auto fromNative = Run(native, row, static_cast<int>(i), sent);
        const auto fromSwapped = Run(swapped, row, static_cast<int>(i), sent);
        EXPECT_FALSE(fromNative.empty());
        // The answers are compared by index, which needs lists of equal length, so the test stops
        // here when they differ.
        ASSERT_EQ(fromNative.size(), fromSwapped.size());
        for (std::size_t answer = 0; answer < fromNative.size(); ++answer) {
            EXPECT_EQ(fromNative[answer], fromSwapped[answer]) << "answer " << answer;
        }
    }
    // Every request of the core and of the extensions is in the table, and an opcode and minor
    // opcodes past the last of each, which must be refused alike.
    std::set<int> every{127};
    for (int opcode = 1; opcode <= 119; ++opcode) every.insert(opcode);
    for (int minor = 0; minor <= 9; ++minor) every.insert(facts.shape << 8 | minor);
    for (int minor = 0; minor <= 14; ++minor) every.insert(facts.sync << 8 | minor);
    every.insert(facts.bigRequests << 8);
    every.insert(121);
    // The sets must be equal in both directions: a request without a row fails, and so does a row
    // that sends an opcode not listed above.
    EXPECT_EQ(sent, every);
}

struct XcbDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDeleter>;

/// Sends finished requests through libxcb, which writes the length itself (in the big form
/// when the request needs it), and answers the last one's reply or error as it came.
std::vector<std::uint8_t> AskThroughXcb(xcb_connection_t* connection, Requests requests) {
    std::uint64_t sequence = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        auto& request = requests[i];
        const bool last = i + 1 == requests.size();
        // Room for the two vectors that libxcb uses in front of the request.
        iovec vectors[3] = {};
        // The request goes into the third entry and its address is passed on, so that the two
        // entries before it are there for libxcb to use. libxcb also writes into the request's own
        // bytes, which is why the function takes its requests by value.
        vectors[2].iov_base = request.data();
        vectors[2].iov_len = request.size();
        // The last field tells libxcb whether a request has no reply. It is set for all but the
        // last, so the last one must be a request that brings a reply.
        xcb_protocol_request_t protocol{1, nullptr, request[0], static_cast<std::uint8_t>(!last)};
        sequence =
            xcb_send_request64(connection, last ? XCB_REQUEST_CHECKED : 0, &vectors[2], &protocol);
    }
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply64(connection, sequence, &error);
    std::vector<std::uint8_t> answer;
    if (reply) {
        const auto* bytes = static_cast<const std::uint8_t*>(reply);
        // The length field counts the 4-byte words after the first 32 bytes, so a length of 2
        // means 40 bytes. libxcb allocates replies and errors, and the caller frees them.
        const std::size_t size =
            32 + std::size_t{static_cast<const xcb_generic_reply_t*>(reply)->length} * 4;
        answer.assign(bytes, bytes + size);
        std::free(reply);
    } else if (error) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(error);
        answer.assign(bytes, bytes + 32);
        std::free(error);
    }
    return answer;
}

class ByteOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        xcb.reset(xcb_connect(nullptr, nullptr));
        // xcb_connect() returns an object even when it fails, so the result has to be asked for
        // its error instead of being compared with null.
        ASSERT_EQ(xcb_connection_has_error(xcb.get()), 0);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb.get())).data;
        // Root and colormap are filled in and the id base and mask stay 0. Decoder then finds no
        // id to be the client's own, and values compare as they stand.
        xcbNames = {screen->root, screen->default_colormap};
        auto opened = RawClient::Open(ByteOrder::MsbFirst);
        ASSERT_TRUE(opened) << "a client of the other byte order gets its set-up";
        raw.emplace(std::move(*opened));
        rawNames = {raw->RootWindow(), raw->DefaultColormap()};
    }

    std::vector<std::uint8_t> AskRaw(const Requests& requests) {
        // These are sent without reading anything, so they have to be requests without a reply: a
        // reply to one of them would be taken for the answer to the last. The list must not be
        // empty.
        for (std::size_t i = 0; i + 1 < requests.size(); ++i) raw->Send(requests[i]);
        const auto answer = raw->Ask(requests.back());
        return answer ? answer->bytes : std::vector<std::uint8_t>{};
    }

    /// BIG-REQUESTS through both clients; answers the major opcode that the server gave it.
    std::uint8_t EnableBigRequests() {
        const auto query =
            Request(NativeOrder, 98, 0, [](Wire& w) { w.U16(12).U16(0).Text("BIG-REQUESTS"); });
        const auto answer = AskThroughXcb(xcb.get(), {query});
        if (answer.size() < 32 || answer[8] == 0) return 0;
        const std::uint8_t major = answer[9];
        // The raw client's reply is not read here. The caller must take it with Next() before it
        // asks anything else, or the next answer would be this one.
        raw->Send(Request(ByteOrder::MsbFirst, major, 0));
        return major;
    }

    XcbConnection xcb;
    std::optional<RawClient> raw;
    Names xcbNames, rawNames;
};

TEST_F(ByteOrderTest, TheSetUpBlockIsTheSameSwapped) {
    const xcb_setup_t* setup = xcb_get_setup(xcb.get());
    const auto& block = raw->Setup().block;
    ASSERT_EQ(block.size(), std::size_t{setup->length} * 4);
    EXPECT_EQ(Wire::Load32(ByteOrder::MsbFirst, block, 0), setup->release_number);
    EXPECT_EQ(Wire::Load32(ByteOrder::MsbFirst, block, 8), setup->resource_id_mask);
    EXPECT_EQ(Wire::Load16(ByteOrder::MsbFirst, block, 18), setup->maximum_request_length);
    // The vendor's name is a run of bytes and is the same in both byte orders, so it is compared
    // without loading it through Wire.
    EXPECT_EQ(std::string(block.begin() + 32, block.begin() + 32 + setup->vendor_len),
              std::string(xcb_setup_vendor(setup), setup->vendor_len));
    EXPECT_EQ(rawNames.root, xcbNames.root);
    EXPECT_EQ(rawNames.colormap, xcbNames.colormap);
    EXPECT_NE(raw->IdBase(), setup->resource_id_base) << "each client has its own ids";
}

TEST_F(ByteOrderTest, BigRequestsCarryTheSameBytesInBothByteOrders) {
    ASSERT_NE(EnableBigRequests(), 0);
    const auto enabled = raw->Next();
    ASSERT_TRUE(enabled && enabled->IsReply());
    EXPECT_EQ(raw->U32(*enabled, 8), 0xFFFFFu) << "the maximum length in the client's order";
    // Asking libxcb for its maximum makes it enable big requests on its own connection.
    EXPECT_GE(xcb_get_maximum_request_length(xcb.get()), 0xFFFFFu);

    std::vector<std::uint32_t> values(BigPropertySize);
    // The cast keeps the low byte of i * 7, so the pattern repeats after 256 values and a piece
    // lost or moved by another distance shows up: i = 37 gives 259 - 256 = 3.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(i * 7);
    const auto requests = [&](ByteOrder order, const Names& names, bool bigForm) {
        auto change = ChangeProperty(order, names.root, CutBuffer1, AtomString, 8, values);
        if (bigForm) {
            // The same request again in the form that the raw client must write itself.
            Wire wire(order);
            // The finished request is put into a fresh Wire as it is. With its 24 bytes of fixed
            // part it has 300024 bytes, 75006 words, which do not fit its 16-bit length, so
            // FinishBigRequest() has to give it the long form.
            wire.Bytes() = change;
            wire.FinishBigRequest();
            change = wire.Bytes();
        }
        // The length asked for is in 4-byte units and so four times what is needed; the reply ends
        // with the property.
        return Requests{change, GetProperty(order, names.root, CutBuffer1, BigPropertySize)};
    };
    // libxcb writes the big length itself.
    const auto fromXcb = AskThroughXcb(xcb.get(), requests(NativeOrder, xcbNames, false));
    const auto fromRaw = AskRaw(requests(ByteOrder::MsbFirst, rawNames, true));
    ASSERT_EQ(fromXcb.size(), 32 + BigPropertySize);
    const auto decode = [](ByteOrder order, const Names& names,
                           const std::vector<std::uint8_t>& bytes) {
        Decoder decoder(order, names, bytes);
        const Layout& layout = ReplyLayouts().at(20);
        decoder.Tail(layout, decoder.Pattern(layout.head, 8));
        return decoder.values;
    };
    // The bytes of format 8 have no order, so what is checked is that the whole value arrived
    // unturned and complete through both forms of the length.
    EXPECT_EQ(decode(NativeOrder, xcbNames, fromXcb),
              decode(ByteOrder::MsbFirst, rawNames, fromRaw));
}

}  // namespace

// A pixel drawn is read back with the value it was drawn with, decoded in the image byte order
// that the set-up block announces, whichever byte order the client speaks.
TEST_F(ByteOrderTest, GetImageAnswersPixelsInTheAnnouncedImageByteOrder) {
    constexpr std::uint32_t Orange = 0x0000A5FF;  // red in the low byte, as the visual's masks say
    constexpr std::uint32_t GcForeground = 1u << 2;
    constexpr std::uint8_t ZPixmap = 2;
    const auto& block = raw->Setup().block;
    // The order of pixels is the server's and is announced in the set-up block. It is independent
    // of the order that a client chose for its requests.
    const ByteOrder imageOrder = block[22] == 0 ? ByteOrder::LsbFirst : ByteOrder::MsbFirst;
    for (ByteOrder order : {ByteOrder::LsbFirst, ByteOrder::MsbFirst}) {
        auto client = RawClient::Open(order);
        ASSERT_TRUE(client);
        const std::uint32_t gc = client->IdBase() | 1;
        const std::uint32_t root = client->RootWindow();
        client->Send(Request(order, 55, 0,
                             [&](Wire& w) { w.U32(gc).U32(root).U32(GcForeground).U32(Orange); }));
        // The fill covers (10, 10) to (13, 13), and the pixel read next, (11, 11), lies inside it.
        client->Send(Request(order, 70, 0,
                             [&](Wire& w) { w.U32(root).U32(gc).U16(10).U16(10).U16(4).U16(4); }));
        const auto image = client->Ask(Request(order, 73, ZPixmap, [&](Wire& w) {
            w.U32(root).U16(11).U16(11).U16(1).U16(1).U32(0xFFFFFFFF);
        }));
        ASSERT_TRUE(image && image->IsReply());
        ASSERT_EQ(image->bytes.size(), 36u) << "one 32-bit pixel";
        // The image is loaded in the announced order and not in `order`; a server that swapped
        // pixels for one of the two clients would fail in that round. The top byte is masked off,
        // as the colour uses the lower 24 bits.
        EXPECT_EQ(Wire::Load32(imageOrder, image->bytes, 32) & 0xFFFFFF, Orange);
    }
}
