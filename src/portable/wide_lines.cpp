// Wide solid lines. Every piece is a convex polygon whose edges are lines x dy - y dx = k
// with integer directions, walked a row at a time in 64-bit integers; a pixel belongs to
// a piece when its centre, at whole coordinates, lies inside, so pieces that share an
// edge share no pixel. Discs are stepped from the circle's equation.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/settings.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "core/host/held_spans.h"
#include "portable/span_batch.h"
#include "portable/thin_lines.h"
#include "portable/wide_lines.h"

#include <X11/X.h>

namespace {

/// A miter is drawn as a bevel when its length exceeds lw times the cosecant of half of
/// 11 degrees: this is that cosecant squared.
constexpr double MiterLimitSquared = 108.856472512142;
/// Far beyond every drawable: the row of an edge that never starts, the column of one that
/// never clips.
constexpr std::int64_t NoRow = 65536;

/// Ceiling as the edges take it, kept within the range where doubles are whole numbers.
std::int64_t Ceiling(double value) {
    return static_cast<std::int64_t>(std::ceil(std::clamp(value, -4.0e15, 4.0e15)));
}

std::int64_t Floor(double value) {
    return static_cast<std::int64_t>(std::floor(std::clamp(value, -4.0e15, 4.0e15)));
}

int StepAround(int index, int step, int count) {
    index += step;
    if (index < 0) return index + count;
    if (index >= count) return index - count;
    return index;
}

/// Spans of one piece on their way to the batch or to a span set.
class PieceSpans {
public:
    PieceSpans(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets)
        : drawable_(drawable), gc_(gc), pixel_(pixel), sets_(sets) {
        ok_ = sets_ ? true : BeginBatchedSpans(drawable, gc, pixel);
        if (!ok_) NoteDrawingAllocFailure();
    }
    ~PieceSpans() {
        if (!ok_) return;
        if (!sets_) {
            EndBatchedSpans();
            return;
        }
        // The last piece drawn decides a pixel: it leaves the other colour's set.
        const bool foreground = pixel_ == gc_.foreground || !sets_->doubleDash;
        SpanSet& own = foreground ? sets_->foreground : sets_->background;
        SpanSet* other =
            sets_->doubleDash ? (foreground ? &sets_->background : &sets_->foreground) : nullptr;
        AppendSpanList(own, other, std::move(list_));
    }
    PieceSpans(const PieceSpans&) = delete;
    PieceSpans& operator=(const PieceSpans&) = delete;

    explicit operator bool() const { return ok_; }
    void Add(std::int64_t x, std::int64_t y, std::int64_t width) {
        if (!ok_) return;
        if (!sets_) return AddBatchedSpan(x, y, width);
        xPoint point{};
        std::int32_t narrow = 0;
        if (!NarrowSpan(x, y, width, point, narrow)) return;
        try {
            list_.points.push_back(point);
            list_.widths.push_back(narrow);
        } catch (const std::bad_alloc&) {
            NoteDrawingAllocFailure();
            list_.points.resize(list_.widths.size());
        }
    }

private:
    DrawableHeader& drawable_;
    GcRecord& gc_;
    std::uint32_t pixel_;
    LineSpanSets* sets_;
    SpanList list_;
    bool ok_ = false;
};

void StepEdge(PolygonEdge& edge) {
    edge.x += edge.stepx;
    edge.e += edge.dx;
    if (edge.e > 0) {
        edge.x += edge.signdx;
        edge.e -= edge.dy;
    }
}

/// `rows` steps at once: the error term carries once for every dy it gains.
void SkipEdge(PolygonEdge& edge, std::int64_t rows) {
    if (rows <= 0) return;
    const std::int64_t total = edge.e + edge.dx * rows;
    const std::int64_t carries = total > 0 && edge.dy > 0 ? (total + edge.dy - 1) / edge.dy : 0;
    edge.x += edge.stepx * rows + edge.signdx * carries;
    edge.e = total - carries * edge.dy;
}

/// The rows of the drawable, where every clip lies, in the coordinates spans are made in.
void DrawableRows(const DrawableHeader& drawable, const GcRecord& gc, std::int64_t& first,
                  std::int64_t& end) {
    first = gc.style.translate ? drawable.y : 0;
    end = first + drawable.height;
}

/// A clip edge of a disc: the row where it starts (NoRow for none) and its side.
struct ArcClip {
    PolygonEdge edge;
    std::int64_t row = NoRow;
    bool left = false;
    bool active = false;  // dy >= 0 in the edge
};

/// The half-plane edge beyond a face through the corner given, for round joins and caps.
ArcClip FaceEdge(const LineFace& face, double xa, double ya, double k, bool turnCorner) {
    std::int64_t dx = -face.dy;
    std::int64_t dy = face.dx;
    bool left = true;
    if (dy < 0 || (dy == 0 && dx > 0)) {
        dx = -dx;
        dy = -dy;
        left = !left;
        if (turnCorner) {
            xa = -xa;
            ya = -ya;
        }
    }
    if (dx == 0 && dy == 0) dy = 1;
    ArcClip clip;
    clip.active = true;
    if (dy == 0) {
        clip.row = Ceiling(face.ya) + face.y;
        clip.edge = PolygonEdge{0, -32767, 0, 0, -1, 0, 0};
    } else {
        clip.row = BuildPolygonEdge(xa, ya, k, dx, dy, face.x, face.y, !left, clip.edge);
        clip.edge.height = 32767;
    }
    clip.left = !left;
    return clip;
}

ArcClip BuildRoundJoinEdge(const LineFace& face) {
    // The ray from the join's centre: the corner, or the centre when the corner lies below.
    const bool below = face.ya > 0;
    return FaceEdge(face, below ? 0 : face.xa, below ? 0 : face.ya, 0, false);
}

/// The turned corner decides the half-planes: that of the inner side's face.
void ClipRoundJoin(LineFace left, LineFace right, ArcClip& clip1, ArcClip& clip2) {
    const double d = double(left.dy) * right.dx - double(right.dy) * left.dx;
    LineFace& turned = d >= 0 ? left : right;
    turned.xa = -turned.xa;
    turned.ya = -turned.ya;
    clip1 = BuildRoundJoinEdge(left);
    clip2 = BuildRoundJoinEdge(right);
}

ArcClip ClipRoundCap(const LineFace& face, bool integerCentre) {
    return FaceEdge(face, face.xa, face.ya, integerCentre ? 0 : face.k, true);
}

/// Rows of discs stepped so far; for tests.
std::uint64_t discRowsDrawn = 0;

/// A disc of diameter lw at an integer centre, from the circle's equation in integers.
/// The walk from the top row down keeps an error term that each row raises and each
/// column lowers; both sums have a closed form, so a row is had without the rows above
/// it and only the drawable's rows are stepped.
template <class Emit>
void LineArcSpansInt(DrawableHeader& drawable, GcRecord& gc, std::int64_t cx, std::int64_t cy,
                     Emit emit) {
    if (gc.style.translate) {
        cx += drawable.x;
        cy += drawable.y;
    }
    const std::int64_t lw = gc.lineWidth;
    if (lw == 1) return emit(cx, cy, 1);
    const std::int64_t top = (lw >> 1) + 1;
    const std::int64_t e0 = (lw & 1) ? -((top << 2) + 3) : -(top << 3);
    // Row y above or below the centre: its half width x, its width, and whether the row
    // below the centre is drawn too.
    const auto row = [&](std::int64_t y, std::int64_t& x, std::int64_t& width) {
        ++discRowsDrawn;
        // The error once the rows from the top down to y have raised it by 8t - 4 each.
        const std::int64_t raised = e0 + 4 * (top * (top + 1) - y * (y + 1)) - 4 * (top - y);
        // The fewest columns that bring it below 0, each lowering it by 8x + 4.
        x = raised < 0 ? 0
                       : std::max<std::int64_t>(
                             static_cast<std::int64_t>(std::sqrt(1.0 + double(raised) / 4)) - 1, 0);
        while (4 * x * x + 8 * x <= raised) ++x;
        while (x > 0 && 4 * (x - 1) * (x - 1) + 8 * (x - 1) > raised) --x;
        const std::int64_t e = raised - 4 * x * x - 8 * x;
        const std::int64_t ex = -((x << 3) + 4);
        width = (x << 1) + 1;
        if (e == ex && width > 1) --width;
        return y != 0 && (width > 1 || e != ex);
    };
    std::int64_t firstRow = 0;
    std::int64_t endRow = 0;
    DrawableRows(drawable, gc, firstRow, endRow);
    std::int64_t x = 0;
    std::int64_t width = 0;
    // The upper half from the top, then the lower half, whose rows mirror it.
    for (std::int64_t y = std::min(top - 1, cy - firstRow);
         y >= std::max<std::int64_t>(0, cy - endRow + 1); --y) {
        row(y, x, width);
        emit(cx - x, cy - y, width);
    }
    for (std::int64_t y = std::max<std::int64_t>(1, firstRow - cy);
         y <= std::min(top - 1, endRow - 1 - cy); ++y) {
        if (row(y, x, width)) emit(cx - x, cy + y, width);
    }
}

/// A disc of diameter lw at a real centre, clipped by up to two edges: each row's ends
/// are moved in from the circle's equation, kept as error terms in doubles. Rows above the
/// first one kept are not walked: the walk starts from the ends and error terms of the
/// row above it, had from the equation itself, and stops after the last row kept.
template <class Emit>
void LineArcSpansDouble(DrawableHeader& drawable, GcRecord& gc, double cx, double cy, ArcClip clip1,
                        ArcClip clip2, Emit emit) {
    std::int64_t xbase = Floor(cx);
    const double x0 = cx - double(xbase);
    std::int64_t ybase = Ceiling(cy);
    const double y0 = cy - double(ybase);
    if (gc.style.translate) {
        xbase += drawable.x;
        ybase += drawable.y;
        for (ArcClip* clip : {&clip1, &clip2}) {
            clip->edge.x += drawable.x;
            if (clip->row != NoRow) clip->row += drawable.y;
        }
    }
    const double xlk = x0 + x0 + 1.0;
    const double xrk = x0 + x0 - 1.0;
    const double yk = y0 + y0 - 1.0;
    const double radius = gc.lineWidth / 2.0;
    std::int64_t y = Floor(radius - y0 + 1.0);
    const std::int64_t top = y;
    ybase -= y;
    std::int64_t firstRow = ybase;
    std::int64_t endRow = NoRow;  // exclusive
    std::int64_t raised = NoRow;
    for (ArcClip* clip : {&clip1, &clip2}) {
        if (!clip->active || clip->row == NoRow) continue;
        if (clip->edge.dy == 0) {
            // A horizontal clip only bounds the rows.
            if (clip->left) {
                firstRow = std::max(firstRow, clip->row);
            } else {
                endRow = std::min(endRow, clip->row);
            }
            clip->row = NoRow;
        } else if ((clip->edge.signdx < 0) == clip->left) {
            // Its half-plane holds nothing of the disc above where the edge starts.
            raised = std::min(raised, clip->row);
        }
    }
    if (raised != NoRow) firstRow = std::max(firstRow, raised);
    // Only the drawable's rows can show.
    std::int64_t shownFirst = 0;
    std::int64_t shownEnd = 0;
    DrawableRows(drawable, gc, shownFirst, shownEnd);
    firstRow = std::max(firstRow, shownFirst);
    endRow = std::min(endRow, shownEnd);
    if (firstRow >= endRow) return;
    // An edge that starts above the disc's first row, by rounding, is brought down to it.
    for (ArcClip* clip : {&clip1, &clip2}) {
        if (clip->row == NoRow) continue;
        const std::int64_t behind = std::min<std::int64_t>(ybase + 1 - clip->row, NoRow);
        if (behind > 0) {
            SkipEdge(clip->edge, behind);
            clip->row = ybase + 1;
        }
    }

    double el = radius * radius - ((double(y) + y0) * (double(y) + y0)) - (x0 * x0);
    double er = el + xrk;
    const std::int64_t xlStart = x0 < 0.5 ? 0 : 1;
    std::int64_t xl = 1;
    std::int64_t xr = 0;
    if (x0 < 0.5) {
        xl = 0;
        el -= xlk;
    }
    const auto row = [&] {
        ++discRowsDrawn;
        std::int64_t xcl = xl + xbase;
        std::int64_t xcr = xr + xbase;
        for (ArcClip* clip : {&clip1, &clip2}) {
            if (clip->row != ybase) continue;
            if (clip->left) {
                xcl = std::max(xcl, clip->edge.x);
            } else {
                xcr = std::min(xcr, clip->edge.x);
            }
            // The edge follows the rows from its first on, kept or not.
            StepEdge(clip->edge);
            ++clip->row;
        }
        if (ybase >= firstRow && ybase < endRow && xcr >= xcl) emit(xcl, ybase, xcr - xcl + 1);
    };
    const std::int64_t upperBottom = y0 < -0.5 ? 1 : 0;
    const std::int64_t lowerBottom = Floor(-y0 - radius + 1.0);

    // The walk's ends on row y (counted up from the centre) in closed form. With R the
    // square of the half chord there: going down the upper half, xr is the least column
    // whose next centre lies outside, xl the greatest left of the first one inside; going
    // down the lower half, xr falls to the last centre inside (or -1) and xl rises to the
    // first (or 1), each no further than where the upper half left it.
    using Wide = long double;
    const auto chord = [&](std::int64_t at) {
        const Wide d = Wide(at) + y0;
        return std::max(Wide(radius) * radius - d * d, Wide(0));
    };
    const auto square = [&](std::int64_t column, double offset) {
        const Wide v = Wide(column) - x0 + offset;
        return v * v;
    };
    const auto upperEnds = [&](std::int64_t at, std::int64_t& left, std::int64_t& right) {
        const Wide r2 = chord(at);
        const Wide half = std::sqrt(r2);
        right = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(half + x0 - 1)), 0);
        while (right > 0 && square(right, 0) >= r2) --right;
        while (square(right, 1) < r2) ++right;
        left = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(x0 + 1 - half)) - 1,
                                      xlStart);
        while (square(left, -1) <= r2) --left;
        while (left < xlStart && square(left, 0) > r2) ++left;
    };
    const auto lowerEnds = [&](std::int64_t at, std::int64_t upperLeft, std::int64_t upperRight,
                               std::int64_t& left, std::int64_t& right) {
        const Wide r2 = chord(at);
        const Wide half = std::sqrt(r2);
        const auto inside = [&](std::int64_t column) { return square(column, 0) < r2; };
        if (upperRight >= 1 && inside(1)) {
            right = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(x0 + half)), 1,
                                             upperRight);
            while (right > 1 && !inside(right)) --right;
            while (right < upperRight && inside(right + 1)) ++right;
        } else {
            right = upperRight >= 0 && inside(0) ? 0 : -1;
        }
        const auto reached = [&](std::int64_t column) { return square(column, 0) <= r2; };
        if (upperLeft >= 1 || !reached(0)) {
            left = 1;
        } else {
            left = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(x0 - half)),
                                            upperLeft, 0);
            while (left < 0 && !reached(left)) ++left;
            while (left > upperLeft && reached(left - 1)) --left;
        }
    };

    bool inLowerHalf = false;
    const std::int64_t resumeAfter = firstRow - 1;
    if (resumeAfter > ybase) {
        const std::int64_t at = top - (resumeAfter - ybase);
        if (at < lowerBottom) return;
        for (ArcClip* clip : {&clip1, &clip2}) {
            if (clip->row == NoRow || clip->row > resumeAfter) continue;
            SkipEdge(clip->edge, resumeAfter + 1 - clip->row);
            clip->row = resumeAfter + 1;
        }
        if (at >= upperBottom) {
            upperEnds(at, xl, xr);
            er = static_cast<double>(chord(at) - square(xr, 1));
            el = static_cast<double>(chord(at) - square(xl, -1));
        } else {
            std::int64_t upperLeft = xlStart;
            std::int64_t upperRight = 0;
            if (top > upperBottom) upperEnds(upperBottom, upperLeft, upperRight);
            lowerEnds(at, upperLeft, upperRight, xl, xr);
            er = static_cast<double>(square(xr, 0) - chord(at));
            el = static_cast<double>(square(xl, 0) - chord(at));
            inLowerHalf = true;
        }
        y = at;
        ybase = resumeAfter;
    }
    if (!inLowerHalf) {
        while (y > upperBottom && ybase + 1 < endRow) {
            const double k = double(y + y) + yk;
            er += k;
            while (er > 0.0) {
                ++xr;
                er += xrk - double(xr + xr);
            }
            el += k;
            while (el >= 0.0) {
                --xl;
                el += double(xl + xl) - xlk;
            }
            --y;
            ++ybase;
            row();
        }
        er = xrk - double(xr + xr) - er;
        el = double(xl + xl) - xlk - el;
    }
    while (y > lowerBottom && ybase + 1 < endRow) {
        const double k = double(y + y) + yk;
        er -= k;
        while (er >= 0.0 && xr >= 0) {
            --xr;
            er += xrk - double(xr + xr);
        }
        el -= k;
        while (el > 0.0 && xl <= 0) {
            ++xl;
            el += double(xl + xl) - xlk;
        }
        --y;
        ++ybase;
        row();
    }
}

}  // namespace

std::int64_t BuildPolygonEdge(double, double y0, double k, std::int64_t dx, std::int64_t dy, int xi,
                              int yi, bool left, PolygonEdge& edge) {
    if (dy < 0) {
        dy = -dy;
        dx = -dx;
        k = -k;
    }
    const std::int64_t y = Ceiling(y0);
    // x dy = k + y dx on the first row: x is the last column left of the line.
    const std::int64_t xady = Ceiling(k) + y * dx;
    std::int64_t x = xady > 0 ? (xady - 1) / dy : -((-xady) / dy) - 1;
    std::int64_t e = xady - x * dy;
    if (dx >= 0) {
        edge.signdx = 1;
        edge.stepx = dx / dy;
        edge.dx = dx % dy;
    } else {
        edge.signdx = -1;
        edge.stepx = -((-dx) / dy);
        edge.dx = (-dx) % dy;
        e = dy - e + 1;
    }
    edge.dy = dy;
    edge.x = x + (left ? 1 : 0) + xi;
    edge.e = e - dy;  // a step happens when it becomes positive
    return y + yi;
}

std::int64_t BuildPolygonEdges(const PolygonVertex* vertices, const PolygonSlope* slopes, int count,
                               int xi, int yi, PolygonEdge* left, PolygonEdge* right,
                               int& leftCount, int& rightCount, std::int64_t& height) {
    int top = 0;
    int bottom = 0;
    double miny = vertices[0].y;
    double maxy = vertices[0].y;
    for (int i = 1; i < count; ++i) {
        if (vertices[i].y < miny) {
            miny = vertices[i].y;
            top = i;
        }
        if (vertices[i].y >= maxy) {
            maxy = vertices[i].y;
            bottom = i;
        }
    }
    // Which way round the polygon goes decides which slopes bound the right side.
    const int before = StepAround(top, -1, count);
    const bool counterclockwise = double(slopes[before].dy) * double(slopes[top].dx) >
                                  double(slopes[top].dy) * double(slopes[before].dx);
    const int clockwise = counterclockwise ? -1 : 1;
    int slopeOffset = counterclockwise ? -1 : 0;
    const std::int64_t bottomRow = Ceiling(maxy) + yi;
    std::int64_t topRow = bottomRow;
    bool haveTop = false;

    const auto side = [&](PolygonEdge* edges, int& edgeCount, int step, bool isLeft) {
        edgeCount = 0;
        std::int64_t lastRow = 0;
        int s = StepAround(top, slopeOffset, count);
        for (int i = top, guard = 0; i != bottom && guard < count; ++guard) {
            if (slopes[s].dy != 0) {
                const std::int64_t row =
                    BuildPolygonEdge(vertices[i].x, vertices[i].y, slopes[s].k, slopes[s].dx,
                                     slopes[s].dy, xi, yi, isLeft, edges[edgeCount]);
                if (edgeCount > 0) {
                    edges[edgeCount - 1].height = row - lastRow;
                } else if (!haveTop) {
                    topRow = row;
                    haveTop = true;
                }
                ++edgeCount;
                lastRow = row;
            }
            i = StepAround(i, step, count);
            s = StepAround(s, step, count);
        }
        if (edgeCount > 0) edges[edgeCount - 1].height = bottomRow - lastRow;
    };
    side(right, rightCount, clockwise, false);
    slopeOffset = slopeOffset == 0 ? -1 : 0;
    side(left, leftCount, -clockwise, true);
    height = bottomRow - topRow;
    return topRow;
}

void FillEdgePolygon(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                     LineSpanSets* sets, std::int64_t y, std::int64_t height,
                     const PolygonEdge* left, const PolygonEdge* right, int leftCount,
                     int rightCount) {
    if (height <= 0 || leftCount <= 0 || rightCount <= 0) return;
    PieceSpans spans(drawable, gc, pixel, sets);
    if (!spans) return;
    std::int64_t xOffset = 0;
    if (gc.style.translate) {
        y += drawable.y;
        xOffset = drawable.x;
    }
    // Rows off the drawable are stepped over in one go.
    std::int64_t firstRow = 0;
    std::int64_t endRow = 0;
    DrawableRows(drawable, gc, firstRow, endRow);
    if (y >= endRow || y + height <= firstRow) return;
    PolygonEdge l{};
    PolygonEdge r{};
    std::int64_t leftHeight = 0;
    std::int64_t rightHeight = 0;
    int li = 0;
    int ri = 0;
    // Both sides are walked together, each taking its next edge when one is used up.
    while ((li < leftCount || leftHeight > 0) && (ri < rightCount || rightHeight > 0)) {
        if (leftHeight <= 0 && li < leftCount) {
            l = left[li++];
            leftHeight = std::max<std::int64_t>(l.height, 0);
        }
        if (rightHeight <= 0 && ri < rightCount) {
            r = right[ri++];
            rightHeight = std::max<std::int64_t>(r.height, 0);
        }
        std::int64_t run = std::min(leftHeight, rightHeight);
        leftHeight -= run;
        rightHeight -= run;
        if (y < firstRow) {
            const std::int64_t skipped = std::min(run, firstRow - y);
            SkipEdge(l, skipped);
            SkipEdge(r, skipped);
            y += skipped;
            run -= skipped;
        }
        if (y >= endRow) break;
        run = std::min(run, endRow - y);
        for (std::int64_t i = 0; i < run; ++i, ++y) {
            if (r.x >= l.x) spans.Add(l.x + xOffset, y, r.x - l.x + 1);
            StepEdge(l);
            StepEdge(r);
        }
        if (run == 0 && leftHeight <= 0 && rightHeight <= 0 && li >= leftCount &&
            ri >= rightCount) {
            break;
        }
    }
}

void FillSlopedPolygon(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                       LineSpanSets* sets, const PolygonVertex* vertices,
                       const PolygonSlope* slopes, int count, int xi, int yi) {
    std::array<PolygonEdge, 8> left{};
    std::array<PolygonEdge, 8> right{};
    if (count <= 0 || count > static_cast<int>(left.size())) return;
    // Its spans lie within its vertices' columns, give or take the rounding of an edge: a
    // polygon beside the drawable, such as a dash far along a long line, shows nothing.
    const auto [leftmost, rightmost] = std::minmax_element(
        vertices, vertices + count,
        [](const PolygonVertex& a, const PolygonVertex& b) { return a.x < b.x; });
    if (rightmost->x + xi + 2 < 0 || leftmost->x + xi - 2 > drawable.width) return;
    int leftCount = 0;
    int rightCount = 0;
    std::int64_t height = 0;
    const std::int64_t y = BuildPolygonEdges(vertices, slopes, count, xi, yi, left.data(),
                                             right.data(), leftCount, rightCount, height);
    FillEdgePolygon(drawable, gc, pixel, sets, y, height, left.data(), right.data(), leftCount,
                    rightCount);
}

void FillLineRectangle(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                       LineSpanSets* sets, std::int64_t x, std::int64_t y, std::int64_t width,
                       std::int64_t height) {
    if (width <= 0 || height <= 0) return;
    if (sets) {
        PieceSpans spans(drawable, gc, pixel, sets);
        const std::int64_t dx = gc.style.translate ? drawable.x : 0;
        const std::int64_t dy = gc.style.translate ? drawable.y : 0;
        // Only the drawable's rows can show.
        std::int64_t shownFirst = 0;
        std::int64_t shownEnd = 0;
        DrawableRows(drawable, gc, shownFirst, shownEnd);
        const std::int64_t first = std::max(y + dy, shownFirst);
        const std::int64_t last = std::min(y + dy + height, shownEnd);
        for (std::int64_t row = first; row < last; ++row) spans.Add(x + dx, row, width);
        return;
    }
    // The rectangle's own fields are 16 bits: it is cut to what they can hold first.
    const std::int64_t x1 = std::clamp<std::int64_t>(x, INT16_MIN, INT16_MAX);
    const std::int64_t y1 = std::clamp<std::int64_t>(y, INT16_MIN, INT16_MAX);
    const std::int64_t x2 = std::clamp<std::int64_t>(x + width, INT16_MIN, INT16_MAX);
    const std::int64_t y2 = std::clamp<std::int64_t>(y + height, INT16_MIN, INT16_MAX);
    if (x2 <= x1 || y2 <= y1) return;
    // What the batch holds was drawn earlier and comes first.
    FlushHeldSpans();
    const xRectangle rectangle{static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y1),
                               static_cast<std::uint16_t>(x2 - x1),
                               static_cast<std::uint16_t>(y2 - y1)};
    const ForegroundScope colour(drawable, gc, pixel);
    if (gc.ops && gc.ops->PolyFillRectangle) gc.ops->PolyFillRectangle(drawable, gc, 1, &rectangle);
}

void DrawLinePoint(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets,
                   int x, int y) {
    // One pixel is a span of width 1: it goes with the other pieces, in their order.
    PieceSpans spans(drawable, gc, pixel, sets);
    const std::int64_t dx = gc.style.translate ? drawable.x : 0;
    const std::int64_t dy = gc.style.translate ? drawable.y : 0;
    spans.Add(x + dx, y + dy, 1);
}

void DrawWideSegment(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel,
                     LineSpanSets* sets, int x1, int y1, int x2, int y2, bool projectLeft,
                     bool projectRight, LineFace* leftFace, LineFace* rightFace) {
    const std::int64_t lw = gc.lineWidth;
    // Drawn top to bottom.
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
        std::swap(projectLeft, projectRight);
        std::swap(leftFace, rightFace);
    }
    const int dx = x2 - x1;
    const int dy = y2 - y1;
    LineFace start{0, 0, dx, dy, x1, y1, 0};
    LineFace end{0, 0, -dx, -dy, x2, y2, 0};
    if (dy == 0) {
        end.ya = double(lw) / 2;
        end.k = -double(lw * dx) / 2;
        start.ya = -double(lw) / 2;
        start.k = end.k;
        const std::int64_t x = x1 - (projectLeft ? lw >> 1 : 0);
        const std::int64_t width = x2 - x + (projectRight ? (lw + 1) >> 1 : 0);
        FillLineRectangle(drawable, gc, pixel, sets, x, y1 - (lw >> 1), width, lw);
    } else if (dx == 0) {
        start.xa = double(lw) / 2;
        start.k = double(lw * dy) / 2;
        end.xa = -double(lw) / 2;
        end.k = start.k;
        const std::int64_t y = y1 - (projectLeft ? lw >> 1 : 0);
        const std::int64_t height = y2 - y + (projectRight ? (lw + 1) >> 1 : 0);
        FillLineRectangle(drawable, gc, pixel, sets, x1 - (lw >> 1), y, lw, height);
    } else {
        const double l = double(lw) / 2;
        const double length = std::hypot(double(dx), double(dy));
        const double r = l / length;
        // The corner on the left side, half a line width across; the projection runs
        // half a line width along the segment.
        double ya = -r * dx;
        double xa = r * dy;
        double k = l * length;
        const double projectX = -ya;
        const double projectY = xa;
        start.xa = xa;
        start.ya = ya;
        start.k = k;
        end.xa = -xa;
        end.ya = -ya;
        end.k = k;

        PolygonEdge rightSide{};
        PolygonEdge leftSide{};
        PolygonEdge topFace{};
        PolygonEdge bottomFace{};
        const double backX = projectLeft ? projectX : 0;
        const double backY = projectLeft ? projectY : 0;
        const std::int64_t rightRow =
            BuildPolygonEdge(xa - backX, ya - backY, k, dx, dy, x1, y1, false, rightSide);
        ya = -ya;
        xa = -xa;
        k = -k;
        const std::int64_t leftRow =
            BuildPolygonEdge(xa - backX, ya - backY, k, dx, dy, x1, y1, true, leftSide);
        if (dx > 0) {
            ya = -ya;
            xa = -xa;
        }
        std::int64_t topRow = 0;
        if (projectLeft) {
            const double xap = xa - projectX;
            const double yap = ya - projectY;
            topRow =
                BuildPolygonEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x1, y1, dx > 0, topFace);
        } else {
            topRow = BuildPolygonEdge(xa, ya, 0.0, -dy, dx, x1, y1, dx > 0, topFace);
        }
        std::int64_t bottomRow = 0;
        double maxy = -ya;
        if (projectRight) {
            const double xap = xa + projectX;
            const double yap = ya + projectY;
            bottomRow = BuildPolygonEdge(xap, yap, xap * dx + yap * dy, -dy, dx, x2, y2, dx < 0,
                                         bottomFace);
            maxy = -ya + projectY;
        } else {
            bottomRow = BuildPolygonEdge(xa, ya, 0.0, -dy, dx, x2, y2, dx < 0, bottomFace);
        }
        const std::int64_t finalRow = Ceiling(maxy) + y2;
        bottomFace.height = finalRow - bottomRow;
        std::array<PolygonEdge, 2> lefts{};
        std::array<PolygonEdge, 2> rights{};
        if (dx < 0) {
            leftSide.height = bottomRow - leftRow;
            rightSide.height = finalRow - rightRow;
            topFace.height = rightRow - topRow;
            rights = {topFace, rightSide};
            lefts = {leftSide, bottomFace};
        } else {
            rightSide.height = bottomRow - rightRow;
            leftSide.height = finalRow - leftRow;
            topFace.height = leftRow - topRow;
            lefts = {topFace, leftSide};
            rights = {rightSide, bottomFace};
        }
        FillEdgePolygon(drawable, gc, pixel, sets, topRow, finalRow - topRow, lefts.data(),
                        rights.data(), 2, 2);
    }
    if (leftFace) *leftFace = start;
    if (rightFace) *rightFace = end;
}

void DrawLineJoin(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets,
                  LineFace left, LineFace right) {
    const int joinStyle = gc.style.joinStyle;
    const double d = double(left.dy) * right.dx - double(right.dy) * left.dx;
    if (gc.lineWidth == 1 && !sets) {
        // Segments that go on in the same direction meet without a join.
        if ((left.dx >= 0) == (right.dx <= 0)) return;
        if (joinStyle != JoinRound && d == 0) return;
        if (joinStyle != JoinMiter) return DrawLinePoint(drawable, gc, pixel, sets, left.x, left.y);
    } else {
        if (joinStyle == JoinRound) {
            return DrawLineArc(drawable, gc, pixel, sets, &left, &right, 0, 0, true);
        }
        if (d == 0) return;
    }
    // The join lies on the outer side of the turn: the face on the inner side is turned.
    bool swapSlopes = false;
    LineFace& turned = d > 0 ? left : right;
    turned.xa = -turned.xa;
    turned.ya = -turned.ya;
    turned.dx = -turned.dx;
    turned.dy = -turned.dy;
    if (d <= 0) swapSlopes = true;

    std::array<PolygonVertex, 4> vertices{};
    std::array<PolygonSlope, 4> slopes{};
    vertices[0] = {right.xa, right.ya};
    slopes[0] = {-right.dy, right.dx, 0};
    vertices[1] = {0, 0};
    slopes[1] = {left.dy, -left.dx, 0};
    vertices[2] = {left.xa, left.ya};
    int count = 3;
    bool bevel = joinStyle == JoinBevel;
    if (joinStyle == JoinMiter) {
        // Where the two outer sides meet.
        const double my = (left.dy * (right.xa * right.dy - right.ya * right.dx) -
                           right.dy * (left.xa * left.dy - left.ya * left.dx)) /
                          d;
        const double mx = left.dy ? left.xa + (my - left.ya) * left.dx / left.dy
                                  : right.xa + (my - right.ya) * right.dx / right.dy;
        const double lw = gc.lineWidth;
        if (4 * (mx * mx + my * my) > MiterLimitSquared * lw * lw) {
            bevel = true;
        } else {
            count = 4;
            const double sign = swapSlopes ? -1 : 1;
            slopes[2] = {static_cast<std::int64_t>(sign * left.dx),
                         static_cast<std::int64_t>(sign * left.dy), sign * left.k};
            vertices[3] = {mx, my};
            slopes[3] = {static_cast<std::int64_t>(sign * right.dx),
                         static_cast<std::int64_t>(sign * right.dy), sign * right.k};
        }
    }
    if (bevel) {
        const double ddx = right.xa - left.xa;
        const double ddy = right.ya - left.ya;
        const double scale = std::max(std::abs(ddx), std::abs(ddy));
        if (scale == 0) return;
        slopes[2].dx = static_cast<std::int64_t>(ddx * 65536 / scale);
        slopes[2].dy = static_cast<std::int64_t>(ddy * 65536 / scale);
        slopes[2].k = ((left.xa + right.xa) * double(slopes[2].dy) -
                       (left.ya + right.ya) * double(slopes[2].dx)) /
                      2.0;
        count = 3;
    }
    FillSlopedPolygon(drawable, gc, pixel, sets, vertices.data(), slopes.data(), count, left.x,
                      left.y);
}

void DrawLineArc(DrawableHeader& drawable, GcRecord& gc, std::uint32_t pixel, LineSpanSets* sets,
                 const LineFace* left, const LineFace* right, double xorg, double yorg,
                 bool integerCentre) {
    std::int64_t xorgi = 0;
    std::int64_t yorgi = 0;
    if (integerCentre) {
        const LineFace* face = left ? left : right;
        if (!face) return;
        xorgi = face->x;
        yorgi = face->y;
    }
    ArcClip clip1;
    ArcClip clip2;
    // A solid line draws its discs whole, as the protocol shapes them: one that reaches
    // past a short segment's far end would lose pixels to a clip, and where a pixel must
    // not be met twice the span sets see to it. Dashes keep their discs off the
    // neighbouring pieces, which may be of the other colour.
    const bool clipped = gc.style.lineStyle != LineSolid &&
                         ((gc.style.capStyle == CapRound && gc.style.joinStyle != JoinRound) ||
                          (gc.style.joinStyle == JoinRound && gc.style.capStyle == CapButt));
    if (clipped) {
        if (integerCentre) {
            xorg = double(xorgi);
            yorg = double(yorgi);
        }
        if (left && right) {
            ClipRoundJoin(*left, *right, clip1, clip2);
        } else if (left) {
            clip1 = ClipRoundCap(*left, integerCentre);
        } else if (right) {
            clip2 = ClipRoundCap(*right, integerCentre);
        }
        integerCentre = false;
    }
    // A disc that misses the drawable costs nothing: only its rows are stepped.
    {
        const double cx =
            (integerCentre ? double(xorgi) : xorg) + (gc.style.translate ? drawable.x : 0);
        const double cy =
            (integerCentre ? double(yorgi) : yorg) + (gc.style.translate ? drawable.y : 0);
        const double reach = gc.lineWidth / 2.0 + 1;
        std::int64_t firstRow = 0;
        std::int64_t endRow = 0;
        DrawableRows(drawable, gc, firstRow, endRow);
        const double firstColumn = gc.style.translate ? drawable.x : 0;
        if (cy + reach < double(firstRow) || cy - reach > double(endRow) ||
            cx + reach < firstColumn || cx - reach > firstColumn + drawable.width) {
            return;
        }
    }
    PieceSpans spans(drawable, gc, pixel, sets);
    if (!spans) return;
    const auto emit = [&](std::int64_t x, std::int64_t y, std::int64_t width) {
        spans.Add(x, y, width);
    };
    if (integerCentre) {
        LineArcSpansInt(drawable, gc, xorgi, yorgi, emit);
    } else {
        LineArcSpansDouble(drawable, gc, xorg, yorg, clip1, clip2, emit);
    }
}

std::uint64_t DiscRowsDrawn() {
    return discRowsDrawn;
}

bool AbsolutePolylinePoints(int mode, int count, const xPoint* points,
                            SpanVector<xPoint>& absolute) {
    try {
        absolute.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return false;
    }
    for (int i = 0; i < count; ++i) {
        absolute[static_cast<std::size_t>(i)] = AbsoluteRequestPoint(
            i ? absolute[static_cast<std::size_t>(i - 1)] : xPoint{}, points[i], mode, i == 0);
    }
    return true;
}

bool EndsPolyline(const SpanVector<xPoint>& absolute, int i) {
    const xPoint end = absolute[static_cast<std::size_t>(i)];
    return std::all_of(absolute.begin() + i + 1, absolute.end(),
                       [&](xPoint p) { return p.x == end.x && p.y == end.y; });
}

LineSpanSets* SetupLineSpanSets(const GcRecord& gc, LineSpanSets& sets, int count) {
    // Pieces overlap only where three points or round caps make several of them, or where
    // the projections of neighbouring dashes reach across a gap shorter than the width.
    const bool projectedDashes =
        gc.style.lineStyle == LineOnOffDash && gc.style.capStyle == CapProjecting;
    if (count < 3 && gc.style.capStyle != CapRound && !projectedDashes) return nullptr;
    const int op = gc.function;
    const bool idempotent = !((op & 0xC) == 0x8 || (op & 0x3) == 0x2);
    if (idempotent) return nullptr;
    sets.doubleDash = gc.style.lineStyle == LineDoubleDash;
    InitSpanSet(sets.background);
    InitSpanSet(sets.foreground);
    return &sets;
}

void FlushLineSpanSets(DrawableHeader& drawable, GcRecord& gc, LineSpanSets& sets) {
    // What the batch holds was drawn before the line.
    FlushHeldSpans();
    if (sets.doubleDash) {
        const ForegroundScope colour(drawable, gc, gc.background);
        FillUniqueSpanSet(drawable, gc, sets.background);
        FreeSpanSet(sets.background);
    }
    FillUniqueSpanSet(drawable, gc, sets.foreground);
    FreeSpanSet(sets.foreground);
}

void PolyLineWide(DrawableHeader& drawable, GcRecord& gc, int mode, int count,
                  const xPoint* points) {
    if (count <= 0) return;
    const std::uint32_t pixel = gc.foreground;
    const int capStyle = gc.style.capStyle;
    const bool roundCaps = capStyle == CapRound && !cfgDraftMode;
    SpanVector<xPoint> absolute;
    if (!AbsolutePolylinePoints(mode, count, points, absolute)) return;
    const xPoint first = absolute.front();
    const xPoint last = absolute.back();
    const bool selfJoin = first.x == last.x && first.y == last.y;
    // The pixels of the whole line are drawn once when the raster operation must not meet
    // a pixel twice: its pieces overlap at joins, caps and crossings.
    LineSpanSets setsStore;
    LineSpanSets* sets = SetupLineSpanSets(gc, setsStore, count);
    SpanBatchHold hold;

    bool projectLeft = capStyle == CapProjecting && !selfJoin;
    bool projectRight = false;
    bool somethingDrawn = false;
    LineFace firstFace;
    LineFace previousRight;
    for (int i = 1; i < count; ++i) {
        const xPoint a = absolute[static_cast<std::size_t>(i - 1)];
        const xPoint b = absolute[static_cast<std::size_t>(i)];
        if (a.x == b.x && a.y == b.y) continue;
        const bool lastSegment = EndsPolyline(absolute, i);
        if (lastSegment && capStyle == CapProjecting && !selfJoin) projectRight = true;
        LineFace leftFace;
        LineFace rightFace;
        DrawWideSegment(drawable, gc, pixel, sets, a.x, a.y, b.x, b.y, projectLeft, projectRight,
                        &leftFace, &rightFace);
        if (!somethingDrawn) {
            if (selfJoin) {
                firstFace = leftFace;
            } else if (roundCaps) {
                DrawLineArc(drawable, gc, pixel, sets, &leftFace, nullptr, 0, 0, true);
            }
        } else {
            DrawLineJoin(drawable, gc, pixel, sets, leftFace, previousRight);
        }
        previousRight = rightFace;
        somethingDrawn = true;
        projectLeft = false;
    }
    if (somethingDrawn) {
        if (selfJoin) {
            DrawLineJoin(drawable, gc, pixel, sets, firstFace, previousRight);
        } else if (roundCaps) {
            DrawLineArc(drawable, gc, pixel, sets, nullptr, &previousRight, 0, 0, true);
        }
    } else {
        // Every point coincides: a square for projecting caps, a disc for round ones.
        LineFace leftFace;
        LineFace rightFace;
        const bool project = capStyle == CapProjecting;
        DrawWideSegment(drawable, gc, pixel, sets, first.x, first.y, first.x, first.y, project,
                        project, &leftFace, &rightFace);
        if (roundCaps) {
            rightFace.dx = -1;  // a direction for the clip of the second half
            DrawLineArc(drawable, gc, pixel, sets, &leftFace, nullptr, 0, 0, true);
            DrawLineArc(drawable, gc, pixel, sets, nullptr, &rightFace, 0, 0, true);
        }
    }
    if (sets) FlushLineSpanSets(drawable, gc, *sets);
}
