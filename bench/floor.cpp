// The floor of the benchmark: the least that a program on this system must do for the bytes
// that a drawing client sends. One window, one loopback TCP port read through WSAAsyncSelect,
// and for each request of the stream the one obvious GDI call: PatBlt for rectangles,
// MoveToEx and LineTo for segments, BitBlt for copies, SetDIBitsToDevice for images put,
// BitBlt into a DIB section for images got, TextOut for strings. Requests that expect a reply
// get one, with the bytes that the client asked for where it asked for some (images,
// properties). Everything else is read and passed over. It serves one client at a time,
// with the byte order of this machine, and is no X server: it is what the server is measured
// against.
//
//   vorlane_floor PORT

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <windows.h>
#include <winsock2.h>

namespace {

constexpr UINT SocketMessage = WM_USER + 5;
constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// Request opcodes of the core protocol that the floor draws or answers with data.
enum Opcode : std::uint8_t {
    OpChangeProperty = 18,
    OpGetProperty = 20,
    OpCreatePixmap = 53,
    OpFreePixmap = 54,
    OpCreateGc = 55,
    OpChangeGc = 56,
    OpCopyArea = 62,
    OpPolySegment = 66,
    OpPolyFillRectangle = 70,
    OpPutImage = 72,
    OpGetImage = 73,
    OpPolyText8 = 74,
    OpImageText8 = 76,
};

/// Core requests that a client waits on; every extension request is answered too, so that a
/// client never waits for nothing (it passes over replies it did not ask for).
bool ExpectsReply(std::uint8_t opcode) {
    static constexpr std::uint8_t withReply[] = {
        3,  14, 15, 16, 17, 20, 21, 23, 26, 31, 38, 39,  40,  43,  44,  47,  48,  49,  50,  52,
        73, 83, 84, 85, 86, 87, 91, 92, 97, 98, 99, 101, 103, 106, 108, 110, 116, 117, 118, 119};
    if (opcode >= 128) return true;
    for (std::uint8_t candidate : withReply) {
        if (candidate == opcode) return true;
    }
    return false;
}

std::uint16_t Card16(const std::uint8_t* p) {
    std::uint16_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::uint32_t Card32(const std::uint8_t* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::int16_t Int16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(Card16(p));
}

/// A 24-bit true-colour pixel as GDI names the colour.
COLORREF ColourOfPixel(std::uint32_t pixel) {
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

/// A GDI object that is deleted with its owner.
class GdiObject {
public:
    GdiObject() = default;
    explicit GdiObject(HGDIOBJ object) : object_(object) {}
    GdiObject(GdiObject&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    GdiObject& operator=(GdiObject&& other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~GdiObject() {
        if (object_) DeleteObject(object_);
    }
    HGDIOBJ get() const { return object_; }

private:
    HGDIOBJ object_ = nullptr;
};

/// A memory DC with its bitmap selected for its whole life.
class MemoryDc {
public:
    MemoryDc(HDC compatible, HBITMAP bitmap)
        : dc_(CreateCompatibleDC(compatible)), bitmap_(bitmap) {
        previous_ = SelectObject(dc_, bitmap);
    }
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    GdiObject bitmap_;
    HGDIOBJ previous_;
};

struct GcState {
    COLORREF foreground = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
};

struct Property {
    std::uint32_t type = 0;
    std::uint8_t format = 8;
    std::vector<std::uint8_t> bytes;
};

/// The DIB section that GetImage reads into, kept while the size stays the same.
struct ImageDib {
    int width = 0;
    int height = 0;
    void* bits = nullptr;
    std::unique_ptr<MemoryDc> memory;
};

class Floor {
public:
    explicit Floor(HWND window) : window_(window), windowDc_(GetDC(window)) {
        // Text is placed on its baseline and drawn in the fixed font of 6x13 cells.
        font_ = GdiObject(CreateFontA(
            -13, 6, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
            CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New"));
        SelectObject(windowDc_, font_.get());
        SetTextAlign(windowDc_, TA_BASELINE | TA_LEFT);
        TEXTMETRICA metrics{};
        GetTextMetricsA(windowDc_, &metrics);
        characterWidth_ = metrics.tmAveCharWidth;
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;
    ~Floor() { ReleaseDC(window_, windowDc_); }

    void Accept(SOCKET listener) {
        SOCKET accepted = accept(listener, nullptr, nullptr);
        if (accepted == INVALID_SOCKET) return;
        if (client_ != INVALID_SOCKET) {
            closesocket(accepted);  // one client at a time
            return;
        }
        BOOL noDelay = TRUE;
        setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
                   sizeof noDelay);
        WSAAsyncSelect(accepted, window_, SocketMessage, FD_READ | FD_CLOSE);
        client_ = accepted;
    }

    /// One receive per notification, as Winsock announces the rest again.
    void Read() {
        constexpr std::size_t ReadSize = 65536;
        if (input_.size() < held_ + ReadSize) input_.resize(held_ + ReadSize);
        const int got = recv(client_, reinterpret_cast<char*>(input_.data() + held_),
                             static_cast<int>(ReadSize), 0);
        if (got <= 0) {
            if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) Close();
            return;
        }
        held_ += static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const std::size_t length = CompleteLength(start)) {
            Serve(input_.data() + start, length);
            start += length;
        }
        std::memmove(input_.data(), input_.data() + start, held_ - start);
        held_ -= start;
    }

    void Close() {
        if (client_ == INVALID_SOCKET) return;
        closesocket(client_);
        client_ = INVALID_SOCKET;
        held_ = 0;
        setUp_ = false;
        sequence_ = 0;
        pixmaps_.clear();
        gcs_.clear();
        properties_.clear();
    }

private:
    /// The length of the complete request (or set-up) at `start`, 0 while it is incomplete.
    std::size_t CompleteLength(std::size_t start) const {
        const std::size_t available = held_ - start;
        const std::uint8_t* p = input_.data() + start;
        if (!setUp_) {
            if (available < 12) return 0;
            const std::size_t length = 12 + Pad4(Card16(p + 6)) + Pad4(Card16(p + 8));
            return available >= length ? length : 0;
        }
        if (available < 4) return 0;
        std::size_t length = std::size_t{Card16(p + 2)} * 4;
        if (length == 0) {
            if (available < 8) return 0;
            length = std::size_t{Card32(p + 4)} * 4;
            if (length < 8) length = 8;
        }
        return available >= length ? length : 0;
    }

    static std::size_t Pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

    void Serve(const std::uint8_t* request, std::size_t length) {
        if (!setUp_) {
            // A success with no further data: the client reads the header and its length.
            const std::uint8_t accepted[8] = {1, 0, 11, 0, 0, 0, 0, 0};
            Send(accepted, sizeof accepted);
            setUp_ = true;
            return;
        }
        ++sequence_;
        // The fields after the length word; a big request has its length in a second word.
        const bool big = Card16(request + 2) == 0;
        const std::uint8_t* body = request + (big ? 8 : 4);
        const std::size_t bodyLength = length - (big ? 8 : 4);
        const std::uint8_t opcode = request[0];
        switch (opcode) {
        case OpChangeProperty:
            ChangeProperty(request[1], body, bodyLength);
            return;
        case OpGetProperty:
            GetProperty(body);
            return;
        case OpCreatePixmap:
            CreatePixmap(body);
            return;
        case OpFreePixmap:
            pixmaps_.erase(Card32(body));
            return;
        case OpCreateGc:
            SetGcValues(gcs_[Card32(body)], Card32(body + 8), body + 12);
            return;
        case OpChangeGc:
            SetGcValues(gcs_[Card32(body)], Card32(body + 4), body + 8);
            return;
        case OpCopyArea:
            BitBlt(DcOf(Card32(body + 4)), Int16(body + 16), Int16(body + 18), Card16(body + 20),
                   Card16(body + 22), DcOf(Card32(body)), Int16(body + 12), Int16(body + 14),
                   SRCCOPY);
            return;
        case OpPolySegment:
            PolySegment(body, bodyLength);
            return;
        case OpPolyFillRectangle:
            PolyFillRectangle(body, bodyLength);
            return;
        case OpPutImage:
            PutImage(request[1], body, bodyLength);
            return;
        case OpGetImage:
            GetImage(body);
            return;
        case OpPolyText8:
            PolyText8(body, bodyLength);
            return;
        case OpImageText8:
            ImageText8(request[1], body);
            return;
        default:
            if (ExpectsReply(opcode)) SendEmptyReply();
            return;
        }
    }

    HDC DcOf(std::uint32_t drawable) const {
        const auto found = pixmaps_.find(drawable);
        return found != pixmaps_.end() ? found->second->dc() : windowDc_;
    }

    const GcState& GcOf(std::uint32_t gc) { return gcs_[gc]; }

    void SetGcValues(GcState& gc, std::uint32_t mask, const std::uint8_t* values) {
        // Values follow in the order of their mask bits; foreground is bit 2, background bit 3.
        constexpr std::uint32_t Foreground = 1u << 2;
        constexpr std::uint32_t Background = 1u << 3;
        if (mask & Foreground) {
            gc.foreground =
                ColourOfPixel(Card32(values + 4 * std::popcount(mask & (Foreground - 1))));
        }
        if (mask & Background) {
            gc.background =
                ColourOfPixel(Card32(values + 4 * std::popcount(mask & (Background - 1))));
        }
    }

    void CreatePixmap(const std::uint8_t* body) {
        const std::uint32_t id = Card32(body);
        HBITMAP bitmap = CreateCompatibleBitmap(windowDc_, Card16(body + 8), Card16(body + 10));
        if (bitmap) pixmaps_[id] = std::make_unique<MemoryDc>(windowDc_, bitmap);
    }

    /// The solid brush of a colour, made again only when the colour changes.
    HBRUSH BrushOf(COLORREF colour) {
        if (!brush_.get() || brushColour_ != colour) {
            brush_ = GdiObject(CreateSolidBrush(colour));
            brushColour_ = colour;
        }
        return static_cast<HBRUSH>(brush_.get());
    }

    HPEN PenOf(COLORREF colour) {
        if (!pen_.get() || penColour_ != colour) {
            pen_ = GdiObject(CreatePen(PS_SOLID, 0, colour));
            penColour_ = colour;
        }
        return static_cast<HPEN>(pen_.get());
    }

    void PolyFillRectangle(const std::uint8_t* body, std::size_t length) {
        HDC dc = DcOf(Card32(body));
        const HGDIOBJ previous = SelectObject(dc, BrushOf(GcOf(Card32(body + 4)).foreground));
        for (std::size_t at = 8; at + 8 <= length; at += 8) {
            const std::uint8_t* r = body + at;
            PatBlt(dc, Int16(r), Int16(r + 2), Card16(r + 4), Card16(r + 6), PATCOPY);
        }
        SelectObject(dc, previous);
    }

    void PolySegment(const std::uint8_t* body, std::size_t length) {
        HDC dc = DcOf(Card32(body));
        const HGDIOBJ previous = SelectObject(dc, PenOf(GcOf(Card32(body + 4)).foreground));
        for (std::size_t at = 8; at + 8 <= length; at += 8) {
            const std::uint8_t* s = body + at;
            MoveToEx(dc, Int16(s), Int16(s + 2), nullptr);
            LineTo(dc, Int16(s + 4), Int16(s + 6));
        }
        SelectObject(dc, previous);
    }

    /// Images in the layout of 32 bits a pixel, top row first, as a true-colour client sends
    /// them; other layouts are passed over.
    void PutImage(std::uint8_t format, const std::uint8_t* body, std::size_t length) {
        constexpr std::uint8_t ZPixmap = 2;
        const int width = Card16(body + 8);
        const int height = Card16(body + 10);
        const std::uint8_t depth = body[17];
        if (format != ZPixmap || depth != 24 || length < 20 + std::size_t(width) * height * 4) {
            return;
        }
        BITMAPINFO info = DibInfo(width, height);
        SetDIBitsToDevice(DcOf(Card32(body)), Int16(body + 12), Int16(body + 14), width, height, 0,
                          0, 0, height, body + 20, &info, DIB_RGB_COLORS);
    }

    void GetImage(const std::uint8_t* body) {
        const int width = Card16(body + 8);
        const int height = Card16(body + 10);
        if (image_.width != width || image_.height != height) {
            image_ = ImageDib{};
            BITMAPINFO info = DibInfo(width, height);
            HBITMAP section =
                CreateDIBSection(windowDc_, &info, DIB_RGB_COLORS, &image_.bits, nullptr, 0);
            if (!section) return SendEmptyReply();
            image_.memory = std::make_unique<MemoryDc>(windowDc_, section);
            image_.width = width;
            image_.height = height;
        }
        BitBlt(image_.memory->dc(), 0, 0, width, height, DcOf(Card32(body)), Int16(body + 4),
               Int16(body + 6), SRCCOPY);
        GdiFlush();  // the section's bits are read directly
        const std::size_t bytes = std::size_t(width) * height * 4;
        std::uint8_t header[32] = {1, 24};
        StoreSequence(header);
        const auto words = static_cast<std::uint32_t>(bytes / 4);
        std::memcpy(header + 4, &words, 4);
        Send(header, sizeof header);
        Send(static_cast<const std::uint8_t*>(image_.bits), bytes);
    }

    static BITMAPINFO DibInfo(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top row first, as X sends it
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        return info;
    }

    void PolyText8(const std::uint8_t* body, std::size_t length) {
        HDC dc = DcOf(Card32(body));
        SetTextColor(dc, GcOf(Card32(body + 4)).foreground);
        SetBkMode(dc, TRANSPARENT);
        int x = Int16(body + 8);
        const int y = Int16(body + 10);
        for (std::size_t at = 12; at + 2 <= length;) {
            const std::uint8_t count = body[at];
            if (count == 0) break;  // the padding at the end
            if (count == 255) {     // a font change, which the floor's one font ignores
                at += 5;
                continue;
            }
            x += static_cast<std::int8_t>(body[at + 1]);
            if (at + 2 + count > length) break;
            TextOutA(dc, x, y, reinterpret_cast<const char*>(body + at + 2), count);
            x += count * characterWidth_;
            at += 2 + count;
        }
    }

    void ImageText8(std::uint8_t count, const std::uint8_t* body) {
        HDC dc = DcOf(Card32(body));
        const GcState& gc = GcOf(Card32(body + 4));
        SetTextColor(dc, gc.foreground);
        SetBkColor(dc, gc.background);
        SetBkMode(dc, OPAQUE);
        TextOutA(dc, Int16(body + 8), Int16(body + 10), reinterpret_cast<const char*>(body + 12),
                 count);
    }

    void ChangeProperty(std::uint8_t mode, const std::uint8_t* body, std::size_t length) {
        constexpr std::uint8_t Prepend = 1;
        constexpr std::uint8_t Append = 2;
        Property& property = properties_[{Card32(body), Card32(body + 4)}];
        const std::uint8_t format = body[12];
        const std::size_t bytes = std::size_t{Card32(body + 16)} * (format / 8);
        if (20 + bytes > length) return;
        const std::uint8_t* data = body + 20;
        property.type = Card32(body + 8);
        property.format = format;
        if (mode == Append) {
            property.bytes.insert(property.bytes.end(), data, data + bytes);
        } else if (mode == Prepend) {
            property.bytes.insert(property.bytes.begin(), data, data + bytes);
        } else {
            property.bytes.assign(data, data + bytes);
        }
    }

    void GetProperty(const std::uint8_t* body) {
        const auto found = properties_.find({Card32(body), Card32(body + 4)});
        std::uint8_t header[32] = {1};
        StoreSequence(header);
        if (found == properties_.end()) return Send(header, sizeof header);
        const Property& property = found->second;
        const std::size_t offset = std::size_t{Card32(body + 12)} * 4;
        const std::size_t wanted = std::size_t{Card32(body + 16)} * 4;
        const std::size_t start = std::min(offset, property.bytes.size());
        const std::size_t count = std::min(wanted, property.bytes.size() - start);
        const auto words = static_cast<std::uint32_t>(Pad4(count) / 4);
        const auto after = static_cast<std::uint32_t>(property.bytes.size() - start - count);
        const auto units = static_cast<std::uint32_t>(count / (property.format / 8));
        header[1] = property.format;
        std::memcpy(header + 4, &words, 4);
        std::memcpy(header + 8, &property.type, 4);
        std::memcpy(header + 12, &after, 4);
        std::memcpy(header + 16, &units, 4);
        std::vector<std::uint8_t> reply(header, header + 32);
        reply.insert(reply.end(), property.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     property.bytes.begin() + static_cast<std::ptrdiff_t>(start + count));
        reply.resize(32 + Pad4(count), 0);
        Send(reply.data(), reply.size());
    }

    void SendEmptyReply() {
        std::uint8_t reply[32] = {1};
        StoreSequence(reply);
        Send(reply, sizeof reply);
    }

    void StoreSequence(std::uint8_t* header) const {
        const auto sequence = static_cast<std::uint16_t>(sequence_);
        std::memcpy(header + 2, &sequence, 2);
    }

    /// Sends all: a full socket is waited on, since the client reads before it sends again.
    void Send(const std::uint8_t* data, std::size_t length) {
        while (length > 0 && client_ != INVALID_SOCKET) {
            const int sent = send(client_, reinterpret_cast<const char*>(data),
                                  static_cast<int>(std::min<std::size_t>(length, 1 << 20)), 0);
            if (sent > 0) {
                data += sent;
                length -= static_cast<std::size_t>(sent);
                continue;
            }
            if (WSAGetLastError() != WSAEWOULDBLOCK) return Close();
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(client_, &writable);
            select(0, nullptr, &writable, nullptr, nullptr);
        }
    }

    HWND window_;
    HDC windowDc_;
    GdiObject font_;
    int characterWidth_ = 6;
    SOCKET client_ = INVALID_SOCKET;
    std::vector<std::uint8_t> input_;
    std::size_t held_ = 0;
    bool setUp_ = false;
    std::uint32_t sequence_ = 0;
    std::map<std::uint32_t, std::unique_ptr<MemoryDc>> pixmaps_;
    std::map<std::uint32_t, GcState> gcs_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Property> properties_;
    GdiObject brush_;
    COLORREF brushColour_ = 0;
    GdiObject pen_;
    COLORREF penColour_ = 0;
    ImageDib image_;
};

Floor* floor = nullptr;
SOCKET listener = INVALID_SOCKET;

LRESULT CALLBACK FloorWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == SocketMessage && floor) {
        const auto socket = static_cast<SOCKET>(wParam);
        switch (WSAGETSELECTEVENT(lParam)) {
        case FD_ACCEPT:
            floor->Accept(socket);
            break;
        case FD_READ:
            floor->Read();
            break;
        case FD_CLOSE:
            floor->Close();
            break;
        default:
            break;
        }
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlane_floor PORT\n");
        return 2;
    }
    const auto port = static_cast<u_short>(std::atoi(argv[1]));
    WSADATA winsock;
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;

    WNDCLASSA windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = FloorWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VorlaneFloorWClass";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "floor", WS_POPUP | WS_VISIBLE, 0,
                                  0, ScreenWidth, ScreenHeight, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (!window) return 1;
    Floor serving(window);
    floor = &serving;

    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        WSAAsyncSelect(listener, window, SocketMessage, FD_ACCEPT) != 0) {
        std::fprintf(stderr, "vorlane_floor: cannot listen on port %u\n", port);
        return 1;
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    floor = nullptr;
    closesocket(listener);
    WSACleanup();
    return 0;
}
