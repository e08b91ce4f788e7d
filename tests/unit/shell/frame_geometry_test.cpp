// The frames' arithmetic under Wine: kinds and styles, client sizes that match the X window
// exactly, WM_PROTOCOLS read only when it is a list of atoms, and sizes at their extremes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "shell/frame_geometry.h"

namespace {

TEST(FrameKind, OrdinaryTransientAndOverrideRedirectWindows) {
    // A transient window is an ordinary one to the frame; only override-redirect is bare.
    EXPECT_EQ(FrameKindOf(false, true), FrameKind::Decorated);
    EXPECT_EQ(FrameKindOf(true, true), FrameKind::Undecorated);
    EXPECT_EQ(FrameKindOf(false, false), FrameKind::Undecorated);

    const DWORD child = FrameStyle(FrameKind::Decorated, false);
    EXPECT_EQ(child, DWORD{WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW | WS_CHILD | WS_VISIBLE});
    EXPECT_EQ(FrameStyle(FrameKind::Decorated, true),
              DWORD{WS_CLIPSIBLINGS | WS_OVERLAPPEDWINDOW | WS_POPUP});
    EXPECT_EQ(FrameStyle(FrameKind::Undecorated, false),
              DWORD{WS_CLIPSIBLINGS | WS_CHILD | WS_VISIBLE});
    EXPECT_EQ(FrameStyle(FrameKind::Undecorated, true), DWORD{WS_CLIPSIBLINGS | WS_POPUP});
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    return DefWindowProcA(window, message, w, l);
}

TEST(FrameRects, ClientAreaOfARealFrameIsTheXWindowsSize) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "FrameGeometryTest";
    RegisterClassA(&wc);
    for (const bool desktop : {false, true}) {
        for (const FrameKind kind : {FrameKind::Decorated, FrameKind::Undecorated}) {
            DWORD style = FrameStyle(kind, desktop) & ~(WS_CHILD | WS_VISIBLE);
            style |= WS_POPUP;
            const FrameBox frame = ClientToFrameRect(style, {40, 50, 321, 123});
            HWND window =
                CreateWindowExA(0, "FrameGeometryTest", "", style, frame.x, frame.y, frame.width,
                                frame.height, nullptr, nullptr, wc.hInstance, nullptr);
            ASSERT_NE(window, nullptr);
            RECT client{};
            GetClientRect(window, &client);
            EXPECT_EQ(client.right, 321) << static_cast<int>(kind);
            EXPECT_EQ(client.bottom, 123) << static_cast<int>(kind);
            RECT outer{};
            GetWindowRect(window, &outer);
            const FrameBox back = FrameToClientRect(
                style, {outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top});
            POINT origin{0, 0};
            ClientToScreen(window, &origin);
            EXPECT_EQ(back.x, origin.x);
            EXPECT_EQ(back.y, origin.y);
            EXPECT_EQ(back.width, 321);
            EXPECT_EQ(back.height, 123);
            DestroyWindow(window);
        }
    }
    // A frame smaller than its own decoration has an empty client area, never a negative one.
    const FrameBox tiny = FrameToClientRect(FrameStyle(FrameKind::Decorated, true), {0, 0, 1, 1});
    EXPECT_EQ(tiny.width, 0);
    EXPECT_EQ(tiny.height, 0);
}

TEST(FrameRects, FirstRectangleFromHintsAndEarlyConfigureRequests) {
    const DWORD style = FrameStyle(FrameKind::Decorated, false);
    const StyleExtents extents = ExtentsOfStyle(style);
    InitialFrameInput input;
    input.style = style;
    const FrameBox plain = InitialFrameRect(input);
    EXPECT_EQ(plain.x, 100);
    EXPECT_EQ(plain.y, 100);
    EXPECT_EQ(plain.width, 300);
    EXPECT_EQ(plain.height, 300);

    input.hintFlags = HintPPosition | HintUSSize;
    input.hintX = 7;
    input.hintY = 9;
    input.hintWidth = 200;
    input.hintHeight = 100;
    const FrameBox hinted = InitialFrameRect(input);
    EXPECT_EQ(hinted.x, 7);
    EXPECT_EQ(hinted.width, 200 + extents.Horizontal());
    EXPECT_EQ(hinted.height, 100 + extents.Vertical());

    // The early request wins over the hints.
    input.userMask = UserWidth | UserY;
    input.userWidth = 50;
    input.userY = 60;
    const FrameBox user = InitialFrameRect(input);
    EXPECT_EQ(user.y, 60);
    EXPECT_EQ(user.x, 7);
    EXPECT_EQ(user.width, 50 + extents.Horizontal());

    // An override-redirect menu is its own outer box at its own place.
    InitialFrameInput menu;
    menu.kind = FrameKind::Undecorated;
    menu.windowX = 30;
    menu.windowY = 40;
    menu.windowWidth = 80;
    menu.windowHeight = 20;
    menu.borderWidth = 2;
    const FrameBox bare = InitialFrameRect(menu);
    EXPECT_EQ(bare.x, 30);
    EXPECT_EQ(bare.y, 40);
    EXPECT_EQ(bare.width, 84);
    EXPECT_EQ(bare.height, 24);
}

TEST(FrameRects, InsideSizesNeverReachZeroOrWrap) {
    struct Case {
        std::int64_t outer;
        int border;
        std::uint32_t inside;
    };
    for (const Case& c : std::array<Case, 6>{{{100, 0, 100},
                                              {100, 10, 80},
                                              {20, 10, 1},
                                              {5, 10, 1},
                                              {0, 0, 1},
                                              {70000, 0, 0xFFFF}}}) {
        EXPECT_EQ(InsideSize(c.outer, c.border), c.inside) << c.outer << " " << c.border;
    }
}

const char* TestAtomName(std::uint32_t atom) {
    switch (atom) {
    case 300:
        return "WM_DELETE_WINDOW";
    case 301:
        return "WM_SAVE_YOURSELF";
    case 302:
        return "WM_TAKE_FOCUS";
    default:
        return nullptr;
    }
}

std::vector<std::uint8_t> Words(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.begin(), bytes.size());
    return bytes;
}

TEST(Protocols, OnlyAWellTypedListIsRead) {
    constexpr std::uint32_t Atom = 4;
    constexpr std::uint32_t Cardinal = 6;
    EXPECT_EQ(FirstCloseProtocol(Atom, 32, Words({302, 300}), TestAtomName), ProtocolDeleteWindow);
    EXPECT_EQ(FirstCloseProtocol(Atom, 32, Words({301, 300}), TestAtomName), ProtocolSaveYourself);
    EXPECT_EQ(FirstCloseProtocol(Atom, 32, Words({999, 302}), TestAtomName), 0u);
    // The same words under another type or format name no atoms.
    EXPECT_EQ(FirstCloseProtocol(Cardinal, 32, Words({300}), TestAtomName), 0u);
    EXPECT_EQ(FirstCloseProtocol(Atom, 8, Words({300}), TestAtomName), 0u);
    EXPECT_EQ(FirstCloseProtocol(Atom, 16, Words({300}), TestAtomName), 0u);
    // A part of a word at the end is no atom.
    auto cut = Words({300});
    cut.pop_back();
    EXPECT_EQ(FirstCloseProtocol(Atom, 32, cut, TestAtomName), 0u);
}

}  // namespace

namespace {

// A frame that grows from 100x50 to 140x70 at the same place keeps the part of the old
// client area that the window's bit gravity names.
TEST(FrameGravity, KeptPartFollowsTheBitGravity) {
    struct Case {
        unsigned gravity;
        RECT destination;
        RECT source;
    };
    const RECT oldClient{10, 20, 110, 70};
    for (const Case& c : std::array<Case, 4>{{
             {1, {10, 20, 110, 70}, {10, 20, 110, 70}},  // NorthWest
             {5, {30, 30, 130, 80}, {10, 20, 110, 70}},  // Center
             {9, {50, 40, 150, 90}, {10, 20, 110, 70}},  // SouthEast
             {3, {50, 20, 150, 70}, {10, 20, 110, 70}},  // NorthEast
         }}) {
        RECT rects[3] = {{10, 20, 150, 90}, {}, oldClient};
        EXPECT_EQ(GravityValidRects(c.gravity, rects, oldClient), LRESULT{WVR_VALIDRECTS});
        EXPECT_TRUE(EqualRect(&rects[1], &c.destination)) << c.gravity;
        EXPECT_TRUE(EqualRect(&rects[2], &c.source)) << c.gravity;
    }
    // Shrinking keeps the common size, taken from the old area's matching corner.
    RECT rects[3] = {{0, 0, 60, 30}, {}, {0, 0, 100, 50}};
    GravityValidRects(9, rects, rects[2]);
    const RECT destination{0, 0, 60, 30};
    const RECT source{40, 20, 100, 50};
    EXPECT_TRUE(EqualRect(&rects[1], &destination));
    EXPECT_TRUE(EqualRect(&rects[2], &source));
}

}  // namespace
