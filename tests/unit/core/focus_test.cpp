#include <gtest/gtest.h>

#include <vector>

#include "core/events.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/window.h"
#include "core/window_map.h"
#include "core/window_requests.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

// A tree of  root > a > b > c  and  root > d : each relation between two windows.
class CrossingTest : public ::testing::Test {
protected:
    WindowModel model;
    TestClient& client = model.client;

    ResourceId Id(int n) { return client.record().idBase + static_cast<ResourceId>(n); }
    WindowRecord* W(int n) {
        return WindowOf(
            static_cast<DrawableHeader*>(LookupResourceByType(Id(n), WindowResourceType)));
    }
    void Make(int n, ResourceId parent) {
        ASSERT_EQ(CreateWindowRequest(client, Id(n), parent, {0, 0, 20, 20, 0},
                                      {{EventMaskBit, EnterWindowMask | LeaveWindowMask}}),
                  XError::NoError);
        ASSERT_EQ(MapRequestOf(client, Id(n)), XError::NoError);
    }
    void SetUp() override {
        Make(1, model.root->id);
        Make(2, Id(1));
        Make(3, Id(2));
        Make(4, model.root->id);
        model.ClearRecords();
    }
    /// (type, detail, window) of every crossing event the client got.
    std::vector<std::tuple<int, int, int>> Crossings() {
        std::vector<std::tuple<int, int, int>> seen;
        for (const WireEvent& e : WindowModel::EventsOf(client)) {
            const int code = EventCode(e);
            if (code != EnterNotify && code != LeaveNotify) continue;
            int n = 0;
            for (int i = 1; i <= 4; ++i) {
                if (W(i)->id == e.u.enterLeave.event) n = i;
            }
            seen.emplace_back(code, e.u.u.detail, n);
        }
        return seen;
    }
};

TEST_F(CrossingTest, DetailsFollowTheRelationOfTheTwoWindows) {
    using Row = std::tuple<int, int, std::vector<std::tuple<int, int, int>>>;
    const std::vector<Row> table = {
        // Into a descendant: Inferior, Virtual between, Ancestor.
        {1,
         3,
         {{LeaveNotify, NotifyInferior, 1},
          {EnterNotify, NotifyVirtual, 2},
          {EnterNotify, NotifyAncestor, 3}}},
        // Out to an ancestor.
        {3,
         1,
         {{LeaveNotify, NotifyAncestor, 3},
          {LeaveNotify, NotifyVirtual, 2},
          {EnterNotify, NotifyInferior, 1}}},
        // Sideways through the common ancestor (the root).
        {3,
         4,
         {{LeaveNotify, NotifyNonlinear, 3},
          {LeaveNotify, NotifyNonlinearVirtual, 2},
          {LeaveNotify, NotifyNonlinearVirtual, 1},
          {EnterNotify, NotifyNonlinear, 4}}},
        {4,
         2,
         {{LeaveNotify, NotifyNonlinear, 4},
          {EnterNotify, NotifyNonlinearVirtual, 1},
          {EnterNotify, NotifyNonlinear, 2}}},
    };
    for (const auto& [from, to, expected] : table) {
        DeliverCrossingEvents(W(from), W(to), CrossingMode::Normal);
        EXPECT_EQ(Crossings(), expected) << from << " -> " << to;
    }
}

TEST_F(CrossingTest, UngrabOnAWindowWithoutGrabsSucceeds) {
    xUngrabButtonReq request{};
    request.reqType = X_UngrabButton;
    request.button = AnyButton;
    request.grabWindow = Id(1);
    request.modifiers = AnyModifier;
    EXPECT_EQ(client.Run(HandleUngrabButton, request), XError::NoError);
}

}  // namespace
