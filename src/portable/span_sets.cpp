// Span sets: each list is kept as made; pixels that a later list of the other set covers
// are taken out of the earlier ones, and the union of a set is drawn once, row by row,
// after sorting its spans and merging those that overlap or touch.
#include <algorithm>
#include <cmath>

#include "core/drawing.h"
#include "core/gc.h"
#include "portable/polygons.h"

namespace {

/// One span as the half-open interval [x1, x2) of a row.
struct RowSpan {
    std::int32_t y;
    std::int32_t x1;
    std::int32_t x2;
    bool operator<(const RowSpan& other) const {
        return y != other.y ? y < other.y : x1 < other.x1;
    }
};

int FirstRowOf(const SpanList& list) {
    int row = INT32_MAX;
    for (const xPoint& point : list.points) row = std::min<int>(row, point.y);
    return row;
}
int LastRowOf(const SpanList& list) {
    int row = INT32_MIN;
    for (const xPoint& point : list.points) row = std::max<int>(row, point.y);
    return row;
}

}  // namespace

void InitSpanSet(SpanSet& set) {
    set.lists.clear();
    set.ymin = 32767;
    set.ymax = -32767;
}

void AppendSpanList(SpanSet& set, SpanSet* other, SpanList&& list) {
    if (list.points.empty() || list.points.size() != list.widths.size()) return;
    const int first = FirstRowOf(list);
    const int last = LastRowOf(list);
    // What the other set already holds gives way: the last piece drawn decides a pixel's
    // colour. Ranges that share a single row overlap too.
    if (other && other->ymin <= last && first <= other->ymax) SubtractSpans(*other, list);
    try {
        set.lists.push_back(std::move(list));
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return;
    }
    set.ymin = std::min(set.ymin, first);
    set.ymax = std::max(set.ymax, last);
}

void SubtractSpans(SpanSet& set, const SpanList& sub) {
    if (sub.points.empty()) return;
    SpanVector<RowSpan> cuts;
    try {
        cuts.reserve(sub.points.size());
        for (std::size_t i = 0; i < sub.points.size(); ++i) {
            if (sub.widths[i] <= 0) continue;
            cuts.push_back({sub.points[i].y, sub.points[i].x, sub.points[i].x + sub.widths[i]});
        }
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        return;
    }
    std::sort(cuts.begin(), cuts.end());
    const int first = cuts.empty() ? 0 : cuts.front().y;
    const int last = cuts.empty() ? -1 : cuts.back().y;
    for (SpanList& list : set.lists) {
        if (list.points.empty() || LastRowOf(list) < first || FirstRowOf(list) > last) continue;
        // The pieces that survive, built beside the list and swapped in whole, so that a
        // list that cannot grow keeps what it had.
        SpanList kept;
        try {
            kept.points.reserve(list.points.size());
            kept.widths.reserve(list.widths.size());
            for (std::size_t i = 0; i < list.points.size(); ++i) {
                const int y = list.points[i].y;
                std::int32_t x1 = list.points[i].x;
                const std::int32_t x2 = x1 + list.widths[i];
                auto cut = std::lower_bound(cuts.begin(), cuts.end(), RowSpan{y, INT32_MIN, 0});
                for (; cut != cuts.end() && cut->y == y && x1 < x2; ++cut) {
                    if (cut->x2 <= x1 || cut->x1 >= x2) continue;
                    if (cut->x1 > x1) {
                        kept.points.push_back(
                            {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y)});
                        kept.widths.push_back(cut->x1 - x1);
                    }
                    x1 = std::max(x1, cut->x2);
                }
                if (x1 < x2) {
                    kept.points.push_back(
                        {static_cast<std::int16_t>(x1), static_cast<std::int16_t>(y)});
                    kept.widths.push_back(x2 - x1);
                }
            }
        } catch (const std::bad_alloc&) {
            NoteDrawingAllocFailure();
            continue;
        }
        list = std::move(kept);
    }
}

void FillUniqueSpanSet(DrawableHeader& drawable, GcRecord& gc, SpanSet& set) {
    if (set.lists.empty()) return;
    const auto draw = [&](const SpanVector<xPoint>& points,
                          const SpanVector<std::int32_t>& widths) {
        if (!points.empty() && gc.ops && gc.ops->FillSpanList) {
            gc.ops->FillSpanList(drawable, gc, static_cast<int>(points.size()), points.data(),
                                 widths.data(), true);
        }
    };
    if (set.lists.size() == 1) {
        draw(set.lists.front().points, set.lists.front().widths);
        DisposeSpanSet(set);
        InitSpanSet(set);
        return;
    }
    SpanVector<RowSpan> all;
    SpanVector<xPoint> points;
    SpanVector<std::int32_t> widths;
    try {
        std::size_t total = 0;
        for (const SpanList& list : set.lists) total += list.points.size();
        all.reserve(total);
        for (const SpanList& list : set.lists) {
            for (std::size_t i = 0; i < list.points.size(); ++i) {
                if (list.widths[i] <= 0) continue;
                all.push_back(
                    {list.points[i].y, list.points[i].x, list.points[i].x + list.widths[i]});
            }
        }
        std::sort(all.begin(), all.end());
        points.reserve(all.size());
        widths.reserve(all.size());
    } catch (const std::bad_alloc&) {
        NoteDrawingAllocFailure();
        DisposeSpanSet(set);
        InitSpanSet(set);
        return;
    }
    DisposeSpanSet(set);
    for (std::size_t i = 0; i < all.size();) {
        RowSpan merged = all[i++];
        // Spans that overlap or touch the one being built extend it.
        while (i < all.size() && all[i].y == merged.y && all[i].x1 <= merged.x2) {
            merged.x2 = std::max(merged.x2, all[i++].x2);
        }
        points.push_back(
            {static_cast<std::int16_t>(merged.x1), static_cast<std::int16_t>(merged.y)});
        widths.push_back(merged.x2 - merged.x1);
    }
    draw(points, widths);
    InitSpanSet(set);
}

void DisposeSpanSet(SpanSet& set) {
    for (SpanList& list : set.lists) {
        SpanVector<xPoint>().swap(list.points);
        SpanVector<std::int32_t>().swap(list.widths);
    }
}

void FreeSpanSet(SpanSet& set) {
    DisposeSpanSet(set);
    decltype(set.lists)().swap(set.lists);
    set.ymin = 32767;
    set.ymax = -32767;
}
