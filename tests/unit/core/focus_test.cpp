/*
 * Drives a model window tree through a test client and compares the events the client receives
 * with expected lists, first for pointer crossings, then for moves of the input focus. The
 * crossing tests call the delivery function directly on two windows, while the focus tests send
 * requests and simulate pointer and key input. Each SetUp builds the windows and then clears the
 * recorded events, so a test sees just the events it causes. Small numbers stand for windows, both
 * in the resource ids and in the event lists.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/events.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/window.h"
#include "core/window_map.h"
#include "core/window_requests.h"
#include "input_model.h"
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
        // Selecting Enter and Leave on the window is what lets the client see its crossings.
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
            // Stays 0 for a window outside 1 to 4, such as the root, so a stray event shows up as
            // a mismatch instead of vanishing. W(i) is dereferenced, so all four windows must
            // still exist.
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
    // Leaves come first, climbing from the old window, then enters going down to the new one. From
    // 3 to 4 the leaves reach 3, 2 and 1; the root, as common ancestor, gets nothing.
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

// AnyButton and AnyModifier match whatever grabs exist, and finding none to remove still counts as
// success.
TEST_F(CrossingTest, UngrabOnAWindowWithoutGrabsSucceeds) {
    xUngrabButtonReq request{};
    request.reqType = X_UngrabButton;
    request.button = AnyButton;
    request.grabWindow = Id(1);
    request.modifiers = AnyModifier;
    EXPECT_EQ(client.Run(HandleUngrabButton, request), XError::NoError);
}

// root > 1 > 2, and 3 beside 1; the pointer is in 2 and every window selects FocusChange.
class FocusTest : public InputModelTest {
protected:
    // Without borders, window 2 covers root coordinates 20 to 59 on both axes (10 + 10, 40 wide),
    // so (30, 30) lies in it. Window 3 starts at x 120, clear of window 1, which ends at 109.
    void SetUp() override {
        Make(1, 0, {10, 10, 100, 100, 0}, FocusChangeMask);
        Make(2, 1, {10, 10, 40, 40, 0}, FocusChangeMask);
        Make(3, 0, {120, 10, 50, 50, 0}, FocusChangeMask);
        ASSERT_EQ(
            ChangeAttributesRequest(client, model.root->id, {{EventMaskBit, FocusChangeMask}}),
            XError::NoError);
        Move(30, 30);
        model.ClearRecords();
    }
    // The time stays 0, which is CurrentTime, so the timestamp cannot get the request ignored. A
    // test of the time check has to build its own request.
    XError SetFocus(ResourceId focus, int revertTo = RevertToNone) {
        xSetInputFocusReq request{};
        request.reqType = X_SetInputFocus;
        request.focus = focus;
        request.revertTo = static_cast<CARD8>(revertTo);
        return client.Run(HandleSetInputFocus, request);
    }
};

TEST_F(FocusTest, FocusEventsCarryTheDetailOfEachMove) {
    constexpr int Out = FocusOut;
    constexpr int In = FocusIn;
    struct Row {
        ResourceId to;
        std::vector<Seen> events;
    };
    // The rows form a chain: each starts from the focus the row before it set, so their order
    // matters. When the focus goes from 1 to 3, window 2 gets a NotifyPointer out because the
    // pointer is in it below the old focus; nothing similar follows at 3, which does not hold the
    // pointer.
    const std::vector<Row> table = {
        // PointerRoot to a window above the pointer.
        {Id(1),
         {{Out, NotifyPointer, 2},
          {Out, NotifyPointer, 1},
          {Out, NotifyPointer, 0},
          {Out, NotifyPointerRoot, 0},
          {In, NotifyNonlinearVirtual, 0},
          {In, NotifyNonlinear, 1},
          {In, NotifyPointer, 2}}},
        // Down to the pointer's own window, and back up.
        {Id(2), {{Out, NotifyInferior, 1}, {In, NotifyAncestor, 2}}},
        {Id(1), {{Out, NotifyAncestor, 2}, {In, NotifyInferior, 1}}},
        // Sideways.
        {Id(3), {{Out, NotifyPointer, 2}, {Out, NotifyNonlinear, 1}, {In, NotifyNonlinear, 3}}},
        // To None, then to PointerRoot.
        {None,
         {{Out, NotifyNonlinear, 3}, {Out, NotifyNonlinearVirtual, 0}, {In, NotifyDetailNone, 0}}},
        {PointerRoot,
         {{Out, NotifyDetailNone, 0},
          {In, NotifyPointerRoot, 0},
          {In, NotifyPointer, 0},
          {In, NotifyPointer, 1},
          {In, NotifyPointer, 2}}},
    };
    for (const Row& row : table) {
        ASSERT_EQ(SetFocus(row.to), XError::NoError);
        EXPECT_EQ(EventsOf(client, {FocusIn, FocusOut}), row.events) << "to " << row.to;
    }
    xReq get{};
    get.reqType = X_GetInputFocus;
    ASSERT_EQ(client.Run(HandleGetInputFocus, get), XError::NoError);
    const auto reply = client.TakeOutput();
    ASSERT_EQ(reply.size(), 32u);
    // The focus field starts at byte 8 of the reply. PointerRoot is 1, so its low byte is enough
    // to recognise it.
    EXPECT_EQ(reply[8], PointerRoot);
}

TEST_F(FocusTest, SetInputFocusChecksItsValuesAndTime) {
    // The highest legal value is RevertToParent, 2.
    EXPECT_EQ(SetFocus(Id(1), 3), XError::Value);
    EXPECT_EQ(SetFocus(Id(9)), XError::Window);
    ASSERT_EQ(UnmapRequestOf(client, Id(3)), XError::NoError);
    // The window exists but is not viewable, hence Match and not Window.
    EXPECT_EQ(SetFocus(Id(3)), XError::Match);
    xSetInputFocusReq late{};
    late.reqType = X_SetInputFocus;
    late.focus = Id(1);
    late.time = currentServerTime.milliseconds + 1000;  // in the future: ignored
    ASSERT_EQ(client.Run(HandleSetInputFocus, late), XError::NoError);
    // Unchanged from the start, which also shows that the refused requests above left the focus
    // alone.
    EXPECT_EQ(inputDevices.keyboard->focus->kind, FocusKind::FollowPointer);
}

TEST_F(FocusTest, TheFocusRevertsWhenItsWindowGoes) {
    ASSERT_EQ(SetFocus(Id(2), RevertToParent), XError::NoError);
    ASSERT_EQ(DestroyRequestOf(client, Id(2)), XError::NoError);
    // The reference is read again after the second destroy, so the record must be updated in
    // place. Losing 2 moves the focus to its parent 1 and resets revertTo to None; losing 1 then
    // leaves no focus instead of climbing on to the root.
    const FocusClassRecord& focus = *inputDevices.keyboard->focus;
    EXPECT_EQ(focus.kind, FocusKind::SomeWindow);
    EXPECT_EQ(focus.window, W(1));
    EXPECT_EQ(focus.revertTo, RevertToNone);
    ASSERT_EQ(DestroyRequestOf(client, Id(1)), XError::NoError);
    EXPECT_EQ(focus.kind, FocusKind::NoWindow);
}

TEST_F(FocusTest, KeysGoToTheFocusAndEnterBringsTheKeymap) {
    // This replaces the mask from SetUp, so window 3 stops reporting focus changes.
    ASSERT_EQ(
        ChangeAttributesRequest(client, Id(3),
                                {{EventMaskBit, KeyPressMask | EnterWindowMask | KeymapStateMask}}),
        XError::NoError);
    ASSERT_EQ(SetFocus(Id(3)), XError::NoError);
    model.ClearRecords();
    KeyDown(LetterKey);  // the pointer is in 2, outside the focus: the focus window gets it
    EXPECT_EQ(EventsOf(client, {KeyPress}), (std::vector<Seen>{{KeyPress, LetterKey, 3}}));
    Move(130, 20);
    const auto events = WindowModel::EventsOf(client);
    // A shorter list would make the index size() - 2 wrap. The enter event must come right before
    // the keymap, with ELFlagFocus set because window 3 has the focus.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(EventCode(events[events.size() - 2]), EnterNotify);
    EXPECT_EQ(events[events.size() - 2].u.enterLeave.flags, ELFlagSameScreen | ELFlagFocus);
    ASSERT_EQ(EventCode(events.back()), KeymapNotify);
    const auto* bits = reinterpret_cast<const std::uint8_t*>(&events.back());
    // The event drops the map's first byte (keycodes 0 to 7) to make room for its type byte.
    // Keycode 38, for example, would be bit 6 of byte 1 + 30 / 8 = 4. Equality also demands that
    // no other key of that byte is down.
    EXPECT_EQ(bits[1 + (LetterKey - 8) / 8], 1 << (LetterKey % 8));
    KeyUp(LetterKey);
}

}  // namespace
