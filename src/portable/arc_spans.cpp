#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "base/heap.h"
#include "core/drawable.h"
#include "core/drawing.h"
#include "core/gc.h"
#include "portable/arc_angles.h"
#include "portable/arc_spans.h"
#include "portable/degree_trigonometry.h"

namespace {

constexpr double Epsilon = 1e-6;
constexpr double CubeRootOf4 = 1.5874010519681994;
constexpr double CubeRootOf2 = 1.2599210498948732;

// ---------------------------------------------------------------- roots

/// A square root of a value that only rounding takes below 0.
double RootOfNonNegative(double value) {
    return value > 0 ? std::sqrt(value) : 0.0;
}

// ---------------------------------------------------------------- the span-table cache

struct ArcSpanCacheEntry {
    std::uint32_t lrustamp = 0;
    int lineWidth = 0;
    int width = 0;
    int height = 0;
    ArcSpanData* spans = nullptr;
};

std::array<ArcSpanCacheEntry, ArcSpanCacheSize> arcSpanCache;
ArcSpanCacheEntry tallArcEntry;
ArcSpanCacheEntry* lastCacheHit = nullptr;
std::uint32_t cacheStamp = 0;
ResourceType arcSpanCacheType = 0;

std::uint32_t NextStamp() {
    if (++cacheStamp == 0) {
        // Wrapped: start the order afresh rather than let new entries look oldest.
        for (ArcSpanCacheEntry& entry : arcSpanCache) entry.lrustamp = 0;
        cacheStamp = 1;
    }
    return cacheStamp;
}

/// A table record with room for `k` + 2 rows after it.
ArcSpanData* NewSpanData(int k) {
    const std::int64_t size = static_cast<std::int64_t>(sizeof(ArcSpanData)) +
                              (std::int64_t{k} + 2) * static_cast<std::int64_t>(sizeof(ArcSpan));
    void* block = AllocateMemory(size);
    if (!block) return nullptr;
    auto* data = new (block) ArcSpanData;
    data->spans = reinterpret_cast<ArcSpan*>(static_cast<char*>(block) + sizeof(ArcSpanData));
    data->k = k;
    return data;
}

void FreeSpanData(ArcSpanData* data) {
    FreeMemory(data);
}

/// Writes rows of a table and never past its k + 2.
class RowWriter {
public:
    explicit RowWriter(ArcSpanData& data) : data_(data) {}
    ArcSpan* Next() {
        if (count_ >= data_.k + 2) return nullptr;
        return &data_.spans[count_++];
    }
    ArcSpan* Last() { return count_ ? &data_.spans[count_ - 1] : nullptr; }

private:
    ArcSpanData& data_;
    int count_ = 0;
};

/// The rows of a filled circle from the top, by the midpoint method in whole numbers:
/// e is the error of the next row, yk and xk its differences, ym and xm theirs.
struct CircleRows {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t e = 0;
    std::int64_t xk = 0;
    std::int64_t yk = 0;
    std::int64_t xm = 8;
    std::int64_t ym = 8;
    std::int64_t dx = 0;  // 1 when the centre lies between two columns

    CircleRows(std::int64_t diameter, int dy) : dx(1 - dy) {
        y = diameter >> 1;
        yk = y << 3;
        if (dy) {
            xk = 0;
            e = (diameter & 1) ? -1 : -(y << 2) - 2;
        } else {
            y += 1;
            yk += 4;
            xk = -4;
            e = (diameter & 1) ? -(y << 2) - 3 : -(y << 3);
        }
    }

    /// Steps one row down and answers the row's width.
    std::int64_t Step() {
        e += yk;
        while (e >= 0) {
            ++x;
            xk -= xm;
            e += xk;
        }
        --y;
        yk -= ym;
        std::int64_t width = (x << 1) + dx;
        if (e == xk && width > 1) --width;
        return width;
    }
};

int Narrow(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
}

void ComputeCircleSpans(int lineWidth, const WideArc& arc, ArcSpanData& data) {
    const int dy = arc.height & 1;
    CircleRows outer(std::int64_t{arc.width} + lineWidth, dy);
    const std::int64_t innerDiameter = std::int64_t{arc.width} - lineWidth;
    CircleRows inner(std::max<std::int64_t>(innerDiameter, 0), dy);
    std::int64_t doinner = -lineWidth;
    if (innerDiameter > 0) {
        data.hole = data.top;
    } else {
        data.hole = false;
        doinner = -outer.y;
    }
    data.count1 = Narrow(-doinner - data.top);
    data.count2 = Narrow(outer.y + doinner);
    RowWriter rows(data);
    while (outer.y > 0) {
        const std::int64_t slw = outer.Step();
        ArcSpan* span = rows.Next();
        if (!span) break;
        const std::int64_t lx = dy - outer.x;
        span->lx = Narrow(lx);
        if (++doinner <= 0) {
            span->lw = Narrow(slw);
            span->rx = 0;
            span->rw = Narrow(lx + slw);
        } else {
            const std::int64_t inslw = inner.Step();
            span->lw = Narrow(outer.x - inner.x);
            span->rx = Narrow(dy - inner.x + inslw);
            span->rw = Narrow(inner.x - outer.x + slw - inslw);
        }
    }
    if (data.bot) {
        if (data.count2 > 0) {
            --data.count2;
        } else if (ArcSpan* last = rows.Last()) {
            if (lineWidth > arc.height) {
                last->rx = last->rw = -((lineWidth - arc.height) >> 1);
            } else {
                last->rw = 0;
            }
            --data.count1;
        }
    }
}

/// The outer and inner x of the stroke of an ellipse at height K above its centre: the
/// stroke's edge is where the disc of radius r touches a row, found as the roots of the
/// quartic of the offset curve, solved by its resolvent cubic.
struct QuarticTerms {
    double w;
    double h;
    double r;
    double Hs;  // h squared
    double Vk;
    double Nk;
    double Fk;

    QuarticTerms(double halfWidth, double halfHeight, double halfLine, double widthMinusHeight)
        : w(halfWidth), h(halfHeight), r(halfLine) {
        Hs = h * h;
        const double WH = widthMinusHeight;  // w^2 - h^2
        const double n = w * r;
        Vk = n * Hs / (WH + WH);
        const double Hf = Hs * Hs;
        Nk = (Hf - n * n) / WH;
        Fk = Hf / WH;
    }
};

/// The x of the centre ellipse at height y, and the stroke's reach at that point.
double EllipseX(double w, double h, double y) {
    const double t = y / h;
    return w * RootOfNonNegative(1 - t * t);
}

/// The quartic at height K split into two quadratics, y^2 - (K - A) y + Z + T and
/// y^2 - (K + A) y + Z - T, through the real root Z of its resolvent cubic; flip says which
/// of their roots lie on the inner edge (1: the second's smaller, 2: the first's).
struct QuarticSplit {
    double Z;
    double A;
    double T;
    int flip;
};

QuarticSplit SplitQuartic(const QuarticTerms& q, double K) {
    const double N = (K * K + q.Nk) / 6.0;
    const double Nc = N * N * N;
    const double Vr = q.Vk * K;
    const double t = Nc + Vr * Vr;
    double d = Nc + t;
    double Z;
    int flip;
    if (d < 0) {
        double b = N;
        d = Nc;
        if ((b < 0) == (t < 0)) {
            b = -b;
            d = -d;
        }
        Z = N - 2 * b * std::cos(std::acos(std::clamp(-t / d, -1.0, 1.0)) / 3);
        flip = (Z < 0) == (Vr < 0) ? 2 : 1;
    } else {
        d = Vr * std::sqrt(d);
        Z = N + std::cbrt(t + d) + std::cbrt(t - d);
        flip = 0;
    }
    const double A = RootOfNonNegative(2 * Z - q.Nk);
    return {Z, A, A > 0 ? (q.Fk - Z) * K / A : 0, flip};
}

struct StrokeEdges {
    double outer = 0;
    double inner = 0;
};

StrokeEdges EllipseRowEdges(const QuarticTerms& q, double K) {
    StrokeEdges edges;
    const double hepp = q.h + Epsilon;
    const double hepm = q.h - Epsilon;
    const double rs = q.r * q.r;
    const auto [Z, A, T, flip] = SplitQuartic(q, K);
    const auto atRow = [&](double y) {
        if (y > hepm) y = q.h;
        return std::pair{EllipseX(q.w, q.h, y), RootOfNonNegative(rs - (K - y) * (K - y))};
    };
    bool solution = false;
    double b = K - A;
    double d = b * b - 4 * (Z + T);
    if (d >= 0) {
        const double y = (b + std::sqrt(d)) / 2;
        if (y >= 0 && y < hepp) {
            solution = true;
            const auto [x, reach] = atRow(y);
            if (flip == 2) {
                edges.inner = x - reach;
            } else {
                edges.outer = x + reach;
            }
        }
    }
    b = A + K;
    d = b * b - 4 * (Z - T);
    if (d < 0 && !solution) d = 0;  // precision lost near the axis
    if (d >= 0) {
        d = std::sqrt(d);
        double y = (b + d) / 2;
        if (y < hepp) {
            const auto [x, reach] = atRow(y);
            edges.inner = x - reach;
        }
        y = (b - d) / 2;
        if (y >= 0) {
            const auto [x, reach] = atRow(y);
            if (flip == 1) {
                edges.inner = x - reach;
            } else {
                edges.outer = x + reach;
            }
        }
    }
    return edges;
}

/// One row's spans; `counted` rows are mirrored above and below the centre, the centre
/// row of an even height is not.
void SetEllipseRow(ArcSpan& span, double xorg, const StrokeEdges& e, ArcSpanData& data,
                   bool counted) {
    span.lx = CeilingInt(xorg - e.outer);
    if (e.inner <= 0) {
        data.count1 += counted;
        span.lw = CeilingInt(xorg + e.outer) - span.lx;
        span.rx = CeilingInt(xorg + e.inner);
        span.rw = -CeilingInt(xorg - e.inner);
    } else {
        data.count2 += counted;
        span.lw = CeilingInt(xorg - e.inner) - span.lx;
        span.rx = CeilingInt(xorg + e.inner);
        span.rw = CeilingInt(xorg + e.outer) - span.rx;
    }
}

void ComputeEllipseSpans(int lineWidth, const WideArc& arc, ArcSpanData& data) {
    const double w = arc.width / 2.0;
    const double h = arc.height / 2.0;
    const double r = lineWidth / 2.0;
    const QuarticTerms q(w, h, r, w * w - h * h);
    const double xorg = (arc.width & 1) ? 0.5 : 0.0;
    RowWriter rows(data);
    if (data.top) {
        if (ArcSpan* span = rows.Next()) *span = {0, 1, 0, 0};
    }
    data.hole = data.top &&
                std::int64_t{arc.height} * lineWidth <= std::int64_t{arc.width} * arc.width &&
                lineWidth < arc.height;
    for (double K = h + ((lineWidth - 1) >> 1); K > 0.0; K -= 1.0) {
        ArcSpan* span = rows.Next();
        if (!span) break;
        SetEllipseRow(*span, xorg, EllipseRowEdges(q, K), data, true);
    }
    if (data.bot) {
        StrokeEdges e;
        e.outer = w + r;
        if (r >= h && r <= w) {
            e.inner = 0;
        } else if (q.Nk < 0 && -q.Nk < q.Hs) {
            e.inner =
                std::min(w * std::sqrt(1 + q.Nk / q.Hs) - RootOfNonNegative(r * r + q.Nk), w - r);
        } else {
            e.inner = w - r;
        }
        if (ArcSpan* span = rows.Next()) SetEllipseRow(*span, xorg, e, data, false);
    }
    if (data.hole && data.count1 > 0) {
        // The last single row becomes the first ring row, open at its centre pixel.
        ArcSpan& span = data.spans[data.count1];
        span.lw = -span.lx;
        span.rx = 1;
        span.rw = span.lw;
        --data.count1;
        ++data.count2;
    }
}

void FillSpanTable(int lineWidth, const WideArc& arc, ArcSpanData& data) {
    data.count1 = data.count2 = 0;
    data.top = !(lineWidth & 1) && !(arc.width & 1);
    data.bot = !(arc.height & 1);
    data.hole = false;
    if (arc.width == arc.height) {
        ComputeCircleSpans(lineWidth, arc, data);
    } else {
        ComputeEllipseSpans(lineWidth, arc, data);
    }
}

int RowsToCentre(int lineWidth, const WideArc& arc) {
    return (arc.height >> 1) + ((lineWidth - 1) >> 1);
}

}  // namespace

WideArc ToWideArc(const xArc& arc) {
    return {arc.x, arc.y, arc.width, arc.height, arc.angle1, arc.angle2};
}

int CeilingInt(double value) {
    if (!(value > -1e9)) return -1000000000;  // also NaN
    if (value > 1e9) return 1000000000;
    return static_cast<int>(std::ceil(value));
}

int FloorInt(double value) {
    if (!(value > -1e9)) return -1000000000;
    if (value > 1e9) return 1000000000;
    return static_cast<int>(std::floor(value));
}

ResourceType ArcSpanCacheType() {
    return arcSpanCacheType;
}

void FreeArcSpanCache(void*, ResourceId id) {
    for (ArcSpanCacheEntry& entry : arcSpanCache) {
        FreeSpanData(entry.spans);
        entry = ArcSpanCacheEntry{};
    }
    FreeSpanData(tallArcEntry.spans);
    tallArcEntry = ArcSpanCacheEntry{};
    lastCacheHit = nullptr;
    cacheStamp = 0;
    if (id) arcSpanCacheType = 0;
}

ArcSpanTable ComputeWideEllipse(int lineWidth, const WideArc& arc) {
    if (lineWidth == 0) lineWidth = 1;
    const int k = RowsToCentre(lineWidth, arc);
    if (!arcSpanCacheType) {
        // A resource of the server's own, so that the end of a generation empties the
        // cache, the tall arc's entry too, through its delete procedure.
        arcSpanCacheType = RegisterResourceType(FreeArcSpanCache);
        if (arcSpanCacheType) AddResource(NewServerId(0), arcSpanCacheType, nullptr);
    }
    if (arc.height > TallestCachedArc) {
        // Too large to keep among the others; the last one is kept on its own, since
        // every dash of a dashed arc asks for its shape again.
        ArcSpanCacheEntry& tall = tallArcEntry;
        if (!(tall.spans && tall.lineWidth == lineWidth && tall.width == arc.width &&
              tall.height == arc.height)) {
            FreeSpanData(tall.spans);
            tall = ArcSpanCacheEntry{};
            tall.spans = NewSpanData(k);
            if (!tall.spans) return {};
            tall.lineWidth = lineWidth;
            tall.width = arc.width;
            tall.height = arc.height;
            FillSpanTable(lineWidth, arc, *tall.spans);
        }
        return {tall.spans, true};
    }
    const auto matches = [&](const ArcSpanCacheEntry& entry) {
        return entry.spans && entry.lineWidth == lineWidth && entry.width == arc.width &&
               entry.height == arc.height;
    };
    if (lastCacheHit && matches(*lastCacheHit)) {
        lastCacheHit->lrustamp = NextStamp();
        return {lastCacheHit->spans, false};
    }
    for (ArcSpanCacheEntry& entry : arcSpanCache) {
        if (matches(entry)) {
            entry.lrustamp = NextStamp();
            lastCacheHit = &entry;
            return {entry.spans, false};
        }
    }
    ArcSpanCacheEntry* oldest = &arcSpanCache[0];
    for (ArcSpanCacheEntry& entry : arcSpanCache) {
        if (entry.lrustamp < oldest->lrustamp) oldest = &entry;
    }
    if (!oldest->spans || oldest->spans->k != k) {
        FreeSpanData(oldest->spans);
        oldest->spans = NewSpanData(k);
        if (!oldest->spans) {
            oldest->lrustamp = 0;
            oldest->lineWidth = 0;
            return {};
        }
    }
    oldest->lrustamp = NextStamp();
    oldest->lineWidth = lineWidth;
    oldest->width = arc.width;
    oldest->height = arc.height;
    lastCacheHit = oldest;
    FillSpanTable(lineWidth, arc, *oldest->spans);
    return {oldest->spans, false};
}

// ---------------------------------------------------------------- spans out

bool ClippedSpans::Reserve(std::uint64_t capacity) {
    count_ = 0;
    return points_.Allocate(capacity) && widths_.Allocate(capacity);
}

void ClippedSpans::Add(std::int64_t x, std::int64_t y, std::int64_t width) {
    // Nothing outside the protocol's coordinates is ever shown: cut there, then narrow.
    if (y < INT16_MIN || y > INT16_MAX || width <= 0) return;
    std::int64_t right = std::min<std::int64_t>(x + width, std::int64_t{INT16_MAX} + 1);
    x = std::max<std::int64_t>(x, INT16_MIN);
    if (right <= x || count_ >= points_.size()) return;
    points_[count_] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    widths_[count_] = static_cast<std::int32_t>(right - x);
    ++count_;
}

void ClippedSpans::Fill(DrawableHeader& drawable, GcRecord& gc, bool sorted) const {
    if (count_ == 0 || !gc.ops || !gc.ops->FillSpanList) return;
    gc.ops->FillSpanList(drawable, gc, static_cast<int>(count_), points_.data(), widths_.data(),
                         sorted);
}

SpanArea DrawableSpanArea(const DrawableHeader& drawable, const GcRecord& gc) {
    const std::int64_t first = gc.style.translate ? drawable.y : 0;
    const std::int64_t left = gc.style.translate ? drawable.x : 0;
    return {first, first + drawable.height, left, left + drawable.width};
}

void FillWideEllipse(DrawableHeader& drawable, GcRecord& gc, const xArc& request) {
    const WideArc arc = ToWideArc(request);
    const ArcSpanTable table = ComputeWideEllipse(gc.lineWidth, arc);
    const SpanArea area = DrawableSpanArea(drawable, gc);
    ClippedSpans spans;
    // At most three spans meet in a row, and only the drawable's rows are kept.
    if (!table || !spans.Reserve(std::min(4 * (std::uint64_t{static_cast<unsigned>(table->k)} + 2),
                                          4 * (std::uint64_t{drawable.height} + 2)))) {
        NoteDrawingAllocFailure();
        return;
    }
    const ArcSpanData& data = *table;
    const bool translate = gc.style.translate;
    const std::int64_t xorg = std::int64_t{arc.x} + (arc.width >> 1) + (translate ? drawable.x : 0);
    std::int64_t yorgu = std::int64_t{arc.y} + (arc.height >> 1) + (translate ? drawable.y : 0);
    std::int64_t yorgl = yorgu + (arc.height & 1);
    yorgu -= data.k;
    yorgl += data.k;
    const auto add = [&](std::int64_t x, std::int64_t y, std::int64_t width) {
        if (area.Contains(y)) spans.Add(x, y, width);
    };
    const ArcSpan* span = data.spans;
    if (data.top) {
        add(xorg, yorgu - 1, 1);
        ++span;
    }
    for (int n = 0; n < data.count1; ++n, ++span, ++yorgu, --yorgl) {
        add(xorg + span->lx, yorgu, span->lw);
        add(xorg + span->lx, yorgl, span->lw);
    }
    if (data.hole) add(xorg, yorgl, 1);
    for (int n = 0; n < data.count2; ++n, ++span, ++yorgu, --yorgl) {
        add(xorg + span->lx, yorgu, span->lw);
        add(xorg + span->lx, yorgl, span->lw);
        add(xorg + span->rx, yorgu, span->rw);
        add(xorg + span->rx, yorgl, span->rw);
    }
    if (data.bot) {
        add(xorg + span->lx, yorgu, span->lw);
        if (span->rw > 0) add(xorg + span->rx, yorgu, span->rw);
    }
    spans.Fill(drawable, gc, false);
}

// ---------------------------------------------------------------- the accumulator

namespace {

/// Runs [min, max) by row, each row a list; records come in chunks of 512 and are kept
/// on a free list, rows in an array grown by at least 1024 at a time.
struct FinalSpan {
    int next;
    int min;
    int max;
};
constexpr int NoSpan = -1;
constexpr std::size_t FinalSpanChunk = 512;
constexpr std::int64_t RowGrowth = 1024;

struct FinalSpanStore {
    std::vector<FinalSpan, HeapAllocator<FinalSpan>> records;
    int freeList = NoSpan;
    std::vector<int, HeapAllocator<int>> heads;  // row firstRow + i
    std::int64_t firstRow = 0;
    std::size_t count = 0;
    bool failed = false;
};
FinalSpanStore finalSpans;

int TakeFinalSpan() {
    FinalSpanStore& s = finalSpans;
    if (s.freeList == NoSpan) {
        const std::size_t base = s.records.size();
        s.records.resize(base + FinalSpanChunk);
        for (std::size_t i = base + FinalSpanChunk; i-- > base;) {
            s.records[i].next = s.freeList;
            s.freeList = static_cast<int>(i);
        }
    }
    const int index = s.freeList;
    s.freeList = s.records[static_cast<std::size_t>(index)].next;
    return index;
}

/// The head of the row's list, the row array grown to hold it.
int& RowHead(std::int64_t row) {
    FinalSpanStore& s = finalSpans;
    const auto rows = static_cast<std::int64_t>(s.heads.size());
    if (rows == 0) {
        s.firstRow = row;
        s.heads.assign(static_cast<std::size_t>(RowGrowth), NoSpan);
    } else if (row < s.firstRow) {
        const std::int64_t grow = std::max(RowGrowth, s.firstRow - row + RowGrowth);
        s.heads.insert(s.heads.begin(), static_cast<std::size_t>(grow), NoSpan);
        s.firstRow -= grow;
    } else if (row >= s.firstRow + rows) {
        const std::int64_t grow = std::max(RowGrowth, row - (s.firstRow + rows) + 1 + RowGrowth);
        s.heads.resize(static_cast<std::size_t>(rows + grow), NoSpan);
    }
    return s.heads[static_cast<std::size_t>(row - s.firstRow)];
}

}  // namespace

void AddFinalSpan(int row, int xmin, int xmax) {
    FinalSpanStore& s = finalSpans;
    if (s.failed) return;
    try {
        int& head = RowHead(row);
        // Merge every run that overlaps or touches, until none is left to merge.
        for (bool merged = true; merged;) {
            merged = false;
            for (int* link = &head; *link != NoSpan;) {
                FinalSpan& run = s.records[static_cast<std::size_t>(*link)];
                if (run.min <= xmax && xmin <= run.max) {
                    xmin = std::min(xmin, run.min);
                    xmax = std::max(xmax, run.max);
                    const int gone = *link;
                    *link = run.next;
                    s.records[static_cast<std::size_t>(gone)].next = s.freeList;
                    s.freeList = gone;
                    --s.count;
                    merged = true;
                } else {
                    link = &run.next;
                }
            }
        }
        const int index = TakeFinalSpan();
        // The row array may have moved while a record was taken: look the head up again.
        int& rowHead = RowHead(row);
        s.records[static_cast<std::size_t>(index)] = {rowHead, xmin, xmax};
        rowHead = index;
        ++s.count;
    } catch (const std::bad_alloc&) {
        s.failed = true;
    }
}

std::size_t FinalSpanCount() {
    return finalSpans.count;
}

void FlushFinalSpans(DrawableHeader& drawable, GcRecord& gc) {
    FinalSpanStore& s = finalSpans;
    bool failed = s.failed;
    if (s.count > 0) {
        ClippedSpans spans;
        if (spans.Reserve(s.count)) {
            for (std::size_t i = 0; i < s.heads.size(); ++i) {
                const std::int64_t row = s.firstRow + static_cast<std::int64_t>(i);
                for (int at = s.heads[i]; at != NoSpan;) {
                    const FinalSpan& run = s.records[static_cast<std::size_t>(at)];
                    if (run.max > run.min) spans.Add(run.min, row, run.max - run.min);
                    at = run.next;
                }
            }
            spans.Fill(drawable, gc, true);
        } else {
            failed = true;
        }
    }
    // Swapped out, not cleared: the rows and records of a large arc are given back.
    decltype(s.records)().swap(s.records);
    decltype(s.heads)().swap(s.heads);
    s.freeList = NoSpan;
    s.count = 0;
    s.failed = false;
    if (failed) NoteDrawingAllocFailure();
}

// ---------------------------------------------------------------- arcs between angles

namespace {

/// The ellipse and stroke of one arc in subpixel terms, with the arc's centre as origin
/// and y growing upwards.
struct ArcGeometry {
    double w = 0;   // half width
    double h = 0;   // half height
    double l = 0;   // half line width
    double a0 = 0;  // the current sweep's angles in degrees
    double a1 = 0;
};

/// A line x = m y + b across the stroke at an end of the arc.
struct FaceLine {
    double m = 0;
    double b = 0;
    bool valid = false;
};

struct ArcAccelerators {
    double h2 = 0;
    double w2 = 0;
    double h4 = 0;
    double w4 = 0;
    double h2l = 0;
    double w2l = 0;
    double h2mw2 = 0;
    double fromIntX = 0;  // 0.5 when the centre lies on a pixel column
    double fromIntY = 0;
    std::int64_t xorg = 0;
    std::int64_t yorgu = 0;  // the centre row above and below the centre
    std::int64_t yorgl = 0;
    double tail_y = 0;  // below this height the inner edge of a thin ellipse turns back
    FaceLine left;
    FaceLine right;
};

struct Bound {
    double min = 0;
    double max = 0;
};
struct IntBound {
    int min = 0;
    int max = 0;
};

struct ArcBound {
    Bound ellipse;
    Bound inner;
    Bound outer;
    IntBound inneri;
    IntBound outeri;
    Bound left;
    Bound right;
};

bool Within(double v, const Bound& b) {
    return b.min <= v && v <= b.max;
}
bool Within(int v, const IntBound& b) {
    return b.min <= v && v <= b.max;
}

double LineX(double y, const FaceLine& line) {
    return line.m * y + line.b;
}

FaceLine LineThrough(double x1, double y1, double x2, double y2) {
    if (y1 == y2) return {};
    const double m = (x1 - x2) / (y1 - y2);
    return {m, x1 - y1 * m, true};
}

/// How far the stroke reaches from the ellipse point (x, y) along its normal, scaled by
/// the point's coordinates: the normal of x^2/w^2 + y^2/h^2 = 1 is (x h^2, y w^2).
double NormalLength(double x, double y, const ArcAccelerators& acc) {
    return std::sqrt(x * x * acc.h4 + y * y * acc.w4);
}
double OuterX(double x, double y, const ArcAccelerators& acc) {
    const double n = NormalLength(x, y, acc);
    return n > 0 ? x + x * acc.h2l / n : x;
}
double OuterY(double x, double y, const ArcAccelerators& acc) {
    const double n = NormalLength(x, y, acc);
    return n > 0 ? y + y * acc.w2l / n : y;
}
double InnerX(double x, double y, const ArcAccelerators& acc) {
    const double n = NormalLength(x, y, acc);
    return n > 0 ? x - x * acc.h2l / n : x;
}
double InnerY(double x, double y, const ArcAccelerators& acc) {
    const double n = NormalLength(x, y, acc);
    return n > 0 ? y - y * acc.w2l / n : y;
}

ArcAccelerators ComputeAccelerators(const WideArc& arc, int lineWidth, ArcGeometry& def) {
    def.w = arc.width / 2.0;
    def.h = arc.height / 2.0;
    def.l = lineWidth / 2.0;
    ArcAccelerators acc;
    acc.h2 = def.h * def.h;
    acc.w2 = def.w * def.w;
    acc.h4 = acc.h2 * acc.h2;
    acc.w4 = acc.w2 * acc.w2;
    acc.h2l = acc.h2 * def.l;
    acc.w2l = acc.w2 * def.l;
    acc.h2mw2 = acc.h2 - acc.w2;
    acc.fromIntX = (arc.width & 1) ? 0.5 : 0.0;
    acc.fromIntY = (arc.height & 1) ? 0.5 : 0.0;
    acc.xorg = std::int64_t{arc.x} + (arc.width >> 1);
    acc.yorgu = std::int64_t{arc.y} + (arc.height >> 1);
    acc.yorgl = acc.yorgu + (arc.height & 1);
    if (def.w != def.h) {
        // The inner edge of a stroke wider than the ellipse's curvature at its flat ends
        // folds back; tail_y is the height of the fold.
        double t = def.l * def.w;
        if ((def.w > def.h && t >= acc.h2) || (def.w <= def.h && t <= acc.h2)) {
            t = 2.0 * def.h * t;
            t = (CubeRootOf4 * acc.h2 - std::cbrt(t * t)) / acc.h2mw2;
            if (t > 0) acc.tail_y = def.h / CubeRootOf2 * std::sqrt(t);
        }
    }
    return acc;
}

void ComputeArcBound(const ArcGeometry& def, ArcBound& bound, ArcAccelerators& acc, ArcFace* right,
                     ArcFace* left) {
    bound.ellipse.min = DegreeSin(def.a0) * def.h;
    bound.ellipse.max = DegreeSin(def.a1) * def.h;
    const bool circle = def.w == def.h;
    const Bound ellipsex{circle && def.a0 == 45 ? bound.ellipse.min : DegreeCos(def.a0) * def.w,
                         circle && def.a1 == 45 ? bound.ellipse.max : DegreeCos(def.a1) * def.w};
    bound.outer = {OuterY(ellipsex.min, bound.ellipse.min, acc),
                   OuterY(ellipsex.max, bound.ellipse.max, acc)};
    bound.inner = {InnerY(ellipsex.min, bound.ellipse.min, acc),
                   InnerY(ellipsex.max, bound.ellipse.max, acc)};
    const Bound outerx{OuterX(ellipsex.min, bound.ellipse.min, acc),
                       OuterX(ellipsex.max, bound.ellipse.max, acc)};
    const Bound innerx{InnerX(ellipsex.min, bound.ellipse.min, acc),
                       InnerX(ellipsex.max, bound.ellipse.max, acc)};
    if (right) {
        right->counterClock = {outerx.min, bound.outer.min};
        right->center = {ellipsex.min, bound.ellipse.min};
        right->clock = {innerx.min, bound.inner.min};
    }
    if (left) {
        left->clock = {outerx.max, bound.outer.max};
        left->center = {ellipsex.max, bound.ellipse.max};
        left->counterClock = {innerx.max, bound.inner.max};
    }
    bound.left = {bound.inner.max, bound.outer.max};
    bound.right = {bound.inner.min, bound.outer.min};
    acc.right = LineThrough(innerx.min, bound.inner.min, outerx.min, bound.outer.min);
    acc.left = LineThrough(innerx.max, bound.inner.max, outerx.max, bound.outer.max);
    if (bound.inner.min > bound.inner.max) std::swap(bound.inner.min, bound.inner.max);
    const double tailY = std::clamp(acc.tail_y, std::min(bound.ellipse.min, bound.ellipse.max),
                                    std::max(bound.ellipse.min, bound.ellipse.max));
    const double tailX = def.h > 0 ? RootOfNonNegative(acc.h2 - tailY * tailY) * def.w / def.h : 0;
    const double innerTailY = InnerY(tailX, tailY, acc);
    bound.inner.min = std::min(bound.inner.min, innerTailY);
    bound.inner.max = std::max(bound.inner.max, innerTailY);
    bound.inneri = {CeilingInt(bound.inner.min - acc.fromIntY),
                    FloorInt(bound.inner.max - acc.fromIntY)};
    bound.outeri = {CeilingInt(bound.outer.min - acc.fromIntY),
                    FloorInt(bound.outer.max - acc.fromIntY)};
}

/// The x where the stroke's edge on one side (inner: left) crosses the row, where the
/// edge is not a plain function of y: found from the ellipse point whose normal offset
/// has its extremum on this row.
double HookX(double scanY, const ArcGeometry& def, const ArcBound& bound,
             const ArcAccelerators& acc, bool inner) {
    if (def.w != def.h) {
        const double ratio = acc.h4 * scanY / acc.h2mw2;
        const double ye = std::cbrt(ratio);
        if (Within(ye, bound.ellipse)) {
            const double extremum =
                ye * ye * ye * acc.h2mw2 - acc.h2 * scanY * (3 * ye * ye - 2 * acc.h2);
            if ((inner && extremum > 0) || (!inner && extremum < 0)) {
                if (ye == 0) return inner ? def.w - def.l : def.w + def.l;
                return (acc.h2 * scanY - ye * acc.h2mw2) * RootOfNonNegative(acc.h2 - ye * ye) /
                       (def.h * def.w * ye);
            }
        }
    }
    const FaceLine& own = inner ? acc.left : acc.right;
    const FaceLine& other = inner ? acc.right : acc.left;
    const Bound& ownBound = inner ? bound.left : bound.right;
    if (own.valid && Within(scanY, ownBound)) return LineX(scanY, own);
    if (other.valid) return LineX(scanY, other);
    return def.w - def.l;
}

/// The x of the inner edge at height K where it folds below the span table: the quartic
/// of the span table solved for the folded branch.
double TailX(double K, const ArcGeometry& def, const ArcBound& bounds, const ArcAccelerators& acc) {
    const QuarticTerms q(def.w, def.h, def.l, -acc.h2mw2);  // w^2 - h^2
    const double w = q.w;
    const double h = q.h;
    const double r = q.r;
    const double rs = r * r;
    const double Hs = q.Hs;
    const double Nk = q.Nk;
    std::array<double, 3> xs{};
    std::size_t found = 0;
    const auto choose = [&]() {
        if (found > 1) {
            if (acc.left.valid && Within(K, bounds.left) && !Within(K, bounds.outer) &&
                xs[0] >= 0 && xs[1] >= 0) {
                return xs[1];
            }
            if (acc.right.valid && Within(K, bounds.right) && !Within(K, bounds.inner) &&
                xs[0] <= 0 && xs[1] <= 0) {
                return xs[1];
            }
        }
        return xs[0];
    };
    if (K == 0) {
        if (Nk < 0 && -Nk < Hs) {
            xs[0] = w * std::sqrt(1 + Nk / Hs) - RootOfNonNegative(rs + Nk);
            xs[1] = w - r;
            found = 2;
            return choose();
        }
        return w - r;
    }
    const double hepp = h + Epsilon;
    const double hepm = h - Epsilon;
    const auto [Z, A, T, flip] = SplitQuartic(q, K);
    const auto candidate = [&](double y) {
        if (y > hepm) y = h;
        if (found < xs.size()) {
            xs[found++] = EllipseX(w, h, y) - RootOfNonNegative(rs - (K - y) * (K - y));
        }
    };
    bool solution = false;
    double b = K - A;
    double d = b * b - 4 * (Z + T);
    if (d >= 0 && flip == 2) {
        const double y = (b + std::sqrt(d)) / 2;
        if (y >= 0 && y < hepp) {
            solution = true;
            candidate(y);
        }
    }
    b = A + K;
    d = b * b - 4 * (Z - T);
    if (d < 0 && !solution) d = 0;
    if (d >= 0) {
        d = std::sqrt(d);
        if ((b + d) / 2 < hepp) candidate((b + d) / 2);
        if ((b - d) / 2 >= 0 && flip == 1) candidate((b - d) / 2);
    }
    return choose();
}

std::uint64_t arcRowsDrawn = 0;

/// One sweep's row drawing: the table row's spans clipped by the two faces, mirrored into
/// the quadrants of the mask.
struct QuadrantDrawer {
    const ArcGeometry& def;
    const ArcBound& bound;
    const ArcAccelerators& acc;
    const SpanArea& area;

    void Run(std::int64_t row, std::int64_t x0, std::int64_t x1) const {
        if (!area.Contains(row)) return;
        // Cut to the drawable's columns, a row holds few runs for the next ones to merge with.
        x0 = std::max(x0, area.left);
        x1 = std::min(x1, area.right);
        if (x1 <= x0) return;
        AddFinalSpan(static_cast<int>(std::clamp<std::int64_t>(row, INT32_MIN / 2, INT32_MAX / 2)),
                     static_cast<int>(std::clamp<std::int64_t>(x0, INT32_MIN / 2, INT32_MAX / 2)),
                     static_cast<int>(std::clamp<std::int64_t>(x1, INT32_MIN / 2, INT32_MAX / 2)));
    }

    void ArcRowSpan(int y, int lx, int lw, int rx, int rw, int mask) const {
        ++arcRowsDrawn;
        const double yy = y + acc.fromIntY;
        std::int64_t linx;
        std::int64_t rinx;
        if (Within(y, bound.inneri)) {
            linx = -(std::int64_t{lx} + lw);
            rinx = rx;
        } else {
            double x = HookX(yy, def, bound, acc, true);
            if (acc.right.valid && Within(yy, bound.right)) x = std::min(x, LineX(yy, acc.right));
            linx = -CeilingInt(acc.fromIntX - x);
            rinx = CeilingInt(acc.fromIntX + x);
        }
        std::int64_t loutx;
        std::int64_t routx;
        if (Within(y, bound.outeri)) {
            loutx = -lx;
            routx = std::int64_t{rx} + rw;
        } else {
            double x = HookX(yy, def, bound, acc, false);
            if (acc.left.valid && Within(yy, bound.left)) x = std::max(x, LineX(yy, acc.left));
            loutx = -CeilingInt(acc.fromIntX - x);
            routx = CeilingInt(acc.fromIntX + x);
        }
        if (routx > rinx) {
            if (mask & 1) Run(acc.yorgu - y, acc.xorg + rinx, acc.xorg + routx);
            if (mask & 8) Run(acc.yorgl + y, acc.xorg + rinx, acc.xorg + routx);
        }
        if (loutx > linx) {
            if (mask & 2) Run(acc.yorgu - y, acc.xorg - loutx, acc.xorg - linx);
            if (mask & 4) Run(acc.yorgl + y, acc.xorg - loutx, acc.xorg - linx);
        }
    }

    /// The part of a row that the table leaves to the folded inner edge.
    void TailRowSpan(int y, int lw, int rw, int mask) const {
        if (Within(y, bound.outeri)) {
            ArcRowSpan(y, 0, lw, -rw, rw, mask);
            return;
        }
        if (def.w == def.h) return;
        const double yy = y + acc.fromIntY;
        const double x = TailX(yy, def, bound, acc);
        if (yy == 0 && x == -rw - acc.fromIntX) return;
        if (acc.right.valid && Within(yy, bound.right)) {
            double rx = x;
            const double xalt = LineX(yy, acc.right);
            if (xalt >= -rw - acc.fromIntX && xalt <= rx) rx = xalt;
            std::int64_t n = CeilingInt(acc.fromIntX - x);
            if (lw > n) {
                if (mask & 2) Run(acc.yorgu - y, acc.xorg + n, acc.xorg + lw);
                if (mask & 4) Run(acc.yorgl + y, acc.xorg + n, acc.xorg + lw);
            }
            n = CeilingInt(acc.fromIntX + rx);
            if (n > -rw) {
                if (mask & 1) Run(acc.yorgu - y, acc.xorg - rw, acc.xorg + n);
                if (mask & 8) Run(acc.yorgl + y, acc.xorg - rw, acc.xorg + n);
            }
        }
        ArcRowSpan(y, CeilingInt(acc.fromIntX - x), 0, CeilingInt(acc.fromIntX + x), 0, mask);
    }

    /// The centre row, which the left face may cut.
    void ArcRowSpanBottom(int lx, int lw, int rx, int rw, int mask) const {
        if (Within(0, bound.inneri) && acc.left.valid && Within(0.0, bound.left) &&
            acc.left.b > 0) {
            const double x = std::min(def.w - def.l, acc.left.b);
            lw = CeilingInt(acc.fromIntX - x) - lx;
            rw += rx;
            rx = CeilingInt(acc.fromIntX + x);
            rw -= rx;
        }
        ArcRowSpan(0, lx, lw, rx, rw, mask);
    }
};

/// The spans of one sweep: angles a0..a1 (1/64 degree) inside a quadrant, drawn into the
/// quadrants of the mask.
void DrawArcQuadrant(ArcGeometry& def, ArcAccelerators& acc, int a0, int a1, int mask,
                     ArcFace* right, ArcFace* left, const ArcSpanData& data, const SpanArea& area) {
    def.a0 = a0 / 64.0;
    def.a1 = a1 / 64.0;
    ArcBound bound;
    ComputeArcBound(def, bound, acc, right, left);
    const int miny = CeilingInt(std::min(bound.inner.min, bound.outer.min) - acc.fromIntY);
    const int maxy = FloorInt(std::max(bound.inner.max, bound.outer.max) - acc.fromIntY);
    const QuadrantDrawer draw{def, bound, acc, area};
    // The rows y of the upper quadrants land on yorgu - y, those of the lower on yorgl + y:
    // the highest y at or below `from` that lands on a shown row of a quadrant of the mask,
    // or miny - 1 when there is none.
    const auto nextShown = [&](int from) {
        std::int64_t best = std::int64_t{miny} - 1;
        const auto consider = [&](std::int64_t low, std::int64_t high) {
            const std::int64_t y = std::min<std::int64_t>(from, high);
            if (y >= low) best = std::max(best, y);
        };
        if (mask & 3) consider(acc.yorgu - area.end + 1, acc.yorgu - area.first);
        if (mask & 0xC) consider(area.first - acc.yorgl, area.end - 1 - acc.yorgl);
        return static_cast<int>(std::min<std::int64_t>(best, from));
    };
    int y = data.k;
    const ArcSpan* span = data.spans;
    if (data.top) {
        if (a1 == Quadrant && (mask & 1)) draw.Run(acc.yorgu - y - 1, acc.xorg, acc.xorg + 1);
        ++span;
    }
    // Rows out of the sweep's reach or of the drawable are passed over at once: a piece
    // costs the rows it shows only.
    const auto skipHidden = [&](int& n, int count) {
        const int next = nextShown(std::min(y, maxy));
        if (next >= y) return;
        const int skip =
            static_cast<int>(std::min<std::int64_t>(std::int64_t{y} - next, count - n));
        n += skip;
        y -= skip;
        span += skip;
    };
    for (int n = 0; n < data.count1; ++n, --y, ++span) {
        skipHidden(n, data.count1);
        if (n == data.count1) break;
        if (y < miny) return;
        draw.ArcRowSpan(y, span->lx, -span->lx, 0, span->lx + span->lw, mask);
        if (span->rw + span->rx) draw.TailRowSpan(y, -span->rw, -span->rx, mask);
    }
    if (y < miny) return;
    if (data.hole && y <= maxy) draw.ArcRowSpan(y, 0, 0, 0, 1, mask & 0xC);
    for (int n = 0; n < data.count2; ++n, --y, ++span) {
        skipHidden(n, data.count2);
        if (n == data.count2) break;
        if (y < miny) return;
        draw.ArcRowSpan(y, span->lx, span->lw, span->rx, span->rw, mask);
    }
    if (data.bot && miny <= y && y <= maxy) {
        const int bottomMask = y == miny ? mask & 0xC : mask;
        if (span->rw <= 0) {
            draw.ArcRowSpanBottom(span->lx, -span->lx, 0, span->lx + span->lw, bottomMask);
            if (span->rw + span->rx) draw.TailRowSpan(y, -span->rw, -span->rx, bottomMask);
        } else {
            draw.ArcRowSpanBottom(span->lx, span->lw, span->rx, span->rw, bottomMask);
        }
        --y;
    }
    // Rows below the table: the tail of a thin ellipse's stroke.
    for (y = nextShown(y); y >= miny; y = nextShown(y - 1)) {
        const double yy = y + acc.fromIntY;
        double x;
        if (def.w == def.h) {
            const double inner = def.w - def.l;
            x = -RootOfNonNegative(inner * inner - yy * yy);
        } else {
            x = TailX(yy, def, bound, acc);
            if (acc.left.valid && Within(yy, bound.left)) x = std::min(x, LineX(yy, acc.left));
            if (acc.right.valid && Within(yy, bound.right)) {
                x = std::min(x, LineX(yy, acc.right));
            }
        }
        draw.ArcRowSpan(y, CeilingInt(acc.fromIntX - x), 0, CeilingInt(acc.fromIntX + x), 0, mask);
    }
}

/// From the quadrant's own frame (first quadrant, y up) to the arc's, y down.
void MirrorFacePoint(int quadrant, ArcFacePoint& p) {
    if (quadrant == 1 || quadrant == 2) p.x = -p.x;
    if (quadrant == 2 || quadrant == 3) p.y = -p.y;
    p.y = -p.y;
}

void MirrorFace(int quadrant, ArcFace& face, bool flip) {
    MirrorFacePoint(quadrant, face.clock);
    MirrorFacePoint(quadrant, face.center);
    MirrorFacePoint(quadrant, face.counterClock);
    if (flip) std::swap(face.clock, face.counterClock);
}

struct AngleBand {
    int a0;
    int a1;
    int mask;
};

}  // namespace

std::uint64_t ArcRowsDrawn() {
    return arcRowsDrawn;
}

void DrawWideArc(const WideArc& arc, int lineWidth, int a0, int a1, ArcFace* right, ArcFace* left,
                 const SpanArea& area) {
    const ArcSpanTable table = ComputeWideEllipse(lineWidth, arc);
    if (!table) {
        NoteDrawingAllocFailure();
        return;
    }
    if (lineWidth == 0) lineWidth = 1;
    if (a1 < a0) a1 += FullCircle;
    const int startq = a0 / Quadrant;
    int endq = a0 == a1 ? startq : (a1 - 1) / Quadrant;

    // The range as bands of angles measured inside each quadrant from its own axis
    // (quadrants 1 and 3 backwards from 180 and 360 degrees): the span table is one
    // quadrant's, mirrored.
    std::array<AngleBand, 5> bands{};
    int bandCount = 0;
    int rightq = startq;
    int righta = 0;
    int leftq = endq & 3;
    int lefta = 0;
    bool rightSet = false;
    for (int q = startq; bandCount < 5;) {
        int q0 = 0;
        int q1 = 0;
        switch (q) {
        case 0:
            q0 = a0 > Quadrant ? 0 : a0;
            q1 = a1 < FullCircle ? std::min(a1, Quadrant) : Quadrant;
            if (q == startq && a0 == q0 && !rightSet) {
                righta = q0;
                rightq = q;
                rightSet = true;
            }
            if (q == endq && a1 == q1) {
                lefta = q1;
                leftq = q;
            }
            break;
        case 1:
            q0 = a1 < Quadrant ? 0 : 2 * Quadrant - std::min(a1, 2 * Quadrant);
            q1 = a0 > 2 * Quadrant ? Quadrant : 2 * Quadrant - std::max(a0, Quadrant);
            if (q == startq && 2 * Quadrant - a0 == q1) {
                righta = q1;
                rightq = q;
            }
            if (q == endq && 2 * Quadrant - a1 == q0) {
                lefta = q0;
                leftq = q;
            }
            break;
        case 2:
            q0 = a0 > 3 * Quadrant ? 0 : std::max(a0, 2 * Quadrant) - 2 * Quadrant;
            q1 = a1 < 2 * Quadrant ? Quadrant : std::min(a1, 3 * Quadrant) - 2 * Quadrant;
            if (q == startq && a0 - 2 * Quadrant == q0) {
                righta = q0;
                rightq = q;
            }
            if (q == endq && a1 - 2 * Quadrant == q1) {
                lefta = q1;
                leftq = q;
            }
            break;
        default:
            q0 = a1 < 3 * Quadrant ? 0 : FullCircle - std::min(a1, FullCircle);
            q1 = FullCircle - std::max(a0, 3 * Quadrant);
            if (q == startq && FullCircle - a0 == q1) {
                righta = q1;
                rightq = q;
            }
            if (q == endq && FullCircle - a1 == q0) {
                lefta = q0;
                leftq = q;
            }
            break;
        }
        bands[static_cast<std::size_t>(bandCount++)] = {q0, q1, 1 << q};
        if (q == endq) break;
        if (++q == 4) {
            a0 = 0;
            a1 -= FullCircle;
            q = 0;
            endq -= 4;
        }
    }

    // Sweeps: stretches of inner angle over which the same quadrants are drawn, so that
    // each table row is clipped once for all of them.
    std::array<AngleBand, 10> sweeps{};
    int sweepCount = 0;
    constexpr int EmptyBand = Quadrant + 1;
    while (sweepCount < static_cast<int>(sweeps.size())) {
        int q0 = Quadrant;
        int q1 = 0;
        int mask = 0;
        for (int i = 0; i < bandCount; ++i) {
            const AngleBand& band = bands[static_cast<std::size_t>(i)];
            if (band.a0 <= q0) {
                q0 = band.a0;
                q1 = band.a1;
                mask = band.mask;
            }
        }
        if (!mask) break;
        for (int i = 0; i < bandCount; ++i) {
            const AngleBand& band = bands[static_cast<std::size_t>(i)];
            if (mask & band.mask) continue;
            if (band.a0 == q0) {
                q1 = std::min(q1, band.a1);
                mask |= band.mask;
            } else if (band.a0 < q1) {
                q1 = band.a0;
            }
        }
        sweeps[static_cast<std::size_t>(sweepCount++)] = {q0, q1, mask};
        for (int i = 0; i < bandCount; ++i) {
            AngleBand& band = bands[static_cast<std::size_t>(i)];
            if (band.a0 != q0) continue;
            band.a0 = q1;
            if (band.a0 == band.a1) band.a0 = band.a1 = EmptyBand;
        }
    }

    ArcGeometry def;
    ArcAccelerators acc = ComputeAccelerators(arc, lineWidth, def);
    bool flipRight = false;
    bool flipLeft = false;
    bool copyEnd = false;
    for (int j = 0; j < sweepCount; ++j) {
        const AngleBand& sweep = sweeps[static_cast<std::size_t>(j)];
        ArcFace* passRight = nullptr;
        ArcFace* passLeft = nullptr;
        if (sweep.mask & (1 << rightq)) {
            if (sweep.a0 == righta) {
                passRight = right;
            } else if (sweep.a1 == righta) {
                passLeft = right;
                flipRight = true;
            }
        }
        if (sweep.mask & (1 << leftq)) {
            if (sweep.a1 == lefta) {
                if (passLeft) copyEnd = true;
                passLeft = left;
            } else if (sweep.a0 == lefta) {
                if (passRight) copyEnd = true;
                passRight = left;
                flipLeft = true;
            }
        }
        DrawArcQuadrant(def, acc, sweep.a0, sweep.a1, sweep.mask, passRight, passLeft, *table,
                        area);
    }
    // One sweep took both ends: only the end face holds the data.
    if (copyEnd && right && left) *right = *left;
    if (right) MirrorFace(rightq, *right, flipRight);
    if (left) MirrorFace(leftq, *left, flipLeft);
}
