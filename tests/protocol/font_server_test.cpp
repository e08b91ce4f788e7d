// Fonts of a font server, played on loopback by a small peer that speaks the few messages
// the server's font-server client sends for a connection, a listing and an open. The peer
// can hold its answer to an open, so that the test sees the server go on serving others
// meanwhile and survive the death of the client that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/support/xcb_fixture.h"

#include <X11/fonts/FS.h>
#include <X11/fonts/FSproto.h>
#include <arpa/inet.h>
#include <fnmatch.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using protocol_test::PixelImage;
using protocol_test::XcbFixture;

constexpr char PeerFont[] = "-peer-block-medium-r-normal--10-100-75-75-c-80-iso8859-1";
// Two characters, 'A' a full 8 x 10 block and 'B' its upper half.
constexpr int FirstChar = 'A';
constexpr int LastChar = 'B';
constexpr int GlyphWidth = 8;
constexpr int GlyphAscent = 8;
constexpr int GlyphDescent = 2;
constexpr int GlyphRows = GlyphAscent + GlyphDescent;
constexpr int RowBytes = 4;  // rows padded to 32 bits, as the server asks

static_assert(sizeof(fsConnSetup) == sz_fsConnSetup);
static_assert(sizeof(fsConnSetupAccept) == sz_fsConnSetupAccept);
static_assert(sizeof(fsOpenBitmapFontReply) == sz_fsOpenBitmapFontReply);
static_assert(sizeof(fsQueryXInfoReply) == sz_fsQueryXInfoReply);
static_assert(sizeof(fsQueryXExtents16Reply) == sz_fsQueryXExtents16Reply);
static_assert(sizeof(fsQueryXBitmaps16Reply) == sz_fsQueryXBitmaps16Reply);
static_assert(sizeof(fsListFontsReply) == sz_fsListFontsReply);
static_assert(sizeof(fsListFontsWithXInfoReply) == sz_fsListFontsWithXInfoReply);
static_assert(sizeof(fsError) == sz_fsError);

using Bytes = std::vector<std::uint8_t>;

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char block[4096];
    std::size_t read = 0;
    while ((read = std::fread(block, 1, sizeof block, pipe)) > 0) output.append(block, read);
    pclose(pipe);
    return output;
}

int ErrorOn(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const int code = error ? error->error_code : 0;
    std::free(error);
    return code;
}

template <typename T>
void Append(Bytes& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void Pad(Bytes& out) {
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
}

/// Writes a reply whose header is `head`, with its length filled in from the whole.
template <typename T>
Bytes Reply(T head, const Bytes& tail, std::uint16_t sequence) {
    head.type = FS_Reply;
    head.sequenceNumber = sequence;
    Bytes out;
    Append(out, head);
    out.insert(out.end(), tail.begin(), tail.end());
    Pad(out);
    reinterpret_cast<T*>(out.data())->length = static_cast<CARD32>(out.size() / 4);
    return out;
}

/// The font server: one connection at a time, in a thread of its own. Its answer to an open
/// waits while the open is held.
class FontServerPeer {
public:
    FontServerPeer() {
        Listen();
        thread_ = std::thread([this] { Serve(); });
    }
    ~FontServerPeer() {
        stop_ = true;
        Release();
        thread_.join();
        if (listener_ >= 0) close(listener_);
    }

    std::string Element() const { return "tcp/127.0.0.1:" + std::to_string(port_); }
    void Hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    /// Waits until an open reached the peer (it may be held there).
    bool WaitForOpen() {
        for (int i = 0; i < 500 && opens_ == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return opens_ > 0;
    }
    int opens() const { return opens_; }
    /// Closes the connection, as a font server that goes away does; the next is accepted.
    void Drop() { drop_ = true; }
    int connections() const { return connections_; }
    /// Stops listening, so that connecting is refused, or listens again on the same port.
    void Refuse(bool refuse) { refusing_ = refuse; }

private:
    /// Waits up to 100 ms for the socket; false when the peer should look at stop_ again.
    static bool Readable(int socket) {
        pollfd entry{socket, POLLIN, 0};
        return poll(&entry, 1, 100) > 0;
    }
    bool ReadAll(int socket, void* data, std::size_t size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            if (!Readable(socket)) {
                if (stop_ || drop_) return false;
                continue;
            }
            const ssize_t got = recv(socket, bytes, size, 0);
            if (got <= 0) return false;
            bytes += got;
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }
    static void Send(int socket, const Bytes& bytes) {
        send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

    /// Listens on the port, or on one of the system's choice the first time.
    void Listen() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }

    void Serve() {
        while (!stop_) {
            if (refusing_ && listener_ >= 0) {
                close(listener_);
                listener_ = -1;
            } else if (!refusing_ && listener_ < 0) {
                Listen();
            }
            if (listener_ < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (!Readable(listener_)) continue;
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            ++connections_;
            Converse(connection);
            close(connection);
            drop_ = false;
        }
    }

    void Converse(int connection) {
        fsConnClientPrefix prefix{};
        if (!ReadAll(connection, &prefix, sizeof prefix)) return;
        Bytes auths(static_cast<std::size_t>(prefix.auth_len) * 4);
        if (!auths.empty() && !ReadAll(connection, auths.data(), auths.size())) return;
        const std::string vendor = "peer";
        fsConnSetup setup{};
        setup.status = AuthSuccess;
        setup.major_version = FS_PROTOCOL;
        setup.minor_version = FS_PROTOCOL_MINOR;
        fsConnSetupAccept accept{};
        accept.max_request_len = 4096;
        accept.vendor_len = static_cast<CARD16>(vendor.size());
        accept.length = static_cast<CARD32>((sizeof accept + vendor.size() + 3) / 4);
        Bytes out;
        Append(out, setup);
        Append(out, accept);
        out.insert(out.end(), vendor.begin(), vendor.end());
        Pad(out);
        Send(connection, out);

        std::uint16_t sequence = 0;
        for (;;) {
            fsReq head{};
            if (!ReadAll(connection, &head, sizeof head)) return;
            Bytes request(sizeof head);
            std::memcpy(request.data(), &head, sizeof head);
            request.resize(std::max<std::size_t>(sizeof head, std::size_t{head.length} * 4));
            if (request.size() > sizeof head &&
                !ReadAll(connection, request.data() + sizeof head, request.size() - sizeof head)) {
                return;
            }
            ++sequence;
            const Bytes reply = Answer(request, sequence);
            if (!reply.empty()) Send(connection, reply);
        }
    }

    /// The pattern of a listing request: its length at byte 8, its text from byte 12.
    static std::string Pattern(const Bytes& request) {
        const std::size_t length = request[8] | (request[9] << 8);
        if (request.size() < 12 + length) return {};
        return {request.begin() + 12, request.begin() + 12 + static_cast<std::ptrdiff_t>(length)};
    }

    /// The font's header, which the info and the listing replies share.
    template <typename T>
    static void FillFontHeader(T& head) {
        head.font_hdr_char_range_min_char_low = FirstChar;
        head.font_hdr_char_range_max_char_low = LastChar;
        head.font_header_default_char_low = FirstChar;
        head.font_header_min_bounds_right = head.font_header_max_bounds_right = GlyphWidth;
        head.font_header_min_bounds_width = head.font_header_max_bounds_width = GlyphWidth;
        head.font_header_min_bounds_ascent = head.font_header_max_bounds_ascent = GlyphAscent;
        head.font_header_min_bounds_descent = head.font_header_max_bounds_descent = GlyphDescent;
        head.font_header_font_ascent = GlyphAscent;
        head.font_header_font_descent = GlyphDescent;
    }

    Bytes Answer(const Bytes& request, std::uint16_t sequence) {
        switch (request[0]) {
        case FS_ListFonts: {
            fsListFontsReply head{};
            Bytes names;
            if (fnmatch(Pattern(request).c_str(), PeerFont, FNM_CASEFOLD) == 0) {
                head.nFonts = 1;
                names.push_back(static_cast<std::uint8_t>(std::strlen(PeerFont)));
                names.insert(names.end(), PeerFont, PeerFont + std::strlen(PeerFont));
            }
            return Reply(head, names, sequence);
        }
        case FS_ListFontsWithXInfo: {
            fsListFontsWithXInfoReply end{};  // a name length of 0 ends the listing
            Bytes replies;
            if (fnmatch(Pattern(request).c_str(), PeerFont, FNM_CASEFOLD) == 0) {
                fsListFontsWithXInfoReply head{};
                FillFontHeader(head);
                head.nameLength = static_cast<CARD8>(std::strlen(PeerFont));
                Bytes tail;
                Append(tail, fsPropInfo{});
                tail.insert(tail.end(), PeerFont, PeerFont + std::strlen(PeerFont));
                replies = Reply(head, tail, sequence);
            }
            const Bytes last = Reply(end, {}, sequence);
            replies.insert(replies.end(), last.begin(), last.end());
            return replies;
        }
        case FS_OpenBitmapFont: {
            ++opens_;
            {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return !held_; });
            }
            const std::string name(request.begin() + 17, request.begin() + 17 + request[16]);
            if (strcasecmp(name.c_str(), PeerFont) != 0) {
                fsError error{};
                error.type = FS_Error;
                error.request = FSBadName;
                error.sequenceNumber = sequence;
                error.length = sizeof error / 4;
                Bytes out;
                Append(out, error);
                return out;
            }
            fsOpenBitmapFontReply head{};
            head.cachable = 1;
            return Reply(head, {}, sequence);
        }
        case FS_QueryXInfo: {
            fsQueryXInfoReply head{};
            FillFontHeader(head);
            Bytes properties;
            Append(properties, fsPropInfo{});  // none
            return Reply(head, properties, sequence);
        }
        case FS_QueryXExtents16: {
            fsQueryXExtents16Reply head{};
            head.num_extents = LastChar - FirstChar + 1;
            Bytes extents;
            for (int c = FirstChar; c <= LastChar; ++c) {
                fsXCharInfo info{};
                info.right = GlyphWidth;
                info.width = GlyphWidth;
                info.ascent = GlyphAscent;
                info.descent = GlyphDescent;
                Append(extents, info);
            }
            return Reply(head, extents, sequence);
        }
        case FS_QueryXBitmaps16: {
            fsQueryXBitmaps16Reply head{};
            head.num_chars = LastChar - FirstChar + 1;
            head.nbytes = head.num_chars * GlyphRows * RowBytes;
            Bytes tail;
            for (CARD32 i = 0; i < head.num_chars; ++i) {
                Append(tail, fsOffset32{i * GlyphRows * RowBytes, GlyphRows * RowBytes});
            }
            for (int c = FirstChar; c <= LastChar; ++c) {
                for (int row = 0; row < GlyphRows; ++row) {
                    const bool inked = c == 'A' || row < GlyphRows / 2;
                    tail.push_back(inked ? 0xFF : 0x00);
                    tail.insert(tail.end(), RowBytes - 1, 0);
                }
            }
            return Reply(head, tail, sequence);
        }
        default:
            return {};  // no reply: resolutions, access control, closes
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> opens_ = 0;
    std::atomic<bool> drop_ = false;
    std::atomic<int> connections_ = 0;
    std::atomic<bool> refusing_ = false;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

class FontServerTest : public XcbFixture {
protected:
    int OpenChecked(xcb_connection_t* on, xcb_font_t font, const std::string& name) {
        return ErrorOn(on, xcb_open_font_checked(on, font, static_cast<std::uint16_t>(name.size()),
                                                 name.c_str()));
    }
    /// An open that must end well before the font-server client gives up on an answer.
    int PromptOpen(xcb_connection_t* on, xcb_font_t font, const std::string& name) {
        const auto start = std::chrono::steady_clock::now();
        const int error = OpenChecked(on, font, name);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << name;
        return error;
    }
    static bool Answers(xcb_connection_t* on) {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(on, xcb_get_input_focus(on), nullptr);
        std::free(reply);
        return reply != nullptr;
    }

    FontServerPeer peer;
};

TEST_F(FontServerTest, AFontServersFontOpensListsAndDraws) {
    PrependFontPath(peer.Element());
    const std::string listed = RunCommand("xlsfonts -fn '-peer-*'");
    EXPECT_EQ(listed, std::string(PeerFont) + "\n");
    // With the font's information, through the listing that sends one reply per font.
    const std::string described = RunCommand("xlsfonts -ll -fn '-peer-*'");
    EXPECT_NE(described.find(std::string("name:  ") + PeerFont), std::string::npos) << described;
    EXPECT_NE(described.find("columns:\t\t0x41 thru 0x42"), std::string::npos) << described;

    const xcb_font_t font = xcb_generate_id(connection());
    ASSERT_EQ(PromptOpen(connection(), font, PeerFont), 0);
    xcb_query_font_reply_t* info =
        xcb_query_font_reply(connection(), xcb_query_font(connection(), font), nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->min_char_or_byte2, FirstChar);
    EXPECT_EQ(info->max_char_or_byte2, LastChar);
    EXPECT_EQ(info->font_ascent, GlyphAscent);
    EXPECT_EQ(info->font_descent, GlyphDescent);
    EXPECT_EQ(info->max_bounds.character_width, GlyphWidth);
    EXPECT_EQ(info->char_infos_len, 0);  // a character-cell font: no per-character metrics
    std::free(info);

    // The glyphs are the peer's: a block and a half block, drawn as image text.
    const xcb_window_t window = MapWindow(0, 0, 20, 12, screen().white_pixel);
    const xcb_gcontext_t gc = CreateGc(window, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT,
                                       {screen().black_pixel, screen().white_pixel, font});
    xcb_image_text_8(connection(), 2, window, gc, 0, GlyphAscent, "AB");
    PixelImage expected(20, 12, screen().white_pixel);
    for (int y = 0; y < GlyphRows; ++y) {
        for (int x = 0; x < 2 * GlyphWidth; ++x) {
            if (x < GlyphWidth || y < GlyphRows / 2) expected.At(x, y) = screen().black_pixel;
        }
    }
    EXPECT_EQ(GetImage(window, 0, 0, 20, 12), expected);

    // A name the peer does not have goes on to the later elements, whose substitution
    // answers it with a font of their own.
    const xcb_font_t other = xcb_generate_id(connection());
    ASSERT_EQ(
        PromptOpen(connection(), other, "-peer-none-medium-r-normal--10-100-75-75-c-80-iso8859-1"),
        0);
    info = xcb_query_font_reply(connection(), xcb_query_font(connection(), other), nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->max_char_or_byte2, LastChar);
    std::free(info);
}

TEST_F(FontServerTest, OthersAreServedWhileAnOpenWaitsAndItsClientMayDie) {
    PrependFontPath(peer.Element());
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(other), 0);

    peer.Hold();
    xcb_connection_t* waiting = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(waiting), 0);
    const xcb_font_t font = xcb_generate_id(waiting);
    const xcb_void_cookie_t open = xcb_open_font_checked(
        waiting, font, static_cast<std::uint16_t>(std::strlen(PeerFont)), PeerFont);
    xcb_flush(waiting);
    ASSERT_TRUE(peer.WaitForOpen());
    EXPECT_TRUE(Answers(other));
    EXPECT_TRUE(Answers(connection()));
    // The answer wakes the server by itself: the waiting client's open ends without help.
    peer.Release();
    EXPECT_EQ(ErrorOn(waiting, open), 0);
    EXPECT_TRUE(Answers(waiting));
    xcb_disconnect(waiting);

    // A client that goes away while its open waits: the answer finds it gone.
    peer.Hold();
    xcb_connection_t* dying = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(dying), 0);
    const std::string second = "-peer-block-medium-r-normal--10-100-75-75-c-80-ISO8859-1";
    xcb_open_font(dying, xcb_generate_id(dying), static_cast<std::uint16_t>(second.size()),
                  second.c_str());
    xcb_flush(dying);
    const int before = peer.opens();
    for (int i = 0; i < 500 && peer.opens() == before; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    xcb_disconnect(dying);
    EXPECT_TRUE(Answers(other));
    peer.Release();
    EXPECT_TRUE(Answers(other));
    const xcb_font_t again = xcb_generate_id(other);
    EXPECT_EQ(PromptOpen(other, again, second), 0);
    xcb_disconnect(other);
}

// A client's path with a font server that cannot be reached is refused, and the user is not
// asked: only the configured path may ask, since the answer may end the server.
TEST_F(FontServerTest, AClientsUnreachableFontServerIsRefusedWithoutAQuestion) {
    const auto path = [this] {
        std::vector<std::string> names;
        xcb_get_font_path_reply_t* reply =
            xcb_get_font_path_reply(connection(), xcb_get_font_path(connection()), nullptr);
        for (auto it = xcb_get_font_path_path_iterator(reply); it.rem; xcb_str_next(&it)) {
            names.emplace_back(xcb_str_name(it.data),
                               static_cast<std::size_t>(xcb_str_name_length(it.data)));
        }
        std::free(reply);
        return names;
    };
    const std::vector<std::string> before = path();
    const std::string dead = "tcp/127.0.0.1:1";
    std::vector<std::uint8_t> request = {static_cast<std::uint8_t>(dead.size())};
    request.insert(request.end(), dead.begin(), dead.end());
    EXPECT_EQ(ErrorOn(connection(),
                      xcb_set_font_path_checked(
                          connection(), 1, reinterpret_cast<const xcb_str_t*>(request.data()))),
              XCB_VALUE);
    EXPECT_EQ(path(), before);
    const char* user = std::getenv("VORLANE_USER");
    ASSERT_NE(user, nullptr);
    const int status =
        std::system(("wine \"" + std::string(user) + "\" boxes >/dev/null 2>&1").c_str());
    EXPECT_NE(status, 0) << "a box is waiting";
    EXPECT_TRUE(Answers(connection()));
}

// A font server that goes away is no fault of the server's clients: the server goes on, and
// its client connects again and serves the server's fonts once more.
TEST_F(FontServerTest, AFontServerThatGoesAwayIsConnectedAgain) {
    PrependFontPath(peer.Element());
    ASSERT_EQ(peer.connections(), 1);
    peer.Drop();
    for (int i = 0; i < 50 && peer.connections() == 1; ++i) {
        EXPECT_TRUE(Answers(connection()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(peer.connections(), 2);
    const xcb_font_t font = xcb_generate_id(connection());
    ASSERT_EQ(PromptOpen(connection(), font, PeerFont), 0);
    xcb_query_font_reply_t* info =
        xcb_query_font_reply(connection(), xcb_query_font(connection(), font), nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->max_char_or_byte2, LastChar);  // the peer's, not a substitute
    std::free(info);
}

// While a font server cannot be reached its connection is tried again, so that it serves
// its fonts once it is back.
TEST_F(FontServerTest, AFontServerThatIsDownIsTriedUntilItIsBack) {
    PrependFontPath(peer.Element());
    peer.Refuse(true);
    peer.Drop();
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(Answers(connection()));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    peer.Refuse(false);
    for (int i = 0; i < 50 && peer.connections() == 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_EQ(PromptOpen(connection(), xcb_generate_id(connection()), PeerFont), 0);
}

}  // namespace
