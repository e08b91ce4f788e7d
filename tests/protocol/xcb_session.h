#pragma once
// A client connection for the protocol tests: windows, drawing, pixels read back and the
// Expose events that arrived, over libxcb.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

class XcbSession {
public:
    XcbSession() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        msbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        screen_ = xcb_setup_roots_iterator(setup).data;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen_); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id == screen_->root_visual) visual_ = *visuals.data;
            }
        }
    }
    ~XcbSession() { xcb_disconnect(connection_); }
    XcbSession(const XcbSession&) = delete;
    XcbSession& operator=(const XcbSession&) = delete;

    bool Connected() const { return screen_ != nullptr; }
    xcb_connection_t* connection() { return connection_; }
    const xcb_screen_t& screen() const { return *screen_; }

    /// The pixel of a colour given as 8-bit red, green and blue, through the visual's masks.
    std::uint32_t Pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
        return Scale(red, visual_.red_mask) | Scale(green, visual_.green_mask) |
               Scale(blue, visual_.blue_mask);
    }

    /// An InputOutput child of the root, with the given attribute values in mask order.
    xcb_window_t Window(int x, int y, int width, int height, std::uint32_t mask,
                        std::vector<std::uint32_t> values) {
        const xcb_window_t id = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen_->root,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values.data());
        return id;
    }
    xcb_gcontext_t Gc(xcb_drawable_t drawable, std::uint32_t foreground) {
        const xcb_gcontext_t id = xcb_generate_id(connection_);
        const std::uint32_t values[] = {foreground, 0};
        xcb_create_gc(connection_, id, drawable, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES,
                      values);
        return id;
    }
    void Fill(xcb_drawable_t drawable, xcb_gcontext_t gc, int x, int y, int width, int height) {
        const xcb_rectangle_t box{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                  static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(connection_, drawable, gc, 1, &box);
    }
    void SetForeground(xcb_gcontext_t gc, std::uint32_t pixel) {
        xcb_change_gc(connection_, gc, XCB_GC_FOREGROUND, &pixel);
    }

    /// Waits until the server has handled everything sent, and takes in the events.
    void Sync() {
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7F) == XCB_EXPOSE) {
                exposes_.push_back(*reinterpret_cast<xcb_expose_event_t*>(event));
            }
            free(event);
        }
    }
    /// The Expose events of a window since the last call.
    std::vector<xcb_expose_event_t> TakeExposes(xcb_window_t window) {
        Sync();
        std::vector<xcb_expose_event_t> taken;
        std::vector<xcb_expose_event_t> rest;
        for (const auto& event : exposes_) (event.window == window ? taken : rest).push_back(event);
        exposes_ = rest;
        return taken;
    }

    /// The pixels of an area of a drawable, row by row, as GetImage answers them (for a
    /// depth with 32 bits a pixel); empty when it fails.
    std::vector<std::uint32_t> Pixels(xcb_drawable_t drawable, int x, int y, int width,
                                      int height) {
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                          static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                          ~0u),
            nullptr);
        if (!reply) return {};
        const std::size_t count = static_cast<std::size_t>(width) * height;
        std::vector<std::uint32_t> pixels(count);
        const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
        std::memcpy(pixels.data(), xcb_get_image_data(reply), std::min(length, count * 4));
        free(reply);
        const std::uint32_t depthMask =
            screen_->root_depth >= 32 ? ~0u : (1u << screen_->root_depth) - 1;
        for (std::uint32_t& pixel : pixels) {
            if (msbFirst_) pixel = __builtin_bswap32(pixel);
            pixel &= depthMask;
        }
        return pixels;
    }
    /// The pixel at (x, y) of a drawable; ~0 when it cannot be read.
    std::uint32_t PixelAt(xcb_drawable_t drawable, int x, int y) {
        const std::vector<std::uint32_t> pixels = Pixels(drawable, x, y, 1, 1);
        return pixels.empty() ? ~0u : pixels[0];
    }

    /// ZPixmap data of 32-bit pixels in the server's image byte order.
    std::vector<std::uint8_t> ImageOf(std::uint32_t pixel, std::size_t count) const {
        const std::uint32_t ordered = msbFirst_ ? __builtin_bswap32(pixel) : pixel;
        std::vector<std::uint8_t> bytes(count * 4);
        for (std::size_t i = 0; i < count; ++i) std::memcpy(&bytes[i * 4], &ordered, 4);
        return bytes;
    }

private:
    static std::uint32_t Scale(std::uint8_t value, std::uint32_t mask) {
        if (mask == 0) return 0;
        const int shift = __builtin_ctz(mask);
        const std::uint32_t top = mask >> shift;
        return ((value * top + 127) / 255) << shift;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_visualtype_t visual_{};
    bool msbFirst_ = false;
    std::vector<xcb_expose_event_t> exposes_;
};
