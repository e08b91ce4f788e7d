// The clipboard end to end, driven from the Windows side against the real server: text and
// bitmaps between real X clients (xclip, xsel, or an owner of the test's own) and the Windows
// clipboard, a megabyte by INCR, an owner that dies in mid-transfer, the cut buffer, the Edit
// commands, and Shift-JIS with Compound Text on a Japanese system.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/support/harness.h"
#include "support/unique_name.h"

#include <xcb/xcb.h>

namespace {

using namespace std::chrono_literals;

using protocol_test::UserDoes;

/// What a command writes on its standard output, bytes unchanged.
std::string Output(const std::string& command) {
    return protocol_test::RunCommand(command).output;
}

std::string UserOutput(const std::string& words) {
    return protocol_test::User(words).output;
}

std::string ClipboardText() {
    return UserOutput("clipboard bytes 1");  // CF_TEXT, as the server wrote it
}

/// Polls until the value is the expected one or the time is up; the last value read.
std::string Await(const std::function<std::string()>& read, const std::string& expected,
                  std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string value = read();
    while (value != expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(200ms);
        value = read();
    }
    return value;
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    char pair[3];
    for (const unsigned char byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

std::string Temporary(const std::string& name) {
    return "/tmp/vorlane-clipboard-" + UniqueTestToken() + "-" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/// A path of this machine as the Windows side names it.
std::string WindowsPath(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows) {
        if (c == '/') c = '\\';
    }
    return windows;
}

/// xclip owns the primary selection with these bytes as STRING until it loses it.
void XclipOwns(const std::string& bytes) {
    const std::string path = Temporary("xclip-input");
    WriteFile(path, bytes);
    ASSERT_EQ(std::system(("xclip -selection primary -t STRING -i < " + path).c_str()), 0);
    std::remove(path.c_str());
}

std::string XclipReads(const std::string& target) {
    return Output("timeout 10 xclip -o -selection primary -t " + target);
}

/// An X connection of the test's own: a window to receive conversions, pixmaps read and
/// written pixel by pixel, and the selection owned with answers it chooses.
class Client {
public:
    struct Offer {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 8;
        std::string bytes;
    };

    Client() {
        c_ = xcb_connect(nullptr, nullptr);
        const xcb_setup_t* setup = xcb_get_setup(c_);
        msbFirst_ = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        root_ = screen->root;
        for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
                 xcb_visualtype_next(&visuals)) {
                if (visuals.data->visual_id != screen->root_visual) continue;
                masks_ = {visuals.data->red_mask, visuals.data->green_mask,
                          visuals.data->blue_mask};
            }
        }
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &events);
        xcb_flush(c_);
    }
    ~Client() { xcb_disconnect(c_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Ok() const { return xcb_connection_has_error(c_) == 0; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }

    /// A pixel value of the root's visual from 0xRRGGBB, and back.
    std::uint32_t PixelOf(std::uint32_t rgb) const {
        std::uint32_t pixel = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t channel = (rgb >> (16 - 8 * i)) & 0xFF;
            pixel |= channel << __builtin_ctz(masks_[i]);
        }
        return pixel;
    }
    std::uint32_t RgbOf(std::uint32_t pixel) const {
        std::uint32_t rgb = 0;
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t channel = (pixel & masks_[i]) >> __builtin_ctz(masks_[i]);
            rgb |= (channel & 0xFF) << (16 - 8 * i);
        }
        return rgb;
    }

    /// A depth-24 pixmap of 0xRRGGBB values, top row first.
    xcb_pixmap_t MakePixmap(int width, int height, const std::vector<std::uint32_t>& pixels) {
        const xcb_pixmap_t pixmap = xcb_generate_id(c_);
        xcb_create_pixmap(c_, 24, pixmap, root_, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, pixmap, 0, nullptr);
        std::string data;
        for (const std::uint32_t rgb : pixels) {
            const std::uint32_t pixel = PixelOf(rgb);
            for (int i = 0; i < 4; ++i) {
                const int shift = msbFirst_ ? 24 - 8 * i : 8 * i;
                data.push_back(static_cast<char>(pixel >> shift));
            }
        }
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, 0, 0, 24,
                      static_cast<std::uint32_t>(data.size()),
                      reinterpret_cast<const std::uint8_t*>(data.data()));
        xcb_free_gc(c_, gc);
        xcb_flush(c_);
        return pixmap;
    }

    /// The drawable's pixels as "W H" and a line of RRGGBB values a row, as the user helper
    /// prints the clipboard's bitmap.
    std::string Pixels(xcb_drawable_t drawable) {
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, drawable), nullptr);
        if (!geometry) return "no drawable";
        const int width = geometry->width, height = geometry->height;
        free(geometry);
        auto* image =
            xcb_get_image_reply(c_,
                                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                                              static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), 0xFFFFFFFF),
                                nullptr);
        if (!image) return "no image";
        const std::uint8_t* data = xcb_get_image_data(image);
        std::string text = std::to_string(width) + " " + std::to_string(height) + "\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* at = data + (y * width + x) * 4;
                std::uint32_t pixel = 0;
                for (int i = 0; i < 4; ++i) {
                    pixel |= std::uint32_t{at[i]} << (msbFirst_ ? 24 - 8 * i : 8 * i);
                }
                char value[8];
                std::snprintf(value, sizeof value, "%06x", RgbOf(pixel));
                text += (x > 0 ? " " : "") + std::string(value);
            }
            text += "\n";
        }
        free(image);
        return text;
    }

    /// Asks the primary selection's owner for the target into a property of the window;
    /// the property's value, or none when refused or unanswered.
    std::optional<Offer> Convert(const std::string& target) {
        const xcb_atom_t property = Atom("VORLANE_TEST_CONVERSION");
        xcb_convert_selection(c_, window_, XCB_ATOM_PRIMARY, Atom(target), property,
                              XCB_CURRENT_TIME);
        xcb_flush(c_);
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            const bool notify = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            const auto answer = *reinterpret_cast<xcb_selection_notify_event_t*>(event);
            free(event);
            if (!notify) continue;
            if (answer.property == XCB_NONE) return std::nullopt;
            return Read(window_, answer.property);
        }
        return std::nullopt;
    }

    Offer Read(xcb_window_t window, xcb_atom_t property) {
        Offer value;
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20),
            nullptr);
        if (!reply) return value;
        value.type = reply->type;
        value.format = reply->format;
        value.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        free(reply);
        return value;
    }

    void Write(xcb_window_t window, xcb_atom_t property, const Offer& value) {
        const std::size_t unit = value.format / 8;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, property, value.type, value.format,
                            static_cast<std::uint32_t>(value.bytes.size() / unit),
                            value.bytes.data());
    }

    /// Takes the primary selection; its conversions are answered from `offers` by target,
    /// MULTIPLE pair by pair, while Serve runs.
    void Own(std::map<std::string, Offer> offers) {
        offers_.clear();
        for (auto& [target, offer] : offers) offers_[Atom(target)] = offer;
        xcb_set_selection_owner(c_, window_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        xcb_flush(c_);
    }

    /// Answers selection requests for a while, or until `requests` were answered.
    int Serve(std::chrono::milliseconds limit, int requests = 1) {
        int answered = 0;
        const auto end = std::chrono::steady_clock::now() + limit;
        const xcb_atom_t multiple = Atom("MULTIPLE");
        while (answered < requests && std::chrono::steady_clock::now() < end) {
            xcb_generic_event_t* event = xcb_poll_for_event(c_);
            if (!event) {
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_atom_t property = request.property;
                if (request.target == multiple) {
                    Offer list = Read(request.requestor, property);
                    auto* pairs = reinterpret_cast<xcb_atom_t*>(list.bytes.data());
                    for (std::size_t at = 0; at + 1 < list.bytes.size() / 4; at += 2) {
                        const auto found = offers_.find(pairs[at]);
                        if (found == offers_.end()) {
                            pairs[at + 1] = XCB_NONE;
                        } else {
                            Write(request.requestor, pairs[at + 1], found->second);
                        }
                    }
                    Write(request.requestor, property, list);
                } else if (const auto found = offers_.find(request.target);
                           found != offers_.end()) {
                    Write(request.requestor, property, found->second);
                } else {
                    property = XCB_NONE;
                }
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request.time;
                notify.requestor = request.requestor;
                notify.selection = request.selection;
                notify.target = request.target;
                notify.property = property;
                xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c_);
                ++answered;
            }
            free(event);
        }
        return answered;
    }

    void SetRootText(const std::string& name, const std::string& bytes) {
        Write(root_, Atom(name), {XCB_ATOM_STRING, 8, bytes});
        xcb_flush(c_);
    }
    std::string RootText(const std::string& name) { return Read(root_, Atom(name)).bytes; }

private:
    xcb_connection_t* c_ = nullptr;
    bool msbFirst_ = false;
    std::array<std::uint32_t, 3> masks_{0xFF0000, 0xFF00, 0xFF};
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    std::map<xcb_atom_t, Offer> offers_;
};

std::string Atoms(const std::vector<xcb_atom_t>& atoms) {
    return {reinterpret_cast<const char*>(atoms.data()), atoms.size() * 4};
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("VORLANE_USER"), nullptr) << "runs under with-server";
        ASSERT_TRUE(x.Ok());
    }
    Client x;
};

// Selection mode with the automatic copy and paste, as shipped.

TEST_F(ClipboardTest, TextFromXClientsReachesTheClipboardWithItsLineEndsAndLetters) {
    // An X text ends its lines with LF and carries Latin-1; the clipboard's text ends them
    // with CR LF and reads the letters in its own code page.
    XclipOwns("one\ntwo caf\xe9");
    EXPECT_EQ(Await(ClipboardText, "one\r\ntwo caf\xe9"), "one\r\ntwo caf\xe9");
    EXPECT_EQ(UserOutput("clipboard get"), "one\r\ntwo caf\xc3\xa9");

    // An owner that answers MULTIPLE as it should, offering Compound Text: its Latin-1
    // right half keeps its meaning, and a line that ended CR LF keeps one CR.
    x.Own({{"COMPOUND_TEXT", {x.Atom("COMPOUND_TEXT"), 8, "na\xefve\ttab\n"}},
           {"STRING", {XCB_ATOM_STRING, 8, "not this one"}}});
    EXPECT_EQ(x.Serve(10s), 1);
    EXPECT_EQ(Await(ClipboardText, "na\xefve\ttab\r\n"), "na\xefve\ttab\r\n");
}

TEST_F(ClipboardTest, TextFromTheClipboardReachesXClients) {
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex("a\r\nb\xe9\r\n")));
    EXPECT_EQ(Await([] { return XclipReads("STRING"); }, "a\nb\xe9\n"), "a\nb\xe9\n");
    EXPECT_EQ(Output("timeout 10 xsel -p -o"), "a\nb\xe9\n");
    // TEXT is the Compound Text form, in which Latin-1 stands as it is.
    const auto text = x.Convert("TEXT");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->type, x.Atom("COMPOUND_TEXT"));
    EXPECT_EQ(text->bytes, "a\nb\xe9\n");
    // The targets name just what is held.
    const auto targets = x.Convert("TARGETS");
    ASSERT_TRUE(targets.has_value());
    EXPECT_EQ(targets->bytes, Atoms({x.Atom("TARGETS"), x.Atom("MULTIPLE"), x.Atom("TIMESTAMP"),
                                     XCB_ATOM_STRING, x.Atom("TEXT")}));
    EXPECT_FALSE(x.Convert("PIXMAP").has_value()) << "no bitmap is held";
}

TEST_F(ClipboardTest, AMegabyteArrivesWholeByIncr) {
    std::mt19937 random(UniqueTestNumber());
    std::string text;
    while (text.size() < (1u << 20)) {
        std::string line(79, ' ');
        for (char& c : line) c = static_cast<char>('!' + random() % 94);
        text += line + "\n";
    }
    std::string expected;
    for (const char c : text) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    XclipOwns(text);
    const std::string received = Await(ClipboardText, expected, 30s);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
}

TEST_F(ClipboardTest, AnOwnerThatDiesInMidTransferLeavesTheClipboardUsable) {
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex("before")));
    {
        // The text is announced by INCR, and its owner goes before the first chunk.
        Client dying;
        dying.Own({{"STRING", {dying.Atom("INCR"), 32, std::string("\x00\x00\x10\x00", 4)}}});
        EXPECT_EQ(dying.Serve(10s), 1);
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(ClipboardText(), "before");
    // The next owner's text arrives, and the clipboard opens for everyone meanwhile.
    x.Own({{"STRING", {XCB_ATOM_STRING, 8, "after"}}});
    EXPECT_EQ(x.Serve(10s), 1);
    EXPECT_EQ(Await(ClipboardText, "after"), "after");
    ASSERT_TRUE(UserDoes("clipboard set again"));
    EXPECT_EQ(Await(ClipboardText, "again"), "again");
}

TEST_F(ClipboardTest, AClipboardHeldElsewhereDropsTheCopyAndStaysUsable) {
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex("kept")));
    ASSERT_EQ(std::system((protocol_test::UserCommandLine("clipboard hold 4000") + " &").c_str()),
              0);
    std::this_thread::sleep_for(1500ms);  // the holder has the clipboard open by then
    XclipOwns("dropped");
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(ClipboardText(), "kept");
    x.Own({{"STRING", {XCB_ATOM_STRING, 8, "next"}}});
    EXPECT_EQ(x.Serve(10s), 1);
    EXPECT_EQ(Await(ClipboardText, "next"), "next");
}

TEST_F(ClipboardTest, BitmapsGoBothWays) {
    // A DIB of each layout becomes the same pixmap. Colours that 5-6-5 holds exactly, its
    // channels widened by repeating their high bits.
    const std::string pixels = "ff0000 00ff00 0000ff\n000000 ffffff 848284\n";
    for (const char* layout : {"bottom-up", "top-down", "bit-fields"}) {
        SCOPED_TRACE(layout);
        std::string values = pixels;
        for (char& c : values) {
            if (c == '\n') c = ' ';
        }
        ASSERT_TRUE(UserDoes(std::string("clipboard bitmap set ") + layout + " 3 2 " + values));
        std::optional<Client::Offer> pixmap;
        for (int tries = 0; tries < 50 && !pixmap; ++tries) {
            std::this_thread::sleep_for(100ms);
            pixmap = x.Convert("PIXMAP");
        }
        ASSERT_TRUE(pixmap.has_value());
        ASSERT_EQ(pixmap->bytes.size(), 4u);
        xcb_pixmap_t id = 0;
        std::memcpy(&id, pixmap->bytes.data(), 4);
        EXPECT_EQ(x.Pixels(id), "3 2\n" + pixels);
        // Taken once: the next take frees it.
        ASSERT_TRUE(UserDoes("clipboard set text"));
        std::this_thread::sleep_for(300ms);
    }

    // An X owner's pixmap becomes the clipboard's bitmap, beside the text it also offers.
    const xcb_pixmap_t own = x.MakePixmap(2, 2, {0x102030, 0xffffff, 0x000000, 0xc08040});
    x.Own({{"PIXMAP", {XCB_ATOM_PIXMAP, 32, std::string(reinterpret_cast<const char*>(&own), 4)}},
           {"STRING", {XCB_ATOM_STRING, 8, "and text"}}});
    EXPECT_EQ(x.Serve(10s), 1);
    const std::string expected = "2 2\n102030 ffffff\n000000 c08040\n";
    EXPECT_EQ(Await([] { return UserOutput("clipboard bitmap get"); }, expected), expected);
    EXPECT_EQ(ClipboardText(), "and text");
}

// The root's cut buffer instead of a selection.

TEST_F(ClipboardTest, CutBufferGoesBothWays) {
    // The clipboard's text without its CR bytes. The bridge's own change of the cut buffer
    // does not come back: that would put a single CR before the LF.
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex("a\r\r\nb")));
    EXPECT_EQ(Await([this] { return x.RootText("CUT_BUFFER0"); }, "a\nb"), "a\nb");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(ClipboardText(), "a\r\r\nb");

    x.SetRootText("CUT_BUFFER0", "cut\nbuffer \xe0");
    EXPECT_EQ(Await(ClipboardText, "cut\r\nbuffer \xe0"), "cut\r\nbuffer \xe0");
}

// The Edit popup's commands, without the automatic copy and paste.

constexpr char kMainWindow[] = "VorlaneWClass";

void Choose(int command) {
    char words[64];
    std::snprintf(words, sizeof words, "command %s 0x%x", kMainWindow, command);
    ASSERT_TRUE(UserDoes(words));
}

TEST_F(ClipboardTest, EachEditCommandWorks) {
    // Copy.
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex("unchanged")));
    XclipOwns("copied\nline");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(ClipboardText(), "unchanged") << "no automatic copy";
    Choose(0x250);
    EXPECT_EQ(Await(ClipboardText, "copied\r\nline"), "copied\r\nline");

    // Save to a file: each line ends CR LF once, and no terminator follows.
    XclipOwns("a\nb\r\nc");
    const std::string saved = Temporary("saved.txt");
    Choose(0x260);
    ASSERT_TRUE(UserDoes("file '" + WindowsPath(saved) + "'"));
    EXPECT_EQ(Await([&] { return ReadFile(saved); }, "a\r\nb\r\nc"), "a\r\nb\r\nc");
    std::remove(saved.c_str());

    // Paste.
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex("pasted\r\ntext")));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(XclipReads("STRING"), "a\nb\r\nc") << "no automatic paste";
    Choose(0x270);
    EXPECT_EQ(Await([] { return XclipReads("STRING"); }, "pasted\ntext"), "pasted\ntext");

    // Load from a file: CR LF is read as LF.
    const std::string loaded = Temporary("load.txt");
    WriteFile(loaded, "l1\r\nl2\r\n");
    Choose(0x280);
    ASSERT_TRUE(UserDoes("file '" + WindowsPath(loaded) + "'"));
    EXPECT_EQ(Await([] { return XclipReads("STRING"); }, "l1\nl2\n"), "l1\nl2\n");
    std::remove(loaded.c_str());

    // Capture the window: the whole client area as a bitmap.
    Choose(0x230);
    std::string captured = Await([] { return UserOutput("clipboard bitmap get"); }, "");
    std::istringstream size(captured);
    int width = 0, height = 0;
    size >> width >> height;
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 100);

    // Capture an area dragged out from its bottom right to its top left.
    Choose(0x240);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(UserDoes("mouse move 340 320"));
    ASSERT_TRUE(UserDoes("mouse down left"));
    ASSERT_TRUE(UserDoes("mouse move 320 310"));
    ASSERT_TRUE(UserDoes("mouse move 300 300"));
    ASSERT_TRUE(UserDoes("mouse up left"));
    captured = Await([] { return UserOutput("clipboard bitmap get").substr(0, 6); }, "40 20\n");
    EXPECT_EQ(captured, "40 20\n");
}

// Shift-JIS on a Japanese system.

TEST_F(ClipboardTest, ShiftJisAndCompoundTextConvertBothWays) {
    // Hiragana A and half-width katakana A: Shift-JIS 82 A0 and B1, which this system's
    // code page reads as U+3042 and U+FF71.
    const std::string shiftJis = "\x82\xa0\xb1";
    const std::string compound = "\x1b$)B\xa4\xa2\x1b)I\xb1";
    ASSERT_TRUE(UserDoes("clipboard put 1 " + Hex(shiftJis)));
    EXPECT_EQ(UserOutput("clipboard bytes 13"), std::string("\x42\x30\x71\xff\0\0", 6));
    const auto text = x.Convert("TEXT");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->type, x.Atom("COMPOUND_TEXT"));
    EXPECT_EQ(text->bytes, compound);

    x.Own({{"COMPOUND_TEXT", {x.Atom("COMPOUND_TEXT"), 8, compound + "\n"}}});
    EXPECT_EQ(x.Serve(10s), 1);
    EXPECT_EQ(Await(ClipboardText, shiftJis + "\r\n"), shiftJis + "\r\n");
}

}  // namespace
