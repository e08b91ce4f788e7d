// GDI drawing checked pixel for pixel against a model written from the protocol: a
// function's truth table under a plane mask, a pattern's phase from its origin, and the
// clip. The drawables are a window of the headless display (32 bits, no palette) and
// pixmaps of depth 24 and 1.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "base/heap.h"
#include "base/region.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/area_copy.h"
#include "display/draw_support.h"
#include "display/drawable_dc.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/host/shell.h"
#include "display/image_transfer.h"
#include "display/pixmap_bitmap.h"
#include "display/rect_fill.h"
#include "display/screen_state.h"
#include "display/span_fill.h"
#include "display_test_host.h"

#include <X11/X.h>

// The window tree as these tests need it: one root window and no shapes.
std::uint32_t globalSerialNumber = 0;
std::uint32_t NextSerialNumber() {
    if (++globalSerialNumber > MaxSerialNumber) globalSerialNumber = 1;
    return globalSerialNumber;
}
WindowRecord* WindowOf(DrawableHeader* drawable) {
    if (!drawable || !drawable->IsWindow()) return nullptr;
    return static_cast<WindowRecord*>(drawable);
}
PixmapRecord* PixmapOf(DrawableHeader* drawable) {
    if (!drawable || drawable->IsWindow()) return nullptr;
    return static_cast<PixmapRecord*>(drawable);
}
ColormapId WindowColormap(const WindowRecord&) {
    return 0;
}
Region* RegionIncludingChildren(const WindowRecord& window) {
    Region* region = CreateRegion(nullptr, 1);
    CopyRegion(region, &window.borderClip);
    return region;
}
Region* WindowClipShape(const WindowRecord&) {
    return nullptr;
}
Region* WindowBoundingShape(const WindowRecord&) {
    return nullptr;
}
// Clearing to the background changes only the foreground here.
XError ChangeGcAttributes(GcRecord& gc, std::uint32_t mask,
                          std::span<const std::uintptr_t> values) {
    if (mask == GcForegroundBit && !values.empty()) {
        gc.foreground = static_cast<std::uint32_t>(values[0]);
        gc.pendingChanges |= mask;
    }
    return XError::NoError;
}
void PrepareGcForDrawable(DrawableHeader& drawable, GcRecord& gc) {
    if (gc.procs && gc.procs->Validate) gc.procs->Validate(gc, gc.pendingChanges, drawable);
    gc.pendingChanges = 0;
    gc.serialNumber = drawable.serialNumber;
}

namespace {

using Pixels = std::vector<std::uint32_t>;

std::uint32_t DepthMask(int depth) {
    return depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
}

/// The protocol's functions by their truth table.
std::uint32_t ApplyFunction(int function, std::uint32_t s, std::uint32_t d) {
    std::uint32_t r = 0;
    if (function & 1) r |= s & d;
    if (function & 2) r |= s & ~d;
    if (function & 4) r |= ~s & d;
    if (function & 8) r |= ~s & ~d;
    return r;
}

std::uint32_t Combine(int function, std::uint32_t s, std::uint32_t d, std::uint32_t planeMask,
                      int depth) {
    const std::uint32_t pm = planeMask & DepthMask(depth);
    return ((ApplyFunction(function, s, d) & pm) | (d & ~pm)) & DepthMask(depth);
}

/// Pixel values of the TrueColor layout (red in the low byte) and depth 1.
COLORREF ColourOf(std::uint32_t pixel, int depth) {
    if (depth == 1) return pixel ? RGB(255, 255, 255) : RGB(0, 0, 0);
    return RGB(pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF);
}

/// A 32-bit DIB section with a DC, to move pixels in and out without the code under test.
class Surface {
public:
    Surface(int width, int height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        hdc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(hdc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        previous_ = SelectObject(hdc_, bitmap_);
        SetTextColor(hdc_, RGB(0, 0, 0));
        SetBkColor(hdc_, RGB(255, 255, 255));
    }
    ~Surface() {
        SelectObject(hdc_, previous_);
        DeleteObject(bitmap_);
        DeleteDC(hdc_);
    }
    HDC dc() const { return hdc_; }
    std::uint32_t& At(int x, int y) {
        return static_cast<std::uint32_t*>(bits_)[static_cast<std::size_t>(y * width_ + x)];
    }

private:
    int width_;
    int height_;
    HDC hdc_;
    HBITMAP bitmap_;
    HGDIOBJ previous_;
    void* bits_ = nullptr;
};

std::uint32_t ValueOfDib(std::uint32_t dib, int depth) {
    const std::uint32_t r = (dib >> 16) & 0xFF;
    const std::uint32_t g = (dib >> 8) & 0xFF;
    const std::uint32_t b = dib & 0xFF;
    if (depth == 1) return r ? 1 : 0;
    return r | g << 8 | b << 16;
}

std::uint32_t DibOfValue(std::uint32_t value, int depth) {
    const COLORREF c = ColourOf(value, depth);
    return std::uint32_t{GetRValue(c)} << 16 | std::uint32_t{GetGValue(c)} << 8 | GetBValue(c);
}

/// Writes and reads a drawable's pixels (drawable-relative) through its own DC.
void WritePixels(DrawableHeader& drawable, int width, int height, const Pixels& pixels) {
    Surface surface(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            surface.At(x, y) =
                DibOfValue(pixels[static_cast<std::size_t>(y * width + x)], drawable.depth);
        }
    }
    HDC hdc = GdiOpenDrawableDC(drawable);
    ASSERT_NE(hdc, nullptr);
    BitBlt(hdc, drawable.x, drawable.y, width, height, surface.dc(), 0, 0, SRCCOPY);
    GdiReleaseDrawableDC(drawable, hdc);
}

Pixels ReadPixels(DrawableHeader& drawable, int width, int height) {
    Surface surface(width, height);
    HDC hdc = GdiOpenDrawableDC(drawable);
    EXPECT_NE(hdc, nullptr);
    FlushBlitBatch();
    BitBlt(surface.dc(), 0, 0, width, height, hdc, drawable.x, drawable.y, SRCCOPY);
    GdiReleaseDrawableDC(drawable, hdc);
    Pixels pixels(static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<std::size_t>(y * width + x)] =
                ValueOfDib(surface.At(x, y), drawable.depth);
        }
    }
    return pixels;
}

Pixels RandomPixels(std::mt19937& random, int count, int depth) {
    Pixels pixels(static_cast<std::size_t>(count));
    for (auto& p : pixels) p = random() & DepthMask(depth);
    return pixels;
}

/// The screen, the root window and GC records that the display layer's procedures use.
class DrawingTest : public ::testing::Test {
protected:
    static constexpr int RootSize = 96;

    void SetUp() override {
        // Only a shown window keeps what is drawn into it.
        ShowWindow(mainWindow, SW_SHOWNOACTIVATE);
        UpdateWindow(mainWindow);
        windowPrivateIndex = 0;
        gcPrivateIndex = 0;
        displayVisual = VisualRecord{};
        displayVisual.visualClass = TrueColor;
        displayVisual.redMask = 0xFF;
        displayVisual.greenMask = 0xFF00;
        displayVisual.greenOffset = 8;
        displayVisual.blueMask = 0xFF0000;
        displayVisual.blueOffset = 16;
        pixmapFormatList = {{1, 1, 32}, {24, 32, 32}};
        screen.allowedDepths = depths;
        screen.width = screen.height = RootSize;
        screen.procs.CreatePixmap = GdiCreatePixmap;
        screen.procs.FreePixmap = GdiFreePixmap;
        screen.procs.RegionFromBitmap = GdiRegionFromBitmap;
        screen.procs.PaintBackground = GdiPaintWindow;
        root.kind = DrawableKind::Window;
        root.depth = 24;
        root.width = root.height = RootSize;
        root.screen = &screen;
        root.state.realized = true;
        rootPrivateSlot = &rootPrivate;
        root.privates = {&rootPrivateSlot, 1};
        rootPrivate.hostWindow = mainWindow;
        rootPrivate.topLevel = &root;
        const Box whole{0, 0, RootSize, RootSize};
        ResetRegionToBox(&root.clipList, &whole);
        ResetRegionToBox(&root.borderClip, &whole);
        root.serialNumber = NextSerialNumber();
    }
    void TearDown() override {
        for (auto& gc : gcs) GdiDestroyGc(gc->record), GdiDestroyClip(gc->record);
        gcs.clear();
        FreeRegionData(&root.clipList);
        FreeRegionData(&root.borderClip);
    }

    struct TestGc {
        GcRecord record;
        GdiGcPrivate own;
        void* slot = nullptr;
    };
    GcRecord& MakeGc(int depth) {
        gcs.push_back(std::make_unique<TestGc>());
        TestGc& gc = *gcs.back();
        gc.slot = &gc.own;
        gc.record.privates = {&gc.slot, 1};
        gc.record.screen = &screen;
        gc.record.depth = static_cast<std::uint8_t>(depth);
        GdiInitGc(gc.record);
        return gc.record;
    }
    static void Validate(GcRecord& gc, DrawableHeader& drawable) {
        GdiValidateGc(gc, GcAllAttributes, drawable);
        gc.pendingChanges = 0;
        gc.serialNumber = drawable.serialNumber;
    }

    PixmapRecord* MakePixmap(int width, int height, int depth) {
        PixmapRecord* pixmap = GdiCreatePixmap(screen, width, height, depth);
        EXPECT_NE(pixmap, nullptr);
        return pixmap;
    }

    DisplayTestWindow window;
    std::array<DepthRecord, 2> depths{{{1, {}}, {24, {}}}};
    ScreenRecord screen;
    WindowRecord root;
    GdiWindowPrivate rootPrivate;
    void* rootPrivateSlot = nullptr;
    std::vector<std::unique_ptr<TestGc>> gcs;
};

struct FillCase {
    int function;
    std::uint32_t planeMask;
    int fillStyle;
    int clip;  // 0 none, 1 rectangles, 2 mask, 3 children excluded, 4 IncludeInferiors
    bool spans;
};

TEST_F(DrawingTest, FillsFollowTheProtocolForEveryFunctionPlaneMaskStyleAndClip) {
    std::mt19937 random(7);
    constexpr int W = 40;
    constexpr int H = 30;
    struct Target {
        int depth;
        bool window;
        int tileWidth;
        int tileHeight;
        int stippleWidth;
        int stippleHeight;
    };
    // Patterns of a brush's size and of awkward sizes, on each kind of drawable.
    const std::array<Target, 5> targets{{{24, true, 5, 3, 8, 4},
                                         {24, false, 4, 4, 7, 5},
                                         {24, false, 7, 5, 2, 2},
                                         {1, false, 3, 6, 4, 8},
                                         {1, false, 8, 2, 5, 3}}};
    int failures = 0;
    for (const Target& target : targets) {
        const int depth = target.depth;
        PixmapRecord* pixmap = target.window ? nullptr : MakePixmap(W, H, depth);
        DrawableHeader& drawable = target.window ? static_cast<DrawableHeader&>(root) : *pixmap;
        const int pw = target.tileWidth;
        const int ph = target.tileHeight;
        const int sw = target.stippleWidth;
        const int sh = target.stippleHeight;
        PixmapRecord* tile = MakePixmap(pw, ph, depth);
        PixmapRecord* stipple = MakePixmap(sw, sh, 1);
        const Pixels tilePixels = RandomPixels(random, pw * ph, depth);
        const Pixels stipplePixels = RandomPixels(random, sw * sh, 1);
        WritePixels(*tile, pw, ph, tilePixels);
        WritePixels(*stipple, sw, sh, stipplePixels);
        PixmapRecord* mask = MakePixmap(W, H, 1);
        Pixels maskPixels(W * H);
        for (int i = 0; i < W * H; ++i) maskPixels[i] = ((i % W) / 3 + (i / W) / 2) % 3 != 0;
        WritePixels(*mask, W, H, maskPixels);

        std::vector<FillCase> cases;
        const std::uint32_t partial = depth == 1 ? 0 : 0x00F00FF0;
        for (int function = 0; function < 16; ++function) {
            for (std::uint32_t planeMask : {~std::uint32_t{0}, partial}) {
                for (int style = 0; style < 4; ++style) {
                    for (int clip = 0; clip <= (target.window ? 4 : 2); ++clip) {
                        cases.push_back(
                            {function, planeMask, style, clip, (function + clip) % 3 == 0});
                    }
                }
            }
        }
        for (const FillCase& c : cases) {
            const Pixels before = RandomPixels(random, W * H, depth);
            WritePixels(drawable, W, H, before);
            if (target.window) {
                // A child at (30, 4)-(38, 12) that ClipByChildren leaves alone.
                const Box whole{0, 0, RootSize, RootSize};
                const Box child{30, 4, 38, 12};
                ResetRegionToBox(&root.clipList, &whole);
                if (c.clip == 3 || c.clip == 4) {
                    Region* hole = CreateRegion(&child, 1);
                    SubtractRegions(&root.clipList, &root.clipList, hole);
                    DestroyRegion(hole);
                }
                root.serialNumber = NextSerialNumber();
            }
            GcRecord& gc = MakeGc(depth);
            gc.function = static_cast<std::uint8_t>(c.function);
            gc.planeMask = c.planeMask;
            gc.foreground = depth == 1 ? (c.function & 1) : 0x00C35A17;
            gc.background = depth == 1 ? !gc.foreground : 0x002B9CE4;
            gc.style.fillStyle = static_cast<std::uint32_t>(c.fillStyle);
            gc.style.tileIsPixel = 0;
            gc.tile.pixmap = tile;
            gc.stipple = stipple;
            gc.patternOrigin = {3, -2};
            gc.style.subwindowMode = c.clip == 4 ? IncludeInferiors : ClipByChildren;
            gc.clipOrigin = {2, 1};
            if (c.clip == 1) {
                const std::array<xRectangle, 2> rects{{{0, 0, 20, 12}, {5, 15, 30, 8}}};
                GdiChangeClip(gc, ClipKind::Region, RegionFromRectangles(rects, 0), 0);
            } else if (c.clip == 2) {
                ++mask->referenceCount;
                GdiChangeClip(gc, ClipKind::Pixmap, mask, 0);
            }
            Validate(gc, drawable);
            const std::array<xRectangle, 2> rectangles{{{1, 2, 25, 20}, {18, 9, 21, 19}}};
            if (c.spans) {
                std::vector<xPoint> points;
                std::vector<std::int32_t> widths;
                for (const xRectangle& r : rectangles) {
                    for (int y = r.y; y < r.y + r.height; ++y) {
                        points.push_back({static_cast<std::int16_t>(r.x + drawable.x),
                                          static_cast<std::int16_t>(y + drawable.y)});
                        widths.push_back(r.width);
                    }
                }
                gc.ops->FillSpanList(drawable, gc, static_cast<int>(points.size()), points.data(),
                                     widths.data(), false);
            } else {
                gc.ops->PolyFillRectangle(drawable, gc, 2, rectangles.data());
            }
            const Pixels after = ReadPixels(drawable, W, H);

            for (int y = 0; y < H; ++y) {
                for (int x = 0; x < W; ++x) {
                    std::uint32_t expected = before[static_cast<std::size_t>(y * W + x)];
                    bool inside = false;
                    for (const xRectangle& r : rectangles) {
                        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                            inside = true;
                        }
                    }
                    const int cx = x - gc.clipOrigin.x;
                    const int cy = y - gc.clipOrigin.y;
                    if (c.clip == 1) {
                        inside = inside && ((cx >= 0 && cx < 20 && cy >= 0 && cy < 12) ||
                                            (cx >= 5 && cx < 35 && cy >= 15 && cy < 23));
                    } else if (c.clip == 2) {
                        inside = inside && cx >= 0 && cy >= 0 && cx < W && cy < H &&
                                 maskPixels[static_cast<std::size_t>(cy * W + cx)];
                    } else if (c.clip == 3) {
                        inside = inside && !(x >= 30 && x < 38 && y >= 4 && y < 12);
                    }
                    if (!inside) {
                        if (after[static_cast<std::size_t>(y * W + x)] != expected) ++failures;
                        continue;
                    }
                    const int px = PositiveModulo(x - gc.patternOrigin.x, pw);
                    const int py = PositiveModulo(y - gc.patternOrigin.y, ph);
                    const bool bit = stipplePixels[static_cast<std::size_t>(
                                         PositiveModulo(y - gc.patternOrigin.y, sh) * sw +
                                         PositiveModulo(x - gc.patternOrigin.x, sw))] != 0;
                    // Where rectangles or spans overlap, the pixel is drawn by each.
                    int times = 0;
                    for (const xRectangle& r : rectangles) {
                        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
                            ++times;
                        }
                    }
                    for (int t = 0; t < times; ++t) {
                        switch (c.fillStyle) {
                        case FillSolid:
                            expected =
                                Combine(c.function, gc.foreground, expected, c.planeMask, depth);
                            break;
                        case FillTiled:
                            expected = Combine(c.function,
                                               tilePixels[static_cast<std::size_t>(py * pw + px)],
                                               expected, c.planeMask, depth);
                            break;
                        case FillStippled:
                            if (bit) {
                                expected = Combine(c.function, gc.foreground, expected, c.planeMask,
                                                   depth);
                            }
                            break;
                        default:
                            expected = Combine(c.function, bit ? gc.foreground : gc.background,
                                               expected, c.planeMask, depth);
                            break;
                        }
                    }
                    if (after[static_cast<std::size_t>(y * W + x)] != expected) {
                        if (failures < 5) {
                            ADD_FAILURE()
                                << "depth " << depth << " window " << target.window << " tile "
                                << pw << "x" << ph << " function " << c.function << " mask "
                                << std::hex << c.planeMask << std::dec << " style " << c.fillStyle
                                << " clip " << c.clip << " spans " << c.spans << " at " << x << ","
                                << y << ": " << std::hex
                                << after[static_cast<std::size_t>(y * W + x)] << " expected "
                                << expected;
                        }
                        ++failures;
                    }
                }
            }
            GdiDestroyGc(gc);
            GdiDestroyClip(gc);
            gcs.pop_back();
        }
        GdiFreePixmap(mask);
        GdiFreePixmap(stipple);
        GdiFreePixmap(tile);
        if (pixmap) GdiFreePixmap(pixmap);
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
