// Shared and pooled DCs, their origins, the blit batch and pattern brushes.
#include <gtest/gtest.h>

#include <vector>

#include "base/settings.h"
#include "core/drawable.h"
#include "core/gc.h"
#include "display/draw_support.h"
#include "display/drawable_dc.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/memory_dc.h"
#include "display/pixmap_bitmap.h"
#include "display/screen_state.h"
#include "display_test_host.h"

#include <X11/X.h>

namespace {

POINT WindowOrigin(HDC hdc) {
    POINT origin{-1, -1};
    GetWindowOrgEx(hdc, &origin);
    return origin;
}

COLORREF PixelOf(PixmapBitmapRecord* record, int x, int y) {
    HDC hdc = GetPixmapDC(*record);
    const COLORREF pixel = GetPixel(hdc, x, y);
    ReleasePixmapDC(hdc);
    return pixel;
}

class GdiResourcesTest : public ::testing::Test {
protected:
    DisplayTestWindow window;
};

TEST_F(GdiResourcesTest, PooledDCComesBackWithOriginZero) {
    PixmapBitmapRecord* bitmap = MakeTestBitmap(16, 16, 32);
    HDC hdc = GetPixmapDC(*bitmap);
    ASSERT_NE(hdc, nullptr);
    SetDrawingOrigin(hdc, 5, 7);
    EXPECT_EQ(WindowOrigin(hdc).x, 5);
    ReleasePixmapDC(hdc);
    EXPECT_EQ(WindowOrigin(hdc).x, 0);
    EXPECT_EQ(WindowOrigin(hdc).y, 0);
    FreeTestBitmap(bitmap);
}

TEST_F(GdiResourcesTest, ABitmapIsHeldByOneDCOnly) {
    PixmapBitmapRecord* bitmap = MakeTestBitmap(8, 8, 32);
    HDC first = GetPixmapDC(*bitmap);
    HDC second = GetPixmapDC(*bitmap);  // the same pixmap as source and destination
    EXPECT_EQ(first, second);
    EXPECT_EQ(PooledDCUsers(
                  FindPooledDC(PoolSearch::ByDC, reinterpret_cast<std::uintptr_t>(first), nullptr)),
              2);
    ReleasePixmapDC(second);
    ReleasePixmapDC(first);

    // An idle DC that still holds it gives it up when another DC selects it.
    PixmapBitmapRecord* other = MakeTestBitmap(8, 8, 32);
    HDC otherDC = GetPixmapDC(*other);
    ASSERT_NE(otherDC, first);
    PixmapBitmapRecord* previous = SelectPixmapBitmap(otherDC, bitmap);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(FindPooledDC(PoolSearch::ByBitmap, reinterpret_cast<std::uintptr_t>(bitmap->bitmap),
                           nullptr),
              FindPooledDC(PoolSearch::ByDC, reinterpret_cast<std::uintptr_t>(otherDC), nullptr));
    EXPECT_TRUE(PatBlt(otherDC, 0, 0, 8, 8, WHITENESS));
    ReleasePixmapDC(otherDC);
    EXPECT_EQ(PixelOf(bitmap, 3, 3), RGB(255, 255, 255));
    FreeTestBitmap(other);
    FreeTestBitmap(bitmap);
}

TEST_F(GdiResourcesTest, FullPoolsFailTheOperationNotTheServer) {
    std::vector<PixmapBitmapRecord*> bitmaps;
    std::vector<HDC> held;
    for (int i = 0; i <= MemoryDCPoolSize; ++i) {
        bitmaps.push_back(MakeTestBitmap(4, 4, 32));
        held.push_back(GetPixmapDC(*bitmaps.back()));
    }
    EXPECT_EQ(held.back(), nullptr);
    for (HDC hdc : held) ReleasePixmapDC(hdc);
    for (PixmapBitmapRecord* bitmap : bitmaps) FreeTestBitmap(bitmap);

    std::vector<int> slots(WorkSlotCount + 1, NoSlot);
    for (int& slot : slots) AcquireBitmapInfo(8, 4, 4, slot);
    EXPECT_EQ(slots.back(), NoSlot);
    for (int& slot : slots) {
        if (slot != NoSlot) AcquireBitmapInfo(0, 0, 0, slot);
    }
    int again = NoSlot;
    EXPECT_NE(AcquireBitmapInfo(1, 4, 4, again), nullptr);
    AcquireBitmapInfo(0, 0, 0, again);
}

TEST_F(GdiResourcesTest, SharedDCOriginsAddUpAndStartAtZero) {
    HDC root = GetCachedDC(mainWindow);
    ASSERT_EQ(root, rootSharedDC);
    SetSharedDCOrigin(root, 20, 10);
    SetDrawingOrigin(root, 3, 4);
    EXPECT_EQ(WindowOrigin(root).x, 23);
    EXPECT_EQ(WindowOrigin(root).y, 14);
    SetWindowOrgEx(root, 99, 99, nullptr);  // nothing changed: the records say so
    SetDrawingOrigin(root, 3, 4);
    EXPECT_EQ(WindowOrigin(root).x, 99);
    SetDrawingOrigin(root, 0, 0);
    SetSharedDCOrigin(root, 0, 0);
}

TEST_F(GdiResourcesTest, APaintDCBecomesTheRootDCWithFreshOrigins) {
    HDC root = GetCachedDC(mainWindow);
    SetSharedDCOrigin(root, 20, 0);
    HPEN pen = GetCachedPen(PS_SOLID, RGB(9, 9, 9), RGB(9, 9, 9));
    SelectCachedPen(root, pen);
    PAINTSTRUCT paint{};
    HDC painting = BeginCachedPaint(mainWindow, paint);
    EXPECT_EQ(painting, rootSharedDC);
    EXPECT_EQ(WindowOrigin(painting).x, 0);
    EXPECT_NE(GetCurrentObject(painting, OBJ_PEN), pen);  // the DC's own pen is back
    SetSharedDCOrigin(painting, 5, 0);
    EXPECT_EQ(WindowOrigin(painting).x, 5);
    SetSharedDCOrigin(painting, 0, 0);
    EndWindowPaint(mainWindow, paint);
    ReleaseCachedPen(pen);
}

TEST(SecondSharedDCTest, AReplacedDCStartsWithFreshOrigins) {
    DisplayTestWindow window(true);
    HWND frameA = CreateWindowExA(0, "DisplayTestWindow", "a", WS_POPUP, 0, 0, 32, 32, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND frameB = CreateWindowExA(0, "DisplayTestWindow", "b", WS_POPUP, 0, 0, 32, 32, nullptr,
                                  nullptr, nullptr, nullptr);
    HDC a = GetCachedDC(frameA);
    ASSERT_TRUE(IsSharedDC(a));
    SetDrawingOrigin(a, 6, 6);
    HDC b = GetCachedDC(frameB);
    EXPECT_FALSE(IsSharedDC(a));
    EXPECT_TRUE(IsSharedDC(b));
    SetDrawingOrigin(b, 6, 6);  // the records were of A's DC: this one still needs it
    EXPECT_EQ(WindowOrigin(b).x, 6);
    EXPECT_EQ(GetCachedDC(frameB), b);
    DestroyWindow(frameA);
    DestroyWindow(frameB);
}

TEST_F(GdiResourcesTest, QueuedBlitsRunBeforeTheDrawingScopeEnds) {
    PixmapBitmapRecord* bitmap = MakeTestBitmap(8, 8, 32);
    HDC hdc = GetPixmapDC(*bitmap);
    PatBlt(hdc, 0, 0, 8, 8, BLACKNESS);
    {
        BlitBatchScope scope;
        QueuePatBlt(hdc, 0, 0, 8, 8, WHITENESS, BatchMode::Queued);
        EXPECT_EQ(QueuedBlitCount(), 1);
        EXPECT_EQ(GetPixel(hdc, 1, 1), RGB(0, 0, 0));
    }
    EXPECT_EQ(QueuedBlitCount(), 0);
    EXPECT_EQ(GetPixel(hdc, 1, 1), RGB(255, 255, 255));

    // On NT the costly-platform mode draws at once; the 1000th queued record runs all.
    platformFlags = PlatformFlags{};
    platformFlags.isNT = true;
    QueuePatBlt(hdc, 0, 0, 8, 8, BLACKNESS, BatchMode::UnlessCostly);
    EXPECT_EQ(QueuedBlitCount(), 0);
    platformFlags = PlatformFlags{};
    platformFlags.isWin32s = true;  // where every GDI call is costly, it waits
    QueuePatBlt(hdc, 0, 0, 8, 8, BLACKNESS, BatchMode::UnlessCostly);
    EXPECT_EQ(QueuedBlitCount(), 1);
    EXPECT_TRUE(FlushBlitBatch());
    EXPECT_FALSE(FlushBlitBatch());
    platformFlags = PlatformFlags{};
    for (int i = 0; i < 999; ++i) QueuePatBlt(hdc, 0, 0, 1, 1, WHITENESS, BatchMode::Queued);
    EXPECT_EQ(QueuedBlitCount(), 999);
    QueuePatBlt(hdc, 0, 0, 1, 1, WHITENESS, BatchMode::Queued);
    EXPECT_EQ(QueuedBlitCount(), 0);
    ReleasePixmapDC(hdc);
    FreeTestBitmap(bitmap);
}

TEST_F(GdiResourcesTest, PenCacheSelectsOnceAndEvictsTheOldestIdle) {
    HDC root = GetCachedDC(mainWindow);
    for (int i = 0; i < 3; ++i) {
        HPEN pen = GetCachedPen(PS_SOLID, RGB(1, 2, 3), RGB(1, 2, 3));
        EXPECT_EQ(SelectCachedPen(root, pen), nullptr);
        EXPECT_EQ(GetCurrentObject(root, OBJ_PEN), pen);
        ReleaseCachedPen(pen);
    }
    EXPECT_EQ(CachedPenCount(), 1);
    HPEN selected = GetCachedPen(PS_SOLID, RGB(1, 2, 3), RGB(1, 2, 3));
    ReleaseCachedPen(selected);
    for (int i = 1; i <= 10; ++i)
        ReleaseCachedPen(GetCachedPen(PS_SOLID, RGB(i, 0, 0), RGB(i, 0, 0)));
    EXPECT_EQ(CachedPenCount(), 10);
    // The pen selected in the root DC survived; the first idle one made room.
    EXPECT_EQ(GetCachedPen(PS_SOLID, RGB(1, 2, 3), RGB(1, 2, 3)), selected);
    ReleaseCachedPen(selected);
    ResetPenCache(true);
    EXPECT_EQ(CachedPenCount(), 0);
}

TEST_F(GdiResourcesTest, AnUncachedPenLeavesTheSharedDCBeforeItIsDeleted) {
    HDC root = GetCachedDC(mainWindow);
    const HGDIOBJ initial = GetCurrentObject(root, OBJ_PEN);
    std::vector<HPEN> held;
    for (int i = 1; i <= 10; ++i)
        held.push_back(GetCachedPen(PS_SOLID, RGB(i, 0, 0), RGB(i, 0, 0)));
    // Every entry is referenced: the eleventh pen lives outside the cache.
    HPEN extra = GetCachedPen(PS_SOLID, RGB(0, 0, 99), RGB(0, 0, 99));
    EXPECT_EQ(SelectCachedPen(root, extra), nullptr);
    ReleaseCachedPen(extra);
    EXPECT_EQ(GetCurrentObject(root, OBJ_PEN), initial);
    // The next pen is selected for real, not taken for the one that went.
    HPEN next = held.front();
    EXPECT_EQ(SelectCachedPen(root, next), nullptr);
    EXPECT_EQ(GetCurrentObject(root, OBJ_PEN), next);
    for (HPEN pen : held) ReleaseCachedPen(pen);
    ResetPenCache(true);
}

TEST_F(GdiResourcesTest, SolidBrushesStayInTheRootDCAndGiveWayToPatterns) {
    HDC root = GetCachedDC(mainWindow);
    PixmapRecord colours;  // a depth-24 drawable for the pixel's colour
    colours.kind = DrawableKind::Pixmap;
    colours.depth = 24;
    const HGDIOBJ initial = GetCurrentObject(root, OBJ_BRUSH);
    HBRUSH kept = nullptr;
    for (int i = 0; i < 3; ++i) {
        SolidBrushSelection brush(root, 0x00102030, colours);
        ASSERT_TRUE(brush);
        kept = static_cast<HBRUSH>(GetCurrentObject(root, OBJ_BRUSH));
    }
    // One brush, still selected once the fills are done.
    EXPECT_NE(kept, initial);
    EXPECT_EQ(GetCurrentObject(root, OBJ_BRUSH), kept);

    // A pattern brush takes the DC's first brush out, and a solid fill inside it puts the
    // pattern back.
    PixmapBitmapRecord* tile = MakeTestBitmap(8, 8, 32);
    int slot = NoSlot;
    ASSERT_TRUE(SelectBitmapPatternBrush(tile, 0, 0, root, nullptr, slot));
    const HGDIOBJ pattern = GetCurrentObject(root, OBJ_BRUSH);
    {
        SolidBrushSelection brush(root, 0x00102030, colours);
        EXPECT_NE(GetCurrentObject(root, OBJ_BRUSH), pattern);
    }
    EXPECT_EQ(GetCurrentObject(root, OBJ_BRUSH), pattern);
    SelectBitmapPatternBrush(nullptr, 0, 0, root, nullptr, slot);
    EXPECT_EQ(GetCurrentObject(root, OBJ_BRUSH), initial);
    // The cached brush is selected again, not taken for still being there.
    {
        SolidBrushSelection brush(root, 0x00102030, colours);
        EXPECT_EQ(GetCurrentObject(root, OBJ_BRUSH), kept);
    }
    FreeTestBitmap(tile);
    ResetBrushCache(true);
    EXPECT_EQ(GetCurrentObject(root, OBJ_BRUSH), initial);
}

TEST_F(GdiResourcesTest, DepthOneBitmapsAreMonochrome) {
    PixmapBitmapRecord* bitmap = MakeTestBitmap(16, 4, 1);
    BITMAP described{};
    ASSERT_TRUE(GetObjectA(bitmap->bitmap, sizeof described, &described));
    EXPECT_EQ(described.bmBitsPixel * described.bmPlanes, 1);
    FreeTestBitmap(bitmap);
}

TEST_F(GdiResourcesTest, PatternBrushOriginFollowsTheDCMapping) {
    PixmapBitmapRecord* tile = MakeTestBitmap(2, 2, 32);
    PixmapBitmapRecord* target = MakeTestBitmap(16, 16, 32);
    HDC hdc = GetPixmapDC(*target);
    struct Case {
        POINT windowOrigin;
        POINT tileOrigin;
        POINT brushOrigin;
    };
    // The brush origin is the tile origin in device units, remainder 8 with its sign.
    for (const Case& c : {Case{{0, 0}, {-3, 10}, {-3, 2}}, Case{{20, 0}, {0, 0}, {-4, 0}},
                          Case{{-5, 3}, {1, 1}, {6, -2}}}) {
        SetWindowOrgEx(hdc, c.windowOrigin.x, c.windowOrigin.y, nullptr);
        int slot = NoSlot;
        ASSERT_TRUE(
            SelectBitmapPatternBrush(tile, c.tileOrigin.x, c.tileOrigin.y, hdc, nullptr, slot));
        POINT origin{};
        GetBrushOrgEx(hdc, &origin);
        EXPECT_EQ(origin.x, c.brushOrigin.x);
        EXPECT_EQ(origin.y, c.brushOrigin.y);
        SelectBitmapPatternBrush(nullptr, 0, 0, hdc, nullptr, slot);
        EXPECT_EQ(slot, NoSlot);
    }
    SetWindowOrgEx(hdc, 0, 0, nullptr);
    ReleasePixmapDC(hdc);
    FreeTestBitmap(target);
    FreeTestBitmap(tile);
}

}  // namespace

namespace {

TEST_F(GdiResourcesTest, OpaqueStippleIsDrawnOncePerStippleAndGc) {
    displayVisual = VisualRecord{};
    displayVisual.redMask = 0xFF;
    displayVisual.greenMask = 0xFF00;
    displayVisual.greenOffset = 8;
    displayVisual.blueMask = 0xFF0000;
    displayVisual.blueOffset = 16;
    PixmapRecord stipple;
    stipple.kind = DrawableKind::Pixmap;
    stipple.depth = 1;
    stipple.width = stipple.height = 8;
    auto* bits = MakeTestBitmap(8, 8, 1);
    stipple.deviceData = bits;
    HDC hdc = GetPixmapDC(*bits);
    PatBlt(hdc, 0, 0, 8, 8, BLACKNESS);
    PatBlt(hdc, 0, 0, 4, 8, WHITENESS);  // set on the left half
    ReleasePixmapDC(hdc);
    PixmapRecord target;
    target.kind = DrawableKind::Pixmap;
    target.depth = 24;
    GcRecord gc;
    gc.depth = 24;
    gc.foreground = 0x0000FF;
    gc.background = 0x00FF00;

    PixmapBitmapRecord* first = GetOpaqueStippleBitmap(&stipple, gc, 8, 8, nullptr, target);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PixelOf(first, 1, 1), RGB(0xFF, 0, 0));
    EXPECT_EQ(PixelOf(first, 6, 1), RGB(0, 0xFF, 0));
    EXPECT_EQ(GetOpaqueStippleBitmap(&stipple, gc, 8, 8, nullptr, target), first);

    gc.foreground = 0xFF0000;
    InvalidateStippleCache(&gc, StippleCacheKey::Gc);  // as the core does on a GC change
    PixmapBitmapRecord* again = GetOpaqueStippleBitmap(&stipple, gc, 8, 8, nullptr, target);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(PixelOf(again, 1, 1), RGB(0, 0, 0xFF));
    ResetStippleCache();
    FreeTestBitmap(bits);
}

}  // namespace

namespace {

TEST_F(GdiResourcesTest, RopMasksKeepThePlanesOfTheKeepColour) {
    PixmapBitmapRecord* source = MakeTestBitmap(4, 4, 32);
    PixmapBitmapRecord* andMask = MakeTestBitmap(4, 4, 32);
    PixmapBitmapRecord* xorMask = MakeTestBitmap(4, 4, 32);
    int slot = NoSlot;
    HDC sourceDC = AcquireBitmapSourceDC(source, slot);
    HBRUSH grey = CreateSolidBrush(RGB(0x55, 0x55, 0x55));
    HGDIOBJ previous = SelectObject(sourceDC, grey);
    PatBlt(sourceDC, 0, 0, 4, 4, PATCOPY);
    SelectObject(sourceDC, previous);
    DeleteObject(grey);
    struct Case {
        int function;
        COLORREF andPixel;
        COLORREF xorPixel;
    };
    // destination = (destination AND and) XOR xor; the red low bit is kept.
    for (const Case& c : {Case{GXcopy, RGB(1, 0, 0), RGB(0x54, 0x55, 0x55)},
                          Case{GXnoop, RGB(0xFF, 0xFF, 0xFF), RGB(0, 0, 0)},
                          Case{GXxor, RGB(0xFF, 0xFF, 0xFF), RGB(0x54, 0x55, 0x55)},
                          Case{GXset, RGB(1, 0, 0), RGB(0xFE, 0xFF, 0xFF)}}) {
        ASSERT_TRUE(BuildRopMasks(4, 4, *andMask, *xorMask, sourceDC, c.function, RGB(1, 0, 0)));
        EXPECT_EQ(PixelOf(andMask, 2, 2), c.andPixel) << c.function;
        EXPECT_EQ(PixelOf(xorMask, 2, 2), c.xorPixel) << c.function;
    }
    AcquireBitmapSourceDC(nullptr, slot);
    FreeTestBitmap(xorMask);
    FreeTestBitmap(andMask);
    FreeTestBitmap(source);
}

}  // namespace

namespace {

TEST_F(GdiResourcesTest, APixmapsDCKeepsNoOriginBetweenRequests) {
    PixmapRecord pixmap;
    pixmap.kind = DrawableKind::Pixmap;
    pixmap.depth = 24;
    pixmap.width = pixmap.height = 16;
    auto* bits = MakeTestBitmap(16, 16, 32);
    pixmap.deviceData = bits;
    HDC hdc = GdiGetDrawableDC(pixmap, nullptr, 5, 7);
    ASSERT_NE(hdc, nullptr);
    EXPECT_EQ(WindowOrigin(hdc).x, 5);
    EXPECT_EQ(WindowOrigin(hdc).y, 7);
    GdiReleaseDrawableDC(pixmap, hdc);
    EXPECT_EQ(WindowOrigin(hdc).x, 0);
    // Another pixmap gets the same pooled DC, unshifted, and its own bitmap in it.
    PixmapRecord other = pixmap;
    auto* otherBits = MakeTestBitmap(16, 16, 32);
    other.deviceData = otherBits;
    {
        DrawableDCScope scope(other, nullptr);
        ASSERT_TRUE(scope);
        EXPECT_EQ(WindowOrigin(scope.get()).x, 0);
        EXPECT_EQ(GetCurrentObject(scope.get(), OBJ_BITMAP), otherBits->bitmap);
    }
    FreeTestBitmap(otherBits);
    FreeTestBitmap(bits);
}

}  // namespace
