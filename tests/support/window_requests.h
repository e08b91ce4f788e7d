#pragma once
// Window requests as a client sends them, for the window tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/window_requests.h"
#include "support/test_client.h"

#include <X11/Xproto.h>

/// Mask bits and their values, in any order; sent sorted by bit as the protocol wants.
using ValueList = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

inline std::pair<std::uint32_t, std::vector<std::uint8_t>> PackValues(ValueList values) {
    std::sort(values.begin(), values.end());
    std::uint32_t mask = 0;
    std::vector<std::uint8_t> bytes;
    for (const auto& [bit, value] : values) {
        mask |= bit;
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&value);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return {mask, bytes};
}

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 10;
    int height = 10;
    int border = 0;
};

inline XError CreateWindowRequest(TestClient& client, std::uint32_t id, std::uint32_t parent,
                                  WindowGeometry g, ValueList values = {}, int windowClass = 1,
                                  int depth = 0, std::uint32_t visual = 0) {
    auto [mask, tail] = PackValues(std::move(values));
    xCreateWindowReq request{};
    request.reqType = X_CreateWindow;
    request.depth = static_cast<CARD8>(depth);
    request.wid = id;
    request.parent = parent;
    request.x = static_cast<INT16>(g.x);
    request.y = static_cast<INT16>(g.y);
    request.width = static_cast<CARD16>(g.width);
    request.height = static_cast<CARD16>(g.height);
    request.borderWidth = static_cast<CARD16>(g.border);
    request.c_class = static_cast<CARD16>(windowClass);
    request.visual = visual;
    request.mask = mask;
    return client.Run(HandleCreateWindow, request, tail);
}

inline XError ResourceRequest(TestClient& client, RequestHandler handler, std::uint8_t opcode,
                              std::uint32_t id) {
    xResourceReq request{};
    request.reqType = opcode;
    request.id = id;
    return client.Run(handler, request);
}

inline XError MapRequestOf(TestClient& client, std::uint32_t id) {
    return ResourceRequest(client, HandleMapWindow, X_MapWindow, id);
}
inline XError UnmapRequestOf(TestClient& client, std::uint32_t id) {
    return ResourceRequest(client, HandleUnmapWindow, X_UnmapWindow, id);
}
inline XError DestroyRequestOf(TestClient& client, std::uint32_t id) {
    return ResourceRequest(client, HandleDestroyWindow, X_DestroyWindow, id);
}

inline XError ConfigureRequestOf(TestClient& client, std::uint32_t id, ValueList values) {
    auto [mask, tail] = PackValues(std::move(values));
    xConfigureWindowReq request{};
    request.reqType = X_ConfigureWindow;
    request.window = id;
    request.mask = static_cast<CARD16>(mask);
    return client.Run(HandleConfigureWindow, request, tail);
}

inline XError ChangeAttributesRequest(TestClient& client, std::uint32_t id, ValueList values) {
    auto [mask, tail] = PackValues(std::move(values));
    xChangeWindowAttributesReq request{};
    request.reqType = X_ChangeWindowAttributes;
    request.window = id;
    request.valueMask = mask;
    return client.Run(HandleChangeWindowAttributes, request, tail);
}

inline XError ReparentRequestOf(TestClient& client, std::uint32_t id, std::uint32_t parent, int x,
                                int y) {
    xReparentWindowReq request{};
    request.reqType = X_ReparentWindow;
    request.window = id;
    request.parent = parent;
    request.x = static_cast<INT16>(x);
    request.y = static_cast<INT16>(y);
    return client.Run(HandleReparentWindow, request);
}

inline XError CirculateRequestOf(TestClient& client, std::uint32_t id, int direction) {
    xCirculateWindowReq request{};
    request.reqType = X_CirculateWindow;
    request.direction = static_cast<CARD8>(direction);
    request.window = id;
    return client.Run(HandleCirculateWindow, request);
}
