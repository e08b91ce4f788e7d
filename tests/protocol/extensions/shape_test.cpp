// SHAPE against the real server: the operations, the events, and what a shape does to
// drawing and to the pointer.

#include <cstring>
#include <vector>

#include "protocol/extensions/xcb_client.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t Grey = 0x808080;
constexpr std::uint32_t White = 0xFFFFFF;
constexpr std::uint32_t Red = 0xFF0000;  // as pixel values of the 24-bit TrueColor visual

struct Rect {
    int x, y, width, height;
    friend bool operator==(const Rect&, const Rect&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

class ShapeTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The event base is assigned by the
    // server, so NextNotify adds the event number to it instead of using a fixed code.
    void SetUp() override {
        const auto* data = ExtensionData(x, &xcb_shape_id);
        ASSERT_TRUE(data && data->present);
        eventBase = data->first_event;
    }

    // Asks the server for the shape and waits, so requests sent earlier on this connection have
    // been handled by the time it returns. An empty result means an empty shape, or a missing
    // reply, which is recorded as a failure first.
    std::vector<Rect> Rectangles(xcb_window_t window, xcb_shape_kind_t kind) {
        XcbReply<xcb_shape_get_rectangles_reply_t> reply(
            xcb_shape_get_rectangles_reply(x, xcb_shape_get_rectangles(x, window, kind), nullptr));
        EXPECT_TRUE(reply);
        if (!reply) return {};
        EXPECT_EQ(reply->ordering, XCB_CLIP_ORDERING_YX_BANDED);
        std::vector<Rect> result;
        const xcb_rectangle_t* list = xcb_shape_get_rectangles_rectangles(reply.get());
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply.get()); ++i) {
            result.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
        }
        return result;
    }

    // Sends a checked request and gives back its X error code, 0 for success, so tests can compare
    // one call with 0 or with the error they expect. The server moves the rectangles by dx,dy
    // before it combines them.
    int SetRectangles(xcb_shape_op_t op, xcb_window_t window, std::vector<xcb_rectangle_t> list,
                      int dx = 0, int dy = 0, xcb_shape_kind_t kind = XCB_SHAPE_SK_BOUNDING,
                      std::uint8_t ordering = XCB_CLIP_ORDERING_UNSORTED) {
        return x.ErrorOf(xcb_shape_rectangles_checked(
            x, op, kind, ordering, window, static_cast<std::int16_t>(dx),
            static_cast<std::int16_t>(dy), static_cast<std::uint32_t>(list.size()), list.data()));
    }

    bool BoundingShaped(xcb_window_t window) {
        XcbReply<xcb_shape_query_extents_reply_t> reply(
            xcb_shape_query_extents_reply(x, xcb_shape_query_extents(x, window), nullptr));
        return reply && reply->bounding_shaped;
    }

    /// The next ShapeNotify, as extents and the shaped flag.
    std::optional<std::pair<Rect, bool>> NextNotify() {
        // An empty result compares unequal to any pair, so a notification that fails to come
        // within two seconds fails the caller's comparison. Each call takes one event, so a test
        // must read those of earlier changes before it compares a later one.
        auto event = x.NextEventOf(eventBase + XCB_SHAPE_NOTIFY, 2s);
        if (!event) return std::nullopt;
        const auto* notify = reinterpret_cast<const xcb_shape_notify_event_t*>(event.get());
        return std::pair{Rect{notify->extents_x, notify->extents_y, notify->extents_width,
                              notify->extents_height},
                         notify->shaped != 0};
    }

    /// The pixels of a window, which include its children.
    std::vector<std::uint32_t> Pixels(xcb_window_t window, int width, int height) {
        XcbReply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(x,
                                xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), 0xFFFFFFFF),
                                nullptr));
        EXPECT_TRUE(reply);
        if (!reply) return {};
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
        EXPECT_EQ(xcb_get_image_data_length(reply.get()), width * height * 4);
        std::memcpy(pixels.data(), xcb_get_image_data(reply.get()), pixels.size() * 4);
        // The 24-bit visual leaves the top byte of each 32-bit pixel without meaning, so it is
        // cleared before pixels are compared.
        for (auto& pixel : pixels) pixel &= 0xFFFFFF;
        return pixels;
    }

    XcbClient x;
    std::uint8_t eventBase = 0;
};

TEST_F(ShapeTest, ComesFirstAndAnswersVersionOne) {
    // Major opcodes of extensions start at 128, after the core protocol's, so this pins the order
    // of the three as well as their presence.
    for (const auto& [name, opcode] :
         {std::pair{"SHAPE", 128}, {"BIG-REQUESTS", 129}, {"SYNC", 130}}) {
        XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
            x, xcb_query_extension(x, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->present) << name;
        EXPECT_EQ(reply->major_opcode, opcode) << name;
    }
    XcbReply<xcb_shape_query_version_reply_t> version(
        xcb_shape_query_version_reply(x, xcb_shape_query_version(x), nullptr));
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major_version, 1);
    EXPECT_EQ(version->minor_version, 0);
}

TEST_F(ShapeTest, AnUnshapedWindowAnswersItsDefaultShapes) {
    const xcb_window_t window = x.MapWindow(x.root(), 10, 10, 100, 50, 2);
    // The default bounding shape includes the border: with a border of 2 it starts at -2,-2 and
    // measures 100 + 4 by 50 + 4. The default clip shape is the inside alone.
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{-2, -2, 104, 54}}));
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_CLIP), (std::vector<Rect>{{0, 0, 100, 50}}));
    XcbReply<xcb_shape_query_extents_reply_t> extents(
        xcb_shape_query_extents_reply(x, xcb_shape_query_extents(x, window), nullptr));
    ASSERT_TRUE(extents);
    EXPECT_FALSE(extents->bounding_shaped);
    EXPECT_FALSE(extents->clip_shaped);
    EXPECT_EQ((Rect{extents->bounding_shape_extents_x, extents->bounding_shape_extents_y,
                    extents->bounding_shape_extents_width, extents->bounding_shape_extents_height}),
              (Rect{-2, -2, 104, 54}));
    EXPECT_EQ((Rect{extents->clip_shape_extents_x, extents->clip_shape_extents_y,
                    extents->clip_shape_extents_width, extents->clip_shape_extents_height}),
              (Rect{0, 0, 100, 50}));
}

TEST_F(ShapeTest, EachOperationCombinesAndIsNotified) {
    const xcb_window_t window = x.MapWindow(x.root(), 10, 10, 100, 50);
    xcb_shape_select_input(x, window, 1);
    xcb_shape_select_input(x, window, 1);  // twice: still one selection, one event each
    XcbReply<xcb_shape_input_selected_reply_t> selected(
        xcb_shape_input_selected_reply(x, xcb_shape_input_selected(x, window), nullptr));
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->enabled);

    // Union with the default changes nothing, yet is told.
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_UNION, window, {{0, 0, 10, 10}}), 0);
    EXPECT_FALSE(BoundingShaped(window));
    EXPECT_EQ(NextNotify(), (std::pair{Rect{0, 0, 100, 50}, false}));

    // The steps build on one another: each combines its source, moved by dx,dy, with the shape the
    // step before left, so they cannot be reordered or removed singly.
    struct Step {
        xcb_shape_op_t op;
        std::vector<xcb_rectangle_t> source;
        int dx, dy;
        std::vector<Rect> result;
    };
    // After Union the shape spans x 0 to 60 for y 0 to 20, and x 0 to 40 below that. Intersect
    // cuts away what is above or left of 10. Subtract takes the column x 10 to 20. Invert keeps
    // the part of its 60x40 source that is outside the current shape, hence two rectangles in the
    // band from y 20 to 40. Results are listed by band, top to bottom, then left to right.
    const Step steps[] = {
        {XCB_SHAPE_SO_SET, {{0, 0, 40, 40}}, 0, 0, {{0, 0, 40, 40}}},
        {XCB_SHAPE_SO_UNION, {{0, 0, 20, 20}}, 40, 0, {{0, 0, 60, 20}, {0, 20, 40, 20}}},
        {XCB_SHAPE_SO_INTERSECT, {{10, 10, 100, 100}}, 0, 0, {{10, 10, 50, 10}, {10, 20, 30, 20}}},
        {XCB_SHAPE_SO_SUBTRACT, {{10, 10, 10, 30}}, 0, 0, {{20, 10, 40, 10}, {20, 20, 20, 20}}},
        {XCB_SHAPE_SO_INVERT,
         {{0, 0, 60, 40}},
         0,
         0,
         {{0, 0, 60, 10}, {0, 10, 20, 10}, {0, 20, 20, 20}, {40, 20, 20, 20}}},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(SetRectangles(step.op, window, step.source, step.dx, step.dy), 0);
        EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), step.result) << int{step.op};
        const auto notify = NextNotify();
        ASSERT_TRUE(notify);
        EXPECT_TRUE(notify->second);
    }
    xcb_shape_offset(x, XCB_SHAPE_SK_BOUNDING, window, 5, -5);
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING).front(), (Rect{5, -5, 60, 10}));
    EXPECT_EQ(NextNotify(), (std::pair{Rect{5, -5, 60, 40}, true}));

    // Subtract and Invert without a shape start from the default.
    ASSERT_EQ(
        SetRectangles(XCB_SHAPE_SO_SUBTRACT, window, {{0, 0, 100, 40}}, 0, 0, XCB_SHAPE_SK_CLIP),
        0);
    // The default clip shape of 100x50 less its top 40 rows leaves 10 rows at y 40.
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_CLIP), (std::vector<Rect>{{0, 40, 100, 10}}));
    EXPECT_EQ(NextNotify(), (std::pair{Rect{0, 40, 100, 10}, true}));

    // Deselected: no more events.
    xcb_shape_select_input(x, window, 0);
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, window, {{0, 0, 5, 5}}), 0);
    // Absence can be shown only by waiting. The events before were all read, so one that arrives
    // now would come from the change after the deselection.
    EXPECT_FALSE(x.NextEventOf(eventBase + XCB_SHAPE_NOTIFY, 300ms));
}

TEST_F(ShapeTest, MasksAndOtherWindowsGiveShapesAndNoneTakesThemAway) {
    const xcb_window_t window = x.MapWindow(x.root(), 10, 10, 100, 50);
    xcb_shape_select_input(x, window, 1);

    // A bitmap with a 10x10 square set in its top-left corner.
    const xcb_pixmap_t bitmap = xcb_generate_id(x);
    // A shape mask must have depth 1. A new pixmap's contents are undefined, so all 20x10 bits are
    // cleared before the square is set; otherwise stray bits could join the shape.
    xcb_create_pixmap(x, 1, bitmap, x.root(), 20, 10);
    const xcb_gcontext_t gc = xcb_generate_id(x);
    const std::uint32_t zero[] = {0};
    xcb_create_gc(x, gc, bitmap, XCB_GC_FOREGROUND, zero);
    const xcb_rectangle_t all{0, 0, 20, 10};
    xcb_poly_fill_rectangle(x, bitmap, gc, 1, &all);
    const std::uint32_t one[] = {1};
    xcb_change_gc(x, gc, XCB_GC_FOREGROUND, one);
    const xcb_rectangle_t square{0, 0, 10, 10};
    xcb_poly_fill_rectangle(x, bitmap, gc, 1, &square);

    ASSERT_EQ(x.ErrorOf(xcb_shape_mask_checked(x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window,
                                               3, 4, bitmap)),
              0);
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{3, 4, 10, 10}}));
    EXPECT_EQ(NextNotify(), (std::pair{Rect{3, 4, 10, 10}, true}));

    // None removes the shape, whatever the operation.
    ASSERT_EQ(x.ErrorOf(xcb_shape_mask_checked(x, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING, window,
                                               0, 0, XCB_NONE)),
              0);
    EXPECT_FALSE(BoundingShaped(window));
    EXPECT_EQ(NextNotify(), (std::pair{Rect{0, 0, 100, 50}, false}));

    // From an unshaped window with a border: its border box, moved by the offset.
    const xcb_window_t source = x.MapWindow(x.root(), 200, 10, 30, 20, 1);
    ASSERT_EQ(x.ErrorOf(xcb_shape_combine_checked(x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                                                  XCB_SHAPE_SK_BOUNDING, window, 10, 10, source)),
              0);
    // With its border of 1 the source covers -1,-1 32x22, and the offset of 10,10 puts that at
    // 9,9.
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{9, 9, 32, 22}}));
    ASSERT_EQ(x.ErrorOf(xcb_shape_combine_checked(x, XCB_SHAPE_SO_UNION, XCB_SHAPE_SK_BOUNDING,
                                                  XCB_SHAPE_SK_CLIP, window, 50, 9, source)),
              0);
    // The source's clip shape leaves out the border, so 30x20 lands at 50,9. Both pieces share the
    // rows 9 to 29 and form one band; the first reaches down to 31, which leaves a second band 2
    // rows high.
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING),
              (std::vector<Rect>{{9, 9, 32, 20}, {50, 9, 30, 20}, {9, 29, 32, 2}}));

    // An empty shape is answered with no rectangles.
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, window, {}), 0);
    // An empty shape is not the same as none: no rectangles come back, yet the window still counts
    // as shaped. Removing the shape, as with the None mask above, brings the default back.
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), std::vector<Rect>{});
    EXPECT_TRUE(BoundingShaped(window));
}

TEST_F(ShapeTest, BadRequestsChangeNothing) {
    const xcb_window_t window = x.MapWindow(x.root(), 10, 10, 100, 50);
    // A known shape to compare with after the refused requests; it differs from the default
    // 100x50, so a request that reset the shape would show too.
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, window, {{0, 0, 40, 40}}), 0);

    // Out of order for YXBanded; a bad kind, operation and ordering; no such window.
    EXPECT_EQ(SetRectangles(XCB_SHAPE_SO_SET, window, {{0, 10, 5, 5}, {0, 0, 5, 5}}, 0, 0,
                            XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED),
              XCB_MATCH);
    EXPECT_EQ(SetRectangles(XCB_SHAPE_SO_SET, window, {{0, 0, 5, 5}}, 0, 0,
                            static_cast<xcb_shape_kind_t>(2)),
              XCB_VALUE);
    // The kind 2 above, the operation 5 here and the ordering 4 below are each the first value
    // past those of SHAPE 1.0, so these check the upper limits.
    EXPECT_EQ(SetRectangles(static_cast<xcb_shape_op_t>(5), window, {{0, 0, 5, 5}}), XCB_VALUE);
    EXPECT_EQ(
        SetRectangles(XCB_SHAPE_SO_SET, window, {{0, 0, 5, 5}}, 0, 0, XCB_SHAPE_SK_BOUNDING, 4),
        XCB_VALUE);
    EXPECT_EQ(SetRectangles(XCB_SHAPE_SO_SET, 0x7FFFFF, {{0, 0, 5, 5}}), XCB_WINDOW);
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{0, 0, 40, 40}}));

    // A mask must be a bitmap; a deeper pixmap is refused, a missing one too.
    const xcb_pixmap_t deep = xcb_generate_id(x);
    xcb_create_pixmap(x, x.screen().root_depth, deep, x.root(), 8, 8);
    EXPECT_EQ(x.ErrorOf(xcb_shape_mask_checked(x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window,
                                               0, 0, deep)),
              XCB_MATCH);
    EXPECT_EQ(x.ErrorOf(xcb_shape_mask_checked(x, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window,
                                               0, 0, 0x7FFFFF)),
              XCB_PIXMAP);
    EXPECT_EQ(Rectangles(window, XCB_SHAPE_SK_BOUNDING), (std::vector<Rect>{{0, 0, 40, 40}}));
}

TEST_F(ShapeTest, ShapesClipDrawingAndTheBorderShowsOutsideTheClipShape) {
    const xcb_window_t parent = x.MapWindow(x.root(), 20, 20, 100, 100, 0, Grey);
    // Bounding shape: a 20x20 square of the inside; drawing over the whole child shows there.
    const xcb_window_t bounded = x.MapWindow(parent, 10, 10, 40, 40, 0, White);
    // The child stands at 10,10 in the parent, so in the parent's coordinates, which the pixel
    // checks use, the shape covers 20 to 40 both ways.
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, bounded, {{10, 10, 20, 20}}), 0);
    const xcb_gcontext_t gc = xcb_generate_id(x);
    const std::uint32_t red[] = {Red};
    xcb_create_gc(x, gc, bounded, XCB_GC_FOREGROUND, red);
    const xcb_rectangle_t whole{0, 0, 40, 40};
    xcb_poly_fill_rectangle(x, bounded, gc, 1, &whole);

    // Clip shape: the left half; the right half shows the (black) border colour.
    const xcb_window_t clipped = x.MapWindow(parent, 60, 10, 30, 30, 0, White);
    // In the parent's coordinates the clip shape covers x 60 to 75. From 75 to 90 the window is
    // still within its bounding shape, so the border colour is expected there although the border
    // width is 0.
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, clipped, {{0, 0, 15, 30}}, 0, 0, XCB_SHAPE_SK_CLIP),
              0);
    x.Sync();

    // Reference pixels drawn where no child is: the colours as the screen reads them back.
    const xcb_rectangle_t redSample{0, 95, 5, 5};
    xcb_poly_fill_rectangle(x, parent, gc, 1, &redSample);
    const std::uint32_t black[] = {x.screen().black_pixel};
    xcb_change_gc(x, gc, XCB_GC_FOREGROUND, black);
    const xcb_rectangle_t blackSample{10, 95, 5, 5};
    xcb_poly_fill_rectangle(x, parent, gc, 1, &blackSample);

    const auto pixels = Pixels(parent, 100, 100);
    ASSERT_EQ(pixels.size(), 10000u);
    const auto at = [&](int px, int py) { return pixels[static_cast<std::size_t>(py * 100 + px)]; };
    const std::uint32_t greyPixel = at(99, 99);
    const std::uint32_t redPixel = at(2, 97);
    const std::uint32_t borderPixel = at(12, 97);
    // If the reference colours were equal, the checks below could pass without a shape at work.
    ASSERT_NE(greyPixel, redPixel);
    ASSERT_NE(greyPixel, borderPixel);
    // The points lie around the square from 20 to 40: 15 and 41 are outside it, 25 inside, 39 on
    // its last row and column, and 45 still within the child's rectangle, which ends at 50.
    EXPECT_EQ(at(15, 15), greyPixel);  // the child's rectangle, outside its shape
    EXPECT_EQ(at(25, 25), redPixel);
    EXPECT_EQ(at(39, 39), redPixel);
    EXPECT_EQ(at(41, 41), greyPixel);
    EXPECT_EQ(at(45, 20), greyPixel);
    const std::uint32_t insidePixel = at(65, 20);
    EXPECT_NE(insidePixel, greyPixel);
    EXPECT_NE(insidePixel, borderPixel);
    EXPECT_EQ(at(80, 20), borderPixel);
    EXPECT_EQ(at(95, 20), greyPixel);
}

TEST_F(ShapeTest, ThePointerFindsAWindowOnlyInsideItsShape) {
    const xcb_window_t parent = x.MapWindow(x.root(), 300, 300, 100, 100, 0, Grey);
    const xcb_window_t child = x.MapWindow(parent, 10, 10, 60, 60, 0, White);
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, child, {{20, 20, 20, 20}}), 0);

    // Requests on one connection are handled in order, so the query sees the pointer already
    // moved. A missing reply gives a value that is neither none nor the child's id, so both kinds
    // of expectation fail.
    const auto childUnderPointer = [&](int px, int py) {
        xcb_warp_pointer(x, XCB_NONE, parent, 0, 0, 0, 0, static_cast<std::int16_t>(px),
                         static_cast<std::int16_t>(py));
        XcbReply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(x, xcb_query_pointer(x, parent), nullptr));
        return reply ? reply->child : XCB_NONE - 1;
    };
    // The child covers 10 to 70 of the parent and its shape 30 to 50, so 15 and 65 are in its
    // rectangle but outside the shape.
    EXPECT_EQ(childUnderPointer(15, 15), XCB_NONE);
    EXPECT_EQ(childUnderPointer(35, 35), child);
    EXPECT_EQ(childUnderPointer(65, 65), XCB_NONE);

    // Moving the shape moves where the window is found.
    xcb_shape_offset(x, XCB_SHAPE_SK_BOUNDING, child, -20, -20);
    // The shape now covers 10 to 30 of the parent, so the two points change roles.
    EXPECT_EQ(childUnderPointer(15, 15), child);
    EXPECT_EQ(childUnderPointer(35, 35), XCB_NONE);

    XcbReply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(
        x, xcb_translate_coordinates(x, parent, parent, 12, 12), nullptr));
    ASSERT_TRUE(translated);
    // The point is given in the request, so this checks the child lookup without the pointer;
    // 12,12 is within the moved shape.
    EXPECT_EQ(translated->child, child);
}

TEST_F(ShapeTest, AClientThatGoesLeavesTheOthersTheirEvents) {
    const xcb_window_t window = x.MapWindow(x.root(), 10, 10, 100, 50);
    xcb_shape_select_input(x, window, 1);
    {
        // The block's end closes this client. Its Sync makes sure the server has the selection
        // before that; the first client's own selection must outlast it.
        XcbClient other;
        xcb_shape_select_input(other, window, 1);
        other.Sync();
    }
    x.Sync();
    ASSERT_EQ(SetRectangles(XCB_SHAPE_SO_SET, window, {{0, 0, 10, 10}}), 0);
    EXPECT_EQ(NextNotify(), (std::pair{Rect{0, 0, 10, 10}, true}));

    // A window that goes takes every selection with it, also another client's, which
    // then closes without finding it.
    {
        // Here the window goes first: both selections are in place, the destroy is carried out by
        // x.Sync(), and then the other client closes with a selection whose window is gone.
        XcbClient other;
        const xcb_window_t shaped = x.MapWindow(x.root(), 10, 10, 50, 50);
        xcb_shape_select_input(x, shaped, 1);
        xcb_shape_select_input(other, shaped, 1);
        other.Sync();
        xcb_destroy_window(x, shaped);
        x.Sync();
        other.Sync();
    }
    x.Sync();
    // Had the server failed while it cleaned up after the other client, this connection would have
    // been lost and would report an error.
    EXPECT_EQ(xcb_connection_has_error(x), 0);
}

}  // namespace
