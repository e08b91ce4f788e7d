#pragma once
// A libxcb connection to the server under test, with the few helpers that the extension
// tests share: windows, events awaited with a time limit, and errors of checked requests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>
#include <xcb/xcb.h>

struct FreeDeleter {
    void operator()(void* block) const { std::free(block); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

class XcbClient {
public:
    XcbClient() : connection_(xcb_connect(nullptr, nullptr)) {
        EXPECT_EQ(xcb_connection_has_error(connection_), 0) << "no server at DISPLAY";
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~XcbClient() { Close(); }
    XcbClient(const XcbClient&) = delete;
    XcbClient& operator=(const XcbClient&) = delete;

    void Close() {
        if (connection_) xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    xcb_connection_t* get() const { return connection_; }
    operator xcb_connection_t*() const { return connection_; }
    xcb_window_t root() const { return screen_->root; }
    const xcb_screen_t& screen() const { return *screen_; }

    /// A mapped InputOutput window with a solid background.
    xcb_window_t MapWindow(xcb_window_t parent, int x, int y, int width, int height, int border = 0,
                           std::uint32_t background = 0) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t values[] = {background, screen_->black_pixel, 1};
        xcb_create_window(
            connection_, XCB_COPY_FROM_PARENT, window, parent, static_cast<std::int16_t>(x),
            static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
            static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(border),
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window);
        Sync();
        return window;
    }

    /// A round trip: everything sent before has been handled.
    void Sync() {
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    /// The error of a checked request, 0 for none.
    int ErrorOf(xcb_void_cookie_t cookie) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
        return error ? error->error_code : 0;
    }

    /// The next event (errors included), or none within the time.
    XcbReply<xcb_generic_event_t> NextEvent(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                return XcbReply<xcb_generic_event_t>(event);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_)) return nullptr;
            pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&socket, 1, static_cast<int>(left.count()));
        }
    }

    /// The next event of the code, skipping others (Expose and the like).
    XcbReply<xcb_generic_event_t> NextEventOf(std::uint8_t code, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return nullptr;
            auto event = NextEvent(left);
            if (!event || (event->response_type & 0x7F) == code) return event;
        }
    }

private:
    xcb_connection_t* connection_;
    const xcb_screen_t* screen_ = nullptr;
};

/// The first event code or major opcode of an extension.
inline const xcb_query_extension_reply_t* ExtensionData(xcb_connection_t* connection,
                                                        xcb_extension_t* extension) {
    return xcb_get_extension_data(connection, extension);
}
