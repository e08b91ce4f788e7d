// The events of window operations, their order and their receivers, against the real server;
// and that a failed request leaves the tree as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <xcb/xcb.h>

namespace {

// A received event or error, copied so that it outlives xcb's buffer. `type` has the sent-event
// bit removed; byte 0 of `bytes` still has it.
struct Event {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> bytes;
    template <class T>
    const T& As() const {
        // The cast checks nothing: compare `type` before choosing T, which must fit in the 32
        // bytes stored.
        return *reinterpret_cast<const T*>(bytes.data());
    }
};

// One X connection with its own event masks and queue, so two instances in a test act as two
// separate programs.
class Client {
public:
    Client() {
        // A failed connect still returns an object, in an error state; root_ then stays 0, so a
        // test asserts Ok() before it makes windows.
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        }
    }
    ~Client() {
        if (c_) xcb_disconnect(c_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Ok() const { return xcb_connection_has_error(c_) == 0; }
    xcb_connection_t* operator*() const { return c_; }
    xcb_window_t root() const { return root_; }

    // Closes the connection now, as a client that dies does.
    void Die() {
        // The null keeps the destructor from a second disconnect. The other methods pass c_ to
        // xcb, so none may be called after this.
        xcb_disconnect(c_);
        c_ = nullptr;
    }

    // The window is not mapped, and its border is 0, so (x, y) is the corner of its inside too.
    xcb_window_t Window(xcb_window_t parent, int x, int y, int width, int height,
                        std::uint32_t eventMask, bool overrideRedirect = false) {
        const xcb_window_t id = xcb_generate_id(c_);
        // The server reads the values in ascending order of their mask bits, so this order must
        // match: background, override-redirect, event mask.
        const std::uint32_t values[] = {0xFFFFFF, overrideRedirect ? 1u : 0u, eventMask};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, parent, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        Sync();  // so that other clients can name it at once
        return id;
    }

    // Replaces this client's whole mask on the window and leaves other clients' masks alone.
    void Select(xcb_window_t window, std::uint32_t mask) {
        xcb_change_window_attributes(c_, window, XCB_CW_EVENT_MASK, &mask);
        Sync();
    }

    // A round trip: everything sent before has been handled by the server.
    void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // The events that arrived by a round trip, errors among them (type 0).
    std::vector<Event> Take() {
        // Events and replies reach a connection in one order, so what earlier requests caused is
        // queued once the reply is here, and the poll below need not wait.
        Sync();
        std::vector<Event> events;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            Event e;
            e.type = event->response_type & 0x7F;
            const auto* raw = reinterpret_cast<const std::uint8_t*>(event);
            e.bytes.assign(raw, raw + 32);
            events.push_back(e);
            free(event);
        }
        return events;
    }

    // Only the events of the listed types, in order.
    std::vector<Event> Take(std::initializer_list<std::uint8_t> types) {
        // Events of other types are lost, since Take() has emptied the queue.
        std::vector<Event> kept;
        for (const Event& e : Take()) {
            for (std::uint8_t type : types) {
                if (e.type == type) kept.push_back(e);
            }
        }
        return kept;
    }

    xcb_window_t ParentOf(xcb_window_t window) {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr);
        // 0 means the root's missing parent or a window that does not exist; the last test uses
        // the second meaning.
        const xcb_window_t parent = tree ? tree->parent : 0;
        free(tree);
        return parent;
    }

    bool IsMapped(xcb_window_t window) {
        auto* attributes =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        // A mapped window under an unmapped parent counts too; the redirection test needs this, as
        // its frame is not mapped.
        const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        free(attributes);
        return mapped;
    }

    xcb_get_geometry_reply_t Geometry(xcb_window_t window) {
        xcb_get_geometry_reply_t result{};
        if (auto* reply = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr)) {
            result = *reply;
            free(reply);
        }
        return result;
    }

    // The error code of a checked request, 0 for none.
    int ErrorOf(xcb_void_cookie_t cookie) {
        // Needs the cookie of a `_checked` request: the error of an unchecked one goes to the
        // event queue, where Take() returns it as type 0.
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        const int code = error ? error->error_code : 0;
        free(error);
        return code;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

// Structure reports on the window itself, Substructure on its children; a window can be selected
// with both.
constexpr std::uint32_t Structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t Substructure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

TEST(WindowEvents, GravityMovesChildrenAfterTheParentsConfigureNotify) {
    Client a;
    ASSERT_TRUE(a.Ok());
    const xcb_window_t parent = a.Window(a.root(), 10, 10, 100, 100, Structure | Substructure);
    const xcb_window_t child = a.Window(parent, 80, 70, 10, 10, Structure);
    const std::uint32_t gravity = XCB_GRAVITY_SOUTH_EAST;
    xcb_change_window_attributes(*a, child, XCB_CW_WIN_GRAVITY, &gravity);
    const xcb_window_t still = a.Window(parent, 5, 5, 10, 10, Structure);  // NorthWest: stays
    // Clears the events of the setup, which would otherwise be counted below.
    a.Take();
    // The parent grows by 50 and 30. South-east gravity moves the child by the whole growth: 80 +
    // 50 = 130 and 70 + 30 = 100.
    const std::uint32_t size[] = {150, 130};
    xcb_configure_window(*a, parent, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    const std::vector<Event> events = a.Take({XCB_CONFIGURE_NOTIFY, XCB_GRAVITY_NOTIFY});
    // The parent's ConfigureNotify first; then the child's GravityNotify to the child's own
    // StructureNotify and to the parent's SubstructureNotify.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, XCB_CONFIGURE_NOTIFY);
    EXPECT_EQ(events[0].As<xcb_configure_notify_event_t>().window, parent);
    for (int i : {1, 2}) {
        const auto& moved = events[static_cast<std::size_t>(i)].As<xcb_gravity_notify_event_t>();
        EXPECT_EQ(events[static_cast<std::size_t>(i)].type, XCB_GRAVITY_NOTIFY);
        EXPECT_EQ(moved.window, child);
        EXPECT_EQ(moved.x, 130);
        EXPECT_EQ(moved.y, 100);
    }
    EXPECT_EQ(a.Geometry(still).x, 5);
}

TEST(WindowEvents, CirculationIsRedirectedOrNotified) {
    Client a;
    Client manager;
    ASSERT_TRUE(a.Ok() && manager.Ok());
    const xcb_window_t parent = a.Window(a.root(), 0, 0, 100, 100, Substructure);
    // The two overlap, from 10 to 50 on both axes, and `high`, made later, lies above. RaiseLowest
    // acts on a mapped child that another one covers, so without the overlap nothing would move.
    const xcb_window_t low = a.Window(parent, 0, 0, 50, 50, 0);
    const xcb_window_t high = a.Window(parent, 10, 10, 50, 50, 0);
    xcb_map_window(*a, low);
    xcb_map_window(*a, high);
    a.Take();
    xcb_circulate_window(*a, XCB_CIRCULATE_RAISE_LOWEST, parent);
    std::vector<Event> events = a.Take({XCB_CIRCULATE_NOTIFY});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].As<xcb_circulate_notify_event_t>().window, low);
    EXPECT_EQ(events[0].As<xcb_circulate_notify_event_t>().place, XCB_PLACE_ON_TOP);

    manager.Select(parent, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    // `low` is on top since the first circulation, so this time `high` is the lowest covered
    // child. The request is held back and the order stays as it is.
    xcb_circulate_window(*a, XCB_CIRCULATE_RAISE_LOWEST, parent);
    // This round trip comes before the manager reads its queue: after it the server has handled
    // the circulation.
    EXPECT_TRUE(a.Take({XCB_CIRCULATE_NOTIFY}).empty()) << "the manager decides";
    events = manager.Take({XCB_CIRCULATE_REQUEST});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].As<xcb_circulate_request_event_t>().window, high);
}

TEST(WindowEvents, RedirectionGivesRequestsToTheManagerButNotForOverrideRedirect) {
    Client manager;
    Client a;
    ASSERT_TRUE(a.Ok() && manager.Ok());
    const xcb_window_t frame = manager.Window(manager.root(), 0, 0, 300, 300, 0);
    // Must precede the requests of `a`: redirection applies to those handled while the manager has
    // this selected.
    manager.Select(frame, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    const xcb_window_t plain = a.Window(frame, 0, 0, 20, 20, Structure);
    const xcb_window_t popup = a.Window(frame, 0, 0, 20, 20, Structure, true);
    xcb_map_window(*a, plain);
    xcb_map_window(*a, popup);
    const std::uint32_t x = 40;
    xcb_configure_window(*a, plain, XCB_CONFIG_WINDOW_X, &x);
    // Without this the requests could still be in `a`'s buffer when the manager looks at its
    // queue.
    a.Sync();
    const std::vector<Event> requests = manager.Take({XCB_MAP_REQUEST, XCB_CONFIGURE_REQUEST});
    // One for the map and one for the configure of `plain`; mapping `popup` asks nobody.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].type, XCB_MAP_REQUEST);
    EXPECT_EQ(requests[0].As<xcb_map_request_event_t>().window, plain);
    EXPECT_EQ(requests[1].type, XCB_CONFIGURE_REQUEST);
    EXPECT_EQ(requests[1].As<xcb_configure_request_event_t>().x, 40);
    EXPECT_FALSE(a.IsMapped(plain));
    EXPECT_EQ(a.Geometry(plain).x, 0);
    EXPECT_TRUE(a.IsMapped(popup));
    // The manager's own requests are not redirected back to it.
    xcb_map_window(*manager, plain);
    EXPECT_TRUE(manager.Take({XCB_MAP_REQUEST}).empty());
    EXPECT_TRUE(a.IsMapped(plain));
}

TEST(WindowEvents, SaveSetBringsWindowsBackWhenTheManagerDies) {
    Client a;
    ASSERT_TRUE(a.Ok());
    const xcb_window_t window = a.Window(a.root(), 30, 30, 40, 40, Structure);
    xcb_window_t frame = 0;
    {
        Client manager;
        ASSERT_TRUE(manager.Ok());
        frame = manager.Window(manager.root(), 100, 100, 80, 80, 0);
        xcb_map_window(*manager, frame);
        xcb_reparent_window(*manager, window, frame, 5, 5);
        // A save set takes windows of other clients; this one belongs to `a`.
        xcb_change_save_set(*manager, XCB_SET_MODE_INSERT, window);
        manager.Sync();
        EXPECT_EQ(a.ParentOf(window), frame);
        EXPECT_FALSE(a.IsMapped(window));
        // Drops the ReparentNotify of the manager's own reparenting, which would be taken for the
        // return to the root.
        a.Take();
        manager.Die();
    }
    // The window returns to the root, in place on the screen, and is mapped.
    std::vector<Event> events;
    // The server handles the closed connection in its own time, and a round trip of `a` does not
    // order that, so the events are gathered over up to 50 tries.
    for (int tries = 0; tries < 50 && events.size() < 2; ++tries) {
        for (const Event& e : a.Take({XCB_REPARENT_NOTIFY, XCB_MAP_NOTIFY})) events.push_back(e);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, XCB_REPARENT_NOTIFY);
    EXPECT_EQ(events[0].As<xcb_reparent_notify_event_t>().parent, a.root());
    // The frame at 100 plus the window's 5 inside it.
    EXPECT_EQ(events[0].As<xcb_reparent_notify_event_t>().x, 105);
    EXPECT_EQ(events[1].type, XCB_MAP_NOTIFY);
    EXPECT_EQ(a.ParentOf(window), a.root());
    EXPECT_TRUE(a.IsMapped(window));
}

TEST(WindowEvents, VisibilityFollowsWhatCoversTheWindow) {
    Client a;
    ASSERT_TRUE(a.Ok());
    const xcb_window_t watched =
        a.Window(a.root(), 0, 0, 100, 100, XCB_EVENT_MASK_VISIBILITY_CHANGE);
    const xcb_window_t part = a.Window(a.root(), 50, 50, 100, 100, 0);
    const xcb_window_t whole = a.Window(a.root(), 0, 0, 120, 120, 0);
    // The cookie is unused: evaluating the argument sends the request, and the Take() then sees
    // its effect. -1 stands for no event or several, so each step must bring exactly one.
    const auto next = [&](xcb_void_cookie_t) {
        const std::vector<Event> events = a.Take({XCB_VISIBILITY_NOTIFY});
        return events.size() == 1 ? events[0].As<xcb_visibility_notify_event_t>().state : -1;
    };
    EXPECT_EQ(next(xcb_map_window(*a, watched)), XCB_VISIBILITY_UNOBSCURED);
    EXPECT_EQ(next(xcb_map_window(*a, part)), XCB_VISIBILITY_PARTIALLY_OBSCURED);
    EXPECT_EQ(next(xcb_map_window(*a, whole)), XCB_VISIBILITY_FULLY_OBSCURED);
    // `part` still covers the corner from 50 to 100, so taking `whole` away does not clear the
    // window.
    EXPECT_EQ(next(xcb_unmap_window(*a, whole)), XCB_VISIBILITY_PARTIALLY_OBSCURED);
    EXPECT_EQ(next(xcb_unmap_window(*a, part)), XCB_VISIBILITY_UNOBSCURED);
}

TEST(WindowEvents, SentEventsPropagateToTheFirstInterestedAncestor) {
    Client a;
    Client b;
    ASSERT_TRUE(a.Ok() && b.Ok());
    const xcb_window_t top = a.Window(a.root(), 0, 0, 100, 100, 0);
    const xcb_window_t middle = a.Window(top, 0, 0, 80, 80, 0);
    const xcb_window_t bottom = a.Window(middle, 0, 0, 60, 60, 0);
    // Nobody selects key presses on `bottom` or `middle`, so the event climbs to `top`.
    b.Select(top, XCB_EVENT_MASK_KEY_PRESS);
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    key.event = bottom;
    key.detail = 38;
    const auto send = [&] {
        xcb_send_event(*a, 1, bottom, XCB_EVENT_MASK_KEY_PRESS,
                       reinterpret_cast<const char*>(&key));
        a.Sync();
        return b.Take({XCB_KEY_PRESS});
    };
    std::vector<Event> events = send();
    ASSERT_EQ(events.size(), 1u);
    // Read from the raw byte, because `type` has lost this bit.
    EXPECT_EQ(events[0].bytes[0], XCB_KEY_PRESS | 0x80) << "marked as sent";
    EXPECT_EQ(events[0].As<xcb_key_press_event_t>().event, bottom) << "the event is not rewritten";

    // A window between them that does not propagate key presses stops it.
    const std::uint32_t stop = XCB_EVENT_MASK_KEY_PRESS;
    xcb_change_window_attributes(*a, middle, XCB_CW_DONT_PROPAGATE, &stop);
    EXPECT_TRUE(send().empty());
}

TEST(WindowEvents, FailedRequestsLeaveTheTreeAsItWas) {
    Client a;
    ASSERT_TRUE(a.Ok());
    const xcb_window_t parent = a.Window(a.root(), 10, 10, 100, 100, 0);
    const xcb_window_t child = a.Window(parent, 5, 5, 20, 20, 0);
    const xcb_window_t stranger = a.Window(a.root(), 0, 0, 10, 10, 0);

    // A sibling that is not one is BadMatch, and the geometry in the same request is not applied.
    const std::uint32_t values[] = {77, stranger, XCB_STACK_MODE_ABOVE};
    // The values go by ascending mask bit: x, sibling, stack mode. `stranger` is a child of the
    // root, not of `parent`.
    EXPECT_EQ(a.ErrorOf(xcb_configure_window_checked(
                  *a, child,
                  XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                  values)),
              XCB_MATCH);
    EXPECT_EQ(a.Geometry(child).x, 5);

    // A window cannot go inside itself.
    EXPECT_EQ(a.ErrorOf(xcb_reparent_window_checked(*a, parent, child, 0, 0)), XCB_MATCH);
    EXPECT_EQ(a.ParentOf(parent), a.root());
    EXPECT_EQ(a.ParentOf(child), parent);

    // A zero size is BadValue and makes nothing.
    const xcb_window_t none = xcb_generate_id(*a);
    EXPECT_EQ(a.ErrorOf(xcb_create_window_checked(*a, XCB_COPY_FROM_PARENT, none, parent, 0, 0, 0,
                                                  10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                  XCB_COPY_FROM_PARENT, 0, nullptr)),
              XCB_VALUE);
    // The id is still unknown to the server, so the query fails and gives 0, not `parent`.
    EXPECT_EQ(a.ParentOf(none), 0u);
}

}  // namespace
