// Random sequences of window operations against the real server: the screen read back with
// GetImage must equal a painter's model of the tree. Every window is one flat colour with a
// border of another, so the model needs no history: a pixel shows the topmost viewable window
// whose outer rectangle holds it, clipped by its ancestors' insides.
//
// Two kinds of window are made. With a background pixel the server paints what becomes
// visible; with background None only the Expose events say what to paint, and the test paints
// exactly those rectangles, so a missing Expose leaves a wrong pixel behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace {

// The part of the root that the test uses, and that it reads back.
constexpr int AreaWidth = 320;
// The model and the screen are compared pixel by pixel over this area alone, and GetImage fails if
// the rectangle reaches past the root, so the screen has to be at least 320 by 240.
constexpr int AreaHeight = 240;
constexpr std::uint32_t RootColour = 0x102030;

// Positions follow the protocol: x and y place the outer corner of the border, measured from the
// parent's inside origin, while width and height leave the border out. With x 10, width 50 and
// border 2 the window covers columns 10 to 63 of its parent, and its own inside starts at column
// 12.
struct ModelWindow {
    xcb_window_t id = 0;
    int parent = -1;  // index into the model; -1 for a child of the root
    int x = 0, y = 0, width = 1, height = 1, border = 0;
    std::uint32_t colour = 0;
    std::uint32_t borderColour = 0;
    bool paintedByServer = true;  // false: background None, painted on Expose
    bool mapped = false;
    // Destroyed windows keep their entry with this cleared, so that indexes held in parent and in
    // stacking stay valid.
    bool alive = true;
};

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_gcontext_t gc = 0;
};

// Each operation sends a request and makes the matching change in windows and stacking, without
// waiting for the server. Settle then has to run before Differences, because windows with
// background None are painted only there.
class WindowTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        int screenNumber = 0;
        x.c = xcb_connect(nullptr, &screenNumber);
        // A failed connection still yields a non-null pointer, so the error state has to be asked
        // for before the setup data is read. The assertion leaves SetUp, and TearDown then
        // releases the connection.
        ASSERT_EQ(xcb_connection_has_error(x.c), 0) << "cannot reach the server";
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
        ASSERT_EQ(screen->root_depth, 24) << "the model takes pixels as 0xRRGGBB";
        x.root = screen->root;
        imageMsbFirst = xcb_get_setup(x.c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const std::uint32_t background[] = {RootColour};
        // Changing the background does not repaint the root. The clear that follows does, since a
        // width and height of 0 reach to the far edges.
        xcb_change_window_attributes(x.c, x.root, XCB_CW_BACK_PIXEL, background);
        xcb_clear_area(x.c, 0, x.root, 0, 0, 0, 0);
        x.gc = xcb_generate_id(x.c);
        // The context is made for the root and also serves the test windows, which copy its depth.
        // Its default subwindow mode clips by children, so filling a parent leaves the windows
        // inside it untouched.
        xcb_create_gc(x.c, x.gc, x.root, 0, nullptr);
    }

    void TearDown() override {
        // Closing the connection also makes the server free the windows and the graphics context
        // created over it.
        if (x.c) xcb_disconnect(x.c);
    }

    // The index must be that of a real entry; -1, which stands for the root, may not be passed.
    int ParentOf(int index) const { return windows[static_cast<std::size_t>(index)].parent; }

    // The live windows in stacking order of one parent, bottom first.
    std::vector<int> ChildrenOf(int parent) const {
        std::vector<int> children;
        for (int i : stacking) {
            if (windows[static_cast<std::size_t>(i)].alive && ParentOf(i) == parent) {
                children.push_back(i);
            }
        }
        return children;
    }

    // Walks down the tree one level at a time, keeping px and py relative to the inside of the
    // current parent. Going down only from a point inside a window gives the clipping by
    // ancestors, and skipping an unmapped window hides its whole subtree.
    std::uint32_t ModelPixel(int px, int py) const {
        int parent = -1;
        std::uint32_t colour = RootColour;
        for (;;) {
            const std::vector<int> children = ChildrenOf(parent);
            bool found = false;
            // The list runs bottom first, so going backwards meets the topmost sibling first, and
            // the first hit hides those below.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                const ModelWindow& w = windows[static_cast<std::size_t>(*it)];
                if (!w.mapped) continue;
                const int outerRight = w.x + w.width + 2 * w.border;
                const int outerBottom = w.y + w.height + 2 * w.border;
                if (px < w.x || py < w.y || px >= outerRight || py >= outerBottom) continue;
                const int insideX = px - w.x - w.border;
                const int insideY = py - w.y - w.border;
                // Within the outer rectangle but outside the inside means border. With x 10, width
                // 50 and border 2, column 11 gives -1 and column 62 gives 50, both border; columns
                // 12 to 61 give 0 to 49 and belong to the inside.
                if (insideX < 0 || insideY < 0 || insideX >= w.width || insideY >= w.height) {
                    return w.borderColour;
                }
                px = insideX;
                py = insideY;
                // This is the answer unless a child covers the point, so the search goes on among
                // this window's children.
                colour = w.colour;
                parent = *it;
                found = true;
                break;
            }
            if (!found) return colour;
        }
    }

    int IndexOf(xcb_window_t id) const {
        for (std::size_t i = 0; i < windows.size(); ++i) {
            // Events for a window destroyed since they were sent find no live entry and give -1,
            // which keeps Settle from drawing into it.
            if (windows[i].id == id && windows[i].alive) return static_cast<int>(i);
        }
        return -1;
    }

    // Round trips until no event is left, painting what Expose asks for.
    void Settle() {
        for (int round = 0; round < 3; ++round) {
            // The reply itself is of no interest. Waiting for it ensures that the server has
            // handled the earlier requests and that the events they caused are already queued, so
            // the poll below finds them without blocking.
            free(xcb_get_input_focus_reply(x.c, xcb_get_input_focus(x.c), nullptr));
            while (xcb_generic_event_t* event = xcb_poll_for_event(x.c)) {
                // The top bit only marks events sent by a client, so it is masked off before the
                // type is compared.
                if ((event->response_type & 0x7F) == XCB_EXPOSE) {
                    const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
                    const int index = IndexOf(expose->window);
                    if (index >= 0 && !windows[static_cast<std::size_t>(index)].paintedByServer) {
                        const std::uint32_t foreground[] = {
                            windows[static_cast<std::size_t>(index)].colour};
                        xcb_change_gc(x.c, x.gc, XCB_GC_FOREGROUND, foreground);
                        const xcb_rectangle_t area{static_cast<std::int16_t>(expose->x),
                                                   static_cast<std::int16_t>(expose->y),
                                                   expose->width, expose->height};
                        // The rectangle is relative to the window, so it still fits after a later
                        // move. Painting late does no harm: the server clips the fill to what is
                        // visible now, and the window has one colour throughout.
                        xcb_poly_fill_rectangle(x.c, expose->window, x.gc, 1, &area);
                    }
                }
                free(event);
            }
        }
    }

    // Returns the area row by row, or an empty vector if the request failed. Reading the root
    // includes the windows inside it, and the reply waits behind the fills already sent on this
    // connection.
    std::vector<std::uint32_t> ReadArea() {
        xcb_get_image_reply_t* reply =
            xcb_get_image_reply(x.c,
                                xcb_get_image(x.c, XCB_IMAGE_FORMAT_Z_PIXMAP, x.root, 0, 0,
                                              AreaWidth, AreaHeight, 0xFFFFFFFF),
                                nullptr);
        std::vector<std::uint32_t> pixels;
        if (!reply) return pixels;
        const std::uint8_t* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        // Taking the stride from the reply covers any padding at the end of a row. At four bytes
        // per pixel and no padding it is 1280.
        const int stride = length / AreaHeight;
        for (int row = 0; row < AreaHeight; ++row) {
            for (int column = 0; column < AreaWidth; ++column) {
                const std::uint8_t* p = data + row * stride + column * 4;
                // Colour 0x102030 arrives as 30 20 10 and a spare byte when the least significant
                // byte comes first, and as a spare byte followed by 10 20 30 otherwise. The spare
                // byte is left out in both cases.
                const std::uint32_t pixel =
                    imageMsbFirst ? static_cast<std::uint32_t>(p[1] << 16 | p[2] << 8 | p[3])
                                  : static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
                pixels.push_back(pixel);
            }
        }
        free(reply);
        return pixels;
    }

    // Compares the screen with the model; answers a description of the first few differences.
    std::string Differences() {
        const std::vector<std::uint32_t> screen = ReadArea();
        if (screen.size() != static_cast<std::size_t>(AreaWidth * AreaHeight)) {
            return "GetImage failed";
        }
        std::string report;
        int wrong = 0;
        for (int py = 0; py < AreaHeight; ++py) {
            for (int px = 0; px < AreaWidth; ++px) {
                const std::uint32_t expected = ModelPixel(px, py);
                const std::uint32_t seen = screen[static_cast<std::size_t>(py * AreaWidth + px)];
                if (seen == expected) continue;
                if (++wrong <= 5) {
                    char line[96];
                    std::snprintf(line, sizeof line, " (%d,%d) saw %06x, expected %06x;", px, py,
                                  seen, expected);
                    report += line;
                }
            }
        }
        if (wrong) report = std::to_string(wrong) + " pixels differ:" + report;
        return report;
    }

    // The new window starts unmapped, so nothing changes on screen until a later step maps it.
    // Positions may be negative and sizes may exceed the parent, which exercises clipping, but a
    // size of 0 would be refused by the server.
    void Create(std::mt19937& random, int parent) {
        ModelWindow w;
        w.parent = parent;
        std::uniform_int_distribution<int> place(-20, 200);
        std::uniform_int_distribution<int> size(1, 140);
        std::uniform_int_distribution<int> border(0, 3);
        w.x = place(random);
        w.y = place(random);
        w.width = size(random);
        w.height = size(random);
        w.border = border(random);
        w.colour = NextColour();
        w.borderColour = NextColour();
        w.paintedByServer = random() % 2 == 0;
        w.id = xcb_generate_id(x.c);
        const xcb_window_t parentId =
            parent < 0 ? x.root : windows[static_cast<std::size_t>(parent)].id;
        // The values must follow the order of their mask bits, lowest first. Either background
        // attribute comes before the border pixel and the event mask, so one array serves both
        // kinds of window.
        const std::uint32_t values[] = {
            w.paintedByServer ? w.colour : std::uint32_t{XCB_BACK_PIXMAP_NONE}, w.borderColour,
            XCB_EVENT_MASK_EXPOSURE};
        const std::uint32_t mask = (w.paintedByServer ? XCB_CW_BACK_PIXEL : XCB_CW_BACK_PIXMAP) |
                                   XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
        xcb_create_window(x.c, XCB_COPY_FROM_PARENT, w.id, parentId, static_cast<std::int16_t>(w.x),
                          static_cast<std::int16_t>(w.y), static_cast<std::uint16_t>(w.width),
                          static_cast<std::uint16_t>(w.height),
                          static_cast<std::uint16_t>(w.border), XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, mask, values);
        windows.push_back(w);
        // The server puts a new window on top of its siblings, hence the end of the list.
        stacking.push_back(static_cast<int>(windows.size() - 1));
    }

    std::uint32_t NextColour() {
        // Three bytes that differ, so that a swapped channel shows.
        nextColour += 0x0B1D37;
        // The mask keeps 24 bits, so the value can be compared with a pixel read back. The first
        // call adds up to 0x2B5D97 and returns 0x2B5F97.
        return (nextColour & 0xFFFFFF) | 0x010203;
    }

    bool IsAncestorOrSelf(int ancestor, int window) const {
        // Climbs through the parents until the root's -1 ends the loop. This relies on the tree
        // having no cycles, which the check before reparenting preserves.
        for (int w = window; w >= 0; w = ParentOf(w)) {
            if (w == ancestor) return true;
        }
        return false;
    }

    void Destroy(int index) {
        xcb_destroy_window(x.c, windows[static_cast<std::size_t>(index)].id);
        // The server destroys the whole subtree with one request, so the model marks all
        // descendants too. Parent links of dead entries are kept, so a grandchild is still found
        // after its parent has been marked.
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (windows[i].alive && IsAncestorOrSelf(index, static_cast<int>(i))) {
                windows[i].alive = false;
            }
        }
    }

    void Raise(int index, bool toTop) {
        const std::uint32_t mode[] = {toTop ? XCB_STACK_MODE_ABOVE : XCB_STACK_MODE_BELOW};
        xcb_configure_window(x.c, windows[static_cast<std::size_t>(index)].id,
                             XCB_CONFIG_WINDOW_STACK_MODE, mode);
        // One list serves all parents, because only the relative order of siblings matters.
        // Raising 1 in 0, 1, 2, 3 gives 0, 2, 3, 1: it is now above any sibling, and the order of
        // the others is unchanged.
        stacking.erase(std::find(stacking.begin(), stacking.end(), index));
        if (toTop) {
            stacking.push_back(index);
        } else {
            stacking.insert(stacking.begin(), index);
        }
    }

    // One random operation on the tree.
    void Step(std::mt19937& random) {
        std::vector<int> live;
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (windows[i].alive) live.push_back(static_cast<int>(i));
        }
        // With fewer than three live windows the step creates one, so the other operations have
        // something to work on, and the remainders below are not taken by zero.
        const int choice = live.size() < 3 ? 0 : static_cast<int>(random() % 9);
        if (choice == 0) {
            const int parent =
                live.empty() || random() % 3 == 0 ? -1 : live[random() % live.size()];
            // Create may reallocate windows, so it runs and returns before the reference w is
            // taken below.
            Create(random, parent);
            return;
        }
        const int index = live[random() % live.size()];
        ModelWindow& w = windows[static_cast<std::size_t>(index)];
        switch (choice) {
        // Two of the nine choices map a window, against one that unmaps, so that more of the tree
        // tends to be visible.
        case 1:
        case 2:
            xcb_map_window(x.c, w.id);
            w.mapped = true;
            break;
        case 3:
            xcb_unmap_window(x.c, w.id);
            w.mapped = false;
            break;
        case 4: {
            std::uniform_int_distribution<int> place(-30, 220);
            w.x = place(random);
            w.y = place(random);
            // A negative position survives the cast, as the server takes the low 16 bits as
            // signed: -30 becomes 0xFFFFFFE2, whose low half 0xFFE2 is -30 again.
            const std::uint32_t values[] = {static_cast<std::uint32_t>(w.x),
                                            static_cast<std::uint32_t>(w.y)};
            xcb_configure_window(x.c, w.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
            break;
        }
        case 5: {
            std::uniform_int_distribution<int> size(1, 160);
            w.width = size(random);
            w.height = size(random);
            const std::uint32_t values[] = {static_cast<std::uint32_t>(w.width),
                                            static_cast<std::uint32_t>(w.height)};
            // Windows are created with the default bit gravity, which discards the contents on a
            // change of size, so a mapped and visible window with background None depends on fresh
            // Expose events here.
            xcb_configure_window(x.c, w.id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                 values);
            break;
        }
        case 6:
            Raise(index, random() % 2 == 0);
            break;
        case 7: {
            // Reparent under the root or a window that is not inside this one.
            const int target = random() % 3 == 0 ? -1 : live[random() % live.size()];
            // The server refuses to put a window inside itself or its own descendant. Changing the
            // model alone would form a cycle and make the walks over parents endless, so the step
            // does nothing.
            if (target >= 0 && IsAncestorOrSelf(index, target)) break;
            const xcb_window_t parentId =
                target < 0 ? x.root : windows[static_cast<std::size_t>(target)].id;
            std::uniform_int_distribution<int> place(-10, 150);
            w.x = place(random);
            w.y = place(random);
            xcb_reparent_window(x.c, w.id, parentId, static_cast<std::int16_t>(w.x),
                                static_cast<std::int16_t>(w.y));
            w.parent = target;
            // A reparented window goes on top of its new siblings; a mapped one is remapped.
            stacking.erase(std::find(stacking.begin(), stacking.end(), index));
            stacking.push_back(index);
            break;
        }
        case 8:
            Destroy(index);
            break;
        }
    }

    Connection x;
    bool imageMsbFirst = false;
    std::vector<ModelWindow> windows;
    // Holds indexes into windows, each once, including dead ones, which ChildrenOf filters out.
    std::vector<int> stacking;  // every window ever made, bottom first within each parent
    std::uint32_t nextColour = 0x204060;
};

TEST_F(WindowTreeTest, RandomTreesMatchThePaintersModel) {
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        // A fixed seed repeats the same sequence with the same standard library, so the seed and
        // step in a failure message are enough to replay it.
        std::mt19937 random(seed);
        for (int step = 1; step <= 40; ++step) {
            Step(random);
            // Checking after steps 10, 20, 30 and 40 lets the effects of ten operations pile up
            // before any Expose is answered.
            if (step % 10 != 0) continue;
            Settle();
            const std::string differences = Differences();
            ASSERT_TRUE(differences.empty())
                << "seed " << seed << ", step " << step << ": " << differences;
        }
        for (std::size_t i = 0; i < windows.size(); ++i) {
            // Destroying the children of the root takes their subtrees along. The area must then
            // show the root colour everywhere, which tests that the server repaints what the
            // windows had covered.
            if (windows[i].alive && windows[i].parent < 0) Destroy(static_cast<int>(i));
        }
        Settle();
        ASSERT_TRUE(Differences().empty()) << "seed " << seed << " after destroying all";
        // Both lists are emptied together, since stacking would otherwise refer to entries that
        // are gone.
        windows.clear();
        stacking.clear();
    }
}

}  // namespace
