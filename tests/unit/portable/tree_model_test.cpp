// Random sequences of window requests, after each of which every window's clip list and
// border clip must equal a painter's model of the tree, and the exposures must cover all
// that became visible.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/window.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/X.h>

namespace {

// Saturates every coordinate at 32767 in magnitude, because Box holds 16-bit values and a plain
// cast would wrap. A window at x 32000 with width 1000 ends at 32767 rather than at a negative
// number.
Box Clamped(int x1, int y1, int x2, int y2) {
    auto c = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32767, 32767)); };
    return Box{c(x1), c(y1), c(x2), c(y2)};
}

Box InsideOf(const WindowRecord& w) {
    return Clamped(w.x, w.y, w.x + w.width, w.y + w.height);
}

// The border lies outside the window's width and height, so it is added on all four sides: x 10,
// width 20 and border 3 give 7 to 33.
Box OuterOf(const WindowRecord& w) {
    const int bw = w.borderWidth;
    return Clamped(w.x - bw, w.y - bw, w.x + w.width + bw, w.y + w.height + bw);
}

/// What a painter who draws the tree from the bottom up would see of the window: its own
/// rectangle, inside every ancestor, minus every viewable window above it on each level.
OwnedRegion PaintedClip(const WindowRecord& window, bool withBorder) {
    // With the border, this is the whole outer rectangle and not just the ring, so the border clip
    // also holds the inside.
    OwnedRegion region(withBorder ? OuterOf(window) : InsideOf(window));
    // Climbs to the root, since a window above any ancestor hides this one too. The root itself
    // has no parent, so the loop leaves it alone.
    for (const WindowRecord* w = &window; w->parent; w = w->parent) {
        OwnedRegion inside(InsideOf(*w->parent));
        IntersectRegions(region.get(), region.get(), inside.get());
        // Siblings are linked from the top down, so the ones met before w are those stacked above
        // it.
        for (const WindowRecord* s = w->parent->firstChild; s != w; s = s->nextSibling) {
            if (!s->state.viewable) continue;
            OwnedRegion above(OuterOf(*s));
            SubtractRegions(region.get(), region.get(), above.get());
        }
    }
    IntersectRegions(region.get(), region.get(), &visibleRootRegion);
    // Children hide only the clip list. The border clip keeps the area that they cover.
    if (!withBorder) {
        for (const WindowRecord* c = window.firstChild; c; c = c->nextSibling) {
            if (!c->state.viewable) continue;
            OwnedRegion child(OuterOf(*c));
            SubtractRegions(region.get(), region.get(), child.get());
        }
    }
    return region;
}

// The clip is kept together with the window's position, so that Check can shift it by the distance
// the window moved before comparing.
struct Seen {
    OwnedRegion clip;
    int x = 0;
    int y = 0;
};

class TreeModelTest : public ::testing::TestWithParam<unsigned> {
protected:
    WindowModel model;
    std::mt19937 random{GetParam()};
    std::vector<ResourceId> windows;
    // Grows with each creation tried and is never reused, so an id in a snapshot can't come to
    // mean another window.
    ResourceId nextId = 0x100;
    std::string last;
    bool compound = false;  // unmaps and maps again: exposures of the middle state count

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    // Needs at least one window, as an empty list would give Pick the invalid range 0 to -1.
    ResourceId AnyWindow() {
        return windows[static_cast<std::size_t>(Pick(0, static_cast<int>(windows.size()) - 1))];
    }
    // May give the very window that is being reparented, or one below it. Such requests can be
    // refused, and Check then runs on the tree all the same.
    ResourceId AnyParent() {
        return windows.empty() || Pick(0, 3) == 0 ? model.root->id : AnyWindow();
    }
    WindowRecord* Find(ResourceId id) {
        return WindowOf(static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
    }
    TestClient& C() { return model.client; }

    void Step() {
        // Creations and maps come often enough to grow deep, overlapping trees.
        static constexpr int ops[] = {0, 0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        // The upper bound of Pick must stay the last index of the table. Three entries in sixteen
        // create and three map, and until a window exists the only choice is to create.
        int op = windows.empty() ? 0 : ops[Pick(0, 15)];
        // Holds the tree at 40 windows, so that the cost of the painter's model stays bounded. A
        // further creation becomes a map.
        if (op == 0 && windows.size() >= 40) op = 1;
        const ResourceId id = windows.empty() ? 0 : AnyWindow();
        last = "op " + std::to_string(op) + " on " + std::to_string(id);
        compound = op == 7;
        switch (op) {
        case 0: {
            const ResourceId made = model.client.record().idBase + nextId++;
            // The protocol refuses an InputOnly window with a border or with drawing attributes,
            // hence the zero border and the shorter value list.
            const int cls = Pick(0, 9) == 0 ? InputOnly : InputOutput;
            const int border = cls == InputOnly ? 0 : Pick(0, 3);
            const ValueList values = cls == InputOnly
                                         ? ValueList{{WinGravityBit, NorthWestGravity}}
                                         : ValueList{{BitGravityBit, NorthWestGravity},
                                                     {BackPixelBit, 3},
                                                     {BorderPixelBit, 2},
                                                     {SaveUnderBit, Pick(0, 3) == 0 ? 1u : 0u},
                                                     {EventMaskBit, ExposureMask}};
            const ResourceId parent = AnyParent();
            const WindowRecord& p = *Find(parent);
            // At least 2, so that the ranges from 1 stay valid under a parent one pixel wide,
            // where two thirds round down to 0.
            const int w = std::max(2, p.width * 2 / 3);
            const int h = std::max(2, p.height * 2 / 3);
            const XError e = CreateWindowRequest(
                C(), made, parent,
                {Pick(-10, p.width - 5), Pick(-10, p.height - 5), Pick(1, w), Pick(1, h), border},
                values, cls);
            // A creation can fail, for instance an InputOutput window inside an InputOnly parent,
            // and AnyWindow must offer only ids that exist.
            if (e == XError::NoError) windows.push_back(made);
            break;
        }
        case 1:
        case 2:
            MapRequestOf(C(), id);
            break;
        case 3:
            UnmapRequestOf(C(), id);
            break;
        case 4:
            // Negative positions travel as their 32-bit two's complement pattern, as they do in
            // the request.
            ConfigureRequestOf(C(), id,
                               {{0x1, static_cast<std::uint32_t>(Pick(-30, 160))},
                                {0x2, static_cast<std::uint32_t>(Pick(-30, 120))}});
            break;
        case 5:
            ConfigureRequestOf(C(), id,
                               {{0x4, static_cast<std::uint32_t>(Pick(1, 130))},
                                {0x8, static_cast<std::uint32_t>(Pick(1, 100))},
                                {0x1, static_cast<std::uint32_t>(Pick(-10, 120))}});
            break;
        case 6: {
            ValueList values{{0x40, static_cast<std::uint32_t>(Pick(0, 4))}};
            // The sibling is any window, often not a real sibling, so refused restacks are tried
            // as well.
            if (Pick(0, 1)) values.push_back({0x20, AnyWindow()});
            ConfigureRequestOf(C(), id, values);
            break;
        }
        case 7:
            ReparentRequestOf(C(), id, AnyParent(), Pick(-10, 100), Pick(-10, 80));
            break;
        case 8:
            // Destroys in one case of three, since a whole subtree may go at once and the tree
            // should have time to grow.
            if (Pick(0, 2) == 0) {
                if (DestroyRequestOf(C(), id) == XError::NoError) Forget();
            }
            break;
        case 9:
            ConfigureRequestOf(C(), id, {{0x10, static_cast<std::uint32_t>(Pick(0, 5))}});
            break;
        case 10:
            CirculateRequestOf(C(), AnyParent(), Pick(0, 1));
            break;
        case 11:
            ResourceRequest(C(), HandleMapSubwindows, X_MapSubwindows, AnyParent());
            break;
        default:
            ResourceRequest(C(), HandleUnmapSubwindows, X_UnmapSubwindows, AnyParent());
            break;
        }
    }

    // Looks up every id instead of dropping just the destroyed one, because its descendants have
    // gone with it.
    void Forget() {
        std::erase_if(windows, [&](ResourceId w) { return Find(w) == nullptr; });
    }

    // The regions are copied, as the step that follows changes the windows' own clip lists.
    std::map<ResourceId, Seen> Snapshot() {
        std::map<ResourceId, Seen> seen;
        for (WindowRecord* w = model.root; w; w = NextInSubtree(*w, *model.root, true)) {
            Seen& s = seen[w->id];
            s.clip = OwnedRegion();
            CopyRegion(s.clip.get(), &w->clipList);
            s.x = w->x;
            s.y = w->y;
        }
        return seen;
    }

    void Check(const std::map<ResourceId, Seen>& before) {
        for (WindowRecord* w = model.root; w; w = NextInSubtree(*w, *model.root, true)) {
            SCOPED_TRACE(last + ", window " + std::to_string(w->id));
            // A window that isn't viewable must hold no clip at all. Check also relies on this for
            // a newly mapped window: its old clip was empty, so everything it shows has to be
            // exposed.
            if (!w->state.viewable) {
                ASSERT_FALSE(RegionHasRects(&w->clipList));
                ASSERT_FALSE(RegionHasRects(&w->borderClip));
                continue;
            }
            ASSERT_TRUE(SameRegion(w->clipList, *PaintedClip(*w, false).get()));
            if (!w->IsRoot()) {
                ASSERT_TRUE(SameRegion(w->borderClip, *PaintedClip(*w, true).get()));
            }
            ASSERT_EQ(w->validation, nullptr);

            // What the window shows now and did not show before must have been exposed.
            OwnedRegion needed;
            CopyRegion(needed.get(), &w->clipList);
            // A window without a snapshot is new and needs its whole clip exposed. For one that
            // moved from x 10 to 25, the old clip is shifted by 15 first, as those pixels can move
            // along with the window.
            if (const auto old = before.find(w->id); old != before.end()) {
                OwnedRegion moved = old->second.clip;
                OffsetRegion(moved.get(), w->x - old->second.x, w->y - old->second.y);
                SubtractRegions(needed.get(), needed.get(), moved.get());
            }
            const auto exposed = model.exposed.find(w->id);
            const OwnedRegion none;
            const Region& got =
                exposed != model.exposed.end() ? exposed->second.region : none.region;
            ASSERT_TRUE(RegionWithin(*needed.get(), got));
            // After a reparent the exposures may include areas shown only in between, so just the
            // lower bound above is tested.
            if (!compound) {
                ASSERT_TRUE(RegionWithin(got, w->clipList));
            }
        }
    }
};

// The records are cleared after the snapshot and before the step, because Check holds
// model.exposed against the change made by that one step.
TEST_P(TreeModelTest, ClipsFollowThePaintersModelAndExposuresCoverWhatAppears) {
    for (int step = 0; step < 600; ++step) {
        const auto before = Snapshot();
        model.ClearRecords();
        Step();
        Forget();
        Check(before);
        // An ASSERT inside Check leaves only Check, so the run has to be stopped here.
        if (HasFatalFailure()) return;
    }
}

// The end of the range is excluded: the seeds are 1 to 10, each with a sequence of its own.
INSTANTIATE_TEST_SUITE_P(Seeds, TreeModelTest, ::testing::Range(1u, 11u));

}  // namespace
