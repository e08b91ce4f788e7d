#pragma once
// What the backing-store and save-under tests add to the shared fixture: windows with
// attributes of their own, the Expose events that arrived, and images in the server's
// byte order.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "protocol/support/xcb_fixture.h"

class CoveredWindowFixture : public protocol_test::XcbFixture {
public:  // the drawing tables of the tests reach these
    using XcbFixture::connection;
    using XcbFixture::screen;
    using XcbFixture::Sync;

    static constexpr std::uint32_t White = 0xFFFFFF;
    static constexpr std::uint32_t Red = 0x0000FF;
    static constexpr std::uint32_t Green = 0x00FF00;
    static constexpr std::uint32_t Blue = 0xFF0000;
    static constexpr std::uint32_t Yellow = 0x00FFFF;

    /// An InputOutput child of the root, with the given attribute values in mask order.
    xcb_window_t Window(int x, int y, int width, int height, std::uint32_t mask,
                        std::vector<std::uint32_t> values) {
        const xcb_window_t id = xcb_generate_id(connection());
        xcb_create_window(connection(), XCB_COPY_FROM_PARENT, id, screen().root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values.data());
        return id;
    }
    /// A GC with the foreground and no graphics exposures.
    xcb_gcontext_t Gc(xcb_drawable_t drawable, std::uint32_t foreground) {
        return CreateGc(drawable, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, {foreground, 0});
    }
    void FillWith(xcb_drawable_t drawable, xcb_gcontext_t gc, int x, int y, int width, int height) {
        const xcb_rectangle_t box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection(), drawable, gc, 1, &box);
    }
    void SetForeground(xcb_gcontext_t gc, std::uint32_t pixel) {
        ChangeGc(gc, XCB_GC_FOREGROUND, {pixel});
    }

    /// The Expose events of a window that arrived until now.
    std::vector<xcb_expose_event_t> TakeExposes(xcb_window_t window) {
        Sync();
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection())) {
            if ((event->response_type & 0x7F) == XCB_EXPOSE)
                exposes_.push_back(*reinterpret_cast<xcb_expose_event_t*>(event));
            std::free(event);
        }
        std::vector<xcb_expose_event_t> taken;
        std::vector<xcb_expose_event_t> rest;
        for (const auto& event : exposes_) (event.window == window ? taken : rest).push_back(event);
        exposes_ = rest;
        return taken;
    }

    std::vector<std::uint32_t> Pixels(xcb_drawable_t drawable, int x, int y, int width,
                                      int height) {
        return GetImage(drawable, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height))
            .pixels;
    }
    std::uint32_t PixelAt(xcb_drawable_t drawable, int x, int y) {
        const std::vector<std::uint32_t> pixels = Pixels(drawable, x, y, 1, 1);
        return pixels.empty() ? ~0u : pixels[0];
    }

    /// ZPixmap data of 32-bit pixels in the server's image byte order.
    std::vector<std::uint8_t> ImageOf(std::uint32_t pixel, std::size_t count) {
        const bool msbFirst =
            xcb_get_setup(connection())->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const std::uint32_t ordered = msbFirst ? __builtin_bswap32(pixel) : pixel;
        std::vector<std::uint8_t> bytes(count * 4);
        for (std::size_t i = 0; i < count; ++i) std::memcpy(&bytes[i * 4], &ordered, 4);
        return bytes;
    }

private:
    std::vector<xcb_expose_event_t> exposes_;
};
