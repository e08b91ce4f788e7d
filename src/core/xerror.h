#pragma once
// What a request handler answers: Success, or the protocol error to send.

#include <cstdint>

enum class XError : int {
    ClientBroken = -1,  // the client must be closed after its current request
    NoError = 0,        // the protocol headers take the name Success for a macro
    Request = 1,
    Value = 2,
    Window = 3,
    Pixmap = 4,
    Atom = 5,
    Cursor = 6,
    Font = 7,
    Match = 8,
    Drawable = 9,
    Access = 10,
    Alloc = 11,
    Colormap = 12,
    GC = 13,
    IDChoice = 14,
    Name = 15,
    Length = 16,
    Implementation = 17,
};

constexpr std::uint8_t ErrorCode(XError error) {
    return static_cast<std::uint8_t>(error);
}
