// The region algebra against a plain pixel model: every operation on random box sets,
// with the representation rules checked on every result, and the numbers that callers
// and the heap depend on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "base/region.h"
#include "support/host_heap.h"
#include "support/host_log.h"

namespace {

using Shape = std::function<bool(int, int)>;

/// Coordinates that random boxes are made of: a small grid near the origin and the edges
/// of the coordinate range. Membership is constant on each cell between two of them.
const std::vector<int> kCoordinates = {-32768, -32767, -32766, -3, -2, -1, 0,     1,     2,
                                       3,      4,      5,      6,  7,  8,  32765, 32766, 32767};

// Destroys the region when the scope ends, also when a failed ASSERT returns early. It cannot be
// copied, because two owners would destroy the same region twice.
struct Owned {
    Region* region;
    explicit Owned(Region* r) : region(r) {}
    ~Owned() { DestroyRegion(region); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Region* operator->() const { return region; }
};

// Boxes are half-open: x2 and y2 lie just outside. Boxes that share an edge therefore share no
// pixel, and a box with x1 == x2 contains nothing.
bool InBox(const Box& box, int x, int y) {
    return x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2;
}

// Searches the boxes one by one and does not call FindPointInRegion, which is itself compared with
// the model.
bool InRegion(const Region& region, int x, int y) {
    for (const Box& box : region.Rects()) {
        if (InBox(box, x, y)) return true;
    }
    return false;
}

// The shape keeps its own copy of the boxes, so it may outlive the vector it was made from, such
// as a temporary.
Shape ShapeOf(const std::vector<Box>& boxes) {
    return [boxes](int x, int y) {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const Box& box) { return InBox(box, x, y); });
    };
}

/// The six rules that every returned region keeps.
void ExpectValid(const Region& region) {
    const std::span<const Box> boxes = region.Rects();
    if (boxes.empty()) {
        // The data pointer tells three states apart: this shared block for no boxes, null for a
        // single box held in the extents, and otherwise a block with a count and a capacity.
        EXPECT_EQ(region.data, &EmptyRegionData);
        EXPECT_EQ(region.extents.x1, region.extents.x2);
        EXPECT_EQ(region.extents.y1, region.extents.y2);
        return;
    }
    if (boxes.size() == 1) {
        EXPECT_EQ(region.data, nullptr);
    }
    if (region.data) {
        EXPECT_LE(region.data->count, region.data->capacity);
    }
    Box bounds = boxes[0];
    // Index of the first box of the current band; previousBand is that of the band above it and
    // means nothing until havePrevious is set.
    std::size_t bandStart = 0;
    std::size_t previousBand = 0;
    bool havePrevious = false;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes[i];
        ASSERT_LT(box.x1, box.x2);
        ASSERT_LT(box.y1, box.y2);
        bounds = {std::min(bounds.x1, box.x1), std::min(bounds.y1, box.y1),
                  std::max(bounds.x2, box.x2), std::max(bounds.y2, box.y2)};
        if (i > 0 && box.y1 == boxes[i - 1].y1) {
            ASSERT_EQ(box.y2, boxes[i - 1].y2) << "a band has one height";
            // Strictly greater, because touching boxes of a band must be one box: {0,0,2,1} beside
            // {2,0,4,1} fails here.
            ASSERT_GT(box.x1, boxes[i - 1].x2) << "boxes of a band neither overlap nor touch";
            continue;
        }
        if (i > 0) {
            // Equality is allowed, since bands may touch from above. Whether such a pair should
            // have been joined is checked next.
            ASSERT_GE(box.y1, boxes[i - 1].y2) << "bands are sorted and disjoint";
            // The band that just ended against the one before it.
            if (havePrevious && boxes[previousBand].y2 == boxes[bandStart].y1 &&
                i - bandStart == bandStart - previousBand) {
                // Bands that touch and have equally many boxes must differ in some x edge.
                // {0,0,4,2} above {0,2,4,5} fails, because the two make one band {0,0,4,5}.
                bool same = true;
                for (std::size_t k = 0; k < i - bandStart; ++k) {
                    same = same && boxes[previousBand + k].x1 == boxes[bandStart + k].x1 &&
                           boxes[previousBand + k].x2 == boxes[bandStart + k].x2;
                }
                ASSERT_FALSE(same) << "matching adjacent bands are coalesced";
            }
            previousBand = bandStart;
            havePrevious = true;
            bandStart = i;
        }
    }
    // The loop compares a band only when the next one starts, so the last band still has to be
    // compared with the one above it.
    if (havePrevious && boxes[previousBand].y2 == boxes[bandStart].y1 &&
        boxes.size() - bandStart == bandStart - previousBand) {
        bool same = true;
        for (std::size_t k = 0; k < boxes.size() - bandStart; ++k) {
            same = same && boxes[previousBand + k].x1 == boxes[bandStart + k].x1 &&
                   boxes[previousBand + k].x2 == boxes[bandStart + k].x2;
        }
        EXPECT_FALSE(same) << "matching adjacent bands are coalesced";
    }
    // The extents must be the tight bounds of the boxes, not merely contain them.
    EXPECT_EQ(region.extents, bounds);
}

/// Compares the region with the model on every cell of the grid that the coordinates
/// and the region's own edges make.
void ExpectPixels(const Region& region, const Shape& model, std::vector<int> xs = kCoordinates,
                  std::vector<int> ys = kCoordinates) {
    // With the region's own edges in the grid, a wrong edge that lies between two given
    // coordinates starts a cell of its own and is sampled.
    for (const Box& box : region.Rects()) {
        xs.insert(xs.end(), {box.x1, box.x2});
        ys.insert(ys.end(), {box.y1, box.y2});
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    // One sample at the top left corner of each cell is enough while the grid holds every edge of
    // the model. The last coordinate only closes a cell and is never sampled.
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        if (ys[j] == ys[j + 1]) continue;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            if (xs[i] == xs[i + 1]) continue;
            ASSERT_EQ(InRegion(region, xs[i], ys[j]), model(xs[i], ys[j]))
                << "at " << xs[i] << "," << ys[j];
        }
    }
}

// A fatal failure in either check only leaves that check. A caller that must stop as well has to
// wrap the call in ASSERT_NO_FATAL_FAILURE.
void ExpectRegion(const Region& region, const Shape& model) {
    ExpectValid(region);
    ExpectPixels(region, model);
}

// All draws come from one engine with a fixed seed, so a failing round can be repeated with the
// same library. An added draw changes everything drawn after it.
class RandomBoxes {
public:
    explicit RandomBoxes(unsigned seed) : random_(seed) {}

    int Coordinate() { return kCoordinates[Pick(kCoordinates.size())]; }
    // Gives 0 to n - 1. n must be at least 1, because 0 - 1 would wrap to the largest size.
    std::size_t Pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    Box NextBox() {
        int x1 = Coordinate();
        int x2 = Coordinate();
        int y1 = Coordinate();
        int y2 = Coordinate();
        // Ordering the edges rules out inverted boxes, while two equal draws leave an empty one.
        if (x1 > x2) std::swap(x1, x2);
        if (y1 > y2) std::swap(y1, y2);
        return {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                static_cast<std::int16_t>(x2), static_cast<std::int16_t>(y2)};
    }
    /// A few boxes, most of them near the origin so that they interact; some are empty.
    std::vector<Box> NextSet() {
        // Between 0 and 6 boxes, so empty operands occur as well.
        std::vector<Box> boxes(Pick(7));
        for (Box& box : boxes) box = NextBox();
        return boxes;
    }
    std::mt19937& Engine() { return random_; }

private:
    std::mt19937 random_;
};

std::vector<xRectangle> RectanglesOf(const std::vector<Box>& boxes) {
    std::vector<xRectangle> rectangles;
    for (const Box& box : boxes) {
        // The widest box, from -32768 to 32767, has a width of 65535, which just fits the unsigned
        // 16 bits.
        rectangles.push_back({box.x1, box.y1, static_cast<CARD16>(box.x2 - box.x1),
                              static_cast<CARD16>(box.y2 - box.y1)});
    }
    return rectangles;
}

/// A region of the boxes, built by unions of one-box regions, as window code does.
Region* UnionOfBoxes(const std::vector<Box>& boxes) {
    Region* region = CreateRegion(nullptr, 0);
    for (const Box& box : boxes) {
        Region single;
        InitRegion(&single, &box, 0);
        // The growing region is both operand and result, so this relies on the union allowing
        // that.
        UnionRegions(region, region, &single);
        // The region itself is on the stack, so only its data is released, not the region as
        // DestroyRegion would.
        FreeRegionData(&single);
    }
    return region;
}

TEST(RegionTest, OperationsMatchThePixelModel) {
    RandomBoxes random(20240601);
    // Compared with the count after the loop, when the regions of all rounds are gone, so that a
    // block left behind by an operation shows.
    const std::int64_t blocksBefore = LiveHeapBlocks();
    for (int round = 0; round < 1500; ++round) {
        const std::vector<Box> aBoxes = random.NextSet();
        const std::vector<Box> bBoxes = random.NextSet();
        const Shape a = ShapeOf(aBoxes);
        const Shape b = ShapeOf(bBoxes);
        SCOPED_TRACE(round);

        const std::vector<xRectangle> aRectangles = RectanglesOf(aBoxes);
        // One operand comes from a rectangle list in a single step and the other from repeated
        // unions, so both ways of building a region are held against the model.
        Owned regionA(RegionFromRectangles(aRectangles, 6));
        Owned regionB(UnionOfBoxes(bBoxes));
        ASSERT_NE(regionA.region, nullptr);
        ASSERT_NO_FATAL_FAILURE(ExpectRegion(*regionA.region, a));
        ASSERT_NO_FATAL_FAILURE(ExpectRegion(*regionB.region, b));

        using Operation = bool (*)(Region*, const Region*, const Region*);
        const struct {
            Operation operation;
            Shape model;
        } operations[] = {
            {IntersectRegions, [&](int x, int y) { return a(x, y) && b(x, y); }},
            {UnionRegions, [&](int x, int y) { return a(x, y) || b(x, y); }},
            {SubtractRegions, [&](int x, int y) { return a(x, y) && !b(x, y); }},
        };
        for (const auto& [operation, model] : operations) {
            // A starting capacity of 0 to 3 makes larger results grow their block during the
            // operation.
            Owned fresh(CreateRegion(nullptr, static_cast<int>(random.Pick(4))));
            EXPECT_TRUE(operation(fresh.region, regionA.region, regionB.region));
            ASSERT_NO_FATAL_FAILURE(ExpectRegion(*fresh.region, model));

            // The result may be either operand, and an operand may be given twice.
            Owned left(CreateRegion(nullptr, 0));
            Owned right(CreateRegion(nullptr, 0));
            CopyRegion(left.region, regionA.region);
            CopyRegion(right.region, regionB.region);
            // The operands keep their places and only the result moves, because a minus b is not b
            // minus a. The same model then holds for both calls.
            operation(left.region, left.region, regionB.region);
            operation(right.region, regionA.region, right.region);
            ASSERT_NO_FATAL_FAILURE(ExpectRegion(*left.region, model));
            ASSERT_NO_FATAL_FAILURE(ExpectRegion(*right.region, model));
        }
        Owned self(CreateRegion(nullptr, 0));
        SubtractRegions(self.region, regionA.region, regionA.region);
        EXPECT_FALSE(RegionHasRects(self.region));
        // The result region was emptied by the subtraction just before, so this also checks that
        // it can be used again.
        UnionRegions(self.region, regionA.region, regionA.region);
        ASSERT_NO_FATAL_FAILURE(ExpectRegion(*self.region, a));

        // Complement within a box, which may lie in the result itself.
        const Box within = random.NextBox();
        Owned complement(CreateRegion(nullptr, 0));
        ComplementRegionInBox(complement.region, regionA.region, &within);
        ASSERT_NO_FATAL_FAILURE(ExpectRegion(
            *complement.region, [&](int x, int y) { return InBox(within, x, y) && !a(x, y); }));
        // The extents are copied because the next call overwrites them along with the region.
        // After it regionB no longer holds b, so the later steps build new regions from the box
        // lists.
        const Box ownExtents = regionB->extents;
        ComplementRegionInBox(regionB.region, regionA.region, &regionB->extents);
        ASSERT_NO_FATAL_FAILURE(ExpectRegion(
            *regionB.region, [&](int x, int y) { return InBox(ownExtents, x, y) && !a(x, y); }));

        // Appending both box lists in any order and normalising gives the union; the
        // overlap flag tells whether the two sets share a pixel.
        Owned appended(CreateRegion(nullptr, 0));
        Owned secondA(UnionOfBoxes(aBoxes));
        Owned secondB(UnionOfBoxes(bBoxes));
        const bool aFirst = random.Pick(2) == 0;
        AppendRegionRects(appended.region, aFirst ? secondA.region : secondB.region);
        AppendRegionRects(appended.region, aFirst ? secondB.region : secondA.region);
        // Neither appended list overlaps within itself, so the flag can only come from a pixel
        // that both sets have. Starting with true shows a flag that was never written when they
        // share none.
        bool overlap = true;
        EXPECT_TRUE(NormalizeRegion(appended.region, &overlap));
        ASSERT_NO_FATAL_FAILURE(
            ExpectRegion(*appended.region, [&](int x, int y) { return a(x, y) || b(x, y); }));
        Owned common(CreateRegion(nullptr, 0));
        IntersectRegions(common.region, secondA.region, secondB.region);
        EXPECT_EQ(overlap, RegionHasRects(common.region));

        // Queries.
        const Box probe = random.NextBox();
        // These count grid cells, not pixels. The edges of the probe are grid values themselves,
        // so each cell lies wholly inside or outside it.
        int inside = 0;
        int outside = 0;
        for (std::size_t j = 0; j + 1 < kCoordinates.size(); ++j) {
            for (std::size_t i = 0; i + 1 < kCoordinates.size(); ++i) {
                const int x = kCoordinates[i];
                const int y = kCoordinates[j];
                if (!InBox(probe, x, y)) continue;
                (a(x, y) ? inside : outside)++;
                Box found{};
                ASSERT_EQ(FindPointInRegion(regionA.region, x, y, &found), a(x, y));
                // The window lookups of the pointer only ask whether.
                ASSERT_EQ(FindPointInRegion(regionA.region, x, y, nullptr), a(x, y));
                // The box found is checked only on a hit; on a miss nothing is expected of it.
                if (a(x, y)) {
                    EXPECT_TRUE(InBox(found, x, y));
                }
            }
        }
        // An empty probe covers no cell and leaves both counts at 0. Because inside is tested
        // first, it counts as BoxOutside.
        const BoxInRegion expected = inside == 0    ? BoxOutside
                                     : outside == 0 ? BoxInside
                                                    : BoxPartlyInside;
        EXPECT_EQ(TestBoxInRegion(regionA.region, &probe), expected)
            << probe.x1 << "," << probe.y1 << "," << probe.x2 << "," << probe.y2;

        // Offsets that push part or all of the region past the coordinate range.
        static const int kOffsets[] = {0, 3, -3, 32760, -32760, 40000, -65535, 65534};
        const int dx = kOffsets[random.Pick(std::size(kOffsets))];
        const int dy = kOffsets[random.Pick(std::size(kOffsets))];
        Owned moved(CreateRegion(nullptr, 0));
        CopyRegion(moved.region, regionA.region);
        OffsetRegion(moved.region, dx, dy);
        // Moving can cut the region at the two ends of the range, so these are edges of the model
        // too. The shifted grid values are added to them below.
        std::vector<int> xs = {-32767, 32767};
        std::vector<int> ys = xs;
        for (int c : kCoordinates) {
            xs.push_back(c + dx);
            ys.push_back(c + dy);
        }
        // ExpectRegion would use the unshifted grid, so its two checks are made separately here.
        ASSERT_NO_FATAL_FAILURE(ExpectValid(*moved.region));
        ASSERT_NO_FATAL_FAILURE(ExpectPixels(
            *moved.region,
            [&](int x, int y) {
                // A moved pixel is in the result if a has it at the place it came from and it lies
                // within the range. Column -32768 is outside, so a box starting there loses it
                // even with an offset of 0.
                return x >= -32767 && x < 32767 && y >= -32767 && y < 32767 && a(x - dx, y - dy);
            },
            xs, ys));
    }
    EXPECT_EQ(LiveHeapBlocks(), blocksBefore);
}

TEST(RegionTest, BoxesAppendedInOrderRebuildTheRegion) {
    // Box by box from the top (appending) and from the bottom (prepending): normalising
    // must give back exactly the region they came from.
    RandomBoxes random(31337);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        Owned original(UnionOfBoxes(random.NextSet()));
        // The span points into the original's storage, which stays unchanged while both rebuilds
        // read it.
        const std::span<const Box> boxes = original->Rects();
        for (const bool reversed : {false, true}) {
            Owned rebuilt(CreateRegion(nullptr, 0));
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                Region single;
                // In reverse the last box comes first: of three boxes, i = 0 takes index 2. A box
                // that is not empty needs no block at capacity 0, so there is nothing to free
                // afterwards.
                InitRegion(&single, &boxes[reversed ? boxes.size() - 1 - i : i], 0);
                EXPECT_TRUE(AppendRegionRects(rebuilt.region, &single));
            }
            bool overlap = true;
            NormalizeRegion(rebuilt.region, &overlap);
            // The boxes of one region are disjoint, so the flag must be cleared in both
            // directions.
            EXPECT_FALSE(overlap);
            ExpectValid(*rebuilt.region);
            ASSERT_EQ(rebuilt->RectCount(), original->RectCount());
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_EQ(rebuilt->Rects()[i], boxes[i]);
            }
        }
    }
}

TEST(RegionTest, ClippedSpansAreTheSpansWithinTheRegion) {
    RandomBoxes random(77);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const std::vector<Box> boxes = random.NextSet();
        Owned region(UnionOfBoxes(boxes));
        const Shape model = ShapeOf(boxes);

        std::vector<xPoint> points(random.Pick(12));
        std::vector<std::int32_t> widths(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i] = {static_cast<INT16>(random.Coordinate()),
                         static_cast<INT16>(random.Coordinate())};
            // One span in eight gets the largest width there is; the others get 0 to 65535, so
            // empty spans occur too.
            widths[i] = random.Pick(8) == 0 ? std::numeric_limits<std::int32_t>::max()
                                            : random.Coordinate() + 32768;
        }
        // Expected covered length of each span, cell by cell.
        std::int64_t expectedLength = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Needs 64 bits: a start of 32767 plus the largest width does not fit in 32.
            const std::int64_t end = std::int64_t{points[i].x} + widths[i];
            // Between two neighbouring cuts the row is wholly inside or wholly outside the region.
            // A span from 0 to 10 over a box from 4 to 6 has the cuts 0, 4, 6 and 10, and only the
            // piece from 4 adds its length of 2.
            std::vector<std::int64_t> cuts = {points[i].x, end};
            for (const Box& box : region->Rects()) cuts.insert(cuts.end(), {box.x1, box.x2});
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
                if (cuts[k] < points[i].x || cuts[k + 1] > end) continue;
                // No box reaches past 32767, so a cut beyond it adds nothing, and testing this
                // first keeps the cast to int in range.
                if (cuts[k] <= 32767 && model(static_cast<int>(cuts[k]), points[i].y)) {
                    expectedLength += cuts[k + 1] - cuts[k];
                }
            }
        }
        const std::optional<std::int32_t> room =
            MaxClippedSpans(region.region, static_cast<std::int64_t>(points.size()));
        ASSERT_TRUE(room.has_value());
        // The output has exactly the promised room, so the bound itself is under test.
        std::vector<xPoint> outPoints(static_cast<std::size_t>(*room));
        std::vector<std::int32_t> outWidths(outPoints.size());
        const bool sorted = random.Pick(2) == 0;
        if (sorted) {
            // Points and widths belong together by index, so the indexes are sorted and both lists
            // rebuilt from them. The expected length is a sum and does not change with the order.
            std::vector<std::size_t> order(points.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
                return points[l].y < points[r].y;
            });
            std::vector<xPoint> p;
            std::vector<std::int32_t> w;
            for (std::size_t i : order) {
                p.push_back(points[i]);
                w.push_back(widths[i]);
            }
            points = p;
            widths = w;
        }
        const int pieces =
            ClipSpansToRegion(region.region, points, widths, outPoints, outWidths, sorted);
        ASSERT_LE(pieces, *room);
        std::int64_t length = 0;
        for (int i = 0; i < pieces; ++i) {
            ASSERT_GT(outWidths[i], 0);
            length += outWidths[i];
            EXPECT_TRUE(model(outPoints[i].x, outPoints[i].y));
            // The last pixel is one before the end. A piece that bridges a gap passes both end
            // checks, but it makes the total length too large.
            EXPECT_TRUE(model(outPoints[i].x + outWidths[i] - 1, outPoints[i].y));
            // Rows in ascending order are asked only of regions with a block. A single box has
            // null data, and the order of its pieces is not checked.
            if (i > 0 && region->data) {
                EXPECT_GE(outPoints[i].y, outPoints[i - 1].y);
            }
        }
        EXPECT_EQ(length, expectedLength);
    }
}

TEST(RegionTest, MoreSpansThanACountHoldsAreRefused) {
    const Box left = {0, 0, 2, 1};
    const Box right = {4, 0, 6, 1};
    Owned region(UnionOfBoxes({left, right}));
    EXPECT_EQ(MaxRectsInBand(region.region), 2);
    // The bound is the number of spans times the most boxes in a band: 1000 times 2.
    EXPECT_EQ(MaxClippedSpans(region.region, 1000), 2000);
    // Twice 2147483647 is 4294967294, more than the signed 32-bit result can hold.
    EXPECT_EQ(MaxClippedSpans(region.region, std::numeric_limits<std::int32_t>::max()),
              std::nullopt);
    // This number of spans is too large even before it is multiplied.
    EXPECT_EQ(MaxClippedSpans(region.region, std::int64_t{1} << 40), std::nullopt);
    Owned empty(CreateRegion(nullptr, 0));
    EXPECT_EQ(MaxRectsInBand(empty.region), 0);
}

/// A region of `count` one-pixel boxes in one row, with a block of exactly that capacity.
Region* FullRow(int count) {
    std::vector<xRectangle> rectangles;
    for (int i = 0; i < count; ++i) {
        // Using every second pixel leaves a gap after each box, so none are joined. From two boxes
        // up the region has a block.
        rectangles.push_back({static_cast<INT16>(2 * i), 0, 1, 1});
    }
    return RegionFromRectangles(rectangles, YXBandedClipKind);
}

TEST(RegionTest, SingleAppendsDoubleUpTo500BoxesThenAdd250) {
    // The row lies at y 0 and this box at y 5, so appending it keeps the bands in order and the
    // result is valid without NormalizeRegion.
    const Box below = {0, 5, 1, 6};
    Region single;
    InitRegion(&single, &below, 0);
    // 300 is below the limit and doubles to 600, while 600 is above it and grows by 250 to 850.
    for (const auto& [count, grown] : {std::pair{300, 600}, std::pair{600, 850}}) {
        Owned row(FullRow(count));
        // The block must be full, or the append would fit without growing it.
        ASSERT_EQ(row->data->capacity, count);
        AppendRegionRects(row.region, &single);
        EXPECT_EQ(row->data->capacity, grown);
        EXPECT_EQ(row->RectCount(), count + 1);
        ExpectValid(*row.region);
    }
}

TEST(RegionTest, ResultsShrinkOnlyWhenLessThanHalfUsedAndAbove50) {
    // Ten rows of a and ten rows of b interleave into twenty bands.
    std::vector<Box> aBoxes;
    std::vector<Box> bBoxes;
    // The rows of a start at y 0, 4, 8 and those of b at 2, 6, 10, each one pixel high. An empty
    // row between neighbours keeps the bands from touching, so all twenty remain.
    for (int i = 0; i < 10; ++i) {
        aBoxes.push_back(
            {0, static_cast<std::int16_t>(4 * i), 1, static_cast<std::int16_t>(4 * i + 1)});
        bBoxes.push_back(
            {2, static_cast<std::int16_t>(4 * i + 2), 3, static_cast<std::int16_t>(4 * i + 3)});
    }
    Owned a(UnionOfBoxes(aBoxes));
    Owned b(UnionOfBoxes(bBoxes));
    // 20 boxes in 120 places are less than half, so the block shrinks to 20. They are less than
    // half of 50 too, but a capacity of 50 is not above the limit and stays.
    for (const auto& [capacity, after] : {std::pair{120, 20}, std::pair{50, 50}}) {
        Owned result(CreateRegion(nullptr, capacity));
        ASSERT_EQ(result->data->capacity, capacity);
        UnionRegions(result.region, a.region, b.region);
        EXPECT_EQ(result->RectCount(), 20);
        EXPECT_EQ(result->data->capacity, after);
    }
}

TEST(RegionTest, OffsetKeepsTheCoordinateRange) {
    const Box box = {0, 0, 10, 10};
    Region region;
    InitRegion(&region, &box, 0);
    OffsetRegion(&region, 32760, 0);
    // The right edge would come to 32770 and stops at 32767, so the box is 7 wide instead of 10.
    EXPECT_EQ(region.extents, (Box{32760, 0, 32767, 10}));
    EXPECT_EQ(region.data, nullptr);

    // The data is null, as just checked, so the region can be initialised again without releasing
    // anything.
    InitRegion(&region, &box, 0);
    OffsetRegion(&region, 40000, 0);
    // The left edge at 40000 is already past the range, so no part of the box is left.
    EXPECT_FALSE(RegionHasRects(&region));
    EXPECT_EQ(region.extents.x1, region.extents.x2);
}

TEST(RegionTest, RectangleListsBecomeRegions) {
    // Width 0 is dropped; the right edge is clamped.
    const std::vector<xRectangle> clamped = {{0, 0, 0, 5}, {32000, 0, 1000, 5}};
    Owned one(RegionFromRectangles(clamped, 6));
    // 32000 plus 1000 is 33000, which does not fit the signed 16-bit edge.
    EXPECT_EQ(one->extents, (Box{32000, 0, 32767, 5}));
    EXPECT_EQ(one->data, nullptr);

    // Banded order is trusted; touching boxes and continued bands are still joined.
    const std::vector<xRectangle> banded = {{0, 0, 2, 2}, {2, 0, 2, 2}, {8, 0, 1, 2},
                                            {0, 2, 4, 3}, {8, 2, 1, 3}, {0, 9, 1, 1}};
    Owned trusted(RegionFromRectangles(banded, YXBandedClipKind));
    ExpectValid(*trusted.region);
    // The first two rectangles join to {0,0,4,2}. The band below has the same x edges and extends
    // both boxes to y 5, which leaves {0,0,4,5}, {8,0,9,5} and the separate {0,9,1,10}.
    EXPECT_EQ(trusted->RectCount(), 3);
    EXPECT_EQ(trusted->Rects()[0], (Box{0, 0, 4, 5}));

    // Any other order is sorted, and overlapping rectangles are merged.
    const std::vector<xRectangle> unsorted = {{5, 5, 10, 10}, {0, 0, 10, 10}};
    Owned merged(RegionFromRectangles(unsorted, 6));
    ExpectRegion(*merged.region, ShapeOf({{0, 0, 10, 10}, {5, 5, 15, 15}}));
    // The overlap gives one band for each change of shape: {0,0,10,5}, {0,5,15,10} and
    // {5,10,15,15}.
    EXPECT_EQ(merged->RectCount(), 3);
}

TEST(RegionTest, RectangleListsThatCannotBeHeldAreRefused) {
    // Boxes that overlap in a staircase split into many bands: the region outgrows the
    // list that made it, so its growth is where memory runs out.
    std::vector<xRectangle> stairs;
    for (int i = 0; i < 40; ++i) {
        stairs.push_back({static_cast<INT16>(3 * i), static_cast<INT16>(i), 50, 50});
    }
    // The fixed seed keeps the order the same from run to run with one library.
    std::shuffle(stairs.begin(), stairs.end(), std::mt19937(5));
    std::vector<Box> boxes;
    for (const xRectangle& r : stairs) {
        boxes.push_back({r.x, r.y, static_cast<std::int16_t>(r.x + r.width),
                         static_cast<std::int16_t>(r.y + r.height)});
    }
    const std::int64_t blocksBefore = LiveHeapBlocks();
    bool refused = false;
    // Each pass allows one more than the last, so the failure moves through the work step by step
    // until the region can be built. The loop ends only on success or a fatal failure.
    for (std::int64_t allowed = 0;; ++allowed) {
        Region* region = nullptr;
        {
            // The scope closes before the checks, so their own allocations are not made to fail.
            HeapFailureScope failing(allowed);
            ASSERT_NO_THROW(region = RegionFromRectangles(stairs, 6)) << allowed;
        }
        if (!region) {
            refused = true;
            // A refusal must give back whatever had been allocated before the failure.
            EXPECT_EQ(LiveHeapBlocks(), blocksBefore);
            continue;
        }
        // The pass that succeeds must give the complete region, not one cut short by lack of
        // memory.
        ExpectRegion(*region, ShapeOf(boxes));
        DestroyRegion(region);
        break;
    }
    // Without this the test would pass even if the first attempt succeeded and no failure had been
    // tried.
    EXPECT_TRUE(refused);
    EXPECT_EQ(LiveHeapBlocks(), blocksBefore);
}

TEST(RegionTest, CopyOfAMissingRegionChangesNothing) {
    const Box box = {1, 2, 3, 4};
    Region region;
    InitRegion(&region, &box, 0);
    // A null source or a null target is reported by false, and the other region keeps its box.
    EXPECT_FALSE(CopyRegion(&region, nullptr));
    EXPECT_FALSE(CopyRegion(nullptr, &region));
    EXPECT_EQ(region.extents, box);
    EXPECT_EQ(region.data, nullptr);
}

TEST(RegionTest, EmptyBoxesMakeEmptyRegions) {
    const Box flat = {3, 4, 3, 9};
    Owned region(CreateRegion(&flat, 0));
    EXPECT_FALSE(RegionHasRects(region.region));
    ExpectValid(*region.region);
    Owned intersection(CreateRegion(nullptr, 0));
    const Box left = {0, 0, 5, 5};
    const Box right = {5, 0, 9, 5};
    Region a;
    Region b;
    InitRegion(&a, &left, 0);
    InitRegion(&b, &right, 0);
    // Gives the result a box of its own beforehand, so that the corner it collapses to can be
    // recognised.
    ResetRegionToBox(intersection.region, &right);
    // The left box ends at x 5, where the right one starts, so they touch but share no pixel.
    IntersectRegions(intersection.region, &a, &b);
    EXPECT_FALSE(RegionHasRects(intersection.region));
    EXPECT_EQ(intersection->extents, (Box{5, 0, 5, 0}));  // collapsed at its old corner
}

}  // namespace
