/*
 * Runs batches of GDI calls against small memory bitmaps and reads the resulting pixels back.
 * PixelCanvas owns the device context and the bitmap that the batch functions draw on, and Pattern
 * shortens the records that need no source. The tests fill the canvas with a known colour first,
 * so that a pixel shows whether a record ran, in which order, and where it stopped.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/gdi_batch.h"

#include <X11/Xmd.h>  // BYTE, which Xwindows.h leaves to the X types
#include <X11/Xwindows.h>

namespace {

constexpr int kSide = 16;
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A memory DC over a 32-bit top-down DIB section whose pixels the test reads directly.
class PixelCanvas {
public:
    // The negative height makes row 0 the top one, so GDI's y coordinates index the pixels
    // directly. At 32 bits a pixel, rows need no padding and are exactly kSide entries long.
    PixelCanvas() {
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), kSide, -kSide, 1, 32, BI_RGB};
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        previous_ = SelectObject(dc_, bitmap_);
    }
    // The old bitmap goes back in first, because a bitmap cannot be deleted properly while a
    // device context still has it selected.
    ~PixelCanvas() {
        SelectObject(dc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    HDC dc() const { return dc_; }
    // GDI may queue drawing calls, so the flush has to come before the memory is read. The mask
    // drops the unused top byte; pixel (4, 4) is entry 4 * 16 + 4 = 68.
    std::uint32_t At(int x, int y) const {
        GdiFlush();
        return static_cast<const std::uint32_t*>(bits_)[y * kSide + x] & 0xFFFFFF;
    }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    void* bits_ = nullptr;
};

GdiBatchRecord Pattern(HDC dc, int x, int y, int width, int height, DWORD rop) {
    return {GdiBatchKind::PatBlt, dc, x, y, width, height, nullptr, 0, 0, rop};
}

TEST(ExecuteBlitBatchTest, RunsTheRecordsInOrderAndResetsTheCount) {
    PixelCanvas target, source;
    PatBlt(source.dc(), 0, 0, kSide, kSide, WHITENESS);
    // The order shows in pixel (5, 5): the copy makes it white and the inversion then black.
    // Inverted before the copy, it would end up white.
    const std::vector<GdiBatchRecord> records = {
        Pattern(target.dc(), 0, 0, kSide, kSide, BLACKNESS),
        {GdiBatchKind::BitBlt, target.dc(), 4, 4, 4, 4, source.dc(), 0, 0, SRCCOPY},
        Pattern(target.dc(), 5, 5, 1, 1, DSTINVERT),  // only right after the copy
    };
    int count = static_cast<int>(records.size());
    ExecuteBlitBatch(records, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(target.At(0, 0), kBlack);
    EXPECT_EQ(target.At(4, 4), kWhite);
    // The copy covers 4 to 7 in both directions, so (7, 7) is its last pixel and (8, 8) keeps the
    // black fill.
    EXPECT_EQ(target.At(7, 7), kWhite);
    EXPECT_EQ(target.At(8, 8), kBlack);
    EXPECT_EQ(target.At(5, 5), kBlack);
}

TEST(ExecuteBlitBatchTest, ACountBeyondTheRecordsRunsOnlyTheRecords) {
    PixelCanvas target;
    const std::array<GdiBatchRecord, 1> records = {
        Pattern(target.dc(), 0, 0, kSide, kSide, WHITENESS)};
    int count = 1000;
    ExecuteBlitBatch(records, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(target.At(3, 3), kWhite);
    // A negative count must run nothing and still come back as 0.
    count = -4;
    ExecuteBlitBatch(records, count);
    EXPECT_EQ(count, 0);
}

TEST(DrawPolyPolylineBatchTest, DrawsEachPolylineWithTheSelectedPen) {
    PixelCanvas target;
    PatBlt(target.dc(), 0, 0, kSide, kSide, BLACKNESS);
    HPEN pen = CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
    HGDIOBJ previous = SelectObject(target.dc(), pen);
    const std::array<POINT, 5> points = {{{1, 1}, {10, 1}, {1, 5}, {1, 12}, {3, 14}}};
    // The first two counts use four of the five points. The third asks for four with one left, so
    // it must draw nothing; pixel (2, 13), on the line from (1, 12) to (3, 14), proves it.
    const std::array<DWORD, 3> counts = {2, 2, 4};  // the third runs past the points
    DrawPolyPolylineBatch(target.dc(), points, counts);
    // The pen is deselected before it is deleted, since GDI does not free a pen in use.
    SelectObject(target.dc(), previous);
    DeleteObject(pen);
    EXPECT_EQ(target.At(1, 1), kWhite);
    EXPECT_EQ(target.At(9, 1), kWhite);
    EXPECT_EQ(target.At(10, 1), kBlack);  // the last point is not drawn
    EXPECT_EQ(target.At(1, 8), kWhite);
    EXPECT_EQ(target.At(1, 2), kBlack);  // the two polylines are not joined
    EXPECT_EQ(target.At(2, 13), kBlack);
}

}  // namespace
