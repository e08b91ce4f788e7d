// Real programs on the server in local-window-manager mode, used as a person would: a
// calculator's buttons clicked on the Windows side show the sum in its display, and a Tk
// window's entry typed into and button pressed repaint its canvas in the colour typed. Each
// program's window sits in the client area of a frame of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "protocol/support/harness.h"
#include "support/unique_name.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

constexpr char kFrameClass[] = "XLWMChildWClass";

using protocol_test::ParseRect;
using protocol_test::Rect;

/// The client rectangle of the first window of that class and caption that the user helper
/// finds: the main window's on the screen, a frame's in the main window's client area.
std::optional<Rect> ClientAreaOf(const std::string& windowClass, const std::string& caption) {
    const protocol_test::CommandResult found = protocol_test::User(
        "find " + windowClass + " " + protocol_test::ShellWord(caption) + " 2>/dev/null");
    if (found.status != 0) return std::nullopt;
    std::istringstream lines(found.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');) fields.push_back(field);
        if (fields.size() >= 4 && fields[1] == caption) return ParseRect(fields[3]);
    }
    return std::nullopt;
}

/// A program run for the test, with its standard output to read; ended when the test is.
class Program {
public:
    explicit Program(std::vector<std::string> words) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            for (std::string& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
    }
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_) fclose(output_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    /// The next line the program prints; empty at its end.
    std::string Line() {
        char buffer[512];
        return output_ && std::fgets(buffer, sizeof buffer, output_) ? buffer : "";
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
};

class ProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
        c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const std::optional<Rect> main = ClientAreaOf("VorlaneWClass", "Vorlane X Server");
        ASSERT_TRUE(main);
        screenOrigin = {main->x, main->y, 0, 0};
    }
    void TearDown() override { xcb_disconnect(c); }

    std::vector<xcb_window_t> Children(xcb_window_t window) {
        std::vector<xcb_window_t> children;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree) return children;
        const xcb_window_t* at = xcb_query_tree_children(tree);
        children.assign(at, at + xcb_query_tree_children_length(tree));
        free(tree);
        return children;
    }
    std::string Name(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64), nullptr);
        std::string name;
        if (reply) {
            name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        xcb_get_property_value_length(reply));
        }
        free(reply);
        return name;
    }
    /// The window's inside on the root.
    Rect OnRoot(xcb_window_t window) {
        Rect r;
        auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        auto* at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
        if (geometry && at) r = {at->dst_x, at->dst_y, geometry->width, geometry->height};
        free(geometry);
        free(at);
        return r;
    }
    /// The mapped top-level window of that name, once its program has shown it in a frame.
    xcb_window_t WaitTopLevel(const std::string& name) {
        xcb_window_t found = 0;
        protocol_test::WaitUntil([&] {
            for (xcb_window_t child : Children(root)) {
                if (Name(child) == name) found = child;
            }
            return found && ClientAreaOf(kFrameClass, name);
        });
        return found;
    }

    void Click(int rootX, int rootY) {
        ASSERT_TRUE(protocol_test::UserDoes("mouse move " + std::to_string(rootX + screenOrigin.x) +
                                            " " + std::to_string(rootY + screenOrigin.y)));
        ASSERT_TRUE(protocol_test::UserDoes("mouse click left"));
    }
    void ClickCentre(const Rect& r) { Click(r.x + r.width / 2, r.y + r.height / 2); }

    /// The pixels of a part of a window, as the screen shows them.
    std::vector<std::uint8_t> Pixels(xcb_window_t window, const Rect& part) {
        std::vector<std::uint8_t> pixels;
        auto* image = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(part.x),
                          static_cast<std::int16_t>(part.y), static_cast<std::uint16_t>(part.width),
                          static_cast<std::uint16_t>(part.height), 0xFFFFFFFF),
            nullptr);
        if (image) {
            const std::uint8_t* data = xcb_get_image_data(image);
            pixels.assign(data, data + xcb_get_image_data_length(image));
        }
        free(image);
        return pixels;
    }
    /// The colour of one pixel as 8-bit red, green and blue.
    std::uint32_t Colour(xcb_window_t window, int x, int y) {
        const std::vector<std::uint8_t> pixel = Pixels(window, {x, y, 1, 1});
        if (pixel.size() < 4) return 0xFFFFFFFF;
        // A 32-bit pixel in the server's image byte order.
        const bool msbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= std::uint32_t{pixel[msbFirst ? 3 - i : i]} << (8 * i);
        const xcb_colormap_t colormap =
            xcb_setup_roots_iterator(xcb_get_setup(c)).data->default_colormap;
        auto* colours =
            xcb_query_colors_reply(c, xcb_query_colors(c, colormap, 1, &value), nullptr);
        std::uint32_t rgb = 0xFFFFFFFF;
        if (colours && xcb_query_colors_colors_length(colours) == 1) {
            const xcb_rgb_t& got = *xcb_query_colors_colors(colours);
            rgb = (std::uint32_t{got.red} >> 8) << 16 | (std::uint32_t{got.green} >> 8) << 8 |
                  std::uint32_t{got.blue} >> 8;
        }
        free(colours);
        return rgb;
    }

    /// Each program's window fills its frame's client area, as the manager placed it.
    void ExpectFramed(xcb_window_t window, const std::string& name) {
        const std::optional<Rect> client = ClientAreaOf(kFrameClass, name);
        ASSERT_TRUE(client) << name;
        EXPECT_EQ(OnRoot(window), *client) << name;
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        ASSERT_TRUE(tree);
        EXPECT_EQ(tree->parent, root) << name << " stays a child of the root";
        free(tree);
    }

    /// A calculator's keys, on the root: its many windows of one size, top row first.
    std::vector<Rect> CalculatorKeys(xcb_window_t calculator) {
        std::map<std::pair<int, int>, int> sizes;
        std::vector<Rect> all;
        std::vector<xcb_window_t> pending{calculator};
        while (!pending.empty()) {
            const xcb_window_t at = pending.back();
            pending.pop_back();
            for (xcb_window_t child : Children(at)) {
                all.push_back(OnRoot(child));
                ++sizes[{all.back().width, all.back().height}];
                pending.push_back(child);
            }
        }
        if (sizes.empty()) return {};
        const auto keySize = std::max_element(sizes.begin(), sizes.end(), [](auto& a, auto& b) {
                                 return a.second < b.second;
                             })->first;
        std::vector<Rect> keys;
        for (const Rect& r : all) {
            if (std::pair{r.width, r.height} == keySize) keys.push_back(r);
        }
        std::sort(keys.begin(), keys.end(), [](const Rect& a, const Rect& b) {
            return std::tie(a.y, a.x) < std::tie(b.y, b.x);
        });
        return keys;
    }
    /// A calculator's display: what lies above its first row of keys, in its own coordinates.
    Rect CalculatorDisplay(xcb_window_t calculator, const std::vector<Rect>& keys) {
        const Rect r = OnRoot(calculator);
        return {0, 0, r.width, keys.front().y - r.y - 2};
    }

    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Rect screenOrigin;
};

TEST_F(ProgramsTest, ACalculatorAndATkWindowAnswerTheMouseAndTheKeyboard) {
    const std::string script = "/tmp/vorlane-programs-" + UniqueTestToken() + ".tcl";
    {
        std::ofstream tcl(script);
        tcl << "wm geometry . +20+40\n"
               "wm title . {Tk canvas}\n"
               "canvas .c -width 160 -height 100 -background white -highlightthickness 0\n"
               ".c create rectangle 20 20 140 80 -fill red -outline red -tags box\n"
               "entry .e -width 12\n"
               "button .b -text Paint"
               " -command {.c itemconfigure box -fill [.e get] -outline [.e get]}\n"
               "pack .c .e .b\n"
               "update\n"
               "foreach w {.e .b} {\n"
               "  puts -nonewline \"[winfo rootx $w] [winfo rooty $w] \"\n"
               "  puts -nonewline \"[winfo width $w] [winfo height $w] \"\n"
               "}\n"
               "puts [winfo id .c]\n"
               "flush stdout\n";
    }
    // Two calculators: one is clicked, the other typed into. Each shows its numbers as they
    // come, so a picture of one display is not yet its result; but the two displays are the
    // same picture only at their common end, 42.
    Program clicked({"xcalc", "-geometry", "+420+20", "-title", "Clicked"});
    Program typed({"xcalc", "-geometry", "+680+20", "-title", "Typed"});
    Program tk({"wish", script});

    // The Tk window tells where its entry and button are once it is drawn.
    std::istringstream places(tk.Line());
    std::remove(script.c_str());
    Rect entry;
    Rect button;
    xcb_window_t canvas = 0;
    places >> entry.x >> entry.y >> entry.width >> entry.height >> button.x >> button.y >>
        button.width >> button.height >> std::hex >> canvas;
    ASSERT_TRUE(places) << "wish printed no places";

    const xcb_window_t clickedWindow = WaitTopLevel("Clicked");
    const xcb_window_t typedWindow = WaitTopLevel("Typed");
    const xcb_window_t tkWindow = WaitTopLevel("Tk canvas");
    ASSERT_TRUE(clickedWindow && typedWindow && tkWindow);
    ExpectFramed(clickedWindow, "Clicked");
    ExpectFramed(typedWindow, "Typed");
    ExpectFramed(tkWindow, "Tk canvas");

    const std::vector<Rect> clickedKeys = CalculatorKeys(clickedWindow);
    const std::vector<Rect> typedKeys = CalculatorKeys(typedWindow);
    ASSERT_EQ(clickedKeys.size(), 55u) << "eleven rows of five keys";
    ASSERT_EQ(typedKeys.size(), 55u);
    const auto key = [&](int row, int column) { return clickedKeys[row * 5 + column]; };
    const Rect display = CalculatorDisplay(clickedWindow, clickedKeys);
    const auto same = [&] {
        return Pixels(clickedWindow, display) == Pixels(typedWindow, display);
    };
    ASSERT_TRUE(protocol_test::WaitUntil(same)) << "both calculators start alike";
    const std::vector<std::uint8_t> start = Pixels(clickedWindow, display);

    // 12 + 30 = with the mouse on one, 42 from the keyboard on the other (focused by a click
    // on its AC key, which leaves its 0 as it is).
    for (const auto& [row, column] : {std::pair{9, 1}, {9, 2}, {9, 4}, {9, 3}, {10, 1}, {10, 4}}) {
        ClickCentre(key(row, column));
    }
    ClickCentre(typedKeys[4]);
    ASSERT_TRUE(protocol_test::UserDoes("type 42"));
    EXPECT_TRUE(protocol_test::WaitUntil([&] {
        return same() && Pixels(clickedWindow, display) != start;
    })) << "12 + 30 did not show what 42 typed shows";

    // The canvas rectangle is red until a colour typed into the entry is painted with.
    EXPECT_EQ(Colour(canvas, 80, 50), 0xFF0000u);
    EXPECT_EQ(Colour(canvas, 5, 5), 0xFFFFFFu);
    ClickCentre(entry);
    ASSERT_TRUE(protocol_test::UserDoes("type blue"));
    ClickCentre(button);
    EXPECT_TRUE(protocol_test::WaitUntil([&] { return Colour(canvas, 80, 50) == 0x0000FFu; }));
    EXPECT_EQ(Colour(canvas, 5, 5), 0xFFFFFFu);

    EXPECT_TRUE(clicked.Running() && typed.Running() && tk.Running()) << "no program fell over";
}

}  // namespace
