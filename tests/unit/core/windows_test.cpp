/*
 * Drives the window requests as clients would and checks the window tree, the events sent and the
 * errors returned. The model supplies a screen with its root and two clients; in most tests one
 * owns the windows and the other acts as manager or second listener. A test builds its windows,
 * selects events, discards the output so far and then makes the request it is about, so that what
 * is read next comes from that request. Stacking is read in two directions: the sibling list
 * starts at the top, a QueryTree reply at the bottom.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/events.h"
#include "core/window.h"
#include "core/window_map.h"
#include "core/window_requests.h"
#include "support/window_model.h"
#include "support/window_requests.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

class WindowsTest : public ::testing::Test {
protected:
    // Declared before the two references, which are bound to its clients when the fixture is
    // constructed.
    WindowModel model;
    TestClient& client = model.client;
    TestClient& other = model.other;

    // Counts from the client's own base, so the same number gives different IDs for the two
    // clients: Id(1) and Id(1, &other) can exist side by side.
    ResourceId Id(int n, TestClient* by = nullptr) {
        return (by ? by : &client)->record().idBase + static_cast<ResourceId>(n);
    }
    // Looks the window up anew on each call, so after a destruction it answers null rather than an
    // old pointer; several tests check just that.
    WindowRecord* W(ResourceId id) {
        return WindowOf(static_cast<DrawableHeader*>(LookupResourceByType(id, WindowResourceType)));
    }
    ResourceId Make(int n, ResourceId parent, WindowGeometry g = {}, ValueList values = {},
                    TestClient* by = nullptr) {
        const ResourceId id = Id(n, by);
        // EXPECT rather than ASSERT, as a function that returns a value can't use ASSERT. After a
        // failure the test goes on with an ID that has no window.
        EXPECT_EQ(CreateWindowRequest(by ? *by : client, id, parent, g, std::move(values)),
                  XError::NoError);
        return id;
    }
    ResourceId Root() { return model.root->id; }
    // Replaces the whole mask this client has on the window: a second call drops what the first
    // selected, and 0 gives the selection up. A failed ASSERT leaves this helper and not the test.
    void Select(TestClient& by, ResourceId window, std::uint32_t mask) {
        ASSERT_EQ(ChangeAttributesRequest(by, window, {{EventMaskBit, mask}}), XError::NoError);
    }
    std::vector<ResourceId> Children(ResourceId id) {
        std::vector<ResourceId> ids;
        // Follows the sibling list, so the top-most child comes first, the reverse of what
        // QueryTree below answers.
        for (WindowRecord* c = W(id)->firstChild; c; c = c->nextSibling) ids.push_back(c->id);
        return ids;
    }
    static std::vector<int> Codes(const std::vector<WireEvent>& events) {
        std::vector<int> codes;
        // Leaves out bit 7, the mark of a sent event, so that the codes compare with the plain
        // constants.
        for (const WireEvent& e : events) codes.push_back(e.u.u.type & 0x7F);
        return codes;
    }
    /// QueryTree's children, bottom-most first.
    std::vector<ResourceId> QueryTree(ResourceId id) {
        EXPECT_EQ(ResourceRequest(client, HandleQueryTree, X_QueryTree, id), XError::NoError);
        // Takes all the output there is, so no event may be waiting when this is called, or it
        // would be read as the start of the reply.
        const auto bytes = client.TakeOutput();
        EXPECT_GE(bytes.size(), 32u);
        // The number of children is a 16-bit field while the length is 32 bits. As a child takes
        // one word the two must be equal: three children give a length of 3 and 32 + 12 = 44
        // bytes.
        const auto count = LoadAt<CARD16>(bytes, 16);
        EXPECT_EQ(LoadAt<CARD32>(bytes, 4), count);
        EXPECT_EQ(bytes.size(), 32u + 4u * count);
        std::vector<ResourceId> ids;
        for (std::size_t i = 0; i < count; ++i) ids.push_back(LoadAt<CARD32>(bytes, 32 + 4 * i));
        return ids;
    }
};

TEST_F(WindowsTest, CreateWindowErrorsLeaveTheTreeUnchanged) {
    const ResourceId inputOnly = Id(1);
    ASSERT_EQ(CreateWindowRequest(client, inputOnly, Root(), {}, {}, InputOnly), XError::NoError);
    EXPECT_EQ(W(inputOnly)->bitsPerPixel, 0);  // no pixmap format of depth 0 is looked for
    const struct {
        ResourceId id;
        ResourceId parent;
        WindowGeometry geometry;
        int windowClass;
        int depth;
        XError error;
        // What the client is told was at fault: the ID, the parent, or the bad number itself. Not
        // looked at for Match, which reports no value.
        std::uint32_t value;
    } cases[] = {
        {Id(2, &other), Root(), {}, InputOutput, 0, XError::IDChoice, Id(2, &other)},
        {inputOnly, Root(), {}, InputOutput, 0, XError::IDChoice, inputOnly},
        {Id(2), 0x123456, {}, InputOutput, 0, XError::Window, 0x123456},
        {Id(2), Root(), {0, 0, 0, 5}, InputOutput, 0, XError::Value, 0},
        {Id(2), Root(), {}, 3, 0, XError::Value, 3},
        {Id(2), inputOnly, {}, InputOutput, 0, XError::Match, 0},
        {Id(2), Root(), {0, 0, 5, 5, 1}, InputOnly, 0, XError::Match, 0},
        {Id(2), Root(), {}, InputOutput, 4, XError::Match, 0},  // no such depth
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.error));
        // Cleared so that a value left over from the case before can't pass for this one's.
        client.record().errorValue = 0;
        EXPECT_EQ(
            CreateWindowRequest(client, c.id, c.parent, c.geometry, {}, c.windowClass, c.depth),
            c.error);
        if (c.error != XError::Match) {
            EXPECT_EQ(client.record().errorValue, c.value);
        }
        // The one window made at the start is still the root's only child, so no refused request
        // left a window behind.
        EXPECT_EQ(Children(Root()), std::vector<ResourceId>{inputOnly});
    }
    // Class CopyFromParent under an InputOnly window is InputOnly.
    ASSERT_EQ(CreateWindowRequest(client, Id(3), inputOnly, {}, {}, CopyFromParent),
              XError::NoError);
    EXPECT_TRUE(W(Id(3))->IsInputOnly());
    // A length that does not match the value mask.
    xCreateWindowReq request{};
    request.reqType = X_CreateWindow;
    request.wid = Id(4);
    request.parent = Root();
    request.width = request.height = 5;
    // Promises one value, but the request ends after its fixed part.
    request.mask = BackPixelBit;
    EXPECT_EQ(client.Run(HandleCreateWindow, request), XError::Length);
    EXPECT_EQ(W(Id(4)), nullptr);
}

TEST_F(WindowsTest, QueryTreeListsChildrenFromTheBottomAndAnswersForNone) {
    const ResourceId parent = Make(1, Root());
    // A window without children still gets a full reply of 32 bytes; the helper has checked its
    // size.
    EXPECT_TRUE(QueryTree(parent).empty());
    const ResourceId a = Make(2, parent);
    const ResourceId b = Make(3, parent);
    const ResourceId c = Make(4, parent);
    // New windows go on top of their siblings, so the order of creation is the order from the
    // bottom.
    EXPECT_EQ(QueryTree(parent), (std::vector<ResourceId>{a, b, c}));
}

TEST_F(WindowsTest, QueryTreeCountAndLengthAgreeBeyondSixteenBits) {
    const ResourceId parent = Make(1, Root());
    // 0x10002 children are 65538, more than the 16-bit count can hold. Cut to its low bits the
    // count would be 2; the reply instead stops at 0xFFFF, with a length to match.
    for (int i = 0; i < 0x10002; ++i) {
        ASSERT_EQ(CreateWindowRequest(client, Id(2 + i), parent, {}), XError::NoError);
    }
    const auto listed = QueryTree(parent);  // checks count, length and size against each other
    ASSERT_EQ(listed.size(), 0xFFFFu);
    EXPECT_EQ(listed.front(), Id(2));  // from the bottom
}

TEST_F(WindowsTest, ARootTileThatCannotBeMadeIsBadAllocAndKeepsTheOldOne) {
    PixmapRecord* tile = model.root->background.pixmap;
    ASSERT_NE(tile, nullptr);
    // Kept to be put back, since the screen must be able to make pixmaps again for the last part
    // of the test.
    const auto create = model.screen.procs.CreatePixmap;
    model.screen.procs.CreatePixmap = [](ScreenRecord&, int, int, int) -> PixmapRecord* {
        return nullptr;
    };
    // The root has nothing behind it to show through, so a background of None calls for a default
    // tile, and making that is what fails here.
    EXPECT_EQ(ChangeAttributesRequest(client, Root(), {{BackPixmapBit, None}}), XError::Alloc);
    model.screen.procs.CreatePixmap = create;
    // The new tile must be made before the old one is given up; otherwise the failure would leave
    // the root without a background.
    EXPECT_EQ(model.root->background.pixmap, tile);
    EXPECT_EQ(model.root->state.backgroundState, BackgroundState::Pixmap);
    // The root has no parent to take a background from, so this too ends with a tile of its own.
    EXPECT_EQ(ChangeAttributesRequest(client, Root(), {{BackPixmapBit, ParentRelative}}),
              XError::NoError);
    EXPECT_NE(model.root->background.pixmap, nullptr);
}

TEST_F(WindowsTest, ConfigureErrorsChangeNothing) {
    const ResourceId a = Make(1, Root(), {10, 10, 20, 20});
    const ResourceId b = Make(2, Root(), {40, 10, 20, 20});
    const ResourceId child = Make(3, a);
    const ResourceId inputOnly = Id(4);
    ASSERT_EQ(CreateWindowRequest(client, inputOnly, Root(), {}, {}, InputOnly), XError::NoError);
    Select(client, a, StructureNotifyMask);
    client.TakeOutput();
    const struct {
        ResourceId window;
        // Pairs of a mask bit and its value: 0x1 is x, 0x2 y, 0x4 width, 0x8 height, 0x10 border
        // width, 0x20 sibling and 0x40 stack mode.
        ValueList values;
        XError error;
    } cases[] = {
        {a, {{0x4, 0}, {0x1, 5}}, XError::Value},            // width 0
        {a, {{0x20, b}}, XError::Match},                     // sibling without stack mode
        {a, {{0x20, child}, {0x40, Above}}, XError::Match},  // not a sibling
        {a, {{0x20, a}, {0x40, Above}}, XError::Match},      // itself
        {a, {{0x20, 0x77777}, {0x40, Above}}, XError::Window},
        {a, {{0x1, 99}, {0x40, 5}}, XError::Value},
        {inputOnly, {{0x10, 2}}, XError::Match},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfigureRequestOf(client, c.window, c.values), c.error);
        // Two of the cases carry a valid new x next to the bad value, so x still being 10 shows
        // that everything is checked before anything is applied.
        EXPECT_EQ(W(a)->x, 10);
        EXPECT_EQ(W(a)->width, 20);
        // Top-most first: the window created last, inputOnly, leads, and a is still at the bottom.
        EXPECT_EQ(Children(Root()), (std::vector<ResourceId>{inputOnly, b, a}));
    }
    // The current position again, and the root: nothing happens, nothing is sent.
    EXPECT_EQ(ConfigureRequestOf(client, a, {{0x1, 10}, {0x2, 10}}), XError::NoError);
    EXPECT_EQ(ConfigureRequestOf(client, Root(), {{0x1, 5}, {0x4, 7}}), XError::NoError);
    // The client has StructureNotify selected on a, so a ConfigureNotify for a request that
    // changes nothing would show up here.
    EXPECT_TRUE(client.TakeOutput().empty());
    EXPECT_EQ(model.root->width, WindowModel::Width);
}

TEST_F(WindowsTest, GravityMovesChildrenAfterTheConfigureNotify) {
    const ResourceId parent = Make(1, Root(), {10, 10, 100, 80});
    const ResourceId southEast =
        Make(2, parent, {50, 40, 10, 10}, {{WinGravityBit, SouthEastGravity}});
    const ResourceId fixed = Make(3, parent, {5, 5, 10, 10}, {{WinGravityBit, StaticGravity}});
    ASSERT_EQ(ResourceRequest(client, HandleMapSubwindows, X_MapSubwindows, parent),
              XError::NoError);
    ASSERT_EQ(MapRequestOf(client, parent), XError::NoError);
    // The first mask brings the parent's own ConfigureNotify, the second the GravityNotify of its
    // children.
    Select(client, parent, StructureNotifyMask | SubstructureNotifyMask);
    client.TakeOutput();
    // x is the position on the screen, while originX and originY, checked below, are relative to
    // the parent.
    const int fixedX = W(fixed)->x;

    // The parent grows by 100 in width and 50 in height, so the SouthEast child goes from (50, 40)
    // to (150, 90). The parent also moves left by 10, and the Static child's origin rises from 5
    // to 15 to keep its screen x at 15.
    ASSERT_EQ(ConfigureRequestOf(client, parent, {{0x4, 200}, {0x8, 130}, {0x1, 0}}),
              XError::NoError);
    const auto events = WindowModel::EventsOf(client);
    ASSERT_EQ(Codes(events), (std::vector<int>{ConfigureNotify, GravityNotify, GravityNotify}));
    EXPECT_EQ(events[0].u.configureNotify.window, parent);
    // From the top child down: the Static child's origin makes up for the parent's move.
    EXPECT_EQ(events[1].u.gravity.window, fixed);
    EXPECT_EQ(events[2].u.gravity.window, southEast);
    EXPECT_EQ(events[2].u.gravity.x, 150);
    EXPECT_EQ(W(fixed)->x, fixedX);  // Static keeps its place on the screen
    EXPECT_EQ(W(southEast)->originX, 150);
    EXPECT_EQ(W(southEast)->originY, 90);
}

TEST_F(WindowsTest, ReparentNotifyReachesTheWindowAndEachParentOnce) {
    const ResourceId oldParent = Make(1, Root(), {0, 0, 50, 50});
    const ResourceId newParent = Make(2, Root(), {60, 0, 50, 50});
    const ResourceId window = Make(3, oldParent, {5, 5, 10, 10});
    ASSERT_EQ(MapRequestOf(client, window), XError::NoError);
    // Three places are listened to: the old parent and the window by one client, the new parent by
    // the other.
    Select(client, oldParent, SubstructureNotifyMask);
    Select(other, newParent, SubstructureNotifyMask);
    Select(client, window, StructureNotifyMask);
    client.TakeOutput();

    ASSERT_EQ(ReparentRequestOf(client, window, newParent, 7, 8), XError::NoError);
    const auto mine = WindowModel::EventsOf(client);
    const auto theirs = WindowModel::EventsOf(other);
    // A mapped window is unmapped, moved and mapped again. This client hears the first two steps
    // twice, through the window and the old parent, but the last one once: the new parent's copy
    // goes to the other client.
    EXPECT_EQ(Codes(mine), (std::vector<int>{UnmapNotify, UnmapNotify, ReparentNotify,
                                             ReparentNotify, MapNotify}));
    EXPECT_EQ(Codes(theirs), (std::vector<int>{ReparentNotify, MapNotify}));
    std::vector<ResourceId> reached;
    for (const WireEvent& e : mine) {
        if (e.u.u.type == ReparentNotify) reached.push_back(e.u.reparent.event);
    }
    for (const WireEvent& e : theirs) {
        if (e.u.u.type == ReparentNotify) reached.push_back(e.u.reparent.event);
    }
    // Sorted because the events of two clients have no common order. The IDs rise in the order of
    // creation, which gives the expected list.
    std::sort(reached.begin(), reached.end());
    EXPECT_EQ(reached, (std::vector<ResourceId>{oldParent, newParent, window}));
    EXPECT_EQ(W(window)->parent->id, newParent);
    // The position in the request is relative to the new parent at x 60, so the screen x is 60 + 7
    // = 67.
    EXPECT_EQ(W(window)->x, 67);
    EXPECT_TRUE(W(window)->state.mapped);

    // Into its own descendant: BadMatch, and the tree stays.
    const ResourceId grandchild = Make(4, window);
    EXPECT_EQ(ReparentRequestOf(client, window, grandchild, 0, 0), XError::Match);
    EXPECT_EQ(W(window)->parent->id, newParent);
}

TEST_F(WindowsTest, DestructionNotifiesFromTheBottomAndTheDeepestFirst) {
    const ResourceId parent = Make(1, Root());
    const ResourceId bottom = Make(2, parent);
    const ResourceId top = Make(3, parent);
    const ResourceId inner = Make(4, bottom);
    // Each selection reports the direct children of its window: here bottom and top, the next line
    // inner, and the root's the parent itself once it is destroyed at the end.
    Select(client, parent, SubstructureNotifyMask);
    Select(client, bottom, SubstructureNotifyMask);
    Select(client, Root(), SubstructureNotifyMask);
    client.TakeOutput();
    ASSERT_EQ(ResourceRequest(client, HandleDestroySubwindows, X_DestroySubwindows, parent),
              XError::NoError);
    std::vector<ResourceId> destroyed;
    for (const WireEvent& e : WindowModel::EventsOf(client)) {
        EXPECT_EQ(e.u.u.type, DestroyNotify);
        destroyed.push_back(e.u.destroyNotify.window);
    }
    // A window goes after everything inside it, so inner comes before bottom, and top follows as
    // the higher sibling.
    EXPECT_EQ(destroyed, (std::vector<ResourceId>{inner, bottom, top}));
    EXPECT_EQ(W(parent)->firstChild, nullptr);
    ASSERT_EQ(DestroyRequestOf(client, Root()), XError::NoError);  // the root stays
    ASSERT_EQ(DestroyRequestOf(client, parent), XError::NoError);
    EXPECT_EQ(W(parent), nullptr);
    // Two requests, one event: destroying the root is accepted but does nothing.
    EXPECT_EQ(Codes(WindowModel::EventsOf(client)), std::vector<int>{DestroyNotify});
}

TEST_F(WindowsTest, CirculationIsRedirectedOrCarriedOutWithItsNotify) {
    const ResourceId lower = Make(1, Root(), {0, 0, 30, 30});
    const ResourceId upper = Make(2, Root(), {10, 10, 30, 30});
    ASSERT_EQ(ResourceRequest(client, HandleMapSubwindows, X_MapSubwindows, Root()),
              XError::NoError);
    // Neither the direction 2 nor the window exists; the answer shows which one is checked first.
    EXPECT_EQ(CirculateRequestOf(client, 0x99999, 2), XError::Value);  // before the window

    Select(other, Root(), SubstructureRedirectMask);
    other.TakeOutput();
    // The windows overlap, so the lower one is partly covered and is the one to raise. With
    // another client redirecting, that client gets a request event and the stacking stays as it
    // was.
    ASSERT_EQ(CirculateRequestOf(client, Root(), RaiseLowest), XError::NoError);
    auto events = WindowModel::EventsOf(other);
    ASSERT_EQ(Codes(events), std::vector<int>{CirculateRequest});
    EXPECT_EQ(events[0].u.circulate.window, lower);
    EXPECT_EQ(Children(Root()), (std::vector<ResourceId>{upper, lower}));

    // Replaces the redirect mask, so the same request is now carried out and merely reported.
    Select(other, Root(), SubstructureNotifyMask);
    ASSERT_EQ(CirculateRequestOf(client, Root(), RaiseLowest), XError::NoError);
    events = WindowModel::EventsOf(other);
    ASSERT_EQ(Codes(events), std::vector<int>{CirculateNotify});
    EXPECT_EQ(events[0].u.circulate.place, PlaceOnTop);
    EXPECT_EQ(Children(Root()), (std::vector<ResourceId>{lower, upper}));
}

TEST_F(WindowsTest, MapAndConfigureGoToTheRedirectingClientUnlessItAsks) {
    const ResourceId frame = Make(1, Root(), {0, 0, 100, 100});
    const ResourceId a = Make(2, frame);
    const ResourceId b = Make(3, frame);
    Select(other, frame, SubstructureRedirectMask);
    other.TakeOutput();
    // Asks for both children at once, and each is redirected by itself, which gives two MapRequest
    // events.
    ASSERT_EQ(ResourceRequest(client, HandleMapSubwindows, X_MapSubwindows, frame),
              XError::NoError);
    ASSERT_EQ(ConfigureRequestOf(client, a, {{0x1, 9}}), XError::NoError);
    const auto events = WindowModel::EventsOf(other);
    EXPECT_EQ(Codes(events), (std::vector<int>{MapRequest, MapRequest, ConfigureRequest}));
    EXPECT_FALSE(W(a)->state.mapped || W(b)->state.mapped);
    // The window has not moved to 9 either: the change exists just as the event sent to the
    // manager.
    EXPECT_EQ(W(a)->originX, 0);
    // The manager's own requests are carried out.
    ASSERT_EQ(MapRequestOf(other, a), XError::NoError);
    EXPECT_TRUE(W(a)->state.mapped);
}

TEST_F(WindowsTest, ALocalManagersOwnChangeIsCarriedOutAndReportsTheWindowAsItIs) {
    const ResourceId window = Make(1, Root(), {0, 0, 40, 40});
    Select(other, Root(), SubstructureRedirectMask);
    Select(client, window, StructureNotifyMask);
    client.TakeOutput();
    suppressWmRedirect = true;  // as the manager does around its own changes
    const XError result = ConfigureRequestOf(client, window, {{0x1, 9}});
    // Set back before the result is checked, as a failing ASSERT would leave the test with the
    // global flag still on.
    suppressWmRedirect = false;
    ASSERT_EQ(result, XError::NoError);
    EXPECT_TRUE(WindowModel::EventsOf(other).empty()) << "not redirected back to the manager";
    const auto events = WindowModel::EventsOf(client);
    ASSERT_EQ(Codes(events), std::vector<int>{ConfigureNotify});
    EXPECT_EQ(events[0].u.configureNotify.x, 9);
    // The window was not created with override-redirect. Passing over the manager for this change
    // must not make the event say that it was.
    EXPECT_FALSE(events[0].u.configureNotify.override);
}

TEST_F(WindowsTest, SaveSetWindowsOutliveTheirManager) {
    // Owned by the second client, so it goes away with that client's resources, and anything still
    // inside it would go too.
    const ResourceId frame = Make(1, Root(), {20, 30, 100, 100}, {}, &other);
    const ResourceId window = Make(1, Root(), {0, 0, 40, 40});
    ASSERT_EQ(ReparentRequestOf(other, window, frame, 5, 6), XError::NoError);
    xChangeSaveSetReq request{};
    request.reqType = X_ChangeSaveSet;
    request.window = frame;
    // A client can't put its own window in its save set, since that window would not outlive it
    // anyway. The mode is still valid here, so the ownership alone is refused.
    EXPECT_EQ(other.Run(HandleChangeSaveSet, request), XError::Match);  // its own window
    request.window = window;
    request.mode = 2;
    EXPECT_EQ(other.Run(HandleChangeSaveSet, request), XError::Value);
    request.mode = SetModeInsert;
    ASSERT_EQ(other.Run(HandleChangeSaveSet, request), XError::NoError);
    // The screen position inside the frame, 20 + 5 = 25 and 30 + 6 = 36, which the window must
    // keep when it goes back to the root.
    const int x = W(window)->x;
    const int y = W(window)->y;

    // Must come before the resources are released: it moves the window out of the frame, whose
    // destruction would otherwise take the window along.
    RestoreSaveSet(other.record());
    ReleaseClientResources(&other.record());
    ASSERT_NE(W(window), nullptr);
    EXPECT_EQ(W(window)->parent, model.root);
    EXPECT_EQ(W(window)->x, x);
    EXPECT_EQ(W(window)->y, y);
    // The test never maps the window, so restoring the save set is what did.
    EXPECT_TRUE(W(window)->state.viewable);
}

TEST_F(WindowsTest, VisibilityFollowsWhatCoversTheWindow) {
    const ResourceId below = Make(1, Root(), {0, 0, 50, 50});
    // Selected before the window is mapped, so that the first state, fully visible, is reported as
    // well.
    Select(client, below, VisibilityChangeMask);
    ASSERT_EQ(MapRequestOf(client, below), XError::NoError);
    const ResourceId part = Make(2, Root(), {25, 25, 50, 50});
    ASSERT_EQ(MapRequestOf(client, part), XError::NoError);
    const ResourceId whole = Make(3, Root(), {0, 0, 50, 50});
    ASSERT_EQ(MapRequestOf(client, whole), XError::NoError);
    ASSERT_EQ(UnmapRequestOf(client, whole), XError::NoError);
    std::vector<int> states;
    for (const WireEvent& e : WindowModel::EventsOf(client)) {
        if (e.u.u.type == VisibilityNotify) states.push_back(e.u.visibility.state);
    }
    // One state for each of the four steps: mapped alone, a corner covered from (25, 25) on,
    // covered entirely, and back to the corner when the window on top is unmapped.
    EXPECT_EQ(states, (std::vector<int>{VisibilityUnobscured, VisibilityPartiallyObscured,
                                        VisibilityFullyObscured, VisibilityPartiallyObscured}));
}

TEST_F(WindowsTest, SentEventsReachTheCreatorAndStopWherePropagationIsSuppressed) {
    const ResourceId outer = Make(1, Root(), {0, 0, 80, 80});
    const ResourceId inner = Make(2, outer, {0, 0, 40, 40});
    Select(client, inner, KeyPressMask);
    Select(client, outer, KeyPressMask);
    client.TakeOutput();
    // The second client is the sender. Its propagate argument is an int so that a value that is
    // neither true nor false can be passed too.
    auto send = [&](ResourceId destination, std::uint32_t mask, int propagate) {
        xSendEventReq request{};
        request.reqType = X_SendEvent;
        request.destination = destination;
        request.eventMask = mask;
        request.propagate = static_cast<BOOL>(propagate);
        request.event.u.u.type = KeyPress;
        return other.Run(HandleSendEvent, request);
    };
    // With a mask, the creator is among the selectors, whatever bit 7 says.
    ASSERT_EQ(send(inner, KeyPressMask, false), XError::NoError);
    auto events = WindowModel::EventsOf(client);
    ASSERT_EQ(events.size(), 1u);
    // The sender left bit 7 clear; the server sets it, so a receiver can tell a sent event from a
    // real one.
    EXPECT_EQ(events[0].u.u.type, KeyPress | SentEventBit);
    // A mask of 0 reaches only the creator.
    ASSERT_EQ(send(inner, 0, false), XError::NoError);
    EXPECT_EQ(WindowModel::EventsOf(client).size(), 1u);
    // Propagation: nobody selects ButtonPress on inner, so the event goes up to outer...
    Select(client, inner, 0);
    // No client selects KeyPress on inner any more, so the search goes up to outer, where the
    // selection made at the start still stands.
    ASSERT_EQ(send(inner, KeyPressMask, true), XError::NoError);
    EXPECT_EQ(WindowModel::EventsOf(client).size(), 1u);
    // ... unless inner suppresses it.
    ASSERT_EQ(ChangeAttributesRequest(client, inner, {{DontPropagateBit, KeyPressMask}}),
              XError::NoError);
    ASSERT_EQ(send(inner, KeyPressMask, true), XError::NoError);
    EXPECT_TRUE(WindowModel::EventsOf(client).empty());
    EXPECT_EQ(send(inner, KeyPressMask, 2), XError::Value);
}

TEST_F(WindowsTest, ExclusiveSelectionsBelongToOneClient) {
    const ResourceId window = Make(1, Root());
    Select(client, window, ButtonPressMask);
    // ButtonPress can be selected by one client at a time on a window, so the second to ask is
    // refused.
    EXPECT_EQ(ChangeAttributesRequest(other, window, {{EventMaskBit, ButtonPressMask}}),
              XError::Access);
    // The holder may name the exclusive bit again when it changes its mask: its own selection does
    // not stand in its way.
    Select(client, window, ButtonPressMask | KeyPressMask);
    Select(other, window, KeyPressMask);
    // The union over all clients that select on the window.
    EXPECT_EQ(WindowAllEventMasks(*W(window)), ButtonPressMask | KeyPressMask);
    Select(other, window, 0);  // gives up its record
    // The list holds clients other than the creator, so it is empty once this one leaves. The
    // optional record may have been freed with it, and both outcomes are accepted.
    EXPECT_EQ(W(window)->optional ? W(window)->optional->otherClients : nullptr, nullptr);
}

TEST_F(WindowsTest, TheScreenSaverStaysOnTopAndMayBeDestroyedByAClient) {
    xSetScreenSaverReq set{};
    set.reqType = X_SetScreenSaver;
    set.timeout = 600;
    set.interval = 0;
    set.preferBlank = DontPreferBlanking;
    set.allowExpose = AllowExposures;
    ASSERT_EQ(client.Run(HandleSetScreenSaver, set), XError::NoError);
    xReq get{};
    get.reqType = X_GetScreenSaver;
    ASSERT_EQ(client.Run(HandleGetScreenSaver, get), XError::NoError);
    auto reply = client.TakeOutput();
    // The reply has the timeout at offset 8 and the interval at 10, each 16 bits wide.
    EXPECT_EQ(LoadAt<CARD16>(reply, 8), 600);
    EXPECT_EQ(LoadAt<CARD16>(reply, 10), 0);
    // -1 asks for the default, so -2 is the first value below the valid range.
    set.interval = -2;
    EXPECT_EQ(client.Run(HandleSetScreenSaver, set), XError::Value);

    xForceScreenSaverReq force{};
    force.reqType = X_ForceScreenSaver;
    force.mode = ScreenSaverActive;
    ASSERT_EQ(client.Run(HandleForceScreenSaver, force), XError::NoError);
    WindowRecord* saver = screenSaverRecords[0].window;
    ASSERT_NE(saver, nullptr);
    // The first child is the top-most one. The window created below must go in behind the saver
    // although new windows otherwise go on top.
    EXPECT_EQ(model.root->firstChild, saver);
    EXPECT_TRUE(saver->state.viewable);
    const ResourceId window = Make(1, Root());
    EXPECT_EQ(saver->nextSibling, W(window));
    // The saver's window belongs to the server and is left out of the answer to clients.
    EXPECT_EQ(QueryTree(Root()), std::vector<ResourceId>{window});

    ASSERT_EQ(DestroyRequestOf(client, saver->id), XError::NoError);
    // The record must let go of the window when a client destroys it, or the reset that follows
    // would work on a freed one. From here on the local pointer must not be used.
    EXPECT_EQ(screenSaverRecords[0].window, nullptr);
    force.mode = ScreenSaverReset;
    ASSERT_EQ(client.Run(HandleForceScreenSaver, force), XError::NoError);
    EXPECT_EQ(screenSaverState, SaverState::Off);
    force.mode = 2;
    EXPECT_EQ(client.Run(HandleForceScreenSaver, force), XError::Value);
}

TEST_F(WindowsTest, AVeryDeepTreeDoesNotExhaustTheStack) {
    // Deep enough that a function calling itself once per level would use up an ordinary stack, so
    // the tree has to be walked by loops.
    constexpr int Depth = 100000;
    // Each window carries its own optional record, so that looking up inherited values
    // does not walk the whole chain on every creation.
    ResourceId parent = Root();
    const ResourceId top = Id(1);
    for (int i = 1; i <= Depth; ++i) {
        const ResourceId id = Id(i);
        ASSERT_EQ(CreateWindowRequest(client, id, parent, {0, 0, 150, 100}, {{BackingPixelBit, 1}}),
                  XError::NoError);
        // The top window stays unmapped while the tree is built, so mapping the others makes
        // nothing visible yet. Mapping it afterwards brings all levels to the screen in a single
        // walk.
        if (i > 1) {
            ASSERT_EQ(MapRequestOf(client, id), XError::NoError);
        }
        parent = id;
    }
    ASSERT_EQ(MapRequestOf(client, top), XError::NoError);
    const WindowRecord* deepest = W(Id(Depth));
    EXPECT_TRUE(deepest->state.viewable);
    EXPECT_TRUE(RegionHasRects(&deepest->clipList));
    // Resizing, moving, unmapping and destroying the top window each have to reach all the levels
    // below it, so each gets its turn.
    ASSERT_EQ(ConfigureRequestOf(client, top, {{0x4, 120}, {0x8, 90}}), XError::NoError);
    ASSERT_EQ(ConfigureRequestOf(client, top, {{0x1, 3}}), XError::NoError);
    ASSERT_EQ(UnmapRequestOf(client, top), XError::NoError);
    // Unmapping the top takes the visible region from the deepest window too, although that window
    // is itself still mapped.
    EXPECT_FALSE(RegionHasRects(&W(Id(Depth))->clipList));
    ASSERT_EQ(DestroyRequestOf(client, top), XError::NoError);
    EXPECT_EQ(W(Id(Depth)), nullptr);
}

}  // namespace
