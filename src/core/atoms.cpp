/*
 * Keeps the server's atom table and answers the InternAtom and GetAtomName requests from it. Each
 * atom is one node reachable two ways: by name through a chain of fingerprint buckets, and by
 * number through nodeArray. ResetAtomTable must run before atoms can be made; it fills in the
 * predefined names through the same FindOrMakeAtom that later serves clients. Numbers are handed
 * out in sequence and no atom is freed singly, so the valid ones are exactly 1 to lastAtom. An
 * empty bucket array marks the time when no table exists.
 */
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/ui_text.h"
#include "core/atoms.h"
#include "core/reply.h"

#include <X11/Xatom.h>
#include <X11/Xproto.h>

namespace {

// One atom, linked into its bucket's chain and entered in nodeArray. Keeping the fingerprint lets
// GrowBuckets move nodes without reading their names again.
struct AtomNodeRecord {
    AtomNodeRecord* next;  // the next node of the same bucket
    Atom atom;
    std::uint32_t fingerprint;
    const char* name;  // the predefined names are static; later ones are owned copies
    std::size_t length;
};

// Names are found through buckets of their fingerprints, which double as the table fills, so
// that a lookup among many atoms costs about what it costs among few; numbers index the array.
using BucketArray = std::vector<AtomNodeRecord*, HeapAllocator<AtomNodeRecord*>>;
// Must be a power of two, because BucketOf masks with the count minus one; doubling keeps it so.
constexpr std::size_t InitialBucketCount = 128;

BucketArray buckets;
// The highest number given out, and so also the count of atoms.
Atom lastAtom = 0;
AtomNodeRecord** nodeArray = nullptr;  // indexed by atom; entry 0 stays empty
std::size_t nodeCapacity = 0;

struct PredefinedAtom {
    Atom atom;
    const char* name;
};

// The numbers come from the protocol header; the order below is the protocol's.
constexpr PredefinedAtom predefinedAtoms[] = {
    {XA_PRIMARY, "PRIMARY"},
    {XA_SECONDARY, "SECONDARY"},
    {XA_ARC, "ARC"},
    {XA_ATOM, "ATOM"},
    {XA_BITMAP, "BITMAP"},
    {XA_CARDINAL, "CARDINAL"},
    {XA_COLORMAP, "COLORMAP"},
    {XA_CURSOR, "CURSOR"},
    {XA_CUT_BUFFER0, "CUT_BUFFER0"},
    {XA_CUT_BUFFER1, "CUT_BUFFER1"},
    {XA_CUT_BUFFER2, "CUT_BUFFER2"},
    {XA_CUT_BUFFER3, "CUT_BUFFER3"},
    {XA_CUT_BUFFER4, "CUT_BUFFER4"},
    {XA_CUT_BUFFER5, "CUT_BUFFER5"},
    {XA_CUT_BUFFER6, "CUT_BUFFER6"},
    {XA_CUT_BUFFER7, "CUT_BUFFER7"},
    {XA_DRAWABLE, "DRAWABLE"},
    {XA_FONT, "FONT"},
    {XA_INTEGER, "INTEGER"},
    {XA_PIXMAP, "PIXMAP"},
    {XA_POINT, "POINT"},
    {XA_RECTANGLE, "RECTANGLE"},
    {XA_RESOURCE_MANAGER, "RESOURCE_MANAGER"},
    {XA_RGB_COLOR_MAP, "RGB_COLOR_MAP"},
    {XA_RGB_BEST_MAP, "RGB_BEST_MAP"},
    {XA_RGB_BLUE_MAP, "RGB_BLUE_MAP"},
    {XA_RGB_DEFAULT_MAP, "RGB_DEFAULT_MAP"},
    {XA_RGB_GRAY_MAP, "RGB_GRAY_MAP"},
    {XA_RGB_GREEN_MAP, "RGB_GREEN_MAP"},
    {XA_RGB_RED_MAP, "RGB_RED_MAP"},
    {XA_STRING, "STRING"},
    {XA_VISUALID, "VISUALID"},
    {XA_WINDOW, "WINDOW"},
    {XA_WM_COMMAND, "WM_COMMAND"},
    {XA_WM_HINTS, "WM_HINTS"},
    {XA_WM_CLIENT_MACHINE, "WM_CLIENT_MACHINE"},
    {XA_WM_ICON_NAME, "WM_ICON_NAME"},
    {XA_WM_ICON_SIZE, "WM_ICON_SIZE"},
    {XA_WM_NAME, "WM_NAME"},
    {XA_WM_NORMAL_HINTS, "WM_NORMAL_HINTS"},
    {XA_WM_SIZE_HINTS, "WM_SIZE_HINTS"},
    {XA_WM_ZOOM_HINTS, "WM_ZOOM_HINTS"},
    {XA_MIN_SPACE, "MIN_SPACE"},
    {XA_NORM_SPACE, "NORM_SPACE"},
    {XA_MAX_SPACE, "MAX_SPACE"},
    {XA_END_SPACE, "END_SPACE"},
    {XA_SUPERSCRIPT_X, "SUPERSCRIPT_X"},
    {XA_SUPERSCRIPT_Y, "SUPERSCRIPT_Y"},
    {XA_SUBSCRIPT_X, "SUBSCRIPT_X"},
    {XA_SUBSCRIPT_Y, "SUBSCRIPT_Y"},
    {XA_UNDERLINE_POSITION, "UNDERLINE_POSITION"},
    {XA_UNDERLINE_THICKNESS, "UNDERLINE_THICKNESS"},
    {XA_STRIKEOUT_ASCENT, "STRIKEOUT_ASCENT"},
    {XA_STRIKEOUT_DESCENT, "STRIKEOUT_DESCENT"},
    {XA_ITALIC_ANGLE, "ITALIC_ANGLE"},
    {XA_X_HEIGHT, "X_HEIGHT"},
    {XA_QUAD_WIDTH, "QUAD_WIDTH"},
    {XA_WEIGHT, "WEIGHT"},
    {XA_POINT_SIZE, "POINT_SIZE"},
    {XA_RESOLUTION, "RESOLUTION"},
    {XA_COPYRIGHT, "COPYRIGHT"},
    {XA_NOTICE, "NOTICE"},
    {XA_FONT_NAME, "FONT_NAME"},
    {XA_FAMILY_NAME, "FAMILY_NAME"},
    {XA_FULL_NAME, "FULL_NAME"},
    {XA_CAP_HEIGHT, "CAP_HEIGHT"},
    {XA_WM_CLASS, "WM_CLASS"},
    {XA_WM_TRANSIENT_FOR, "WM_TRANSIENT_FOR"},
};
// Both checks tie the list to the constant that separates static names from owned copies; a
// missing or extra entry stops the build.
static_assert(std::size(predefinedAtoms) == LastPredefinedAtom);
static_assert(XA_LAST_PREDEFINED == LastPredefinedAtom);

/// Mixes the name from both ends, so that names sharing a long prefix still differ.
/// Bytes count as signed, as the table's order has always had them.
std::uint32_t Fingerprint(std::string_view name) {
    std::uint32_t fp = 0;
    const std::size_t n = name.size();
    // Each pass takes one byte from the front and one from the back; with an odd length the middle
    // byte counts twice. For "AB" the single pass gives 65, then 65 * 27 + 66 = 1821.
    for (std::size_t i = 0; i < (n + 1) / 2; ++i) {
        // The sign matters for bytes from 0x80 up: 0xE9 subtracts 23, modulo 2^32, instead of
        // adding 233.
        fp = fp * 27 + static_cast<std::uint32_t>(static_cast<std::int8_t>(name[i]));
        fp = fp * 27 + static_cast<std::uint32_t>(static_cast<std::int8_t>(name[n - 1 - i]));
    }
    return fp;
}

/// Whether the node holds the name: the fingerprint first, then the bytes as strncmp over the
/// name's length sees them, and the node's name no longer than the given one.
bool NodeHoldsName(std::string_view name, std::uint32_t fingerprint, const AtomNodeRecord& node) {
    // The fingerprint test spares most string compares. The length test rejects a longer stored
    // name that merely begins with the given one, which strncmp alone would accept.
    return fingerprint == node.fingerprint &&
           std::strncmp(name.data(), node.name, name.size()) == 0 && node.length <= name.size();
}

/// Fingerprints of similar names differ mostly in their low bits: spread them over the buckets
/// (a power of two of them).
std::size_t BucketOf(std::uint32_t fingerprint, std::size_t bucketCount) {
    std::uint32_t mixed = fingerprint * std::uint32_t{0x9E3779B1};
    // The multiplication carries differences upwards, and the mask keeps only low bits, so the
    // high half is folded back down. Fingerprint 1 becomes 0x9E3779B1, its low half turns into
    // 0xE786, and among 128 buckets it lands in bucket 6.
    mixed ^= mixed >> 16;
    return mixed & (bucketCount - 1);
}

/// Doubles the buckets; a failure leaves longer chains.
void GrowBuckets() {
    BucketArray grown;
    try {
        // The new array is obtained before any node is touched, so on failure the old chains stay
        // whole and usable.
        grown.assign(buckets.size() * 2, nullptr);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (AtomNodeRecord* head : buckets) {
        while (head) {
            // Taken before the node is relinked, since head->next is overwritten with the new
            // chain's head.
            AtomNodeRecord* next = head->next;
            AtomNodeRecord*& bucket = grown[BucketOf(head->fingerprint, grown.size())];
            head->next = bucket;
            bucket = head;
            head = next;
        }
    }
    buckets.swap(grown);
}

void FreeTable() {
    for (Atom atom = 1; atom <= lastAtom; ++atom) {
        AtomNodeRecord* node = nodeArray[atom];
        // Predefined names point at string literals and must not be freed; only the copies made
        // for later atoms are owned.
        if (atom > LastPredefinedAtom) FreeMemory(const_cast<char*>(node->name));
        FreeMemory(node);
    }
    FreeMemory(nodeArray);
    // Swapping with an empty array gives up the memory and leaves buckets empty, which
    // FindOrMakeAtom and ClearAtomTable read as having no table.
    BucketArray().swap(buckets);
    nodeArray = nullptr;
    nodeCapacity = 0;
    lastAtom = 0;
}

}  // namespace

// Lookup and creation share one fingerprint. Everything that can fail in creation is done before
// the node is linked or numbered, so running out of memory leaves the existing atoms as they were
// and uses up no number.
Atom FindOrMakeAtom(std::string_view name, bool make) {
    if (buckets.empty()) return make ? AtomAllocationFailed : None;  // between generations
    const std::uint32_t fingerprint = Fingerprint(name);
    for (const AtomNodeRecord* node = buckets[BucketOf(fingerprint, buckets.size())]; node;
         node = node->next) {
        if (NodeHoldsName(name, fingerprint, *node)) return node->atom;
    }
    if (!make) return None;

    auto* node = static_cast<AtomNodeRecord*>(AllocateMemory(sizeof(AtomNodeRecord)));
    if (!node) return AtomAllocationFailed;
    char* copy = nullptr;
    // True only while ResetAtomTable enters the predefined names. Their pointers are kept as
    // given, so those names must last as long as the table.
    if (lastAtom < LastPredefinedAtom) {
        node->name = name.data();
    } else {
        copy = static_cast<char*>(AllocateMemory(static_cast<std::int64_t>(name.size()) + 1));
        if (!copy) {
            FreeMemory(node);
            return AtomAllocationFailed;
        }
        std::memcpy(copy, name.data(), name.size());
        node->name = copy;
    }
    // Entry 0 is unused, so a capacity of 100 holds atoms 1 to 99; making atom 100 first doubles
    // the array to 200.
    if (lastAtom + 1 >= nodeCapacity) {
        const std::size_t grown = nodeCapacity * 2;
        void* array = ResizeMemory(nodeArray, static_cast<std::int64_t>(grown * sizeof(node)));
        if (!array) {
            FreeMemory(copy);
            FreeMemory(node);
            return AtomAllocationFailed;
        }
        // The pointer and capacity change only once the resize has succeeded, so they always
        // describe the same block.
        nodeArray = static_cast<AtomNodeRecord**>(array);
        nodeCapacity = grown;
    }
    // Keeps chains at about two nodes on average: with 128 buckets, atom 257 triggers the
    // doubling. If that fails, the next new atom tries again.
    if (lastAtom >= 2 * buckets.size()) GrowBuckets();
    // The bucket is worked out anew because growing changes both the array and the index; the
    // reference must therefore be taken after GrowBuckets.
    AtomNodeRecord*& bucket = buckets[BucketOf(fingerprint, buckets.size())];
    node->next = bucket;
    node->fingerprint = fingerprint;
    node->length = name.size();
    node->atom = ++lastAtom;
    nodeArray[lastAtom] = node;
    bucket = node;
    return lastAtom;
}

bool IsValidAtom(Atom atom) {
    return atom != None && atom <= lastAtom;
}

const char* AtomName(Atom atom) {
    // After ClearAtomTable lastAtom is 0, so every number is refused before nodeArray is read.
    if (!IsValidAtom(atom) || !nodeArray[atom]) return nullptr;
    return nodeArray[atom]->name;
}

void ResetAtomTable() {
    FreeTable();
    nodeCapacity = 100;
    nodeArray = static_cast<AtomNodeRecord**>(
        AllocateMemory(static_cast<std::int64_t>(nodeCapacity * sizeof(AtomNodeRecord*))));
    if (!nodeArray) AbortWithError("%s", LoadUiText(UiText::AtomTableFailed));
    try {
        buckets.assign(InitialBucketCount, nullptr);
    } catch (const std::bad_alloc&) {
        AbortWithError("%s", LoadUiText(UiText::AtomTableFailed));
    }
    for (const PredefinedAtom& predefined : predefinedAtoms) {
        // The numbers follow from the order of entry, so a misplaced name gets the wrong number
        // here, and a repeated one gets its earlier number; both abort.
        if (FindOrMakeAtom(predefined.name, true) != predefined.atom) {
            AbortWithError("%s", LoadUiText(UiText::AtomTableFailed));
        }
    }
    if (lastAtom != LastPredefinedAtom) AbortWithError("%s", LoadUiText(UiText::AtomTableFailed));
}

void ClearAtomTable() {
    if (!buckets.empty()) FreeTable();
}

XError HandleInternAtom(ClientRecord& client) {
    const auto request = ReadRequest<xInternAtomReq>(client);
    if (!request || !request.TailIs(request->nbytes)) return XError::Length;
    // The field is a protocol boolean: 0 and 1 pass, while 2 or more is answered with a Value
    // error that carries the number.
    if (request->onlyIfExists > 1) return client.Reject(XError::Value, request->onlyIfExists);

    // With onlyIfExists set, an unknown name is no error: the reply carries None.
    const Atom atom = FindOrMakeAtom(request.TailText(request->nbytes), !request->onlyIfExists);
    if (atom == AtomAllocationFailed) return XError::Alloc;
    xInternAtomReply reply{};
    reply.atom = atom;
    return SendReply(client, reply);
}

XError HandleGetAtomName(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    const char* name = AtomName(request->id);
    if (!name) return client.Reject(XError::Atom, request->id);

    // The length comes from the node rather than from strlen, so it is the length the name was
    // interned with. AtomName has already shown that the index is valid.
    const std::size_t length = nodeArray[request->id]->length;
    xGetAtomNameReply reply{};
    reply.nameLength = static_cast<CARD16>(length);
    // The reply's length counts four-byte units of the padded name: "PRIMARY" has 7 bytes, is
    // padded to 8 and gives 2.
    reply.length = static_cast<CARD32>(Pad4(length) / 4);
    SendReply(client, reply);
    WriteReplyTail(client, {reinterpret_cast<const std::uint8_t*>(name), length}, 1);
    return client.exceptionCode;
}
