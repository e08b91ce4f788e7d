// Polygon scan conversion. Every fill samples the rows at whole coordinates, where the
// pixel centres lie: a row's span runs from the first centre at or right of the left
// edge to the last centre left of the right edge, so shared edges are drawn once.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/drawing.h"
#include "core/gc.h"
#include "core/host/held_spans.h"
#include "portable/polygons.h"
#include "portable/span_batch.h"

#include <X11/X.h>

namespace {

/// The general fill's output buffer between FillSpanList calls.
constexpr int GeneralSpanBuffer = 200;

/// Vertices and row crossings looked at by FillSubpixelPolygon; for tests.
std::uint64_t subpixelEdgesVisited = 0;

/// The rows that a drawable can have: the rest of a shape is walked over, not drawn.
constexpr std::int64_t FirstRow = INT16_MIN;
constexpr std::int64_t LastRow = INT16_MAX;

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

/// Walks an edge down a row at a time: on the k-th row below its upper end (x1, y1) the
/// first pixel centre at or right of it is x1 + ceiling(k dx / dy). The offset is kept
/// exactly, as whole columns and a remainder in dy-ths, in 64 bits.
struct EdgeWalker {
    std::int64_t x1 = 0;
    std::int64_t dy = 1;
    std::int64_t whole = 0;
    std::int64_t remainder = 0;  // 0 to dy - 1
    std::int64_t stepWhole = 0;  // floor(dx / dy)
    std::int64_t stepRemainder = 0;

    void Start(std::int64_t fromX, std::int64_t fromY, std::int64_t toX, std::int64_t toY) {
        x1 = fromX;
        dy = toY - fromY;
        stepWhole = FloorDivide(toX - fromX, dy);
        stepRemainder = toX - fromX - stepWhole * dy;
        whole = 0;
        remainder = 0;
    }
    std::int64_t X() const { return x1 + whole + (remainder > 0 ? 1 : 0); }
    void Step() {
        whole += stepWhole;
        remainder += stepRemainder;
        if (remainder >= dy) {
            remainder -= dy;
            ++whole;
        }
    }
    void Skip(std::int64_t rows) {
        const std::int64_t sum = remainder + stepRemainder * rows;
        whole += stepWhole * rows + sum / dy;
        remainder = sum % dy;
    }
};

int Wrap(int index, int count) {
    return index < 0 ? index + count : index >= count ? index - count : index;
}

/// The general fill's spans, drawn 200 at a time.
class SpanOutput {
public:
    SpanOutput(DrawableHeader& drawable, GcRecord& gc) : drawable_(drawable), gc_(gc) {}
    ~SpanOutput() { Flush(); }
    SpanOutput(const SpanOutput&) = delete;
    SpanOutput& operator=(const SpanOutput&) = delete;

    void Add(std::int64_t x, std::int64_t y, std::int64_t width) {
        if (!NarrowSpan(x, y, width, points_[count_], widths_[count_])) return;
        if (++count_ == GeneralSpanBuffer) Flush();
    }
    void Flush() {
        if (count_ && gc_.ops && gc_.ops->FillSpanList) {
            gc_.ops->FillSpanList(drawable_, gc_, count_, points_.data(), widths_.data(), true);
        }
        count_ = 0;
    }

private:
    DrawableHeader& drawable_;
    GcRecord& gc_;
    std::array<xPoint, GeneralSpanBuffer> points_{};
    std::array<std::int32_t, GeneralSpanBuffer> widths_{};
    int count_ = 0;
};

struct TableEdge {
    std::int64_t top = 0;
    std::int64_t bottom = 0;  // exclusive
    EdgeWalker walker;
    int winding = 0;  // +1 going down, -1 going up
};

}  // namespace

int PolygonYBounds(std::span<const PolygonPoint> points, int& ymin, int& ymax) {
    int top = 0;
    ymin = INT32_MAX;
    ymax = INT32_MIN;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].y < ymin) {
            ymin = points[i].y;
            top = static_cast<int>(i);
        }
        ymax = std::max(ymax, points[i].y);
    }
    return top;
}

void FillPolygonDispatch(DrawableHeader& drawable, GcRecord& gc, int shape, int mode, int count,
                         const xPoint* points) {
    if (count <= 0) {
        EndBatchedSpans();
        return;
    }
    SpanVector<PolygonPoint> absolute;
    try {
        absolute.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        FlushHeldSpans();
        NoteDrawingAllocFailure();
        return;
    }
    const std::int32_t dx = gc.style.translate ? drawable.x : 0;
    const std::int32_t dy = gc.style.translate ? drawable.y : 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (int i = 0; i < count; ++i) {
        // Relative points are summed in 64 bits and held in 32: a long chain of them may
        // leave any range, and such a vertex lies off every drawable anyway.
        const bool relative = mode == CoordModePrevious && i > 0;
        x = (relative ? x : dx) + points[i].x;
        y = (relative ? y : dy) + points[i].y;
        x = std::clamp<std::int64_t>(x, INT32_MIN / 4, INT32_MAX / 4);
        y = std::clamp<std::int64_t>(y, INT32_MIN / 4, INT32_MAX / 4);
        absolute[static_cast<std::size_t>(i)] = {static_cast<std::int32_t>(x),
                                                 static_cast<std::int32_t>(y)};
    }
    const bool done = shape == Convex ? FillConvexPolygon(drawable, gc, absolute) : [&] {
        FlushHeldSpans();  // what an earlier polygon holds comes first
        return FillGeneralPolygon(drawable, gc, absolute);
    }();
    if (!done) NoteDrawingAllocFailure();
}

bool FillConvexPolygon(DrawableHeader& drawable, GcRecord& gc,
                       std::span<const PolygonPoint> points) {
    const int count = static_cast<int>(points.size());
    int ymin = 0;
    int ymax = 0;
    const int top = count > 0 ? PolygonYBounds(points, ymin, ymax) : 0;
    if (count < 3 || ymax <= ymin) {
        EndBatchedSpans();
        return true;
    }
    if (!BeginBatchedSpans(drawable, gc, gc.foreground)) return false;

    // The left walker goes forward through the vertices, the right one backward; each
    // holds the edge from its last vertex to its next.
    int leftNext = top;
    int rightNext = top;
    EdgeWalker left;
    EdgeWalker right;
    std::int64_t y = ymin;
    // A polygon that is not convex after all can send a walker round and round: each
    // vertex is passed at most once by each walker.
    int advances = 0;
    while (y < ymax && advances <= 2 * count) {
        if (points[static_cast<std::size_t>(leftNext)].y == y) {
            const PolygonPoint from = points[static_cast<std::size_t>(leftNext)];
            leftNext = Wrap(leftNext + 1, count);
            ++advances;
            const PolygonPoint to = points[static_cast<std::size_t>(leftNext)];
            if (to.y != from.y) left.Start(from.x, from.y, to.x, to.y);
            continue;
        }
        if (points[static_cast<std::size_t>(rightNext)].y == y) {
            const PolygonPoint from = points[static_cast<std::size_t>(rightNext)];
            rightNext = Wrap(rightNext - 1, count);
            ++advances;
            const PolygonPoint to = points[static_cast<std::size_t>(rightNext)];
            if (to.y != from.y) right.Start(from.x, from.y, to.x, to.y);
            continue;
        }
        const std::int64_t end = std::min(points[static_cast<std::size_t>(leftNext)].y,
                                          points[static_cast<std::size_t>(rightNext)].y);
        if (end < y) break;  // the walkers crossed: not convex
        if (y < FirstRow) {
            const std::int64_t skipped = std::min(end, FirstRow) - y;
            left.Skip(skipped);
            right.Skip(skipped);
            y += skipped;
        }
        for (; y < end && y <= LastRow; ++y) {
            const std::int64_t xl = left.X();
            const std::int64_t xr = right.X();
            AddBatchedSpan(std::min(xl, xr), y, std::abs(xr - xl));
            left.Step();
            right.Step();
        }
        if (y > LastRow) break;
    }
    EndBatchedSpans();
    return true;
}

bool FillGeneralPolygon(DrawableHeader& drawable, GcRecord& gc,
                        std::span<const PolygonPoint> points) {
    const int count = static_cast<int>(points.size());
    if (count < 3) return true;
    SpanVector<TableEdge> edges;
    SpanVector<int> active;
    try {
        edges.reserve(static_cast<std::size_t>(count));
        active.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Each edge runs from a vertex's predecessor to the vertex; horizontal ones bound no
    // row and are left out.
    for (int i = 0; i < count; ++i) {
        const PolygonPoint from = points[static_cast<std::size_t>(Wrap(i - 1, count))];
        const PolygonPoint to = points[static_cast<std::size_t>(i)];
        if (from.y == to.y) continue;
        const bool down = from.y < to.y;
        const PolygonPoint upper = down ? from : to;
        const PolygonPoint lower = down ? to : from;
        TableEdge edge;
        edge.top = upper.y;
        edge.bottom = lower.y;
        edge.winding = down ? 1 : -1;
        edge.walker.Start(upper.x, upper.y, lower.x, lower.y);
        edges.push_back(edge);
    }
    if (edges.empty()) return true;
    std::sort(edges.begin(), edges.end(),
              [](const TableEdge& a, const TableEdge& b) { return a.top < b.top; });
    std::int64_t bottom = INT64_MIN;
    for (const TableEdge& edge : edges) bottom = std::max(bottom, edge.bottom);

    const bool winding = gc.style.fillRule == WindingRule;
    SpanOutput output(drawable, gc);
    std::size_t nextEdge = 0;
    const auto byX = [&](int a, int b) {
        return edges[static_cast<std::size_t>(a)].walker.X() <
               edges[static_cast<std::size_t>(b)].walker.X();
    };
    const std::int64_t first = std::max(edges.front().top, FirstRow);
    const std::int64_t last = std::min(bottom - 1, LastRow);
    for (std::int64_t y = first; y <= last; ++y) {
        while (nextEdge < edges.size() && edges[nextEdge].top <= y) {
            TableEdge& edge = edges[nextEdge];
            // An edge that starts above the rows a drawable has joins where they begin.
            if (edge.bottom > y) {
                edge.walker.Skip(y - edge.top);
                active.push_back(static_cast<int>(nextEdge));
            }
            ++nextEdge;
        }
        // Stepping keeps the list nearly in order: insertion sort is cheap here.
        for (std::size_t i = 1; i < active.size(); ++i) {
            for (std::size_t j = i; j > 0 && byX(active[j], active[j - 1]); --j) {
                std::swap(active[j], active[j - 1]);
            }
        }
        if (winding) {
            int sum = 0;
            std::int64_t start = 0;
            for (const int index : active) {
                const TableEdge& edge = edges[static_cast<std::size_t>(index)];
                if (sum == 0) start = edge.walker.X();
                sum += edge.winding;
                if (sum == 0) output.Add(start, y, edge.walker.X() - start);
            }
        } else {
            for (std::size_t i = 0; i + 1 < active.size(); i += 2) {
                const std::int64_t x1 = edges[static_cast<std::size_t>(active[i])].walker.X();
                const std::int64_t x2 = edges[static_cast<std::size_t>(active[i + 1])].walker.X();
                output.Add(x1, y, x2 - x1);
            }
        }
        std::erase_if(active, [&](int index) {
            TableEdge& edge = edges[static_cast<std::size_t>(index)];
            if (edge.bottom == y + 1) return true;
            edge.walker.Step();
            return false;
        });
    }
    return true;
}

std::uint64_t SubpixelEdgesVisited() {
    return subpixelEdgesVisited;
}

void FillSubpixelPolygon(DrawableHeader& drawable, GcRecord& gc, int count,
                         const SubpixelPoint* points, int xOffset, int yOffset,
                         double xFractionOffset, double yFractionOffset) {
    if (count < 3) return;
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return;
    }
    std::int64_t xBase = xOffset;
    std::int64_t yBase = yOffset;
    if (gc.style.translate) {
        xBase += drawable.x;
        yBase += drawable.y;
    }
    double low = points[0].y;
    double high = points[0].y;
    double leftmost = points[0].x;
    double rightmost = points[0].x;
    for (int i = 1; i < count; ++i) {
        low = std::min(low, points[i].y);
        high = std::max(high, points[i].y);
        leftmost = std::min(leftmost, points[i].x);
        rightmost = std::max(rightmost, points[i].x);
    }
    subpixelEdgesVisited += static_cast<std::uint64_t>(count);
    // Every span lies within the vertices' columns, give or take the rounding up of its
    // ends: a polygon beside the drawable shows nothing.
    const double drawableLeft = gc.style.translate ? drawable.x : 0;
    const double drawableRight = drawableLeft + drawable.width;
    if (rightmost + xFractionOffset + double(xBase) + 2 < drawableLeft ||
        leftmost + xFractionOffset + double(xBase) - 2 > drawableRight) {
        return;
    }
    // Rows are the whole y whose centres lie inside: from ceiling(top) to below the bottom.
    const double first = std::ceil(low + yFractionOffset);
    const double last = std::ceil(high + yFractionOffset) - 1;
    // Only the drawable's rows can show, and they lie within the 16-bit range: a huge cap
    // or join costs the rows it shows.
    const double drawableTop = gc.style.translate ? drawable.y : 0;
    const double drawableBottom = drawableTop + drawable.height - 1;
    const double firstKept =
        std::max({first, -32768.0 - double(yBase), drawableTop - double(yBase)});
    const double lastKept =
        std::min({last, 32767.0 - double(yBase), drawableBottom - double(yBase)});
    if (lastKept < firstKept) return;
    const auto rows = static_cast<std::int64_t>(lastKept - firstKept) + 1;

    // The edges that reach the rows kept, by their upper ends: a row looks at those that
    // cross it, not at every vertex of a finely stepped round cap.
    struct RowEdge {
        double upper;
        double lower;
        int index;  // from points[index] to the next point
    };
    SpanVector<RowEdge> edges;
    SpanVector<std::size_t> active;
    SpanVector<xPoint> spanPoints;
    SpanVector<std::int32_t> spanWidths;
    try {
        edges.reserve(static_cast<std::size_t>(count));
        active.reserve(static_cast<std::size_t>(count));
        spanPoints.reserve(static_cast<std::size_t>(rows));
        spanWidths.reserve(static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double ay = points[i].y + yFractionOffset;
        const double by = points[i + 1 == count ? 0 : i + 1].y + yFractionOffset;
        if (ay == by) continue;
        const double upper = std::min(ay, by);
        const double lower = std::max(ay, by);
        if (lower <= firstKept || upper > lastKept) continue;
        edges.push_back({upper, lower, i});
    }
    std::sort(edges.begin(), edges.end(),
              [](const RowEdge& a, const RowEdge& b) { return a.upper < b.upper; });
    // A convex polygon meets each row in one interval: its ends are where the row crosses
    // the edges, each edge taken on rows from its upper end down to before its lower one.
    std::size_t next = 0;
    for (std::int64_t row = 0; row < rows; ++row) {
        const double y = firstKept + double(row);
        while (next < edges.size() && edges[next].upper <= y) active.push_back(next++);
        std::erase_if(active, [&](std::size_t e) { return edges[e].lower <= y; });
        subpixelEdgesVisited += active.size();
        double xl = HUGE_VAL;
        double xr = -HUGE_VAL;
        for (const std::size_t e : active) {
            const int i = edges[e].index;
            const SubpixelPoint a = points[i];
            const SubpixelPoint b = points[i + 1 == count ? 0 : i + 1];
            const double ay = a.y + yFractionOffset;
            const double by = b.y + yFractionOffset;
            const double x = a.x + xFractionOffset + (b.x - a.x) * (y - ay) / (by - ay);
            xl = std::min(xl, x);
            xr = std::max(xr, x);
        }
        if (xl > xr) continue;
        const double left = std::ceil(std::clamp(xl, -1e9, 1e9));
        const double right = std::ceil(std::clamp(xr, -1e9, 1e9));
        xPoint point{};
        std::int32_t width = 0;
        if (NarrowSpan(static_cast<std::int64_t>(left) + xBase,
                       static_cast<std::int64_t>(y) + yBase,
                       static_cast<std::int64_t>(right - left), point, width)) {
            spanPoints.push_back(point);
            spanWidths.push_back(width);
        }
    }
    if (!spanPoints.empty() && gc.ops && gc.ops->FillSpanList) {
        gc.ops->FillSpanList(drawable, gc, static_cast<int>(spanPoints.size()), spanPoints.data(),
                             spanWidths.data(), true);
    }
}

double CubeRoot(double x) {
    return std::cbrt(x);
}
