// The clipboard commands against Wine's clipboard: text both ways with its line ends and
// Latin-1 letters, a clipboard held open elsewhere, and the text files' bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "clipboard_seams.h"
#include "shell/clipboard_commands.h"
#include "shell/selection_bridge.h"

namespace {

using namespace std::string_literals;

// Runs the clipboard commands against the system clipboard and checks what arrives there, in cut
// buffers or in files. The selection side is played by clipboardWorld, which holds the cut buffers
// and records the conversions and takes the commands ask for; it is reset before each test. The
// helpers open and close the clipboard within themselves, so it is not held between steps. Later
// tests cover line ends, text files, the popup menu and bitmaps, and the last one plays a mouse
// drag through the message queue.
HWND MakeWindow() {
    return CreateWindowExA(0, "STATIC", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

void PutClipboardText(HWND window, const std::string& text) {
    ASSERT_TRUE(OpenClipboard(window));
    // Emptying also makes this window the clipboard's owner, which has to happen before data is
    // set.
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    // From here the block belongs to the system, so it is not freed.
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
}

std::string ClipboardText(HWND window) {
    // A clipboard that can't be opened gives a text of its own, to tell it from one that holds no
    // text and gives an empty string.
    if (!OpenClipboard(window)) return "(not open)";
    std::string text;
    if (HANDLE handle = GetClipboardData(CF_TEXT)) {
        text = static_cast<const char*>(GlobalLock(handle));
        GlobalUnlock(handle);
    }
    CloseClipboard();
    return text;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::string FileBytes(const std::string& path) {
    // Binary mode matters, as text mode would turn CR LF into LF and hide the line ends under
    // test.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

/// Another thread holds the clipboard open while the body runs.
template <class Body>
void WithClipboardHeldElsewhere(Body body) {
    HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const bool open = OpenClipboard(nullptr) != 0;
        // Signalled whether or not the clipboard opened, so the waiting thread can't hang. The
        // holder closes the clipboard itself, since the thread that opened it has to do so.
        SetEvent(opened);
        WaitForSingleObject(done, INFINITE);
        if (open) CloseClipboard();
    });
    WaitForSingleObject(opened, INFINITE);
    body();
    SetEvent(done);
    holder.join();
    CloseHandle(opened);
    CloseHandle(done);
}

class ClipboardCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        clipboardWorld = {};
        // Cut buffers are the default because they are read and written directly. Tests of the
        // selection route set PRIMARY themselves.
        cfgSelectionName = "CUT_BUFFER1";
        window = MakeWindow();
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override {
        DestroyWindow(window);
        cfgSelectionName = "PRIMARY";
    }
    HWND window = nullptr;
};

TEST_F(ClipboardCommandsTest, CopyingACutBufferPutsItWithCarriageReturns) {
    // Every LF gets a CR, also one that follows a CR already; Latin-1 letters pass as they are.
    clipboardWorld.cutBuffers["CUT_BUFFER1"] = Bytes("caf\xE9\nb\r\nc\xFF");
    CopySelectionToClipboard(window);
    EXPECT_EQ(ClipboardText(window), "caf\xE9\r\nb\r\r\nc\xFF");
    EXPECT_FALSE(clipboardBusy);
    EXPECT_TRUE(clipboardWorld.conversions.empty());
}

TEST_F(ClipboardCommandsTest, CopyingASelectionAsksTheOwner) {
    cfgSelectionName = "PRIMARY";
    // This text shows that copying a selection only asks its owner: the clipboard stays as it was
    // until an answer comes.
    PutClipboardText(window, "before");
    CopySelectionToClipboard(window);
    ASSERT_EQ(clipboardWorld.conversions.size(), 1U);
    EXPECT_EQ(clipboardWorld.conversions[0], ConversionMode::Multiple);
    EXPECT_EQ(copyWindow, window);
    EXPECT_FALSE(saveToFileMode);
    EXPECT_EQ(ClipboardText(window), "before");
}

TEST_F(ClipboardCommandsTest, PastingIntoACutBufferDropsCarriageReturns) {
    PutClipboardText(window, "a\r\nb\xE9\r\n\xC0");
    PasteClipboardToSelection(window);
    EXPECT_EQ(clipboardWorld.cutBuffers["CUT_BUFFER1"], Bytes("a\nb\xE9\n\xC0"));
    EXPECT_EQ(clipboardWorld.takes, 0);
}

TEST_F(ClipboardCommandsTest, PastingASelectionHandsTheClipboardToTheBridge) {
    cfgSelectionName = "PRIMARY";
    PasteClipboardToSelection(window);
    EXPECT_EQ(clipboardWorld.takes, 1);
}

TEST_F(ClipboardCommandsTest, AClipboardHeldElsewhereIsLeftAsItWas) {
    PutClipboardText(window, "kept");
    clipboardWorld.cutBuffers["CUT_BUFFER1"] = Bytes("cut");
    WithClipboardHeldElsewhere([&] {
        CopySelectionToClipboard(window);
        // The flag has to be down again even though the clipboard could not be opened.
        EXPECT_FALSE(clipboardBusy);
        PasteClipboardToSelection(window);
    });
    EXPECT_EQ(ClipboardText(window), "kept");
    EXPECT_EQ(clipboardWorld.cutBuffers["CUT_BUFFER1"], Bytes("cut"));
}

TEST_F(ClipboardCommandsTest, LineEndConversionsCountTheirBytes) {
    const std::string text = "a\nb\r\n";
    std::size_t length = text.size();
    // The 5 bytes hold two LFs, so 2 CRs and the terminator bring the length to 8.
    char* added = AddCarriageReturns(text.c_str(), length);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(std::string(added, length), "a\r\nb\r\r\n\0"s);  // the terminator counts
    // The converters return a pointer into a global block, so the caller finds the handle from the
    // pointer and frees it.
    GlobalFree(GlobalHandle(added));

    // The call above overwrote the length, so it is set again. Removing both CRs leaves 4 bytes,
    // and the comparison adds 1 to take in the terminator.
    length = text.size();
    char* removed = RemoveCarriageReturns(text.c_str(), length);
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(std::string(removed, length + 1), "a\nb\n\0"s);  // it does not
    GlobalFree(GlobalHandle(removed));
}

TEST_F(ClipboardCommandsTest, SavedTextEndsEachLineWithOneCarriageReturn) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "vorlane_clipboard_save.txt";
    // Unlike AddCarriageReturns, saving leaves an LF that already follows a CR alone, so "a\r\n"
    // stays as it is. An extra CR is kept and a trailing terminator is not written.
    const struct {
        std::string text;
        std::string file;
    } cases[] = {
        {"a\nb\xE9\n", "a\r\nb\xE9\r\n"},
        {"a\r\nb\r\r\n", "a\r\nb\r\r\n"},
        {"\nend\0"s, "\r\nend"},
        {"", ""},
    };
    for (const auto& each : cases) {
        // Every case writes to the same path, so the last one also shows that an empty text
        // replaces the old contents.
        ASSERT_TRUE(WriteTextFile(path, Bytes(each.text)));
        EXPECT_EQ(FileBytes(path), each.file) << each.text;
    }
    std::remove(path.c_str());
}

TEST_F(ClipboardCommandsTest, LoadingReadsLineFeedsAndStopsAt65535Bytes) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "vorlane_clipboard_load.txt";
    const auto load = [&path](const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back.
        std::ofstream(path, std::ios::binary) << bytes;
        std::size_t length = 0;
        HGLOBAL block = ReadTextFile(path, length);
        if (!block) return "(none)"s;
        const auto* text = static_cast<const char*>(GlobalLock(block));
        std::string loaded(text, length);
        // A terminator follows the counted bytes, also when the text was cut at the limit.
        EXPECT_EQ(text[length], 0);
        GlobalUnlock(block);
        GlobalFree(block);
        return loaded;
    };
    EXPECT_EQ(load("a\r\nb\xE9\r\n"), "a\nb\xE9\n");
    EXPECT_EQ(load(std::string(100000, 'x')), std::string(65535, 'x'));
    std::remove(path.c_str());
    // A nonzero start shows that a failed read sets the length to 0 and doesn't just leave it.
    std::size_t length = 7;
    EXPECT_EQ(ReadTextFile(path, length), nullptr);
    EXPECT_EQ(length, 0U);
}

TEST_F(ClipboardCommandsTest, EachFormOfThePopupOffersItsCommands) {
    // With a local window manager the system form drops the two capture commands, while the other
    // form offers nothing else.
    const struct {
        bool systemForm;
        bool localWindowManager;
        std::vector<UINT> ids;  // 0 for a separator
    } forms[] = {
        {true,
         false,
         {EditCaptureWindow, EditCaptureArea, 0, EditCopy, EditSaveToFile, 0, EditPaste,
          EditLoadFromFile, 0, EditNoAction}},
        {true, true, {EditCopy, EditSaveToFile, 0, EditPaste, EditLoadFromFile, 0, EditNoAction}},
        {false, true, {EditCaptureWindow, EditCaptureArea}},
    };
    for (const auto& form : forms) {
        HMENU menu = CreatePopupMenu();
        AppendEditPopup(menu, form.systemForm, form.localWindowManager);
        // The call appends two entries, a separator and then the submenu that holds the commands.
        ASSERT_EQ(GetMenuItemCount(menu), 2);
        EXPECT_EQ(GetMenuState(menu, 0, MF_BYPOSITION) & MF_SEPARATOR, UINT{MF_SEPARATOR});
        HMENU popup = GetSubMenu(menu, 1);
        ASSERT_NE(popup, nullptr);
        std::vector<UINT> ids;
        for (int at = 0; at < GetMenuItemCount(popup); ++at)
            ids.push_back(GetMenuItemID(popup, at));
        EXPECT_EQ(ids, form.ids) << form.systemForm << form.localWindowManager;
        // Destroying the menu destroys its submenu too.
        DestroyMenu(menu);
    }
}

TEST_F(ClipboardCommandsTest, ABitmapGoesOnTheClipboardAsABottomUpRgbDib) {
    // A pixel such as 0x00778899 lies in memory as 99 88 77 00, low byte first, which is the order
    // the DIB rows are compared in.
    const std::uint32_t colour[] = {0x00112233, 0x00445566, 0x00778899, 0x00AABBCC};
    const std::uint8_t mono[] = {0x80, 0, 0x40, 0};  // rows of 16 bits, 2 used
    const struct {
        int bits;
        const void* pixels;
        int colours;
        std::vector<std::uint8_t> lastRowStart;  // the DIB's first row is the bitmap's last
    } cases[] = {
        {32, colour, 0, {0x99, 0x88, 0x77, 0, 0xCC, 0xBB, 0xAA, 0}},
        {1, mono, 2, {0x40}},
    };
    for (const auto& each : cases) {
        HBITMAP bitmap = CreateBitmap(2, 2, 1, static_cast<UINT>(each.bits), each.pixels);
        ASSERT_NE(bitmap, nullptr);
        SetClipboardContents(window, bitmap, ClipboardKind::Bitmap);
        EXPECT_FALSE(clipboardBusy);
        ASSERT_TRUE(OpenClipboard(window));
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
        HANDLE dib = GetClipboardData(CF_DIB);
        ASSERT_NE(dib, nullptr);
        const auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(dib));
        EXPECT_EQ(info->biCompression, DWORD{BI_RGB}) << each.bits;
        // A positive height means that the rows run from the bottom up.
        EXPECT_EQ(info->biHeight, 2);
        EXPECT_EQ(info->biBitCount, each.bits);
        // DIB rows are padded to 4 bytes: two 32-bit pixels take 8, two 1-bit pixels still take 4.
        const std::size_t rowBytes = each.bits == 32 ? 8 : 4;
        EXPECT_GE(GlobalSize(dib), sizeof *info + each.colours * 4U + 2 * rowBytes);
        // The pixels follow the colour table, which has 4 bytes per entry: none at 32 bits, 8
        // bytes for the two colours of a mono bitmap.
        const auto* rows = reinterpret_cast<const std::uint8_t*>(info + 1) + each.colours * 4;
        EXPECT_EQ(std::vector<std::uint8_t>(rows, rows + each.lastRowStart.size()),
                  each.lastRowStart)
            << each.bits;
        GlobalUnlock(dib);
        CloseClipboard();
    }
}

}  // namespace

namespace {

// Moves the cursor to the message's screen point when the capture loop dispatches it.
constexpr UINT kMoveCursor = WM_USER - 1;

// The coordinates travel whole in wParam and lParam. Moving the cursor at dispatch keeps each move
// in step with the button messages queued around it.
LRESULT CALLBACK CursorMoverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMoveCursor) {
        SetCursorPos(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The whole drag is queued first because the capture runs its own message loop and returns only
// after the drag. The clipboard is emptied beforehand so that an earlier bitmap can't pass for the
// new one; without a bitmap the size is 0 by 0.
SIZE CapturedSize(HWND window, POINT from, POINT to) {
    if (OpenClipboard(window)) {
        EmptyClipboard();
        CloseClipboard();
    }
    PostMessageA(window, kMoveCursor, static_cast<WPARAM>(from.x), from.y);
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageA(window, kMoveCursor, static_cast<WPARAM>(to.x), to.y);
    PostMessageA(window, WM_LBUTTONUP, 0, 0);
    CaptureAreaToClipboard(window);
    SIZE size{};
    if (!OpenClipboard(window)) return size;
    if (auto* bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP))) {
        BITMAP shape{};
        GetObjectA(bitmap, sizeof shape, &shape);
        size = {shape.bmWidth, shape.bmHeight};
    }
    CloseClipboard();
    return size;
}

TEST_F(ClipboardCommandsTest, AnAreaDraggedEitherWayIsTheSameSize) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = CursorMoverProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VorlaneCursorMover";
    RegisterClassA(&windowClass);
    HWND area = CreateWindowExA(0, windowClass.lpszClassName, "", WS_POPUP | WS_VISIBLE, 100, 100,
                                200, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(area, nullptr);
    const SIZE forward = CapturedSize(area, {120, 130}, {170, 150});
    EXPECT_EQ(forward.cx, 50);
    EXPECT_EQ(forward.cy, 20);
    // Dragging from 170, 150 back to 120, 130 gives differences of -50 and -20, which must still
    // come out as 50 by 20. Both points lie inside the window, which spans 100 to 300.
    const SIZE backward = CapturedSize(area, {170, 150}, {120, 130});
    EXPECT_EQ(backward.cx, 50);
    EXPECT_EQ(backward.cy, 20);
    DestroyWindow(area);
}

}  // namespace
