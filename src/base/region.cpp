// The banded-rectangle region algebra. Two-operand operations walk both band lists from
// the top and write each band of the result behind the previous one, coalescing it with
// that band when the two are the same strip continued.
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "base/heap.h"
#include "base/log.h"
#include "base/region.h"

const Box EmptyBox = {0, 0, 0, 0};
// Shared by empty regions and told apart by its capacity of 0, which keeps FreeBlock from freeing
// it and GrowRegionRects from resizing it. Its count must stay 0; code that adds boxes first gives
// the region a block of its own.
RegionData EmptyRegionData = {0, 0};

namespace {

/// Whether running out of memory ends the server or is reported to the caller.
enum class Growth { MustSucceed, MayFail };

enum class Operation { Intersect, Union, Subtract };

// Counts and capacities are stored as 32-bit numbers, so sums are made in 64 bits and compared
// with this before they are narrowed.
constexpr std::int64_t MaxBoxes = std::numeric_limits<std::int32_t>::max();
constexpr int CoordinateLimit = 32767;  // OffsetRegion keeps boxes inside -32767..32767
constexpr int GrowthStepLimit = 500;    // above this count, single appends grow linearly
constexpr int LinearGrowthStep = 250;
constexpr int ShrinkThreshold = 50;  // smaller blocks are never shrunk
constexpr int MinimumAppendRoom = 200;
constexpr int PartialRegionRoom = 4;
constexpr int SortDepthLimit = 2 * 64;  // partitions deeper than this fall back to heapsort

std::int64_t BlockBytes(std::int64_t capacity) {
    return static_cast<std::int64_t>(sizeof(RegionData)) +
           capacity * static_cast<std::int64_t>(sizeof(Box));
}

// Null data means one box, held in the extents; data of capacity 0 is the shared empty record.
// Neither is heap memory.
bool HasBlock(const Region* region) {
    return region->data && region->data->capacity > 0;
}

void FreeBlock(Region* region) {
    if (HasBlock(region)) FreeMemory(region->data);
}

// For null data the result points at the region's own extents, so it changes when they do; for a
// block it dangles once the block is moved or freed.
const Box* BoxesOf(const Region* region) {
    return region->data ? region->data->boxes() : &region->extents;
}

// Boxes are half-open: x2 and y2 lie just outside, so equal edges mean no area.
bool IsEmptyBox(const Box& box) {
    return box.x1 >= box.x2 || box.y1 >= box.y2;
}

// The comparisons are strict: boxes that merely share an edge, such as 0..5 and 5..9, do not
// overlap.
bool ExtentsOverlap(const Box& a, const Box& b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

bool BoxContains(const Box& outer, const Box& inner) {
    return outer.x1 <= inner.x1 && outer.x2 >= inner.x2 && outer.y1 <= inner.y1 &&
           outer.y2 >= inner.y2;
}

std::int16_t ClampCoordinate(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<std::int16_t>(std::clamp(value, low, high));
}

// Keeps the top-left corner, so an empty region still has a position. With boxes in the list, x1
// equal to x2 has a second meaning: their order is unknown and Normalize must sort them.
void CollapseExtents(Region* region) {
    region->extents.x2 = region->extents.x1;
    region->extents.y2 = region->extents.y1;
}

/// Sets a record that holds no block to the box; an empty box gives the empty region.
void SetToBox(Region* region, const Box& box) {
    region->extents = box;
    if (IsEmptyBox(box)) {
        region->data = &EmptyRegionData;
        CollapseExtents(region);
    } else {
        region->data = nullptr;
    }
}

// Does not return for MustSucceed; the false result is what MayFail callers pass up.
[[nodiscard]] bool OutOfRoom(Growth growth) {
    if (growth == Growth::MustSucceed) AbortWithError("Out of Memory");
    return false;
}

/// Makes room for n more boxes. Asked for one more, the array doubles up to 500 boxes
/// and then grows by 250, so that appending box by box stays cheap without wasting room.
[[nodiscard]] bool GrowRegionRects(Region* region, std::int64_t n, Growth growth) {
    std::optional<MustSucceedScope> mustSucceed;
    if (growth == Growth::MustSucceed) mustSucceed.emplace();

    RegionData* data = region->data;
    // A single box lives in the extents, so it moves into the new block as box 0, and room is made
    // for it besides the n asked for.
    if (!data) {
        const std::int64_t capacity = n + 1;
        if (capacity > MaxBoxes) return OutOfRoom(growth);
        auto* block = static_cast<RegionData*>(AllocateMemory(BlockBytes(capacity)));
        if (!block) return OutOfRoom(growth);
        block->capacity = static_cast<std::int32_t>(capacity);
        block->count = 1;
        block->boxes()[0] = region->extents;
        region->data = block;
        return true;
    }
    // The shared empty record must not be resized, so a fresh block replaces it.
    if (data->capacity == 0) {
        if (n > MaxBoxes) return OutOfRoom(growth);
        auto* block = static_cast<RegionData*>(AllocateMemory(BlockBytes(n)));
        if (!block) return OutOfRoom(growth);
        block->capacity = static_cast<std::int32_t>(n);
        block->count = 0;
        region->data = block;
        return true;
    }
    // Growth starts from the count: 4 boxes get room for 8, 600 get room for 850, and a block with
    // no boxes gets room for 1.
    if (n == 1) n = std::max(data->count > GrowthStepLimit ? LinearGrowthStep : data->count, 1);
    const std::int64_t capacity = std::int64_t{data->count} + n;
    if (capacity > MaxBoxes) return OutOfRoom(growth);
    auto* block = static_cast<RegionData*>(ResizeMemory(data, BlockBytes(capacity)));
    if (!block) return OutOfRoom(growth);  // the old block stays valid
    block->capacity = static_cast<std::int32_t>(capacity);
    region->data = block;
    return true;
}

/// Grows the array when k more boxes would not fit.
[[nodiscard]] bool EnsureRoom(Region* region, std::int64_t k, Growth growth) {
    // Null data always takes the growth path, so after success region->data can be dereferenced.
    if (region->data && std::int64_t{region->data->count} + k <= region->data->capacity) {
        return true;
    }
    return GrowRegionRects(region, k, growth);
}

/// Shrinks a block that is less than half used and above 50 boxes; a failed shrink keeps it.
void ShrinkIfSparse(Region* region) {
    RegionData* data = region->data;
    if (!HasBlock(region)) return;
    // With 40 boxes, a block for 100 is cut to 40 (80 < 100); one for 50 is kept however few it
    // holds.
    if (!(2 * std::int64_t{data->count} < data->capacity && data->capacity > ShrinkThreshold)) {
        return;
    }
    auto* block = static_cast<RegionData*>(ResizeMemory(data, BlockBytes(data->count)));
    if (!block) return;
    block->capacity = block->count;
    region->data = block;
}

/// The last step of every operation that builds a box list: no box is the empty data,
/// one box is null data.
void FinishBoxList(Region* region) {
    // Regions without a block already have one of the two short forms.
    if (!HasBlock(region)) return;
    RegionData* data = region->data;
    if (data->count == 0) {
        FreeMemory(data);
        region->data = &EmptyRegionData;
        CollapseExtents(region);
    } else if (data->count == 1) {
        // RegionOperation computes extents only for lists of two or more boxes, so the single box
        // must supply them here.
        region->extents = data->boxes()[0];
        FreeMemory(data);
        region->data = nullptr;
    } else {
        ShrinkIfSparse(region);
    }
}

// Needs a banded list: the first box then has the smallest y1 and the last box the largest y2, so
// the loop only has to look at x.
void ComputeExtents(Region* region) {
    const std::span<const Box> boxes = region->Rects();
    if (boxes.empty()) {
        CollapseExtents(region);
        return;
    }
    Box extents = {boxes.front().x1, boxes.front().y1, boxes.front().x2, boxes.back().y2};
    for (const Box& box : boxes) {
        extents.x1 = std::min(extents.x1, box.x1);
        extents.x2 = std::max(extents.x2, box.x2);
    }
    region->extents = extents;
}

// Reads the first box before comparing with end, so the band must not be empty. Boxes of one band
// share y1 and y2, which makes y1 enough to find its end.
const Box* BandEnd(const Box* band, const Box* end) {
    const std::int16_t y1 = band->y1;
    while (band != end && band->y1 == y1) ++band;
    return band;
}

int BandEndIndex(const Box* boxes, int count, int start) {
    int end = start;
    while (end < count && boxes[end].y1 == boxes[start].y1) ++end;
    return end;
}

int BandStartIndex(const Box* boxes, int index) {
    while (index > 0 && boxes[index - 1].y1 == boxes[index].y1) --index;
    return index;
}

/// Bands [previous, current) and [current, end) are one strip continued downwards.
bool BandsMatch(const Box* boxes, int previous, int current, int end) {
    // A band can be continued only by one with the same number of boxes; a missing band matches
    // nothing.
    if (current - previous != end - current || current == end) return false;
    if (boxes[previous].y2 != boxes[current].y1) return false;
    for (int i = 0; i < current - previous; ++i) {
        if (boxes[previous + i].x1 != boxes[current + i].x1 ||
            boxes[previous + i].x2 != boxes[current + i].x2) {
            return false;
        }
    }
    return true;
}

/// Coalesces the band that starts at `current` (and runs to the end of the list) into the
/// band before it when they match; returns where the last band now starts.
int CoalesceLastBand(RegionData* data, int previous, int current) {
    Box* boxes = data->boxes();
    if (!BandsMatch(boxes, previous, current, data->count)) return current;
    // The upper band is stretched over the lower: 0..5 followed by 5..8 becomes 0..8. Cutting the
    // count then drops the lower band.
    for (int i = previous; i < current; ++i) boxes[i].y2 = boxes[current].y2;
    data->count = current;
    return previous;
}

/// Removes boxes [from, to) of the list.
void EraseBoxes(RegionData* data, int from, int to) {
    Box* boxes = data->boxes();
    std::memmove(boxes + from, boxes + to,
                 sizeof(Box) * static_cast<std::size_t>(data->count - to));
    data->count -= to - from;
}

/// Coalesces the band that holds box `junction` with its neighbours when they match: the
/// repair after boxes were appended in order behind or in front of others.
void CoalesceAround(RegionData* data, int junction) {
    Box* boxes = data->boxes();
    int start = BandStartIndex(boxes, junction);
    int end = BandEndIndex(boxes, data->count, junction);
    if (start > 0) {
        const int previous = BandStartIndex(boxes, start - 1);
        if (BandsMatch(boxes, previous, start, end)) {
            // y2 must be read from the lower band before EraseBoxes slides other boxes over it.
            for (int i = previous; i < start; ++i) boxes[i].y2 = boxes[start].y2;
            EraseBoxes(data, start, end);
            // The merged band now occupies [previous, start), and the test below must see it at
            // those indices.
            end = start;
            start = previous;
        }
    }
    // If the lists met inside one band, that band has become wider and may now match the one below
    // it too.
    if (end < data->count) {
        const int next = BandEndIndex(boxes, data->count, end);
        if (BandsMatch(boxes, start, end, next)) {
            for (int i = start; i < end; ++i) boxes[i].y2 = boxes[end].y2;
            EraseBoxes(data, end, next);
        }
    }
}

/// The result of a two-operand operation while it is being written.
struct BandWriter {
    // Its data must not be null: Count and EndBand dereference it. RegionOperation sees to that
    // before it creates the writer.
    Region* region;
    Growth growth;
    // Once set it stays set; later calls add nothing, so the walk may finish its band before it
    // looks at the flag.
    bool failed = false;
    // An index and not a pointer, because growth may move the block.
    int previousBand = 0;

    int Count() const { return region->data->count; }

    bool Reserve(std::int64_t k) {
        if (failed) return false;
        if (!EnsureRoom(region, k, growth)) failed = true;
        return !failed;
    }
    void Add(int x1, int y1, int x2, int y2) {
        if (!Reserve(1)) return;
        region->data->boxes()[region->data->count++] = {
            static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
            static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
    }
    /// Copies one band's boxes clipped to [y1, y2).
    void AddBand(const Box* band, const Box* end, int y1, int y2) {
        if (!Reserve(end - band)) return;
        // Reserve has made room for the entire band, so the checks inside Add do not grow the
        // block again.
        for (; band != end; ++band) Add(band->x1, y1, band->x2, y2);
    }
    void AddAsTheyAre(const Box* boxes, const Box* end) {
        // The boxes must lie outside the block written here, since growth may move it and memcpy
        // allows no overlap; RegionOperation sets an operand's own block aside for this.
        if (boxes == end || !Reserve(end - boxes)) return;
        std::memcpy(region->data->boxes() + Count(), boxes,
                    sizeof(Box) * static_cast<std::size_t>(end - boxes));
        region->data->count += static_cast<std::int32_t>(end - boxes);
    }
    void EndBand(int bandStart) {
        if (!failed) previousBand = CoalesceLastBand(region->data, previousBand, bandStart);
    }
};

void IntersectBand(BandWriter& out, const Box* r1, const Box* r1End, const Box* r2,
                   const Box* r2End, int y1, int y2) {
    // Both lists run left to right. The box that ends first can meet nothing further and is
    // passed; equal right ends pass both. From 0..10 and 5..20 comes 5..10, and the second box
    // stays for the next partner.
    while (r1 != r1End && r2 != r2End) {
        const int x1 = std::max(r1->x1, r2->x1);
        const int x2 = std::min(r1->x2, r2->x2);
        if (x1 < x2) out.Add(x1, y1, x2, y2);
        if (r1->x2 == x2) ++r1;
        if (r2->x2 == x2) ++r2;
    }
}

void UnionBand(BandWriter& out, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
               int y1, int y2, bool& overlap) {
    bool pending = false;
    int x1 = 0;
    int x2 = 0;
    // Takes boxes in order of x1 and holds one run back until a gap follows it. 0..5 and 5..9
    // touch and join to 0..9 without being an overlap; 0..5 and 4..9 join to the same run and set
    // the flag.
    auto merge = [&](const Box* box) {
        if (!pending) {
            pending = true;
            x1 = box->x1;
            x2 = box->x2;
        } else if (box->x1 <= x2) {
            if (box->x1 < x2) overlap = true;
            x2 = std::max<int>(x2, box->x2);
        } else {
            out.Add(x1, y1, x2, y2);
            x1 = box->x1;
            x2 = box->x2;
        }
    };
    while (r1 != r1End && r2 != r2End) merge(r1->x1 < r2->x1 ? r1++ : r2++);
    while (r1 != r1End) merge(r1++);
    while (r2 != r2End) merge(r2++);
    // The last run has no gap after it to trigger its output.
    if (pending) out.Add(x1, y1, x2, y2);
}

void SubtractBand(BandWriter& out, const Box* r1, const Box* r1End, const Box* r2, const Box* r2End,
                  int y1, int y2) {
    // x1 is the left edge of what still survives of the current minuend box. Taking 5..8 and
    // 12..30 from 0..20 writes 0..5, moves x1 to 8, writes 8..12, then moves x1 to 30 and so
    // leaves the box.
    int x1 = r1->x1;
    auto nextMinuend = [&] {
        ++r1;
        if (r1 != r1End) x1 = r1->x1;
    };
    while (r1 != r1End && r2 != r2End) {
        if (r2->x2 <= x1) {
            ++r2;  // wholly to the left of what is left of the minuend box
        } else if (r2->x1 <= x1) {
            x1 = r2->x2;  // covers its left part
            if (x1 >= r1->x2) {
                // The subtrahend box is not advanced: it may reach into the next minuend box as
                // well.
                nextMinuend();
            } else {
                ++r2;
            }
        } else if (r2->x1 < r1->x2) {
            out.Add(x1, y1, r2->x1, y2);  // starts inside: the part before it survives
            x1 = r2->x2;
            if (x1 >= r1->x2) {
                nextMinuend();
            } else {
                ++r2;
            }
        } else {
            out.Add(x1, y1, r1->x2, y2);  // wholly to the right
            nextMinuend();
        }
    }
    while (r1 != r1End) {
        out.Add(x1, y1, r1->x2, y2);
        nextMinuend();
    }
}

/// result = a op b, for operands that are neither empty nor the same record. `overlap`
/// tells a union whether two boxes properly overlapped. False only when growth may fail
/// and did; the result is then empty.
bool RegionOperation(Region* result, const Region* a, const Region* b, Operation operation,
                     bool* overlap, Growth growth) {
    // Read the operands before the result is touched: it may be one of them.
    const Box* r1 = BoxesOf(a);
    // When an operand has no block, its pointer leads to its extents; those of the result must
    // therefore stay unwritten until the walk is over.
    const Box* r1End = r1 + a->RectCount();
    const Box* r2 = BoxesOf(b);
    const Box* r2End = r2 + b->RectCount();
    const Box unionExtents = {
        std::min(a->extents.x1, b->extents.x1), std::min(a->extents.y1, b->extents.y1),
        std::max(a->extents.x2, b->extents.x2), std::max(a->extents.y2, b->extents.y2)};
    // A first guess that saves repeated growth: operands of 3 and 10 boxes reserve 20. The writer
    // still grows the block if the result needs more.
    const std::int64_t reserve =
        std::min(2 * std::int64_t{std::max(a->RectCount(), b->RectCount())}, MaxBoxes);

    RegionData* setAside = nullptr;
    if ((result == a || result == b) && HasBlock(result)) {
        // The walk still reads boxes from this block, so it is held until the end and the result
        // gets a new one.
        setAside = result->data;
        result->data = &EmptyRegionData;
    } else if (HasBlock(result)) {
        result->data->count = 0;
    } else {
        // With null data, GrowRegionRects would carry the old extents into the result as its first
        // box.
        result->data = &EmptyRegionData;
    }

    BandWriter out{result, growth};
    if (result->data->capacity < reserve) {
        if (!GrowRegionRects(result, reserve - result->data->count, growth)) out.failed = true;
    }

    // These say whose strips survive where the other operand has no band: both for a union, the
    // first for a subtraction, neither for an intersection.
    const bool keepA = operation != Operation::Intersect;
    const bool keepB = operation == Operation::Union;
    bool overlapped = false;
    // Starts at the lowest coordinate, so that the first band is not clipped.
    int ybot = std::numeric_limits<std::int16_t>::min();  // the last y reached
    while (r1 != r1End && r2 != r2End && !out.failed) {
        const Box* r1BandEnd = BandEnd(r1, r1End);
        const Box* r2BandEnd = BandEnd(r2, r2End);
        int ytop;
        // The first operand starts higher. Its strip above the other band is written alone, from
        // the last y reached, since an earlier turn may have used up the top of this band.
        if (r1->y1 < r2->y1) {
            const int top = std::max<int>(r1->y1, ybot);
            const int bottom = std::min(r1->y2, r2->y1);
            if (keepA && top < bottom) {
                const int start = out.Count();
                out.AddBand(r1, r1BandEnd, top, bottom);
                out.EndBand(start);
            }
            ytop = r2->y1;
        } else if (r2->y1 < r1->y1) {
            const int top = std::max<int>(r2->y1, ybot);
            const int bottom = std::min(r2->y2, r1->y1);
            if (keepB && top < bottom) {
                const int start = out.Count();
                out.AddBand(r2, r2BandEnd, top, bottom);
                out.EndBand(start);
            }
            ytop = r1->y1;
        } else {
            ytop = r1->y1;
        }
        // A band that outlasts its partner is met again with its old y1, though the part above
        // ybot is done. With a at 0..10 and b at 4..6, the strips are 0..4, 4..6 and then from 6
        // on.
        ytop = std::max(ytop, ybot);

        ybot = std::min(r1->y2, r2->y2);
        // Bands that do not meet leave ybot at or above ytop: 0..3 and 5..9 give ytop 5 and ybot
        // 3, and nothing common is written.
        if (ybot > ytop) {
            const int start = out.Count();
            switch (operation) {
            case Operation::Intersect:
                IntersectBand(out, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot);
                break;
            case Operation::Union:
                UnionBand(out, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot, overlapped);
                break;
            case Operation::Subtract:
                SubtractBand(out, r1, r1BandEnd, r2, r2BandEnd, ytop, ybot);
                break;
            }
            out.EndBand(start);
        }
        // A band is passed when its bottom is reached; both are passed when they end together.
        if (r1->y2 == ybot) r1 = r1BandEnd;
        if (r2->y2 == ybot) r2 = r2BandEnd;
    }

    // What is left of one operand: its first band clipped at the last y reached, the rest
    // as it stands.
    auto appendRest = [&](const Box* rest, const Box* end) {
        const Box* bandEnd = BandEnd(rest, end);
        const int start = out.Count();
        out.AddBand(rest, bandEnd, std::max<int>(rest->y1, ybot), rest->y2);
        out.EndBand(start);
        // These bands are already coalesced among themselves and start at or below ybot, so they
        // can be copied unchanged.
        out.AddAsTheyAre(bandEnd, end);
    };
    if (!out.failed && r1 != r1End && keepA) appendRest(r1, r1End);
    if (!out.failed && r2 != r2End && keepB) appendRest(r2, r2End);

    // No pointer into the old block is used after this point.
    if (setAside) FreeMemory(setAside);
    // A partial result would look like a valid region, so it is thrown away as a whole.
    if (out.failed) {
        FreeBlock(result);
        result->data = &EmptyRegionData;
        CollapseExtents(result);
        return false;
    }
    if (overlap) *overlap = overlapped;

    const int count = result->data->count;
    // A union reaches exactly as far as its operands together; the other operations can leave
    // less, so their boxes are scanned. Shorter results get their extents from FinishBoxList.
    if (count > 1 && operation == Operation::Union) {
        result->extents = unionExtents;
    } else if (count > 1) {
        ComputeExtents(result);
    }
    FinishBoxList(result);
    return true;
}

template <class Less, class Exchange>
void HeapSortRange(std::int64_t low, std::int64_t count, Less less, Exchange exchange) {
    // Positions in the heap count from 0 and low is added at the access, so the children of root
    // are 2 * root + 1 and 2 * root + 2 wherever the range starts.
    auto siftDown = [&](std::int64_t root, std::int64_t end) {
        for (;;) {
            std::int64_t child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && less(low + child, low + child + 1)) ++child;
            if (!less(low + root, low + child)) return;
            exchange(low + root, low + child);
            root = child;
        }
    };
    // From the last parent back to the root this builds a heap with the largest item on top; each
    // turn of the next loop moves that item behind the shrinking heap.
    for (std::int64_t i = count / 2; i-- > 0;) siftDown(i, count);
    for (std::int64_t end = count - 1; end > 0; --end) {
        exchange(low, low + end);
        siftDown(0, end);
    }
}

/// A sort over indices with the given comparison and exchange: quicksort with the pivot
/// at the front, insertion sort for ranges of up to `smallRange`, and heapsort once the
/// partitioning goes too deep, so that no input (they may be a client's) costs quadratic
/// time or deep recursion.
template <class Less, class Exchange>
void SortRange(std::int64_t low, std::int64_t high, bool medianOfThree, std::int64_t smallRange,
               Less less, Exchange exchange, int depthLeft = SortDepthLimit) {
    while (high - low > smallRange) {
        const std::int64_t count = high - low;
        // Counts partitions along one path, not just nested calls, because the loop goes on with
        // the larger side at the lowered count as well.
        if (depthLeft-- == 0) {
            HeapSortRange(low, count, less, exchange);
            return;
        }
        const std::int64_t middle = low + count / 2;
        // After these exchanges the median of the first, middle and last items stands in the
        // middle, where the pivot is taken from.
        if (medianOfThree) {
            const std::int64_t last = high - 1;
            if (less(middle, low)) exchange(middle, low);
            if (less(last, middle)) exchange(last, middle);
            if (less(middle, low)) exchange(middle, low);
        }
        exchange(low, middle);  // the pivot waits at the front
        std::int64_t i = low;
        std::int64_t j = high;
        for (;;) {
            // Items equal to the pivot stop both scans, which keeps runs of equal keys from making
            // lopsided splits. The upward scan needs the bound; the downward one stops at low, as
            // the pivot is not less than itself.
            do ++i;
            while (i < high && less(i, low));
            do --j;
            while (less(low, j));
            if (i >= j) break;
            exchange(i, j);
        }
        // Items after j are not less than the pivot and those before it are not greater, so this
        // is the pivot's final place and it is left out of both sides.
        exchange(low, j);
        // Recurse into the smaller side, loop on the larger.
        if (j - low < high - (j + 1)) {
            // The smaller side has at most half of the items, so the nesting of calls grows with
            // the logarithm of the count.
            SortRange(low, j, medianOfThree, smallRange, less, exchange, depthLeft);
            low = j + 1;
        } else {
            SortRange(j + 1, high, medianOfThree, smallRange, less, exchange, depthLeft);
            high = j;
        }
    }
    // Finishes the short range; with a smallRange of 2 that is at most one exchange.
    for (std::int64_t i = low + 1; i < high; ++i) {
        for (std::int64_t k = i; k > low && less(k, k - 1); --k) exchange(k, k - 1);
    }
}

void SortBoxes(Box* boxes, int count) {
    auto less = [boxes](std::int64_t i, std::int64_t j) {
        // Orders by y1, then x1: the scatter loop in Normalize relies on it when it compares a new
        // box with just the last one of a partial region.
        return boxes[i].y1 < boxes[j].y1 ||
               (boxes[i].y1 == boxes[j].y1 && boxes[i].x1 < boxes[j].x1);
    };
    auto exchange = [boxes](std::int64_t i, std::int64_t j) { std::swap(boxes[i], boxes[j]); };
    SortRange(0, count, false, 2, less, exchange);
}

void SortSpans(std::span<xPoint> points, std::span<std::int32_t> widths, std::int64_t count) {
    // Compares only y, since ClipSpansToRegion needs no order within a row; the sort is not
    // stable, so spans of one row may change places.
    auto less = [points](std::int64_t i, std::int64_t j) { return points[i].y < points[j].y; };
    auto exchange = [points, widths](std::int64_t i, std::int64_t j) {
        std::swap(points[i], points[j]);
        std::swap(widths[i], widths[j]);
    };
    SortRange(0, count, true, 8, less, exchange);
}

/// One of the regions that NormalizeRegion scatters sorted boxes into.
struct PartialRegion {
    // Its block is released through FreePartials on failure, or passed on to the region that
    // Normalize fills.
    Region region;
    // Start indices of the last finished band and of the band still being added to. Both begin at
    // 0, which BandsMatch takes as no match, since the earlier band is then empty.
    int previousBand;
    int currentBand;
};

using PartialRegions = std::vector<PartialRegion, HeapAllocator<PartialRegion>>;

[[nodiscard]] bool ReservePartials(PartialRegions& partials, std::size_t count, Growth growth) {
    std::optional<MustSucceedScope> mustSucceed;
    if (growth == Growth::MustSucceed) mustSucceed.emplace();
    try {
        // The allocator reports failure by bad_alloc, which is turned here into the outcome that
        // the growth mode calls for.
        partials.reserve(count);
        return true;
    } catch (const std::bad_alloc&) {
        return OutOfRoom(growth);
    }
}

void FreePartials(PartialRegions& partials) {
    for (PartialRegion& partial : partials) FreeBlock(&partial.region);
    partials.clear();
}

/// The heart of NormalizeRegion: sorts the boxes, scatters them into partial regions that
/// are valid by construction, and unions those pairwise.
bool Normalize(Region* region, bool* overlapOut, Growth growth) {
    if (overlapOut) *overlapOut = false;
    if (!region->data || region->data->count == 0) return true;
    // A proper width in the extents marks a list whose order AppendRegionRects or an operation has
    // kept, so only the short forms remain to be restored.
    if (region->extents.x1 < region->extents.x2) {
        FinishBoxList(region);  // the boxes are already banded
        return true;
    }

    RegionData* source = region->data;
    const int count = source->count;
    SortBoxes(source->boxes(), count);

    PartialRegions partials;
    // Nothing has been taken from the region yet, so a failure here leaves it owning its block,
    // though the boxes are sorted.
    if (!ReservePartials(partials, PartialRegionRoom, growth)) return false;
    // The first partial region takes over the block; it never writes past the box being read.
    partials.push_back({{source->boxes()[0], source}, 0, 0});
    // The rest of the boxes stay in the block beyond the count and are read from there by the
    // loop.
    source->count = 1;
    // The block now belongs to the partial region; the emptied region must not free it a second
    // time after a failure.
    region->data = &EmptyRegionData;
    CollapseExtents(region);

    bool overlap = false;
    auto fail = [&] {
        FreePartials(partials);
        return false;
    };
    for (int i = 1; i < count; ++i) {
        const Box box = source->boxes()[i];
        bool placed = false;
        // The first partial region that can take the box at its end gets it: in the same band to
        // the right, or as a new band below. A box of 3..8 in y after one of 0..10 fits neither
        // way and is offered to the next one.
        for (PartialRegion& partial : partials) {
            Region& target = partial.region;
            Box& last = target.data->boxes()[target.data->count - 1];
            if (box.y1 == last.y1 && box.y2 == last.y2) {
                // Sorted order puts this box's x1 at or after that of the last one, so touching or
                // overlapping boxes join by moving one edge.
                if (box.x1 <= last.x2) {
                    if (box.x1 < last.x2) overlap = true;
                    last.x2 = std::max(last.x2, box.x2);
                } else {
                    // Growth may move the block, so last must not be used after this call.
                    if (!EnsureRoom(&target, 1, growth)) return fail();
                    target.data->boxes()[target.data->count++] = box;
                }
                placed = true;
            } else if (box.y1 >= last.y2) {
                // The current band is complete now; it is joined to its predecessor before the
                // index of the new band is taken, because joining shortens the list.
                partial.previousBand =
                    CoalesceLastBand(target.data, partial.previousBand, partial.currentBand);
                partial.currentBand = target.data->count;
                if (!EnsureRoom(&target, 1, growth)) return fail();
                target.data->boxes()[target.data->count++] = box;
                placed = true;
            }
            if (placed) break;
        }
        if (placed) continue;

        const std::int64_t partialCount = static_cast<std::int64_t>(partials.size());
        if (partials.size() == partials.capacity() &&
            !ReservePartials(partials, 2 * partials.size(), growth)) {
            return fail();
        }
        PartialRegion fresh = {{box, &EmptyRegionData}, 0, 0};
        // Shares the unread boxes among the partial regions: with 100 boxes, i at 10 and 4 regions
        // so far, room is made for (90 + 4) / 4 = 23.
        if (!GrowRegionRects(&fresh.region, (count - i + partialCount) / partialCount, growth)) {
            return fail();
        }
        fresh.region.data->boxes()[fresh.region.data->count++] = box;
        partials.push_back(fresh);
    }

    for (PartialRegion& partial : partials) {
        Region& target = partial.region;
        // The last band had no successor to trigger this step.
        CoalesceLastBand(target.data, partial.previousBand, partial.currentBand);
        ComputeExtents(&target);
        // A list of one box takes the short form, with the extents just computed in its place.
        if (target.data->count == 1) {
            FreeBlock(&target);
            target.data = nullptr;
        }
    }

    std::size_t remaining = partials.size();
    while (remaining > 1) {
        const std::size_t half = remaining / 2;
        // Five regions go 5, 3, 2, 1: with an odd number the first is left alone for the round,
        // and region j takes in region j + half, so the results stay packed at the front.
        const std::size_t odd = remaining & 1;
        for (std::size_t j = odd; j < half + odd; ++j) {
            Region* into = &partials[j].region;
            Region* from = &partials[j + half].region;
            bool overlapped = false;
            const bool done =
                RegionOperation(into, into, from, Operation::Union, &overlapped, growth);
            FreeBlock(from);
            // Cleared so that FreePartials does not free the same block again.
            from->data = nullptr;
            if (!done) {
                partials.resize(remaining);
                return fail();
            }
            overlap = overlap || overlapped;
        }
        remaining -= half;
        partials.resize(remaining);
    }
    *region = partials[0].region;
    if (overlapOut) *overlapOut = overlap;
    return true;
}

}  // namespace

// A null box gives an empty region, with room by sizeHint. Only the record is allocated inside the
// scope; the room is left to InitRegion, which can do without it.
Region* CreateRegion(const Box* box, int sizeHint) {
    Region* region;
    {
        MustSucceedScope mustSucceed;
        region = HeapNew<Region>();
    }
    InitRegion(region, box, sizeHint);
    return region;
}

// Overwrites the record without freeing, so it must not hold a block yet. With a box given,
// sizeHint plays no part.
void InitRegion(Region* region, const Box* box, int sizeHint) {
    if (box) {
        SetToBox(region, *box);
        return;
    }
    region->extents = EmptyBox;
    region->data = &EmptyRegionData;
    if (sizeHint > 1) {
        // Room is only a hint: without it the region simply stays on the empty data.
        auto* block = static_cast<RegionData*>(AllocateMemory(BlockBytes(sizeHint)));
        if (block) {
            block->capacity = sizeHint;
            block->count = 0;
            region->data = block;
        }
    }
}

bool CopyRegion(Region* destination, const Region* source) {
    if (!destination || !source) return false;
    if (destination == source) return true;
    destination->extents = source->extents;
    // There is no block to copy: the null or shared empty pointer itself is taken over.
    if (!source->data || source->data->capacity == 0) {
        FreeBlock(destination);
        destination->data = source->data;
        return true;
    }
    const std::int32_t count = source->data->count;
    // A block that is large enough is reused; otherwise the old contents are not needed, so it is
    // freed and replaced, not resized.
    if (!HasBlock(destination) || destination->data->capacity < count) {
        FreeBlock(destination);
        if (count < 1) {
            destination->data = &EmptyRegionData;
            return true;
        }
        MustSucceedScope mustSucceed;
        auto* block = static_cast<RegionData*>(AllocateMemory(BlockBytes(count)));
        block->capacity = count;
        destination->data = block;
    }
    destination->data->count = count;
    std::memcpy(destination->data->boxes(), source->data->boxes(),
                sizeof(Box) * static_cast<std::size_t>(count));
    return true;
}

// Frees the record as well as its block, so it is for heap records such as those of CreateRegion;
// FreeRegionData releases the block alone.
void DestroyRegion(Region* region) {
    if (!region) return;
    FreeBlock(region);
    HeapDelete(region);
}

void FreeRegionData(Region* region) {
    FreeBlock(region);
    // The extents stay, and with null data they read as a single box, so the record needs
    // InitRegion or a like call before it is used again.
    region->data = nullptr;
}

bool IntersectRegions(Region* result, const Region* a, const Region* b) {
    // The branches before RegionOperation are shortcuts, but this one also keeps its precondition
    // that neither operand is empty.
    if (a->IsEmpty() || b->IsEmpty() || !ExtentsOverlap(a->extents, b->extents)) {
        MakeRegionEmpty(result);
    } else if (!a->data && !b->data) {
        const Box overlap = {
            std::max(a->extents.x1, b->extents.x1), std::max(a->extents.y1, b->extents.y1),
            std::min(a->extents.x2, b->extents.x2), std::min(a->extents.y2, b->extents.y2)};
        // The overlap is computed first, as the result may be one of the operands. It has area,
        // because the extents were found to overlap, so null data is right.
        FreeBlock(result);
        result->extents = overlap;
        result->data = nullptr;
    } else if (!b->data && BoxContains(b->extents, a->extents)) {
        CopyRegion(result, a);
    } else if (!a->data && BoxContains(a->extents, b->extents)) {
        CopyRegion(result, b);
    } else if (a == b) {
        CopyRegion(result, a);
    } else {
        RegionOperation(result, a, b, Operation::Intersect, nullptr, Growth::MustSucceed);
    }
    return true;
}

bool UnionRegions(Region* result, const Region* a, const Region* b) {
    // RegionOperation must not get the same record twice, nor an empty one, so these tests come
    // before it.
    if (a == b) {
        CopyRegion(result, a);
    } else if (a->IsEmpty()) {
        CopyRegion(result, b);
    } else if (b->IsEmpty()) {
        CopyRegion(result, a);
    } else if (!a->data && BoxContains(a->extents, b->extents)) {
        CopyRegion(result, a);
    } else if (!b->data && BoxContains(b->extents, a->extents)) {
        CopyRegion(result, b);
    } else {
        RegionOperation(result, a, b, Operation::Union, nullptr, Growth::MustSucceed);
    }
    return true;
}

bool SubtractRegions(Region* result, const Region* minuend, const Region* subtrahend) {
    // With no common area the minuend is the answer; CopyRegion does nothing when it is also the
    // result.
    if (minuend->IsEmpty() || subtrahend->IsEmpty() ||
        !ExtentsOverlap(minuend->extents, subtrahend->extents)) {
        CopyRegion(result, minuend);
    } else if (minuend == subtrahend) {
        MakeRegionEmpty(result);
    } else {
        RegionOperation(result, minuend, subtrahend, Operation::Subtract, nullptr,
                        Growth::MustSucceed);
    }
    return true;
}

bool ComplementRegionInBox(Region* result, const Region* region, const Box* box) {
    const Region boxRegion = {*box, nullptr};  // a copy: the box may lie in the result
    if (IsEmptyBox(boxRegion.extents)) {
        ResetRegionToBox(result, &boxRegion.extents);
    } else if (region->IsEmpty() || !ExtentsOverlap(region->extents, boxRegion.extents)) {
        ResetRegionToBox(result, &boxRegion.extents);
    } else {
        // boxRegion lives on the stack and holds no block, so it needs no release.
        RegionOperation(result, &boxRegion, region, Operation::Subtract, nullptr,
                        Growth::MustSucceed);
    }
    return true;
}

void ResetRegionToBox(Region* region, const Box* box) {
    // The box may point into the region, even into the block freed next.
    const Box copy = *box;
    FreeBlock(region);
    SetToBox(region, copy);
}

void OffsetRegion(Region* region, int dx, int dy) {
    // The sums are made in 64 bits, since dx and dy are full ints and must not wrap before the
    // range checks.
    const std::int64_t x1 = std::int64_t{region->extents.x1} + dx;
    const std::int64_t y1 = std::int64_t{region->extents.y1} + dy;
    const std::int64_t x2 = std::int64_t{region->extents.x2} + dx;
    const std::int64_t y2 = std::int64_t{region->extents.y2} + dy;
    auto moveAll = [&] {
        region->extents = {static_cast<std::int16_t>(region->extents.x1 + dx),
                           static_cast<std::int16_t>(region->extents.y1 + dy),
                           static_cast<std::int16_t>(region->extents.x2 + dx),
                           static_cast<std::int16_t>(region->extents.y2 + dy)};
        if (!region->data) return;
        Box* boxes = region->data->boxes();
        for (int i = 0; i < region->data->count; ++i) {
            boxes[i] = {static_cast<std::int16_t>(boxes[i].x1 + dx),
                        static_cast<std::int16_t>(boxes[i].y1 + dy),
                        static_cast<std::int16_t>(boxes[i].x2 + dx),
                        static_cast<std::int16_t>(boxes[i].y2 + dy)};
        }
    };
    auto emptyAtNewCorner = [&] {
        FreeBlock(region);
        region->data = &EmptyRegionData;
        // x1 and y1 come from the extents before clipping, so the empty region stands where the
        // moved one would have started, limited to the range.
        const std::int16_t x = ClampCoordinate(x1, -CoordinateLimit, CoordinateLimit);
        const std::int16_t y = ClampCoordinate(y1, -CoordinateLimit, CoordinateLimit);
        region->extents = {x, y, x, y};
    };

    if (x1 >= -CoordinateLimit && y1 >= -CoordinateLimit && x2 <= CoordinateLimit &&
        y2 <= CoordinateLimit) {
        moveAll();
        return;
    }
    // Wholly outside, or touching the limit with no area inside.
    if (x2 <= -CoordinateLimit || y2 <= -CoordinateLimit || x1 >= CoordinateLimit ||
        y1 >= CoordinateLimit) {
        emptyAtNewCorner();
        return;
    }
    // Partly outside: keep what will land inside the range, then move that. Clipping by
    // intersection keeps the result banded and coalesced, whatever boxes are dropped.
    constexpr std::int64_t low = std::numeric_limits<std::int16_t>::min();
    constexpr std::int64_t high = std::numeric_limits<std::int16_t>::max();
    // The window is the target range moved back by dx and dy. With dx = 100 its right edge is
    // 32667, so a box ending at 32700 is cut there and lands on 32767; its left edge, -32867, is
    // clamped to -32768.
    const Region window = {{ClampCoordinate(-CoordinateLimit - std::int64_t{dx}, low, high),
                            ClampCoordinate(-CoordinateLimit - std::int64_t{dy}, low, high),
                            ClampCoordinate(CoordinateLimit - std::int64_t{dx}, low, high),
                            ClampCoordinate(CoordinateLimit - std::int64_t{dy}, low, high)},
                           nullptr};
    IntersectRegions(region, region, &window);
    // The extents can meet the window while no box does.
    if (region->IsEmpty()) {
        emptyAtNewCorner();
    } else {
        moveAll();
    }
}

BoxInRegion TestBoxInRegion(const Region* region, const Box* box) {
    // An empty box shares no pixel with anything.
    if (region->IsEmpty() || IsEmptyBox(*box) || !ExtentsOverlap(region->extents, *box)) {
        return BoxOutside;
    }
    if (!region->data) return BoxContains(region->extents, *box) ? BoxInside : BoxPartlyInside;

    // These record that some of the box was found covered or uncovered; once both are known the
    // answer is settled and the walk stops.
    bool partIn = false;
    bool partOut = false;
    // x stays fixed, because boxes of a band do not touch: one that ends before the right edge
    // leaves a gap there.
    const int x = box->x1;  // the scan point
    int y = box->y1;
    for (const Box& band : region->Rects()) {
        if (band.y2 <= y) continue;  // above the scan line
        if (band.y1 > y) {
            partOut = true;  // a gap above
            if (partIn || band.y1 >= box->y2) break;
            // Rows above the band were found uncovered, so the scan goes on at its top.
            y = band.y1;
        }
        if (band.x2 <= x) continue;  // left of the box
        if (band.x1 > x) {
            partOut = true;  // a gap on the left
            if (partIn) break;
        }
        if (band.x1 < box->x2) {
            partIn = true;
            if (partOut) break;
        }
        if (band.x2 >= box->x2) {
            // Later boxes of this band are then skipped by the first test, as their y2 equals y.
            y = band.y2;  // this band covers the row; go on below it
            if (y >= box->y2) break;
        } else {
            partOut = true;  // ends before the box's right edge
            break;
        }
    }
    if (!partIn) return BoxOutside;
    // y reaches the bottom only if the covering bands follow each other without a gap: a box 0..10
    // high over bands 0..4 and 4..10 ends with y at 10.
    return y < box->y2 ? BoxPartlyInside : BoxInside;
}

bool FindPointInRegion(const Region* region, int x, int y, Box* box) {
    if (region->IsEmpty()) return false;
    const Box& e = region->extents;
    // Right and bottom edges are outside, so a point with x equal to x2 is no hit.
    if (x < e.x1 || x >= e.x2 || y < e.y1 || y >= e.y2) return false;
    for (const Box& candidate : region->Rects()) {
        // Later boxes start at least as low, so none can hold the point.
        if (y < candidate.y1) break;
        if (y >= candidate.y2) continue;
        if (x < candidate.x1) break;  // the band's later boxes lie further right
        if (x < candidate.x2) {
            if (box) *box = candidate;  // callers that only ask whether pass none
            return true;
        }
    }
    return false;
}

bool RegionHasRects(const Region* region) {
    return !region->IsEmpty();
}

void MakeRegionEmpty(Region* region) {
    FreeBlock(region);
    region->data = &EmptyRegionData;
    CollapseExtents(region);
}

Box* GetRegionExtents(Region* region) {
    return &region->extents;
}

// Adds boxes without sorting or merging overlaps. If the lists do not meet in order, the extents
// are collapsed to x1 = x2 as a mark, and NormalizeRegion has to be called before the region is
// used for other operations.
bool AppendRegionRects(Region* destination, const Region* source) {
    // A destination with reserved room has a block of its own and does not come this way, so its
    // room is kept.
    if (!source->data && destination->data == &EmptyRegionData) {
        destination->extents = source->extents;
        destination->data = nullptr;
        return true;
    }
    const int count = source->RectCount();
    if (count == 0) return true;
    // An unordered source cannot be judged by its first and last boxes.
    const bool sourceUnordered = source->data && source->extents.x2 == source->extents.x1;

    // A list that is just being started gets room for at least 200 boxes, so that further small
    // appends need no growth.
    const std::int64_t room =
        destination->RectCount() == 0 ? std::max(count, MinimumAppendRoom) : count;
    (void)EnsureRoom(destination, room, Growth::MustSucceed);
    const Box* added = BoxesOf(source);  // read after growth: the source may be the destination
    RegionData* data = destination->data;
    const int existing = data->count;
    Box* boxes = data->boxes();
    Box& extents = destination->extents;

    // A is "in order before" B when B starts below A or continues A's band to its right.
    auto before = [](const Box& a, const Box& b) {
        return b.y1 >= a.y2 || (b.y1 == a.y1 && b.y2 == a.y2 && b.x1 > a.x2);
    };
    bool prepend = false;
    bool ordered = false;
    if (existing == 0) {
        extents = source->extents;
    } else if (extents.x1 < extents.x2) {
        // Only the two boxes at the seam are compared; this is enough while both lists are in
        // order themselves.
        if (!sourceUnordered && before(boxes[existing - 1], added[0])) {
            ordered = true;
            extents.y2 = source->extents.y2;
        } else if (!sourceUnordered && before(added[count - 1], boxes[0])) {
            ordered = prepend = true;
            extents.y1 = source->extents.y1;
        } else {
            // Marks the list as unordered, which holds for later appends too, since the enclosing
            // test then fails.
            extents.x2 = extents.x1;
        }
        if (ordered) {
            extents.x1 = std::min(extents.x1, source->extents.x1);
            extents.x2 = std::max(extents.x2, source->extents.x2);
        }
    }

    const std::size_t bytes = sizeof(Box) * static_cast<std::size_t>(count);
    if (prepend) {
        // The old boxes move up first; copying the new ones to the front would overwrite them.
        std::memmove(boxes + count, boxes, sizeof(Box) * static_cast<std::size_t>(existing));
        std::memcpy(boxes, added, bytes);
    } else {
        std::memmove(boxes + existing, added, bytes);
    }
    data->count += count;
    // Where the two lists meet, bands may continue each other.
    if (ordered) CoalesceAround(data, prepend ? count : existing);
    return true;
}

bool NormalizeRegion(Region* region, bool* overlap) {
    // With MustSucceed, running out of memory ends in OutOfRoom, so the result is true when the
    // call returns.
    return Normalize(region, overlap, Growth::MustSucceed);
}

Region* RegionFromRectangles(std::span<const xRectangle> rectangles, int ordering) {
    // Every allocation here is sized by a client's request: failing one is BadAlloc.
    Region* region = HeapNew<Region>();
    if (!region) return nullptr;
    InitRegion(region, nullptr, 0);
    if (rectangles.empty()) return region;

    // The protocol gives a size where a box has a far edge; x = 32000 with width 1000 would reach
    // 33000 and is cut to 32767.
    auto toBox = [](const xRectangle& rectangle) {
        return Box{
            rectangle.x, rectangle.y,
            ClampCoordinate(std::int64_t{rectangle.x} + rectangle.width, INT16_MIN, INT16_MAX),
            ClampCoordinate(std::int64_t{rectangle.y} + rectangle.height, INT16_MIN, INT16_MAX)};
    };
    if (rectangles.size() == 1) {
        const Box box = toBox(rectangles[0]);
        // Without this test an empty rectangle would move the empty region's corner away from 0,0.
        if (!IsEmptyBox(box)) SetToBox(region, box);
        return region;
    }

    if (rectangles.size() > static_cast<std::size_t>(MaxBoxes)) {
        DestroyRegion(region);
        return nullptr;
    }
    const auto capacity = static_cast<std::int32_t>(rectangles.size());
    auto* block = static_cast<RegionData*>(AllocateMemory(BlockBytes(capacity)));
    if (!block) {
        DestroyRegion(region);
        return nullptr;
    }
    block->capacity = capacity;
    block->count = 0;
    for (const xRectangle& rectangle : rectangles) {
        const Box box = toBox(rectangle);
        // Empty rectangles are dropped, so count may stay below capacity.
        if (!IsEmptyBox(box)) block->boxes()[block->count++] = box;
    }
    if (block->count == 0) {
        FreeMemory(block);
        return region;
    }
    region->data = block;

    if (ordering != YXBandedClipKind) {
        // Equal x1 and x2 tell Normalize that the order is unknown; otherwise it would take the
        // list for banded.
        region->extents = {0, 0, 0, 0};
        if (!Normalize(region, nullptr, Growth::MayFail)) {
            DestroyRegion(region);
            return nullptr;
        }
        return region;
    }

    // Banded order is trusted; only boxes that touch in a band and bands that continue
    // each other are joined, as a valid region requires.
    Box* boxes = block->boxes();
    const int count = block->count;
    // kept is where the next box is written. It does not pass i, so the list is compacted in place
    // without losing unread boxes.
    int kept = 0;
    int previousBand = 0;
    int currentBand = 0;
    for (int i = 0; i < count; ++i) {
        const Box box = boxes[i];
        // kept > currentBand is false just for the first box, when there is no earlier one to
        // compare with.
        if (kept > currentBand && box.y1 == boxes[kept - 1].y1 && box.y2 == boxes[kept - 1].y2) {
            if (box.x1 <= boxes[kept - 1].x2) {
                boxes[kept - 1].x2 = std::max(boxes[kept - 1].x2, box.x2);
            } else {
                boxes[kept++] = box;
            }
            continue;
        }
        if (kept > currentBand) {
            // CoalesceLastBand works to the end of the list, so the count must first match the
            // boxes kept so far.
            block->count = kept;
            previousBand = CoalesceLastBand(block, previousBand, currentBand);
            kept = block->count;
        }
        currentBand = kept;
        boxes[kept++] = box;
    }
    block->count = kept;
    CoalesceLastBand(block, previousBand, currentBand);
    ComputeExtents(region);
    FinishBoxList(region);
    return region;
}

int ClipSpansToRegion(const Region* region, std::span<xPoint> points,
                      std::span<std::int32_t> widths, std::span<xPoint> outPoints,
                      std::span<std::int32_t> outWidths, bool sorted) {
    const std::size_t count = std::min(points.size(), widths.size());
    const std::size_t room = std::min(outPoints.size(), outWidths.size());
    std::size_t written = 0;
    auto emit = [&](std::int64_t left, int y, std::int64_t right) {
        // MaxClippedSpans gives an amount of room that is enough, as a span yields at most one
        // piece for each box of one band.
        if (written == room) AbortWithError("Span clipping was given too little room");
        outPoints[written] = {static_cast<INT16>(left), static_cast<INT16>(y)};
        outWidths[written] = static_cast<std::int32_t>(right - left);
        ++written;
    };
    if (region->IsEmpty()) return 0;

    if (!region->data) {
        const Box& e = region->extents;
        for (std::size_t i = 0; i < count; ++i) {
            const int y = points[i].y;
            if (y < e.y1 || y >= e.y2) continue;
            const std::int64_t left = std::max<std::int64_t>(points[i].x, e.x1);
            const std::int64_t right =
                std::min<std::int64_t>(std::int64_t{points[i].x} + widths[i], e.x2);
            if (left < right) emit(left, y, right);
        }
        return static_cast<int>(written);
    }

    // The sort rearranges the caller's points and widths together. It is needed because band only
    // moves down; a higher span after a lower one would find its band already passed.
    if (!sorted) SortSpans(points, widths, static_cast<std::int64_t>(count));
    const std::span<const Box> boxes = region->Rects();
    const Box* band = boxes.data();
    const Box* end = band + boxes.size();
    for (std::size_t i = 0; i < count; ++i) {
        const int y = points[i].y;
        while (band != end && band->y2 <= y) band = BandEnd(band, end);
        // Spans are ordered by y, so the later ones lie below the region too.
        if (band == end) break;
        if (y < band->y1) continue;
        const std::int64_t spanLeft = points[i].x;
        // The sum is made in 64 bits, as widths[i] may bring it past the 32-bit range.
        const std::int64_t spanRight = spanLeft + widths[i];
        const Box* bandEnd = BandEnd(band, end);
        for (const Box* box = band; box != bandEnd && box->x1 < spanRight; ++box) {
            const std::int64_t left = std::max<std::int64_t>(spanLeft, box->x1);
            const std::int64_t right = std::min<std::int64_t>(spanRight, box->x2);
            if (left < right) emit(left, y, right);
        }
    }
    return static_cast<int>(written);
}

int MaxRectsInBand(const Region* region) {
    // Null data is one box; the shared empty record has none and gives 0 below.
    if (!region->data) return 1;
    const std::span<const Box> boxes = region->Rects();
    const Box* band = boxes.data();
    const Box* end = band + boxes.size();
    int most = 0;
    while (band != end) {
        const Box* bandEnd = BandEnd(band, end);
        most = std::max(most, static_cast<int>(bandEnd - band));
        band = bandEnd;
    }
    return most;
}

std::optional<std::int32_t> MaxClippedSpans(const Region* region, std::int64_t spanCount) {
    if (spanCount < 0 || spanCount > MaxBoxes) return std::nullopt;
    // Both factors fit in 31 bits, so the 64-bit product cannot overflow. 1000 spans over bands of
    // up to 3 boxes may give 3000 pieces.
    const std::int64_t pieces = spanCount * MaxRectsInBand(region);
    if (pieces > MaxBoxes) return std::nullopt;
    return static_cast<std::int32_t>(pieces);
}
