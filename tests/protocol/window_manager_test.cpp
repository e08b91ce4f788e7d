// The local window manager against the real server, driven from the Windows side: every
// top-level window gets a frame of its kind whose client area it fills exactly; what the user
// does to a frame reaches its window and what a client asks of its window moves the frame;
// keys go to the active frame; closing a frame follows the window's WM_PROTOCOLS. The same
// program runs inside the main window and on the desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/support/harness.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

using protocol_test::UserDoes;

std::string UserOutput(const std::string& words) {
    return protocol_test::User(words).output;
}

using protocol_test::ParseRect;
using protocol_test::Rect;

/// A frame as the helper sees it: its rectangle and its client area's in root coordinates
/// (the main window's client coordinates, or the screen's on the desktop, where the root's
/// origin is the screen's).
struct Frame {
    std::string caption;
    Rect outer;
    Rect client;
    // Words separated by spaces; the tests look for caption, sizable, focus, minimized and hidden.
    std::string state;
    // Compares whole words, so part of a longer word does not match.
    bool Has(const std::string& word) const {
        std::istringstream words(state);
        std::string each;
        while (words >> each) {
            if (each == word) return true;
        }
        return false;
    }
};

constexpr char kFrameClass[] = "XLWMChildWClass";

/// The frames, top of the Z order first.
std::vector<Frame> Frames() {
    std::vector<Frame> frames;
    // The result is a snapshot: another call may show other rectangles or another order. No output
    // gives an empty list.
    std::istringstream lines(UserOutput(std::string("find ") + kFrameClass));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Cuts the line at its tabs and keeps empty fields; the text after the last tab is added
        // behind the loop.
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        fields.push_back(line.substr(start));
        // Field 1 is the caption, 2 and 3 the outer and the client rectangle, 4 the state. A line
        // of another shape is passed over, as is one whose caption holds a tab.
        if (fields.size() != 5) continue;
        frames.push_back({fields[1], ParseRect(fields[2]), ParseRect(fields[3]), fields[4]});
    }
    return frames;
}

/// Waits (a bounded time) for a frame of that caption for which `holds` is true.
std::optional<Frame> WaitFrame(const std::string& caption,
                               const std::function<bool(const Frame&)>& holds = nullptr) {
    // Without `holds` the caption is enough. Frames of the same caption are tried from the top of
    // the Z order down.
    const auto until = Clock::now() + std::chrono::seconds(15);
    std::optional<Frame> last;
    while (Clock::now() < until) {
        for (const Frame& frame : Frames()) {
            if (frame.caption != caption) continue;
            // Tells two failures apart on a timeout: a frame that stayed in the wrong state is
            // reported below, a caption that did not appear just gives nullopt, so callers must
            // check the result.
            last = frame;
            if (!holds || holds(frame)) return frame;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (last) ADD_FAILURE() << caption << " stays " << last->outer << " [" << last->state << "]";
    return std::nullopt;
}

// The last call after the deadline counts too, so a change during the final sleep is still seen.
// `holds` may run many times and must bear repeating.
bool Eventually(const std::function<bool()>& holds, int seconds = 10) {
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return holds();
}

/// A client of its own, with the events it has read kept for the tests to look through.
class Client {
public:
    Client() {
        c_ = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(c_))
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Client() { xcb_disconnect(c_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_connection_t* c() const { return c_; }
    xcb_window_t root() const { return root_; }
    // Reports what xcb already knows. A connection the server has closed may look whole until the
    // next read or write, which is why Alive() makes a round trip.
    bool Broken() const { return xcb_connection_has_error(c_) != 0; }

    /// The window with the input focus (or None, or PointerRoot).
    xcb_window_t Focus() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t{XCB_NONE};
        free(reply);
        return focus;
    }

    /// True while the server still answers this client.
    bool Alive() {
        // The reply also proves that the server has handled what this client sent before, so the
        // tests use Alive() as a synchronisation point as well.
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
        free(reply);
        return reply != nullptr && !Broken();
    }

    // Makes the atom if the server lacks it. Atoms are shared by all clients of a server, so
    // values from two connections can be compared.
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return atom;
    }

    // `units` counts items of `format` bits, not bytes: a hint array of 18 words is passed as 18
    // with format 32. The request replaces the old value and is not flushed here.
    void SetProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format,
                     const void* data, std::size_t units) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, type,
                            static_cast<std::uint8_t>(format), static_cast<std::uint32_t>(units),
                            data);
    }
    void SetName(xcb_window_t window, const std::string& name) {
        SetProperty(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, name.data(), name.size());
    }

    // `place` gives the outer corner and the inner size, as CreateWindow takes them. An empty
    // `initialState` leaves WM_HINTS unset. With `map` false a test can add properties or a
    // configure request before the window is mapped.
    struct Options {
        Rect place{50, 60, 200, 100};
        int border = 0;
        bool overrideRedirect = false;
        std::uint32_t sizeHintFlags = 0;  // USPosition 1, USSize 2, PPosition 4, PSize 8
        std::optional<std::uint32_t> initialState;
        std::uint32_t background = 0x3060C0;
        std::uint32_t events =
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE;
        bool map = true;
    };
    // Name and hints are sent before the map, and the server handles one connection's requests in
    // order, so they are in place when the manager hears of the map.
    xcb_window_t Window(const std::string& name, const Options& options) {
        const xcb_window_t id = xcb_generate_id(c_);
        // In ascending order of the mask bits, as CreateWindow demands.
        const std::uint32_t values[] = {options.background, options.overrideRedirect ? 1u : 0u,
                                        options.events};
        const Rect& r = options.place;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root_, static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                          static_cast<std::uint16_t>(r.height),
                          static_cast<std::uint16_t>(options.border), XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        SetName(id, name);
        if (options.sizeHintFlags) {
            // The flags come first, then x, y, width and height, and the rest is zero. The default
            // place with flags 3 starts 3, 50, 60, 200, 100.
            std::uint32_t hints[18] = {options.sizeHintFlags, static_cast<std::uint32_t>(r.x),
                                       static_cast<std::uint32_t>(r.y),
                                       static_cast<std::uint32_t>(r.width),
                                       static_cast<std::uint32_t>(r.height)};
            SetProperty(id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints, 18);
        }
        if (options.initialState) {
            // The words are flags, input and initial state. Flag 2 makes the third word count, so
            // {2, 1, 3} asks for an iconic start.
            const std::uint32_t hints[9] = {2, 1, *options.initialState};  // StateHint
            SetProperty(id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
        }
        if (options.map) xcb_map_window(c_, id);
        // No reply is awaited here, so without the flush the requests could stay in xcb's buffer
        // while a test waits for the frame.
        xcb_flush(c_);
        return id;
    }

    // `values` needs one entry for each bit set in `mask`, in ascending order of the bits; xcb
    // reads that many.
    void Configure(xcb_window_t window, std::uint16_t mask, std::vector<std::uint32_t> values) {
        xcb_configure_window(c_, window, mask, values.data());
        xcb_flush(c_);
    }

    /// Waits (a bounded time) for an event that `wanted` takes; events before it are kept.
    std::optional<std::vector<std::uint8_t>> WaitEvent(
        const std::function<bool(const std::uint8_t*)>& wanted, int seconds = 10) {
        // Looks through the events already read, then reads more until the deadline. Waits must be
        // asked in the order in which the events come: with an unmap and a map queued, waiting for
        // the map first loses the unmap.
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (true) {
            for (std::size_t i = 0; i < kept_.size(); ++i) {
                if (wanted(kept_[i].data())) {
                    auto event = kept_[i];
                    // The match and all before it go; events after it stay for the next call.
                    kept_.erase(kept_.begin(), kept_.begin() + static_cast<long>(i) + 1);
                    return event;
                }
            }
            // None of these matched, so they are dropped. The deadline is tested after the search,
            // so events read in the last round are still looked at.
            kept_.clear();
            if (Clock::now() >= until || Broken()) return std::nullopt;
            xcb_flush(c_);
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(event);
                // Type 0 is an error, not an event; leaving it out means `wanted` sees events
                // alone.
                if (event->response_type != 0) kept_.emplace_back(bytes, bytes + 32);
                free(event);
            }
            if (kept_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The round trip brings in the events of everything sent so far, so that the drain catches
    // them. What other clients cause later still arrives, so the tests wait for their frames
    // first.
    void Forget() {
        xcb_flush(c_);
        Alive();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) free(event);
        kept_.clear();
    }

    // Gives the inside of the window: with x 10 and border 1 the result's x is 11. A window that
    // is gone gives a default Rect and leaves `border` untouched.
    Rect Geometry(xcb_window_t window, int* border = nullptr) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        if (!g) return {};
        // Root coordinates: a top-level window's parent is the root.
        const Rect r{g->x + g->border_width, g->y + g->border_width, g->width, g->height};
        if (border) *border = g->border_width;
        free(g);
        return r;
    }

    // Stricter than mapped: its ancestors must be mapped as well. A window that no longer exists
    // is not viewable.
    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }

    /// The root's children, bottom first.
    std::vector<xcb_window_t> TopLevels() {
        // The array belongs to the reply, so it is copied before the free. The order is the
        // opposite of Frames(), and the stacking tests turn their comparisons round for it.
        std::vector<xcb_window_t> windows;
        if (xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr)) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            windows.assign(children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
        return windows;
    }

    std::string Name(xcb_window_t window) {
        // Reads up to 1024 bytes, as the length 256 counts 32-bit units. A missing name, another
        // type and a vanished window all give an empty text.
        std::string name;
        if (auto* p = xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256),
                nullptr)) {
            name.assign(static_cast<const char*>(xcb_get_property_value(p)),
                        static_cast<std::size_t>(xcb_get_property_value_length(p)));
            free(p);
        }
        return name;
    }

    xcb_window_t TopLevelNamed(const std::string& name) {
        for (xcb_window_t window : TopLevels()) {
            if (Name(window) == name) return window;
        }
        return XCB_NONE;
    }

    /// The pixel value at (x, y) of a depth-24 drawable.
    std::uint32_t PixelAt(xcb_drawable_t drawable, int x, int y) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 1, 1, 0xFFFFFFFF),
            nullptr);
        // A 24-bit pixel cannot have this value, so a failed read matches no colour in a
        // comparison.
        if (!reply) return 0xFFFFFFFF;
        const std::uint8_t* p = xcb_get_image_data(reply);
        // The image comes in the server's byte order. Least significant first, the bytes 20 40 80
        // make 0x804020; in the other order the same pixel arrives as 00 80 40 20.
        const bool msbFirst = xcb_get_setup(c_)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const std::uint32_t pixel = msbFirst
                                        ? static_cast<std::uint32_t>(p[1] << 16 | p[2] << 8 | p[3])
                                        : static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
        free(reply);
        return pixel;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<std::vector<std::uint8_t>> kept_;
};

/// The TrueColor pixel of an RGB colour: red in the low byte, blue in the high one.
constexpr std::uint32_t PixelOf(std::uint32_t rgb) {
    // Green stays in place while red and blue change ends: 0x204080 becomes 0x804020.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// The masked bit marks events sent by a client. A ConfigureNotify that a window manager sends
// itself therefore counts like one from the server.
std::uint8_t TypeOf(const std::uint8_t* event) {
    return event[0] & 0x7F;
}
const xcb_configure_notify_event_t& AsConfigure(const std::vector<std::uint8_t>& event) {
    return *reinterpret_cast<const xcb_configure_notify_event_t*>(event.data());
}

/// A child process that ends with the test.
class Program {
public:
    explicit Program(std::vector<std::string> arguments) {
        pid_ = fork();
        if (pid_ == 0) {
            // The child has its own copy of `arguments`, so the pointers stay good until execvp
            // replaces the process. execvp needs the null at the end.
            std::vector<char*> argv;
            for (std::string& a : arguments) argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            // _exit and not exit: the child must not run the parent's exit handlers or write out
            // its buffered output a second time.
            _exit(127);
        }
    }
    ~Program() {
        // Without this test a pid_ of -1 would reach kill(), where it means every process the user
        // may signal. The wait after the signal leaves no zombie.
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool Running() {
        // 0 from waitpid means still running. Once the child is reaped its number may be given to
        // another process, so pid_ is cleared and the destructor sends no signal.
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) != 0) pid_ = -1;  // ended and reaped
        return pid_ > 0;
    }

private:
    pid_t pid_ = -1;
};

// `x` is the test's own connection; screenX and screenY turn root coordinates into screen pixels
// for the mouse.
class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
        ASSERT_FALSE(x.Broken());
        // The manager is in charge once it has announced the icon sizes on the root.
        const xcb_atom_t iconSize = x.Atom("WM_ICON_SIZE");
        // Property and type are the same atom, and the value is six 32-bit units. The wait keeps a
        // test from mapping windows before the manager is there.
        ASSERT_TRUE(Eventually([&] {
            auto* p = xcb_get_property_reply(
                x.c(), xcb_get_property(x.c(), 0, x.root(), iconSize, iconSize, 0, 6), nullptr);
            const bool there = p && p->value_len == 6;
            free(p);
            return there;
        }));
        // If no main window with a caption is found, the test takes itself to run on the desktop.
        // The tab keeps "caption" from matching in the middle of a field.
        const std::string line = UserOutput("find VorlaneWClass");
        desktop = line.find("\tcaption") == std::string::npos;
        // Screen pixels of root coordinates: the main window's client origin, or the screen's.
        if (!desktop) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string field;
            while (std::getline(parts, field, '\t')) fields.push_back(field);
            ASSERT_GE(fields.size(), 4u) << line;
            const Rect client = ParseRect(fields[3]);
            screenX = client.x;
            screenY = client.y;
        }
    }

    /// The frame of a decorated window extends this far beyond the client area.
    static Rect Extents(const Frame& frame) {
        // A Rect used for margins: x and y are the left and top ones, width and height the sums of
        // both sides. A client 200 wide in a frame 216 wide gives width 16.
        return {frame.client.x - frame.outer.x, frame.client.y - frame.outer.y,
                frame.outer.width - frame.client.width, frame.outer.height - frame.client.height};
    }

    // Takes root coordinates and adds the origin. A failed move skips the click, so that nothing
    // else gets clicked by mistake.
    bool Click(int rootX, int rootY) {
        return UserDoes("mouse move " + std::to_string(rootX + screenX) + " " +
                        std::to_string(rootY + screenY)) &&
               UserDoes("mouse click left");
    }

    Client x;
    bool desktop = false;
    int screenX = 0;
    int screenY = 0;
};

TEST_F(WindowManagerTest, XtermsAndAPopUpMenuGetTheirOwnKindsOfFrame) {
    Program one({"xterm", "-geometry", "40x8+20+30", "-title", "One", "-bg", "#204080"});
    // Waiting here settles the order: One's frame exists before the second program starts, so Two
    // is the newest.
    const std::optional<Frame> first = WaitFrame("One");
    Program two({"xterm", "-geometry", "30x6+400+200", "-title", "Two", "-bg", "#408020"});
    const std::optional<Frame> second = WaitFrame("Two");
    ASSERT_TRUE(first && second);
    struct Expected {
        const Frame& frame;
        const char* name;
        int x;
        int y;
        std::uint32_t colour;
    };
    for (const Expected& e : {Expected{*first, "One", 20, 30, 0x204080},
                              Expected{*second, "Two", 400, 200, 0x408020}}) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(e.frame.Has("caption") && e.frame.Has("sizable")) << e.frame.state;
        // The geometry's position places the frame, and the window fills its client area.
        EXPECT_EQ(e.frame.outer.x, e.x);
        EXPECT_EQ(e.frame.outer.y, e.y);
        const xcb_window_t window = x.TopLevelNamed(e.name);
        ASSERT_NE(window, XCB_NONE);
        // Starts at a value no window has, so a border that was not read cannot pass as 0.
        int border = -1;
        ASSERT_TRUE(Eventually([&] { return x.Geometry(window, &border) == e.frame.client; }))
            << x.Geometry(window) << " in " << e.frame.client;
        EXPECT_EQ(border, 0);
        // Drawn where the frame shows it: the root shows the frames inside the main window.
        const Rect& client = e.frame.client;
        // On the desktop the root does not hold the frames' picture, so there the window alone is
        // read, further down.
        if (!desktop) {
            // Below the prompt, at both sides: the whole client area is painted.
            for (const int at : {3, client.width - 3}) {
                EXPECT_TRUE(Eventually([&] {
                    return x.PixelAt(x.root(), client.x + at, client.y + client.height - 3) ==
                           PixelOf(e.colour);
                })) << at;
            }
            EXPECT_NE(x.PixelAt(x.root(), client.x + 10, e.frame.outer.y + 3), PixelOf(e.colour))
                << "the caption is the frame's";
        }
        EXPECT_EQ(x.PixelAt(window, client.width - 3, client.height - 3), PixelOf(e.colour));
    }
    EXPECT_TRUE(WaitFrame("Two", [](const Frame& f) { return f.Has("focus"); }))
        << "the newest frame is the active one";

    // xterm's menu pops up on Ctrl and the left button: an override-redirect window, whose
    // frame is bare and is its own outer box at its own place.
    ASSERT_TRUE(UserDoes("mouse move " + std::to_string(first->client.x + 60 + screenX) + " " +
                         std::to_string(first->client.y + 40 + screenY)));
    ASSERT_TRUE(UserDoes("key Control down"));
    ASSERT_TRUE(UserDoes("mouse down left"));
    xcb_window_t menu = XCB_NONE;
    // The result is not asserted yet: Control and the button are held down, and a return from the
    // test here would leave them so for the next one. The assertion on `menu` follows after both
    // are released.
    Eventually([&] {
        for (xcb_window_t window : x.TopLevels()) {
            auto* a = xcb_get_window_attributes_reply(
                x.c(), xcb_get_window_attributes(x.c(), window), nullptr);
            const bool found = a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
            free(a);
            if (found) menu = window;
        }
        return menu != XCB_NONE;
    });
    std::optional<Frame> bare;
    if (menu != XCB_NONE) {
        int border = 0;
        const Rect inside = x.Geometry(menu, &border);
        // Geometry() gives the inside, so the border is added back on both sides: an inside of 80
        // by 60 at (101, 201) with border 1 is a box of 82 by 62 at (100, 200).
        const Rect box{inside.x - border, inside.y - border, inside.width + 2 * border,
                       inside.height + 2 * border};
        Eventually([&] {
            for (const Frame& frame : Frames()) {
                // A hidden frame left by an earlier window could have the same box.
                if (frame.outer == box && !frame.Has("hidden")) bare = frame;
            }
            return bare.has_value();
        });
        EXPECT_TRUE(bare) << "no frame at the menu's own box " << box;
        if (bare) {
            EXPECT_FALSE(bare->Has("caption") || bare->Has("sizable")) << bare->state;
            EXPECT_EQ(bare->client, box);
        }
    }
    ASSERT_TRUE(UserDoes("mouse up left"));
    ASSERT_TRUE(UserDoes("key Control up"));
    ASSERT_NE(menu, XCB_NONE) << "the menu did not pop up";
    EXPECT_TRUE(Eventually([&] { return !x.Viewable(menu); }));
    EXPECT_TRUE(one.Running() && two.Running());

    // xterm lists WM_DELETE_WINDOW: closing its frame asks it, and it ends by itself.
    ASSERT_TRUE(UserDoes("command " + std::string(kFrameClass) + " Two close"));
    // Running() also reaps the process, so the destructor sends it no signal later.
    EXPECT_TRUE(Eventually([&] { return !two.Running(); }));
    EXPECT_TRUE(Eventually([&] {
        const std::vector<Frame> frames = Frames();
        return std::none_of(frames.begin(), frames.end(),
                            [](const Frame& f) { return f.caption == "Two"; });
    })) << "its frame goes with its window";
    EXPECT_TRUE(one.Running());
}

TEST_F(WindowManagerTest, PlacementAndInitialStateComeFromTheHints) {
    struct Case {
        const char* name;
        Client::Options options;
        std::optional<Rect> outer;  // the frame's, when the case fixes it
        const char* state;          // a state word the frame must have, or ""
    };
    Client::Options plain;
    plain.place = {500, 400, 160, 60};  // wider than the smallest captioned frame
    Client::Options hinted = plain;
    hinted.sizeHintFlags = 1 | 2;  // USPosition, USSize
    Client::Options iconic = hinted;
    iconic.place.y = 500;
    // 3 is IconicState; the 0 below is WithdrawnState.
    iconic.initialState = 3;
    Client::Options withdrawn = hinted;
    withdrawn.place.y = 600;
    withdrawn.initialState = 0;
    const Case cases[] = {
        {"No hints", plain, Rect{100, 100, 300, 300}, ""},
        {"Hinted", hinted, std::nullopt, ""},
        {"Iconic", iconic, std::nullopt, "minimized"},
        {"Withdrawn", withdrawn, std::nullopt, "hidden"},
    };
    // The case without hints asked for 500, 400 and 160 by 60 but must get a frame at 100, 100 of
    // 300 by 300: a place that is not backed by hint flags does not count.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xcb_window_t window = x.Window(c.name, c.options);
        const std::optional<Frame> frame = WaitFrame(c.name);
        ASSERT_TRUE(frame);
        if (c.outer) {
            EXPECT_EQ(frame->outer, *c.outer);
        }
        // The hinted position is that of the frame and the hinted size that of the client area, so
        // outer and client are compared in turn. A minimized frame is left out, as its rectangles
        // are not those of the open window.
        if (c.options.sizeHintFlags && !frame->Has("minimized")) {
            EXPECT_EQ(frame->outer.x, c.options.place.x);
            EXPECT_EQ(frame->outer.y, c.options.place.y);
            EXPECT_EQ(frame->client.width, c.options.place.width);
            EXPECT_EQ(frame->client.height, c.options.place.height);
        }
        if (*c.state) {
            EXPECT_TRUE(frame->Has(c.state)) << frame->state;
            EXPECT_FALSE(x.Viewable(window));
        } else {
            EXPECT_TRUE(Eventually([&] { return x.Geometry(window) == frame->client; }))
                << x.Geometry(window) << " in " << frame->client;
            EXPECT_TRUE(x.Viewable(window));
        }
    }

    // A configure request before the first map is remembered and wins over the hints.
    Client::Options early = hinted;
    early.map = false;
    early.place = {520, 420, 160, 60};
    const xcb_window_t window = x.Window("Early", early);
    // Sent while the window is unmapped. The hints still say 520, 420 and 160 by 60, so a frame at
    // 70, 80 with a client area of 120 by 64 can come from this request alone.
    x.Configure(window,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                    XCB_CONFIG_WINDOW_HEIGHT,
                {70, 80, 120, 64});
    xcb_map_window(x.c(), window);
    xcb_flush(x.c());
    const std::optional<Frame> frame = WaitFrame("Early");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->outer.x, 70);
    EXPECT_EQ(frame->outer.y, 80);
    EXPECT_EQ(frame->client.width, 120);
    EXPECT_EQ(frame->client.height, 64);
}

TEST_F(WindowManagerTest, WhatTheUserDoesToAFrameReachesItsWindow) {
    Client::Options options;
    options.place = {60, 300, 200, 100};
    options.sizeHintFlags = 1 | 2;
    const xcb_window_t window = x.Window("Moved", options);
    std::optional<Frame> frame = WaitFrame("Moved");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(Eventually([&] { return x.Geometry(window) == frame->client; }));
    // The sizing step below relies on these margins being the same at the new size.
    const Rect extents = Extents(*frame);
    // Builds a predicate for WaitEvent. It captures by value because it is used after this call
    // has returned and its parameters are gone.
    const auto configured = [&](int cx, int cy, int width, int height) {
        return [=](const std::uint8_t* e) {
            if (TypeOf(e) != XCB_CONFIGURE_NOTIFY) return false;
            const auto& n = *reinterpret_cast<const xcb_configure_notify_event_t*>(e);
            return n.window == window && n.x == cx && n.y == cy && n.width == width &&
                   n.height == height;
        };
    };
    x.Forget();

    // A move to the same place changes nothing; a move by five pixels moves the window.
    const Rect& o = frame->outer;
    ASSERT_TRUE(UserDoes("place " + std::string(kFrameClass) + " Moved " + std::to_string(o.x) +
                         " " + std::to_string(o.y) + " " + std::to_string(o.width) + " " +
                         std::to_string(o.height)));
    ASSERT_TRUE(UserDoes("place " + std::string(kFrameClass) + " Moved " + std::to_string(o.x + 5) +
                         " " + std::to_string(o.y + 5) + " " + std::to_string(o.width) + " " +
                         std::to_string(o.height)));
    // Takes the window's first ConfigureNotify whatever it says. If the placing without a change
    // had caused one, its x would be the old one and the check would fail.
    auto event = x.WaitEvent([&](const std::uint8_t* e) {
        return TypeOf(e) == XCB_CONFIGURE_NOTIFY &&
               reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window == window;
    });
    ASSERT_TRUE(event);
    EXPECT_EQ(AsConfigure(*event).x, frame->client.x + 5) << "the first one is the move";
    EXPECT_EQ(AsConfigure(*event).y, frame->client.y + 5);
    EXPECT_EQ(AsConfigure(*event).width, frame->client.width);
    EXPECT_FALSE(AsConfigure(*event).override_redirect);

    // Sizing: the window takes the new client area.
    ASSERT_TRUE(UserDoes("place " + std::string(kFrameClass) + " Moved 30 40 " +
                         std::to_string(o.width + 40) + " " + std::to_string(o.height + 30)));
    // The frame goes to (30, 40) and grows by 40 and 30. With the same margins the client area
    // starts at that corner plus the left and top ones and grows equally, from 200 by 100 to 240
    // by 130.
    EXPECT_TRUE(x.WaitEvent(configured(30 + extents.x, 40 + extents.y, frame->client.width + 40,
                                       frame->client.height + 30)));
    // `o` refers into `frame`, so from here on it names the new rectangle.
    frame = WaitFrame("Moved", [&](const Frame& f) { return f.outer.x == 30; });
    ASSERT_TRUE(frame);
    EXPECT_EQ(x.Geometry(window), frame->client);

    // Minimizing unmaps the window and restoring maps it again where it was.
    ASSERT_TRUE(UserDoes("command " + std::string(kFrameClass) + " Moved minimize"));
    EXPECT_TRUE(x.WaitEvent([&](const std::uint8_t* e) { return TypeOf(e) == XCB_UNMAP_NOTIFY; }));
    EXPECT_TRUE(WaitFrame("Moved", [](const Frame& f) { return f.Has("minimized"); }));
    EXPECT_FALSE(x.Viewable(window));
    // The manager hears of the unmap too, and a minimized frame stays there to restore from.
    ASSERT_TRUE(x.Alive());
    const std::optional<Frame> icon = WaitFrame("Moved");
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->Has("hidden"));
    ASSERT_TRUE(UserDoes("command " + std::string(kFrameClass) + " Moved restore"));
    EXPECT_TRUE(x.WaitEvent([&](const std::uint8_t* e) { return TypeOf(e) == XCB_MAP_NOTIFY; }));
    const std::optional<Frame> restored =
        WaitFrame("Moved", [](const Frame& f) { return !f.Has("minimized"); });
    ASSERT_TRUE(restored);
    EXPECT_TRUE(x.Viewable(window));
    // `frame` still holds the rectangle from before minimizing.
    EXPECT_EQ(x.Geometry(window), frame->client);
    // The frame kept the focus while its window was unmapped: the keys follow it back.
    ASSERT_TRUE(restored->Has("focus")) << restored->state;
    // The server takes the focus from a window that is unmapped, so something has to give it back
    // after the map.
    EXPECT_TRUE(Eventually([&] { return x.Focus() == window; }));

    // Raising a frame raises its window above the others.
    Client::Options upper = options;
    upper.place = {90, 330, 200, 100};
    const xcb_window_t other = x.Window("Upper", upper);
    ASSERT_TRUE(WaitFrame("Upper"));
    // TopLevels() goes from the bottom up, so true means that `window` lies below `other`.
    const auto order = [&] {
        const std::vector<xcb_window_t> all = x.TopLevels();
        return std::find(all.begin(), all.end(), window) < std::find(all.begin(), all.end(), other);
    };
    ASSERT_TRUE(Eventually(order)) << "the newer window starts on top";
    ASSERT_TRUE(UserDoes("raise " + std::string(kFrameClass) + " Moved"));
    EXPECT_TRUE(Eventually([&] { return !order(); }));
    const std::vector<Frame> frames = Frames();
    const auto at = [&](const char* caption) {
        return std::find_if(frames.begin(), frames.end(),
                            [&](const Frame& f) { return f.caption == caption; });
    };
    // Frames() starts at the top, so the raised one comes first. If Moved were missing, at() would
    // give end() and the check would fail.
    EXPECT_LT(at("Moved"), at("Upper")) << "the frames are in the same order";
}

TEST_F(WindowManagerTest, WhatAClientAsksOfItsWindowMovesTheFrame) {
    Client::Options options;
    options.place = {600, 100, 150, 80};
    options.sizeHintFlags = 1 | 2;
    const xcb_window_t lower = x.Window("Lower", options);
    options.place.x = 640;
    const xcb_window_t upper = x.Window("Higher", options);
    ASSERT_TRUE(WaitFrame("Lower") && WaitFrame("Higher"));
    x.Forget();

    x.Configure(lower,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                    XCB_CONFIG_WINDOW_HEIGHT,
                {300, 250, 170, 90});
    const auto event = x.WaitEvent([&](const std::uint8_t* e) {
        return TypeOf(e) == XCB_CONFIGURE_NOTIFY &&
               reinterpret_cast<const xcb_configure_notify_event_t*>(e)->window == lower;
    });
    ASSERT_TRUE(event);
    EXPECT_EQ(AsConfigure(*event).x, 300);
    EXPECT_EQ(AsConfigure(*event).width, 170);
    // For a window already framed the request means the window itself: (300, 250) is the corner of
    // the client area, not of the frame as with the hints.
    const Rect asked{300, 250, 170, 90};
    EXPECT_TRUE(WaitFrame("Lower", [&](const Frame& f) { return f.client == asked; }));
    EXPECT_TRUE(Eventually([&] { return x.Geometry(lower) == asked; })) << x.Geometry(lower);

    // Restacking from the client restacks the frames.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // Without a sibling, Above means the top of the whole stack.
    x.Configure(lower, XCB_CONFIG_WINDOW_STACK_MODE, {above});
    EXPECT_TRUE(Eventually([&] {
        const std::vector<Frame> frames = Frames();
        const auto at = [&](const char* caption) {
            return std::find_if(frames.begin(), frames.end(),
                                [&](const Frame& f) { return f.caption == caption; });
        };
        return at("Lower") < at("Higher");
    }));
    const std::vector<xcb_window_t> all = x.TopLevels();
    // Greater here and less above for the same fact, as the root's children are listed from the
    // bottom.
    EXPECT_GT(std::find(all.begin(), all.end(), lower), std::find(all.begin(), all.end(), upper));
}

TEST_F(WindowManagerTest, KeysGoToTheActiveFrame) {
    Client::Options options;
    options.place = {100, 450, 160, 100};
    options.sizeHintFlags = 1 | 2;
    const xcb_window_t left = x.Window("Left", options);
    options.place.x = 400;
    const xcb_window_t right = x.Window("Right", options);
    const std::optional<Frame> leftFrame = WaitFrame("Left");
    const std::optional<Frame> rightFrame = WaitFrame("Right");
    ASSERT_TRUE(leftFrame && rightFrame);

    const auto keyTo = [&](xcb_window_t window) {
        return [=](const std::uint8_t* e) {
            return TypeOf(e) == XCB_KEY_PRESS &&
                   reinterpret_cast<const xcb_key_press_event_t*>(e)->event == window;
        };
    };
    // Each round clicks one frame and then parks the pointer over the other, so a key that
    // followed the pointer would go to the wrong window.
    for (const auto& [frame, window, elsewhere] :
         {std::tuple{*leftFrame, left, *rightFrame}, std::tuple{*rightFrame, right, *leftFrame}}) {
        SCOPED_TRACE(frame.caption);
        ASSERT_TRUE(Click(frame.client.x + 20, frame.client.y + 20));
        EXPECT_TRUE(WaitFrame(frame.caption, [](const Frame& f) { return f.Has("focus"); }));
        // With the pointer over the other frame, the keys still go to the active one.
        ASSERT_TRUE(UserDoes("mouse move " + std::to_string(elsewhere.client.x + 20 + screenX) +
                             " " + std::to_string(elsewhere.client.y + 20 + screenY)));
        // Throws away the events so far, so that an old key press cannot satisfy the wait.
        x.Forget();
        ASSERT_TRUE(UserDoes("type k"));
        EXPECT_TRUE(x.WaitEvent(keyTo(window)));
    }
}

TEST_F(WindowManagerTest, AWindowThatGoesAwayHandsTheFocusToAFrameThatCanTakeIt) {
    Client::Options options;
    options.place = {100, 450, 160, 100};
    options.sizeHintFlags = 1 | 2;
    const xcb_window_t main = x.Window("Main", options);
    ASSERT_TRUE(WaitFrame("Main"));
    // A menu that has come and gone leaves its bare frame hidden just below the dialog's.
    Client::Options menu = options;
    menu.overrideRedirect = true;
    menu.place = {150, 470, 80, 60};
    const xcb_window_t popup = x.Window("Menu", menu);
    // The menu must have been shown before it is unmapped; otherwise there might be no frame to
    // leave hidden.
    ASSERT_TRUE(Eventually([&] { return x.Viewable(popup); }));
    xcb_unmap_window(x.c(), popup);
    options.place.x = 400;
    const xcb_window_t dialog = x.Window("Dialog", options);
    // A void lambda, as the ASSERT macros need; a failure in one is recorded and leaves the
    // lambda, while the test body goes on. It waits for the frame's focus on the Windows side and
    // for the X focus on the server.
    const auto focusDialog = [&] {
        const std::optional<Frame> frame = WaitFrame("Dialog");
        ASSERT_TRUE(frame);
        ASSERT_TRUE(Click(frame->client.x + 20, frame->client.y + 20));
        ASSERT_TRUE(WaitFrame("Dialog", [](const Frame& f) { return f.Has("focus"); }));
        ASSERT_TRUE(Eventually([&] { return x.Focus() == dialog; }));
    };
    focusDialog();

    // Unmapping has to come first: the same window is mapped again and then destroyed, which ends
    // its use.
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "destroyed" : "unmapped");
        if (destroyed) {
            xcb_map_window(x.c(), dialog);
            xcb_flush(x.c());
            focusDialog();
            xcb_destroy_window(x.c(), dialog);
        } else {
            xcb_unmap_window(x.c(), dialog);
        }
        xcb_flush(x.c());
        EXPECT_TRUE(WaitFrame("Main", [](const Frame& f) { return f.Has("focus"); }));
        EXPECT_TRUE(Eventually([&] { return x.Focus() == main; }));
    }

    // A window behind the focused frame going away leaves the focus where it is.
    options.place.x = 300;
    const xcb_window_t behind = x.Window("Behind", options);
    options.place.x = 500;
    const xcb_window_t front = x.Window("Front", options);
    const std::optional<Frame> frontFrame = WaitFrame("Front");
    ASSERT_TRUE(WaitFrame("Behind") && frontFrame);
    ASSERT_TRUE(Click(frontFrame->client.x + 20, frontFrame->client.y + 20));
    ASSERT_TRUE(Eventually([&] { return x.Focus() == front; }));
    xcb_unmap_window(x.c(), behind);
    xcb_flush(x.c());
    // The hidden frame shows that the manager has dealt with the unmap, so the focus read after it
    // is a settled one and needs no waiting.
    EXPECT_TRUE(WaitFrame("Behind", [](const Frame& f) { return f.Has("hidden"); }));
    ASSERT_TRUE(x.Alive());
    EXPECT_EQ(x.Focus(), front);
}

TEST_F(WindowManagerTest, AMinimizedFrameShowsTheClientsIconWindow) {
    Client::Options options;
    options.place = {300, 500, 160, 60};
    options.sizeHintFlags = 1 | 2;
    options.map = false;
    const xcb_window_t window = x.Window("With icon", options);
    Client::Options iconOptions;
    iconOptions.place = {0, 0, 32, 32};
    iconOptions.map = false;
    const xcb_window_t icon = x.Window("Its icon", iconOptions);
    // Flag 8 makes the fifth word count, the id of the icon window. That id exists only after both
    // windows are made, so the property is set here and the map follows it.
    const std::uint32_t hints[9] = {0x8, 1, 1, 0, icon};  // IconWindowHint
    x.SetProperty(window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hints, 9);
    xcb_map_window(x.c(), window);
    xcb_flush(x.c());
    ASSERT_TRUE(WaitFrame("With icon"));
    EXPECT_FALSE(x.Viewable(icon));

    // The quotes keep a caption with a space together as one argument.
    ASSERT_TRUE(UserDoes("command " + std::string(kFrameClass) + " \"With icon\" minimize"));
    const std::optional<Frame> minimized =
        WaitFrame("With icon", [](const Frame& f) { return f.Has("minimized"); });
    ASSERT_TRUE(minimized);
    EXPECT_TRUE(Eventually([&] { return x.Viewable(icon) && !x.Viewable(window); }));
    EXPECT_EQ(x.Geometry(icon), minimized->outer) << "the icon window takes the frame's place";
    const std::optional<Frame> shown = WaitFrame("With icon");
    ASSERT_TRUE(shown);
    // The client's window is unmapped by now, which must not be taken for a withdrawal that hides
    // the frame.
    EXPECT_FALSE(shown->Has("hidden"));

    ASSERT_TRUE(UserDoes("command " + std::string(kFrameClass) + " \"With icon\" restore"));
    EXPECT_TRUE(Eventually([&] { return !x.Viewable(icon) && x.Viewable(window); }));
    EXPECT_TRUE(WaitFrame("With icon", [](const Frame& f) { return !f.Has("minimized"); }));
}

TEST_F(WindowManagerTest, ClosingAFrameFollowsTheWindowsProtocols) {
    enum class Outcome { DeleteWindow, SaveYourself, ClientClosed };
    struct Case {
        const char* name;
        std::vector<const char*> protocols;  // none: no WM_PROTOCOLS at all
        xcb_atom_t type;
        Outcome outcome;
    };
    const Case cases[] = {
        {"Deletable", {"WM_TAKE_FOCUS", "WM_DELETE_WINDOW"}, XCB_ATOM_ATOM, Outcome::DeleteWindow},
        {"Saving", {"WM_SAVE_YOURSELF", "WM_DELETE_WINDOW"}, XCB_ATOM_ATOM, Outcome::SaveYourself},
        {"Plain", {}, XCB_ATOM_ATOM, Outcome::ClientClosed},
        // Numbers of another type are not a list of atoms, whatever they hold.
        {"Numbers", {"WM_DELETE_WINDOW"}, XCB_ATOM_CARDINAL, Outcome::ClientClosed},
    };
    const xcb_atom_t protocolsAtom = x.Atom("WM_PROTOCOLS");
    int column = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A connection for each case, because closing a frame may end the client's whole
        // connection; `x` has to survive for the cases after it.
        Client own;
        ASSERT_FALSE(own.Broken());
        Client::Options options;
        // The windows stand side by side: x is 40, 190, 340 and 490.
        options.place = {40 + 150 * column++, 560, 100, 60};
        options.sizeHintFlags = 1 | 2;
        options.map = false;
        const xcb_window_t window = own.Window(c.name, options);
        std::vector<xcb_atom_t> atoms;
        for (const char* name : c.protocols) atoms.push_back(own.Atom(name));
        // The Plain case gets no property at all, not an empty list.
        if (!atoms.empty()) {
            own.SetProperty(window, protocolsAtom, c.type, 32, atoms.data(), atoms.size());
        }
        xcb_map_window(own.c(), window);
        xcb_flush(own.c());
        ASSERT_TRUE(WaitFrame(c.name));
        own.Forget();

        ASSERT_TRUE(UserDoes("command " + std::string(kFrameClass) + " " + c.name + " close"));
        if (c.outcome == Outcome::ClientClosed) {
            EXPECT_TRUE(Eventually([&] { return !own.Alive(); })) << "the client is closed";
            // The connection is gone, so the message checks below cannot be made.
            continue;
        }
        const char* expected =
            c.outcome == Outcome::DeleteWindow ? "WM_DELETE_WINDOW" : "WM_SAVE_YOURSELF";
        const auto message =
            own.WaitEvent([](const std::uint8_t* e) { return TypeOf(e) == XCB_CLIENT_MESSAGE; });
        ASSERT_TRUE(message);
        const auto& m = *reinterpret_cast<const xcb_client_message_event_t*>(message->data());
        EXPECT_EQ(m.window, window);
        EXPECT_EQ(m.type, protocolsAtom);
        EXPECT_EQ(m.format, 32);
        // The first data word of a WM_PROTOCOLS message names the protocol. Saving lists two that
        // could be sent, and WM_SAVE_YOURSELF is the one expected.
        EXPECT_EQ(m.data.data32[0], own.Atom(expected));
        EXPECT_TRUE(own.Alive()) << "a polite close leaves the client to it";
        EXPECT_TRUE(WaitFrame(c.name)) << "and leaves the frame";
        if (c.outcome == Outcome::SaveYourself) {
            // The answer to WM_SAVE_YOURSELF is a new WM_COMMAND; then the client is closed.
            const std::string command = "saving";
            own.SetProperty(window, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING, 8, command.data(),
                            command.size());
            xcb_flush(own.c());
            EXPECT_TRUE(Eventually([&] { return !own.Alive(); })) << "closed after WM_COMMAND";
        }
    }
}

}  // namespace
