// GDI drawing checked pixel for pixel against a model written from the protocol: a
// function's truth table under a plane mask, a pattern's phase from its origin, and the
// clip. The drawables are a window of the headless display (32 bits, no palette) and
// pixmaps of depth 24 and 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "base/heap.h"
#include "base/region.h"
#include "base/settings.h"
#include "core/drawing.h"
#include "core/fonts/xfont.h"
#include "core/gc.h"
#include "core/screen.h"
#include "core/window.h"
#include "display/area_copy.h"
#include "display/draw_support.h"
#include "display/drawable_dc.h"
#include "display/gc_validation.h"
#include "display/gdi_resources.h"
#include "display/host/fonts.h"
#include "display/host/shell.h"
#include "display/image_transfer.h"
#include "display/pixmap_bitmap.h"
#include "display/rect_fill.h"
#include "display/screen_state.h"
#include "display/solid_fills.h"
#include "display/span_fill.h"
#include "display/text_drawing.h"
#include "display/visibility.h"
#include "display_test_host.h"
#include "portable/backing_store.h"
#include "portable/filled_arcs.h"
#include "portable/polygons.h"
#include "portable/screen_init.h"

#include <X11/X.h>

extern bool dispatchRoundFlag;

// The window tree as these tests need it: one root window and no shapes.
std::uint32_t globalSerialNumber = 0;
// Serial numbers tell a GC validated against a drawable's present state from one validated
// earlier, so the tests take a new one after they change a window's clip. Past MaxSerialNumber the
// count restarts at 1, and 0 is not handed out.
std::uint32_t NextSerialNumber() {
    if (++globalSerialNumber > MaxSerialNumber) globalSerialNumber = 1;
    return globalSerialNumber;
}
ColormapId WindowColormap(const WindowRecord&) {
    return 0;
}
// The caller owns the region and destroys it. It is a copy of borderClip, in which SetUp puts the
// whole root; the holes that tests cut for a child are cut in clipList alone, so drawing with
// IncludeInferiors still covers them.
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
    // Other masks are accepted without effect. The change is also noted in pendingChanges, so the
    // next PrepareGcForDrawable hands it to validation; setting the foreground alone would not
    // announce it.
    if (mask == GcForegroundBit && !values.empty()) {
        gc.foreground = static_cast<std::uint32_t>(values[0]);
        gc.pendingChanges |= mask;
    }
    return XError::NoError;
}
// The test's fonts are none of the Windows fonts.
const WindowsFontPrivateRecord* FindWindowsFontPrivate(const FontRecord&) {
    return nullptr;
}
// The text procedures' glyph lists and the wide lines' scratch room come from the heap here.
void* AllocScratchBuffer(std::size_t size, int) {
    return AllocateMemory(static_cast<std::int64_t>(size));
}
void FreeScratchBuffer(void* buffer) {
    FreeMemory(buffer);
}
// This outlives a single test, so tests point a GC here again when the dash list they gave it is a
// local about to go.
std::array<std::uint8_t, 2> defaultDashList{4, 4};
// Validates with just the changes noted since the last time, then clears them and takes the
// drawable's serial number. The clearing has to follow the call, which is given pendingChanges as
// its argument.
void PrepareGcForDrawable(DrawableHeader& drawable, GcRecord& gc) {
    if (gc.procs && gc.procs->Validate) gc.procs->Validate(gc, gc.pendingChanges, drawable);
    gc.pendingChanges = 0;
    gc.serialNumber = drawable.serialNumber;
}

namespace {

using Pixels = std::vector<std::uint32_t>;

std::uint32_t DepthMask(int depth) {
    // A shift by 32 would be undefined for a 32-bit value, hence the separate case. Depth 1 gives
    // 1 and depth 24 gives 0x00FFFFFF.
    return depth >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << depth) - 1;
}

/// The protocol's functions by their truth table.
std::uint32_t ApplyFunction(int function, std::uint32_t s, std::uint32_t d) {
    // Each of the function number's four bits answers for one combination of source and
    // destination bit. GXxor is 6, bits 1 and 2, so it sets r where just one of s and d is set: s
    // = 1100 and d = 1010 in binary give 0110.
    std::uint32_t r = 0;
    if (function & 1) r |= s & d;
    if (function & 2) r |= s & ~d;
    if (function & 4) r |= ~s & d;
    if (function & 8) r |= ~s & ~d;
    return r;
}

std::uint32_t Combine(int function, std::uint32_t s, std::uint32_t d, std::uint32_t planeMask,
                      int depth) {
    // Planes outside the mask keep the destination's bits: GXcopy of 0xFF onto 0x12 with plane
    // mask 0x0F gives 0x1F. Both pm and the result are cut to the depth, so the ones that an
    // inverting function makes above it do not count.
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
        // A negative height makes the rows run from the top down, so At finds row y at y * width.
        // At 32 bits a pixel the rows need no padding, which that index also relies on.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        hdc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(hdc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        previous_ = SelectObject(hdc_, bitmap_);
        // GDI uses these two colours when one side of a blit is monochrome: 0 bits become the text
        // colour and 1 bits the background colour, and going the other way, pixels of the
        // background colour become 1. Black and white here keep a depth 1 value of 0 or 1 the same
        // in both directions.
        SetTextColor(hdc_, RGB(0, 0, 0));
        SetBkColor(hdc_, RGB(255, 255, 255));
    }
    ~Surface() {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back in
        // first.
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

// A 32-bit DIB pixel holds red in bits 16 to 23, while the tests' values hold it in the low byte,
// so red and blue change places: 0x00112233 becomes 0x00332211. At depth 1 the pixel is black or
// white and one channel decides.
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
    // Going through the drawable's own DC matters for more than the pixels: the fill test relies
    // on it to mark a tile as not yet examined for a repeating pattern.
    HDC hdc = GdiOpenDrawableDC(drawable);
    ASSERT_NE(hdc, nullptr);
    BitBlt(hdc, drawable.x, drawable.y, width, height, surface.dc(), 0, 0, SRCCOPY);
    GdiReleaseDrawableDC(drawable, hdc);
}

Pixels ReadPixels(DrawableHeader& drawable, int width, int height) {
    Surface surface(width, height);
    HDC hdc = GdiOpenDrawableDC(drawable);
    EXPECT_NE(hdc, nullptr);
    // Blits still waiting in a batch have to reach the drawable before its pixels are copied out,
    // or the test would compare an older picture.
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
    // Callers seed the generator with constants, so a failure comes back with the same pixels.
    // Masking to the depth keeps out bits that the drawable could not store and that a comparison
    // would then miss.
    for (auto& p : pixels) p = random() & DepthMask(depth);
    return pixels;
}

/// A font of 6x13 cells, which the shared drawing tables take; it has no glyphs.
FontRecord SmallFont() {
    FontRecord font{};
    font.info.maxbounds = {0, 6, 6, 11, 2, 0};
    font.info.minbounds = font.info.maxbounds;
    font.info.fontAscent = 11;
    font.info.fontDescent = 2;
    return font;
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
        // These masks put red in the low byte, then green, then blue, the layout that ColourOf and
        // ValueOfDib assume; another order would make expected and read values disagree.
        displayVisual = VisualRecord{};
        displayVisual.visualClass = TrueColor;
        displayVisual.redMask = 0xFF;
        displayVisual.greenMask = 0xFF00;
        displayVisual.greenOffset = 8;
        displayVisual.blueMask = 0xFF0000;
        displayVisual.blueOffset = 16;
        // Depth, bits per pixel and row padding: a depth of 24 travels as 32-bit pixels, and depth
        // 1 as single bits, with rows padded to 32 bits. ZRows and PlaneRows build their data to
        // this.
        pixmapFormatList = {{1, 1, 32}, {24, 32, 32}};
        screen.allowedDepths = depths;
        screen.width = screen.height = RootSize;
        screen.procs.CreatePixmap = GdiCreatePixmap;
        screen.procs.FreePixmap = GdiFreePixmap;
        screen.procs.RegionFromBitmap = GdiRegionFromBitmap;
        screen.procs.PaintBackground = GdiPaintWindow;
        screen.procs.CreateRegion = CreateRegion;
        screen.procs.DestroyRegion = DestroyRegion;
        screen.procs.SubtractRegions = SubtractRegions;
        screen.procs.RegionFromRectangles = RegionFromRectangles;
        root.kind = DrawableKind::Window;
        root.depth = 24;
        root.width = root.height = RootSize;
        root.screen = &screen;
        root.state.realized = true;
        // privates is a view of one slot inside the fixture, which points at rootPrivate; slot and
        // private record are members and live as long as the test.
        rootPrivateSlot = &rootPrivate;
        root.privates = {&rootPrivateSlot, 1};
        rootPrivate.hostWindow = mainWindow;
        rootPrivate.topLevel = &root;
        const Box whole{0, 0, RootSize, RootSize};
        // Both clips start as the whole root. Tests that need a child window subtract its box from
        // clipList and leave borderClip as it is.
        ResetRegionToBox(&root.clipList, &whole);
        ResetRegionToBox(&root.borderClip, &whole);
        root.serialNumber = NextSerialNumber();
    }
    void TearDown() override {
        // Tests may leave GCs behind; they are destroyed here, while the GDI resources still
        // exist. Those go with the window member, whose destructor runs after TearDown.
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
    // Records are held by pointer because each one refers to its own slot and private data. The
    // vector may grow without moving them, so a returned reference stays good until its GC is
    // popped or TearDown runs.
    GcRecord& MakeGc(int depth) {
        gcs.push_back(std::make_unique<TestGc>());
        TestGc& gc = *gcs.back();
        gc.slot = &gc.own;
        gc.record.privates = {&gc.slot, 1};
        gc.record.screen = &screen;
        gc.record.depth = static_cast<std::uint8_t>(depth);
        gc.record.font = &font;
        GdiInitGc(gc.record);
        return gc.record;
    }
    static void Validate(GcRecord& gc, DrawableHeader& drawable) {
        // Passes the full attribute mask, so a test can assign GC fields directly and need not
        // name what it changed. A GC whose fields change afterwards has to be validated again
        // before it draws with them.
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
    FontRecord font = SmallFont();
    std::array<DepthRecord, 2> depths{{{1, {}}, {24, {}}}};
    ScreenRecord screen;
    WindowRecord root;
    GdiWindowPrivate rootPrivate;
    void* rootPrivateSlot = nullptr;
    std::vector<std::unique_ptr<TestGc>> gcs;
};

// One combination to draw. With spans set, the two rectangles go through FillSpanList row by row;
// otherwise PolyFillRectangle gets them whole. Both have to give the same pixels, as the expected
// picture does not depend on the choice.
struct FillCase {
    int function;
    std::uint32_t planeMask;
    int fillStyle;
    int clip;  // 0 none, 1 rectangles, 2 mask, 3 children excluded, 4 IncludeInferiors
    bool spans;
};

// Draws two overlapping rectangles for each combination and compares the drawable with a model
// that works one pixel at a time from the pixels before. The window target runs 16 functions x 2
// plane masks x 4 styles x 5 clips, or 640 cases; pixmaps have 3 clips and 384 cases each.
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
    // The last repeats every 8 pixels, which a brush can draw once it has been examined.
    const std::array<Target, 6> targets{{{24, true, 5, 3, 8, 4},
                                         {24, false, 4, 4, 7, 5},
                                         {24, false, 7, 5, 2, 2},
                                         {1, false, 3, 6, 4, 8},
                                         {1, false, 8, 2, 5, 3},
                                         {1, false, 16, 24, 24, 16}}};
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
        Pixels tilePixels = RandomPixels(random, pw * ph, depth);
        Pixels stipplePixels = RandomPixels(random, sw * sh, 1);
        if (pw > 8 && sw > 8) {
            // Makes the 16x24 tile repeat every 8 pixels both ways by copying from its first 8x8
            // block. Since the width is a multiple of 8, i % 8 is the column within the block:
            // pixel 154, at column 10 of row 9, takes pixel 18, at column 2 of row 1.
            for (int i = 0; i < pw * ph; ++i) tilePixels[i] = tilePixels[(i / pw % 8) * pw + i % 8];
            for (int i = 0; i < sw * sh; ++i) {
                stipplePixels[i] = stipplePixels[(i / sw % 8) * sw + i % 8];
            }
        }
        WritePixels(*tile, pw, ph, tilePixels);
        WritePixels(*stipple, sw, sh, stipplePixels);
        PixmapRecord* mask = MakePixmap(W, H, 1);
        Pixels maskPixels(W * H);
        // Blocks of 3x2 pixels, one in three of them clear, shifted from one block row to the
        // next. In the top row the block at x = 0 is clear, those at x = 3 and x = 6 are set, and
        // the one at x = 9 is clear again.
        for (int i = 0; i < W * H; ++i) maskPixels[i] = ((i % W) / 3 + (i / W) / 2) % 3 != 0;
        WritePixels(*mask, W, H, maskPixels);

        std::vector<FillCase> cases;
        // The partial mask cuts through the middle of the colour bytes, so a fill that treats
        // channels as wholes goes wrong. At depth 1 the sole alternative to all planes is none,
        // and then nothing may change.
        const std::uint32_t partial = depth == 1 ? 0 : 0x00F00FF0;
        for (int function = 0; function < 16; ++function) {
            for (std::uint32_t planeMask : {~std::uint32_t{0}, partial}) {
                for (int style = 0; style < 4; ++style) {
                    // Clips 3 and 4 are about child windows, so pixmaps stop at 2. About a third
                    // of the cases use spans: for function 0 these are clips 0 and 3, for function
                    // 1 clip 2.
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
            // A foreground of 0 takes the brush-only stipple operations.
            gc.foreground = depth == 1 ? (c.function & 1) : (c.function % 4 == 0 ? 0 : 0x00C35A17);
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
                // The GC takes the region over: the test does not destroy it, and GdiDestroyClip
                // at the end of the case lets it go.
                GdiChangeClip(gc, ClipKind::Region, RegionFromRectangles(rects, 0), 0);
            } else if (c.clip == 2) {
                // The clip holds a reference of its own, which GdiDestroyClip gives up after the
                // case. Without the extra count the mask would be gone before the next case and
                // before the test's own GdiFreePixmap.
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
                        // Spans are given with the drawable's origin added, while rectangles stay
                        // relative to the drawable. The rows of the second rectangle start at y =
                        // 9 after the first has run to y = 21, so the list is not in order of y.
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
                    // The clip rectangles lie relative to the clip origin (2, 1): the first covers
                    // x 2 to 21 and y 1 to 12 on the drawable. The mask below is looked up in the
                    // same way.
                    if (c.clip == 1) {
                        inside = inside && ((cx >= 0 && cx < 20 && cy >= 0 && cy < 12) ||
                                            (cx >= 5 && cx < 35 && cy >= 15 && cy < 23));
                    } else if (c.clip == 2) {
                        inside = inside && cx >= 0 && cy >= 0 && cx < W && cy < H &&
                                 maskPixels[static_cast<std::size_t>(cy * W + cx)];
                    } else if (c.clip == 3) {
                        // The child's box is left out for clip 3. Clip 4 has the same hole in
                        // clipList but draws with IncludeInferiors, so no condition is put on it.
                        inside = inside && !(x >= 30 && x < 38 && y >= 4 && y < 12);
                    }
                    // A pixel outside the rectangles or the clip must be just as it was. These
                    // count as failures without a message; the total is checked at the end.
                    if (!inside) {
                        if (after[static_cast<std::size_t>(y * W + x)] != expected) ++failures;
                        continue;
                    }
                    // The remainder has to be positive for pixels left of the origin too: x = 0
                    // with the origin at 3 and a tile 5 wide is -3, which is column 2 of the tile.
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
                    // Drawing twice matters for functions that read the destination: the pixel
                    // (20, 10) is in both rectangles, so an unclipped solid GXxor fill toggles it
                    // twice and leaves it as it was.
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
            // Destroyed per case, not at TearDown, so that hundreds of GCs and their clips do not
            // pile up. gc refers into the last element, so the pop comes after both calls.
            GdiDestroyGc(gc);
            GdiDestroyClip(gc);
            gcs.pop_back();
        }
        if (pw > 8) {
            // Filling with the tile made the display code examine it and record a period of 8,
            // which lets a brush draw it. Writing to the pixmap has to drop that answer, as the
            // new contents may not repeat.
            EXPECT_EQ(PixmapBitmapOf(*tile)->patternPeriodState, PatternPeriod8);
            EXPECT_EQ(PixmapBitmapOf(*stipple)->patternPeriodState, PatternPeriod8);
            WritePixels(*tile, pw, ph, tilePixels);  // drawn into: to be examined again
            EXPECT_EQ(PixmapBitmapOf(*tile)->patternPeriodState, PatternNotExamined);
        }
        GdiFreePixmap(mask);
        GdiFreePixmap(stipple);
        GdiFreePixmap(tile);
        if (pixmap) GdiFreePixmap(pixmap);
    }
    EXPECT_EQ(failures, 0);
}

/// Protocol ZPixmap rows of a depth: 32-bit pixels most significant byte first for depth
/// 24, bits most significant first for depth 1.
std::vector<std::uint8_t> ZRows(const Pixels& pixels, int width, int height, int depth) {
    const int rowBytes = depth == 1 ? (width + 31) / 32 * 4 : width * 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = pixels[static_cast<std::size_t>(y * width + x)];
            std::uint8_t* row = rows.data() + y * rowBytes;
            if (depth == 1) {
                if (v) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else {
                // Most significant byte first, whatever the machine's order: 0x00123456 becomes 00
                // 12 34 56.
                for (int b = 0; b < 4; ++b)
                    row[4 * x + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
            }
        }
    }
    return rows;
}

/// One plane as XYPixmap rows with a left pad.
std::vector<std::uint8_t> PlaneRows(const Pixels& pixels, int width, int height, int plane,
                                    int leftPad) {
    // The pad counts towards the row's length: 13 pixels after a pad of 3 make 16 bits, rounded up
    // to 4 bytes. Pixel 0 then sits in bit 0x10 of the first byte.
    const int rowBytes = (width + leftPad + 31) / 32 * 4;
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(rowBytes * height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((pixels[static_cast<std::size_t>(y * width + x)] >> plane) & 1) {
                const int i = x + leftPad;
                rows[static_cast<std::size_t>(y * rowBytes + i / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (i % 8));
            }
        }
    }
    return rows;
}

// Sends images into a window, a deep pixmap and a bitmap in each protocol format, and checks the
// drawable's pixels as well as what GdiGetImage returns. The steps build on one another: a later
// one expects what the earlier one left outside the planes or the area it writes.
TEST_F(DrawingTest, ImagesRoundTripInEveryFormat) {
    std::mt19937 random(11);
    constexpr int W = 13;  // odd, and not a whole number of bytes at depth 1
    constexpr int H = 7;
    PixmapRecord* deep = MakePixmap(W, H, 24);
    PixmapRecord* shallow = MakePixmap(W, H, 1);
    for (DrawableHeader* drawable :
         {static_cast<DrawableHeader*>(&root), static_cast<DrawableHeader*>(deep),
          static_cast<DrawableHeader*>(shallow)}) {
        const int depth = drawable->depth;
        GcRecord& gc = MakeGc(depth);
        Validate(gc, *drawable);
        // ZPixmap in, ZPixmap out, and the pixels on the drawable as the visual says.
        const Pixels image = RandomPixels(random, W * H, depth);
        const auto rows = ZRows(image, W, H, depth);
        GdiPutImage(*drawable, gc, depth, 0, 0, W, H, 0, ZPixmap, rows.data());
        EXPECT_EQ(ReadPixels(*drawable, W, H), image) << "depth " << depth;
        // The buffer starts as 0xA5, not 0, so a byte that GdiGetImage leaves unwritten, row
        // padding included, shows up in the comparison.
        std::vector<std::uint8_t> back(rows.size(), 0xA5);
        GdiGetImage(drawable, 0, 0, W, H, ZPixmap, ~std::uint32_t{0}, back.data());
        EXPECT_EQ(back, rows) << "depth " << depth;

        // A plane mask reads only its planes; the rest are 0.
        const std::uint32_t mask = depth == 1 ? 1 : 0x00F0F00F;
        std::fill(back.begin(), back.end(), 0xA5);
        GdiGetImage(drawable, 0, 0, W, H, ZPixmap, mask, back.data());
        Pixels masked = image;
        for (auto& p : masked) p &= mask;
        EXPECT_EQ(back, ZRows(masked, W, H, depth));

        // XYPixmap: every plane from the top; a plane mask of the GC leaves the others.
        const Pixels planes = RandomPixels(random, W * H, depth);
        std::vector<std::uint8_t> xy;
        // The format has the highest plane first, so plane 23 leads at depth 24. The pad of 3
        // moves the bits off byte boundaries.
        for (int plane = depth - 1; plane >= 0; --plane) {
            const auto one = PlaneRows(planes, W, H, plane, 3);
            xy.insert(xy.end(), one.begin(), one.end());
        }
        gc.planeMask = depth == 1 ? 1 : 0x00FF00F3;
        gc.pendingChanges |= GcPlaneMaskBit;
        Validate(gc, *drawable);
        GdiPutImage(*drawable, gc, depth, 0, 0, W, H, 3, XYPixmap, xy.data());
        Pixels expected = image;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // Planes in the mask come from the new image and the others still hold the ZPixmap
            // written above; ~planeMask is cut to the depth so that no bits above it get in.
            expected[i] =
                (planes[i] & gc.planeMask) | (image[i] & ~gc.planeMask & DepthMask(depth));
        }
        EXPECT_EQ(ReadPixels(*drawable, W, H), expected) << "depth " << depth;
        // At depth 24 this samples planes 0, 7, 14 and 21, which touch each colour channel; at
        // depth 1 there is just plane 0.
        for (int plane = 0; plane < depth; plane += depth == 1 ? 1 : 7) {
            std::vector<std::uint8_t> got((W + 31) / 32 * 4 * H, 0xA5);
            GdiGetImage(drawable, 0, 0, W, H, XYPixmap, std::uint32_t{1} << plane, got.data());
            EXPECT_EQ(got, PlaneRows(expected, W, H, plane, 0)) << "plane " << plane;
        }

        // XYBitmap with a left pad of 5, at an offset, in the GC's colours.
        gc.planeMask = ~std::uint32_t{0};
        gc.foreground = depth == 1 ? 1 : 0x00336699;
        gc.background = depth == 1 ? 0 : 0x00A1B2C3;
        gc.function = GXcopy;
        gc.pendingChanges |= GcPlaneMaskBit | GcForegroundBit | GcFunctionBit;
        Validate(gc, *drawable);
        const Pixels bits = RandomPixels(random, (W - 2) * (H - 1), 1);
        const auto bitmap = PlaneRows(bits, W - 2, H - 1, 0, 5);
        GdiPutImage(*drawable, gc, 1, 2, 1, W - 2, H - 1, 5, XYBitmap, bitmap.data());
        const Pixels after = ReadPixels(*drawable, W, H);
        for (int y = 1; y < H; ++y) {
            for (int x = 2; x < W; ++x) {
                const bool set = bits[static_cast<std::size_t>((y - 1) * (W - 2) + x - 2)] != 0;
                EXPECT_EQ(after[static_cast<std::size_t>(y * W + x)],
                          set ? gc.foreground : gc.background);
            }
        }
        EXPECT_EQ(after[0], expected[0]);
    }
    GdiFreePixmap(shallow);
    GdiFreePixmap(deep);
}

TEST_F(DrawingTest, SpansAreWrittenAndReadInThePixmapFormat) {
    std::mt19937 random(13);
    constexpr int W = 24;
    constexpr int H = 6;
    PixmapRecord* pixmap = MakePixmap(W, H, 24);
    for (DrawableHeader* drawable :
         {static_cast<DrawableHeader*>(pixmap), static_cast<DrawableHeader*>(&root)}) {
        GcRecord& gc = MakeGc(24);
        Validate(gc, *drawable);
        const Pixels before = RandomPixels(random, W * H, 24);
        WritePixels(*drawable, W, H, before);
        // A block of equal spans, then spans of odd widths and places.
        struct SpanSet {
            std::vector<xPoint> points;
            std::vector<std::int32_t> widths;
        };
        const std::vector<SpanSet> sets{
            {{{2, 0}, {2, 1}, {2, 2}}, {9, 9, 9}},
            {{{5, 3}, {0, 5}, {11, 4}}, {7, 13, 3}},
        };
        // Carries over from one set to the next: the final read-back checks both sets together,
        // and that the pixels between the spans were left alone.
        Pixels expected = before;
        for (const SpanSet& set : sets) {
            std::vector<std::uint8_t> data;
            for (std::size_t i = 0; i < set.points.size(); ++i) {
                const Pixels span = RandomPixels(random, set.widths[i], 24);
                const auto row = ZRows(span, set.widths[i], 1, 24);
                data.insert(data.end(), row.begin(), row.end());
                for (int x = 0; x < set.widths[i]; ++x) {
                    expected[static_cast<std::size_t>(set.points[i].y * W + set.points[i].x + x)] =
                        span[static_cast<std::size_t>(x)];
                }
            }
            GdiWriteSpans(*drawable, gc, data.data(), set.points.data(), set.widths.data(),
                          static_cast<int>(set.points.size()), true);
            std::vector<std::uint8_t> back(data.size(), 0);
            GdiReadSpans(drawable, W, set.points.data(), set.widths.data(),
                         static_cast<int>(set.points.size()), back.data());
            EXPECT_EQ(back, data);
        }
        EXPECT_EQ(ReadPixels(*drawable, W, H), expected);
    }
    GdiFreePixmap(pixmap);
}

TEST_F(DrawingTest, WindowBackgroundsKeepTheirTilePhase) {
    std::mt19937 random(17);
    constexpr int Side = 16;
    PixmapRecord* tile = MakePixmap(Side, 4, 24);
    const Pixels tilePixels = RandomPixels(random, Side * 4, 24);
    WritePixels(*tile, Side, 4, tilePixels);
    struct Child {
        WindowRecord window;
        GdiWindowPrivate own;
        void* slot = nullptr;
    };
    // Sets up a window record by hand, without the core. Copying rootPrivate makes the child draw
    // into the main window, so its painting can be read from the root. The slot points into the
    // Child, so the object must stay where it is.
    const auto place = [&](Child& child, WindowRecord& parent, int x) {
        child.slot = &child.own;
        child.window.privates = {&child.slot, 1};
        child.own = rootPrivate;
        child.window.parent = &parent;
        child.window.screen = &screen;
        child.window.depth = 24;
        child.window.x = static_cast<std::int16_t>(x);
        child.window.width = 40;
        child.window.height = 8;
        child.window.state.realized = true;
    };
    // A window at x = -5 shows the phase of one at x = 11 (16 pixels further).
    Child a;
    place(a, root, -5);
    a.window.state.backgroundState = BackgroundState::Pixmap;
    a.window.background.pixmap = tile;
    const Box visible{0, 0, 30, 8};
    Region* region = CreateRegion(&visible, 1);
    const Pixels before = RandomPixels(random, 30 * 8, 24);
    WritePixels(root, 30, 8, before);
    GdiPaintWindow(a.window, region, 0);
    Pixels after = ReadPixels(root, 30, 8);
    int wrong = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 30; ++x) {
            // The tile starts at the window's corner: root x = 0 is 5 pixels into the window and
            // shows tile column 5, which is also what (0 - 11) modulo 16 gives.
            wrong += after[y * 30 + x] != tilePixels[(y % 4) * Side + PositiveModulo(x - 11, Side)];
        }
    }
    EXPECT_EQ(wrong, 0);

    // ParentRelative under a parent without a background paints nothing; a pixel
    // background is that pixel.
    Child b;
    place(b, a.window, 0);
    b.window.state.backgroundState = BackgroundState::FromParent;
    // With nothing to inherit from the parent, the child leaves its area as it was. Once the
    // parent has a pixel further down, the same child paints that pixel.
    a.window.state.backgroundState = BackgroundState::Unpainted;
    WritePixels(root, 30, 8, before);
    GdiPaintWindow(b.window, region, 0);
    EXPECT_EQ(ReadPixels(root, 30, 8), before);
    a.window.state.backgroundState = BackgroundState::Pixel;
    a.window.background.pixel = 0x00405060;
    GdiPaintWindow(b.window, region, 0);
    EXPECT_EQ(ReadPixels(root, 30, 8), Pixels(30 * 8, 0x00405060));
    DestroyRegion(region);
    GdiFreePixmap(tile);
}

// Copies a 20x15 area between pixmaps and windows, first whole pixels, then a single plane, then a
// plane from a window with a hole in its clip. The expected picture is worked out from the pixels
// held beforehand. The source areas lie inside their drawables, so a source that is partly hidden
// does not come in until the last part.
TEST_F(DrawingTest, AreaAndPlaneCopiesMoveTheRightPixels) {
    std::mt19937 random(5);
    constexpr int W = 32;
    constexpr int H = 24;
    PixmapRecord* source = MakePixmap(W, H, 24);
    PixmapRecord* other = MakePixmap(W, H, 24);
    PixmapRecord* bitmap = MakePixmap(W, H, 1);
    struct CopyCase {
        DrawableHeader* from;
        DrawableHeader* to;
        int function;
        std::uint32_t planeMask;
        int sx, sy, dx, dy;
    };
    const std::vector<CopyCase> cases{
        {source, other, GXcopy, ~0u, 2, 3, 5, 1},
        {source, other, GXxor, 0x00FF0F0F, 0, 0, 3, 4},
        {source, source, GXcopy, ~0u, 0, 0, 4, 3},  // overlapping, down and right
        {source, source, GXcopy, ~0u, 6, 5, 1, 2},  // overlapping, up and left
        {&root, &root, GXcopy, ~0u, 0, 0, 3, 5},
        {&root, &root, GXor, 0x0000FFFF, 7, 4, 2, 0},
        {source, &root, GXandInverted, ~0u, 1, 1, 0, 0},
        {&root, source, GXcopy, ~0u, 0, 2, 6, 0},
        {source, source, GXinvert, ~0u, 4, 4, 4, 4},  // in place: read nothing
    };
    constexpr int CW = 20;
    constexpr int CH = 15;
    for (const CopyCase& c : cases) {
        const Pixels fromPixels = RandomPixels(random, W * H, 24);
        const Pixels toPixels = RandomPixels(random, W * H, 24);
        WritePixels(*c.to, W, H, toPixels);
        if (c.from != c.to) WritePixels(*c.from, W, H, fromPixels);
        // For a copy within one drawable the model reads the picture from before the copy. An
        // overlapping blit that read pixels it had already written would differ from it.
        const Pixels& readFrom = c.from == c.to ? toPixels : fromPixels;
        GcRecord& gc = MakeGc(24);
        gc.function = static_cast<std::uint8_t>(c.function);
        gc.planeMask = c.planeMask;
        gc.style.graphicsExposures = 0;
        Validate(gc, *c.to);
        Region* exposed = GdiCopyArea(*c.from, *c.to, gc, c.sx, c.sy, CW, CH, c.dx, c.dy);
        if (exposed) DestroyRegion(exposed);
        const Pixels after = ReadPixels(*c.to, W, H);
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                std::uint32_t expected = toPixels[static_cast<std::size_t>(y * W + x)];
                // The source pixel for a destination pixel: in the first case (5, 1) comes from
                // (2, 3). The offsets are small enough that the area stays inside 32x24 on both
                // sides.
                const int ux = x - c.dx + c.sx;
                const int uy = y - c.dy + c.sy;
                if (x >= c.dx && x < c.dx + CW && y >= c.dy && y < c.dy + CH) {
                    expected = Combine(c.function, readFrom[static_cast<std::size_t>(uy * W + ux)],
                                       expected, c.planeMask, 24);
                }
                wrong += after[static_cast<std::size_t>(y * W + x)] != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "function " << c.function << " from " << c.sx << "," << c.sy
                            << " to " << c.dx << "," << c.dy;
        GdiDestroyGc(gc);
        gcs.pop_back();
    }

    // CopyPlane: the foreground where the plane's bit is set, the background elsewhere;
    // black and white from a bitmap take a single blit, with either colour in front.
    struct PlaneCase {
        DrawableHeader* from;
        std::uint32_t foreground, background;
        int function;
    };
    for (const PlaneCase& c : std::vector<PlaneCase>{
             {source, 0x00123456, 0x00FEDCBA, GXcopy},
             {bitmap, 0x00123456, 0x00FEDCBA, GXcopy},
             {bitmap, 0x00FFFFFF, 0, GXcopy},
             {bitmap, 0, 0x00FFFFFF, GXcopy},
             {bitmap, 0x00FFFFFF, 0, GXxor},
             {bitmap, 0, 0x00FFFFFF, GXandInverted},
         }) {
        DrawableHeader* from = c.from;
        const int depth = from->depth;
        const std::uint32_t plane = depth == 1 ? 1 : 0x100;
        const Pixels fromPixels = RandomPixels(random, W * H, depth);
        const Pixels toPixels = RandomPixels(random, W * H, 24);
        WritePixels(*from, W, H, fromPixels);
        WritePixels(*other, W, H, toPixels);
        GcRecord& gc = MakeGc(24);
        gc.foreground = c.foreground;
        gc.background = c.background;
        gc.function = c.function;
        gc.style.graphicsExposures = 0;
        Validate(gc, *other);
        Region* exposed = GdiCopyPlane(*from, *other, gc, 3, 2, CW, CH, 1, 4, plane);
        if (exposed) DestroyRegion(exposed);
        const Pixels after = ReadPixels(*other, W, H);
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                std::uint32_t expected = toPixels[static_cast<std::size_t>(y * W + x)];
                if (x >= 1 && x < 1 + CW && y >= 4 && y < 4 + CH) {
                    // Destination (1, 4) takes source (3, 2), so the offsets of the destination
                    // come off and those of the source go on.
                    const std::uint32_t s =
                        fromPixels[static_cast<std::size_t>((y - 4 + 2) * W + x - 1 + 3)];
                    expected = Combine(c.function, (s & plane) ? gc.foreground : gc.background,
                                       expected, ~0u, 24);
                }
                wrong += after[static_cast<std::size_t>(y * W + x)] != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "depth " << depth << " function " << c.function << " foreground "
                            << c.foreground;
        GdiDestroyGc(gc);
        gcs.pop_back();
    }

    // From a window whose clip has a hole: what the hole hides is left alone, not painted.
    {
        const Box hole{10, 8, 16, 12};
        Region* cut = CreateRegion(&hole, 1);
        SubtractRegions(&root.clipList, &root.clipList, cut);
        DestroyRegion(cut);
        root.serialNumber = NextSerialNumber();
        WritePixels(root, W, H, RandomPixels(random, W * H, 24));
        const Pixels toPixels = RandomPixels(random, W * H, 24);
        WritePixels(*other, W, H, toPixels);
        const Pixels fromPixels = ReadPixels(root, W, H);
        GcRecord& gc = MakeGc(24);
        gc.foreground = 0x00123456;
        gc.background = 0x00FEDCBA;
        gc.style.graphicsExposures = 0;
        Validate(gc, *other);
        Region* exposed = GdiCopyPlane(root, *other, gc, 0, 0, CW, CH, 0, 0, 0x10000);
        if (exposed) DestroyRegion(exposed);
        const Pixels after = ReadPixels(*other, W, H);
        int wrong = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * W + x);
                // Source and destination offsets are 0 here, so the hole has the same coordinates
                // in the target. Its pixels keep what the target had, neither foreground nor
                // background.
                const bool hidden = x >= 10 && x < 16 && y >= 8 && y < 12;
                std::uint32_t expected = toPixels[i];
                if (x < CW && y < CH && !hidden) {
                    expected = (fromPixels[i] & 0x10000) ? gc.foreground : gc.background;
                }
                wrong += after[i] != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
        GdiDestroyGc(gc);
        gcs.pop_back();
    }
    GdiFreePixmap(bitmap);
    GdiFreePixmap(other);
    GdiFreePixmap(source);
}

TEST_F(DrawingTest, BackingStoreSavesAndRestoresTheWindowsUncoveredPixels) {
    std::mt19937 random(23);
    // The screen's own pixmap: a header drawn through the main window's DC.
    PixmapRecord* screenPixmap = GdiCreatePixmap(screen, 0, 0, 24);
    ASSERT_NE(screenPixmap, nullptr);
    // Made with no size and then given one: the record is a header for the screen, without a
    // bitmap of that size behind it.
    screenPixmap->width = screenPixmap->height = RootSize;
    screen.devicePrivate = screenPixmap;
    WindowRecord child;
    GdiWindowPrivate childPrivate = rootPrivate;
    void* childSlot = &childPrivate;
    child.kind = DrawableKind::Window;
    child.privates = {&childSlot, 1};
    child.parent = &root;
    child.screen = &screen;
    child.depth = 24;
    // The child covers x 20 to 59 and y 10 to 39 on the root, and so holds the whole saved area, x
    // 24 to 47 and y 16 to 31.
    child.x = 20;
    child.y = 10;
    child.width = 40;
    child.height = 30;
    child.state.realized = true;

    // An L of pixmap coordinates, the pixmap's (0, 0) at (24, 16) on the screen.
    constexpr int PW = 24;
    constexpr int PH = 16;
    constexpr int OX = 24;
    constexpr int OY = 16;
    const std::array<Box, 2> boxes{{{0, 0, PW, 8}, {0, 8, 10, PH}}};
    Region* region = CreateRegion(nullptr, 1);
    for (const Box& box : boxes) {
        Region* part = CreateRegion(&box, 1);
        UnionRegions(region, region, part);
        DestroyRegion(part);
    }
    const auto inside = [&](int x, int y) {
        return std::any_of(boxes.begin(), boxes.end(), [&](const Box& b) {
            return x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2;
        });
    };
    const BackingStoreProcedures& procedures = displayBackingStoreProcedures;
    ASSERT_NE(procedures.SaveAreas, nullptr);
    ASSERT_NE(procedures.RestoreAreas, nullptr);

    // Another program's window over part of the area: its pixels are not the window's.
    for (const bool covered : {false, true}) {
        // Pixmap (12, 2) is (36, 18) in the main window. Pop-up windows are placed in screen
        // coordinates, so the corner is converted before the cover is made.
        POINT corner{OX + 12, OY + 2};
        ClientToScreen(mainWindow, &corner);
        HWND cover = nullptr;
        if (covered) {
            cover = CreateWindowExA(WS_EX_TOPMOST, "DisplayTestWindow", "cover", WS_POPUP, corner.x,
                                    corner.y, 6, 4, nullptr, nullptr, nullptr, nullptr);
            ShowWindow(cover, SW_SHOWNOACTIVATE);
        }
        const auto hidden = [&](int x, int y) {
            return covered && x >= 12 && x < 18 && y >= 2 && y < 6;
        };
        const Pixels screenPixels = RandomPixels(random, RootSize * RootSize, 24);
        WritePixels(root, RootSize, RootSize, screenPixels);
        PixmapRecord* backing = MakePixmap(PW, PH, 24);
        // A uniform colour makes the pixels that the save must skip easy to tell: outside the L
        // and under the cover it has to be there still.
        const Pixels before(PW * PH, 0x00111111);
        WritePixels(*backing, PW, PH, before);
        dispatchRoundFlag = true;
        procedures.SaveAreas(backing, region, OX, OY, child);
        const Pixels saved = ReadPixels(*backing, PW, PH);
        int wrong = 0;
        for (int y = 0; y < PH; ++y) {
            for (int x = 0; x < PW; ++x) {
                const std::uint32_t expected =
                    inside(x, y) && !hidden(x, y)
                        ? screenPixels[static_cast<std::size_t>((y + OY) * RootSize + x + OX)]
                        : before[static_cast<std::size_t>(y * PW + x)];
                wrong += saved[static_cast<std::size_t>(y * PW + x)] != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "covered " << covered;

        // Cleared, then put back: the region's pixels return and nothing else is touched.
        const Pixels cleared(RootSize * RootSize, 0);
        WritePixels(root, RootSize, RootSize, cleared);
        // Restores while the cover is still up. The model makes no exception for it: under the
        // cover the root gets what the pixmap holds there, the 0x00111111 from before the save.
        procedures.RestoreAreas(backing, region, OX, OY, child);
        const Pixels after = ReadPixels(root, RootSize, RootSize);
        wrong = 0;
        for (int y = 0; y < RootSize; ++y) {
            for (int x = 0; x < RootSize; ++x) {
                const int px = x - OX;
                const int py = y - OY;
                const std::uint32_t expected =
                    inside(px, py) ? saved[static_cast<std::size_t>(py * PW + px)] : 0;
                wrong += after[static_cast<std::size_t>(y * RootSize + x)] != expected;
            }
        }
        EXPECT_EQ(wrong, 0) << "covered " << covered;
        EXPECT_EQ(region->extents, (Box{0, 0, PW, PH}));  // the caller's region is left as given
        GdiFreePixmap(backing);
        if (cover) DestroyWindow(cover);
        // The next round puts a window over part of the area, so what was found uncovered in this
        // one must not be used again.
        ForgetUncoveredRegion();
    }
    DestroyRegion(region);
    screen.devicePrivate = nullptr;
    GdiFreePixmap(screenPixmap);
}

TEST(FrameCopyTest, ACopyBetweenWindowsOfTwoFramesShowsTheSource) {
    // In local-window-manager mode the two frames take turns in one shared DC.
    DisplayTestWindow window(true);
    // A global setting, put back at the end of the test so that later ones do not inherit it. The
    // formats and the visual are set again below because this test runs without the fixture.
    cfgLocalWindowManager = true;
    windowPrivateIndex = 0;
    gcPrivateIndex = 0;
    pixmapFormatList = {{1, 1, 32}, {24, 32, 32}};
    displayVisual = VisualRecord{};
    displayVisual.visualClass = TrueColor;
    displayVisual.redMask = 0xFF;
    displayVisual.greenMask = 0xFF00;
    displayVisual.greenOffset = 8;
    displayVisual.blueMask = 0xFF0000;
    displayVisual.blueOffset = 16;
    ScreenRecord screen;
    screen.procs.CreateRegion = CreateRegion;
    screen.procs.DestroyRegion = DestroyRegion;
    screen.procs.SubtractRegions = SubtractRegions;
    screen.procs.RegionFromRectangles = RegionFromRectangles;
    struct Framed {
        HWND frame;
        WindowRecord window;
        GdiWindowPrivate own;
        void* slot = nullptr;
    };
    std::array<Framed, 2> framed{};
    const Box whole{0, 0, 16, 16};
    // The frames stand at x 300 and 340, 16 wide, clear of each other and of the main window,
    // which ends at 256.
    int left = 300;
    for (Framed& f : framed) {
        // Side by side: a frame covered by the other would have nothing to copy.
        f.frame = CreateWindowExA(0, "DisplayTestWindow", "frame", WS_POPUP | WS_VISIBLE, left, 0,
                                  16, 16, nullptr, nullptr, nullptr, nullptr);
        left += 40;
        f.slot = &f.own;
        f.window.privates = {&f.slot, 1};
        // Unlike the children in other tests, each window has a frame of its own and is its own
        // top level, so the copy has to go from one host window to another.
        f.own.hostWindow = f.frame;
        f.own.topLevel = &f.window;
        f.window.depth = 24;
        f.window.width = f.window.height = 16;
        f.window.screen = &screen;
        f.window.state.realized = true;
        ResetRegionToBox(&f.window.clipList, &whole);
        ResetRegionToBox(&f.window.borderClip, &whole);
        f.window.serialNumber = NextSerialNumber();
    }
    std::mt19937 random(19);
    const Pixels pixels = RandomPixels(random, 16 * 16, 24);
    WritePixels(framed[0].window, 16, 16, pixels);
    WritePixels(framed[1].window, 16, 16, Pixels(256, 0));
    GcRecord gc;
    GdiGcPrivate own;
    void* slot = &own;
    gc.privates = {&slot, 1};
    gc.depth = 24;
    gc.screen = &screen;
    gc.style.graphicsExposures = 0;
    GdiInitGc(gc);
    GdiValidateGc(gc, GcAllAttributes, framed[1].window);
    // If the shared DC were bound to the second frame before the first had been read, the target
    // would get its own black pixels; the check below catches that.
    Region* exposed = GdiCopyArea(framed[0].window, framed[1].window, gc, 0, 0, 16, 16, 0, 0);
    if (exposed) DestroyRegion(exposed);
    EXPECT_EQ(ReadPixels(framed[1].window, 16, 16), pixels);
    GdiDestroyGc(gc);
    for (Framed& f : framed) {
        FreeRegionData(&f.window.clipList);
        FreeRegionData(&f.window.borderClip);
        DestroyWindow(f.frame);
    }
    cfgLocalWindowManager = false;
}

TEST_F(DrawingTest, ManySmallSquarePixmapsKeepTheirOwnContents) {
    std::mt19937 random(3);
    constexpr int Side = 16;
    struct Held {
        PixmapRecord* pixmap;
        Pixels pixels;
    };
    std::vector<Held> held;
    // Every third pixmap is a bitmap: 100 have depth 1 and 200 depth 24. Different random contents
    // in each show whether two pixmaps share a slot.
    for (int i = 0; i < 300; ++i) {
        const int depth = i % 3 == 0 ? 1 : 24;
        PixmapRecord* pixmap = MakePixmap(Side, Side, depth);
        ASSERT_NE(pixmap, nullptr);
        held.push_back({pixmap, RandomPixels(random, Side * Side, depth)});
        WritePixels(*pixmap, Side, Side, held.back().pixels);
    }
    // Past the first four of a size they share strips, which grow by sixteen slots.
    EXPECT_TRUE(PixmapBitmapOf(*held.back().pixmap)->inStrip);
    // Reading after the last pixmap is made also shows whether growing a strip kept the pixels
    // already in it.
    for (std::size_t i = 0; i < held.size(); i += 7) {
        EXPECT_EQ(ReadPixels(*held[i].pixmap, Side, Side), held[i].pixels) << "pixmap " << i;
    }
    // A strip pixmap copied onto itself, and used as the tile of another of its strip.
    Held& a = held[298];
    // Numbers 298 and 299 both have depth 24, since neither is a multiple of 3, and b can
    // therefore be the tile of a.
    Held& b = held[299];
    GcRecord& gc = MakeGc(24);
    Validate(gc, *a.pixmap);
    Region* exposed = GdiCopyArea(*a.pixmap, *a.pixmap, gc, 0, 0, 8, 8, 2, 3);
    if (exposed) DestroyRegion(exposed);
    Pixels moved = a.pixels;
    for (int y = 0; y < 8; ++y) {
        // Takes from the original contents, not from moved, because the 8x8 block and its target
        // at (2, 3) overlap.
        for (int x = 0; x < 8; ++x) moved[(y + 3) * Side + x + 2] = a.pixels[y * Side + x];
    }
    EXPECT_EQ(ReadPixels(*a.pixmap, Side, Side), moved);
    gc.style.fillStyle = FillTiled;
    gc.style.tileIsPixel = 0;
    gc.tile.pixmap = b.pixmap;
    gc.pendingChanges |= GcFillStyleBit | GcTileBit;
    Validate(gc, *a.pixmap);
    const xRectangle all{0, 0, Side, Side};
    gc.ops->PolyFillRectangle(*a.pixmap, gc, 1, &all);
    EXPECT_EQ(ReadPixels(*a.pixmap, Side, Side), b.pixels);
    // A tile that is also the target.
    gc.tile.pixmap = a.pixmap;
    gc.patternOrigin = {8, 0};
    gc.pendingChanges |= GcTileBit | GcTileStippleXOriginBit;
    Validate(gc, *a.pixmap);
    // The origin at x = 8 makes column x show tile column x + 8. Filling the left half alone keeps
    // the columns read, 8 to 15, apart from those written, 0 to 7, so the result is well defined.
    const xRectangle left{0, 0, 8, Side};
    gc.ops->PolyFillRectangle(*a.pixmap, gc, 1, &left);
    Pixels tiled = b.pixels;
    for (int y = 0; y < Side; ++y) {
        for (int x = 0; x < 8; ++x) tiled[y * Side + x] = b.pixels[y * Side + x + 8];
    }
    EXPECT_EQ(ReadPixels(*a.pixmap, Side, Side), tiled);
    for (Held& h : held) GdiFreePixmap(h.pixmap);
}

TEST_F(DrawingTest, MoreClippedBoxesThanTheStackHoldsAreAllDrawn) {
    // 1025 rectangles over a clip of 3 boxes: each pixel is toggled 1025 times.
    constexpr int W = 20;
    PixmapRecord* pixmap = MakePixmap(W, W, 24);
    std::mt19937 random(23);
    const Pixels before = RandomPixels(random, W * W, 24);
    WritePixels(*pixmap, W, W, before);
    GcRecord& gc = MakeGc(24);
    gc.function = GXxor;
    gc.foreground = 0x00F0F0F0;
    const std::array<xRectangle, 3> clip{{{0, 0, 4, 4}, {6, 0, 4, 4}, {12, 0, 4, 4}}};
    GdiChangeClip(gc, ClipKind::Region, RegionFromRectangles(clip, 0), 0);
    Validate(gc, *pixmap);
    // Against three clip boxes these make 3075 boxes. 1025 is odd, so under GXxor a pixel ends up
    // toggled; if a single round went missing, the count would be even and the pixel unchanged.
    const std::vector<xRectangle> rectangles(1025, xRectangle{0, 0, W, W});
    gc.ops->PolyFillRectangle(*pixmap, gc, static_cast<int>(rectangles.size()), rectangles.data());
    Pixels expected = before;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The clip boxes begin at x = 0, 6 and 12 and are 4 wide, so the columns with
            // remainder 0 to 3 are lit.
            if (x % 6 < 4) expected[y * W + x] ^= gc.foreground;
        }
    }
    EXPECT_EQ(ReadPixels(*pixmap, W, W), expected);
    GdiFreePixmap(pixmap);
}

/// A thin-line drawing and the pixels that the protocol lights for it.
struct LineCase {
    const char* name;
    std::function<void(DrawableHeader&, GcRecord&)> draw;
    std::vector<std::pair<int, int>> foreground;
    std::vector<std::pair<int, int>> background = {};
};

/// The pixels of a horizontal, vertical or 45-degree run, both ends included.
std::vector<std::pair<int, int>> Straight(int x1, int y1, int x2, int y2) {
    std::vector<std::pair<int, int>> pixels;
    // The longer side is the number of steps; for a single point it is 0 and max(n, 1) keeps the
    // division defined. From (30, 9) to (26, 5) this gives 5 pixels, going one left and one up at
    // a time.
    const int n = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    for (int i = 0; i <= n; ++i) {
        pixels.push_back(
            {x1 + (x2 - x1) * i / std::max(n, 1), y1 + (y2 - y1) * i / std::max(n, 1)});
    }
    return pixels;
}

template <class... Lists>
std::vector<std::pair<int, int>> Join(Lists... lists) {
    std::vector<std::pair<int, int>> all;
    (all.insert(all.end(), lists.begin(), lists.end()), ...);
    return all;
}

void Segments(DrawableHeader& d, GcRecord& gc, std::vector<xSegment> segments) {
    gc.ops->PolySegment(d, gc, static_cast<int>(segments.size()), segments.data());
}
void Polyline(DrawableHeader& d, GcRecord& gc, std::vector<xPoint> points, int mode = 0) {
    gc.ops->PolyLine(d, gc, mode, static_cast<int>(points.size()), points.data());
}
void SetCap(GcRecord& gc, int cap) {
    gc.style.capStyle = static_cast<std::uint32_t>(cap);
}
// The GC keeps a pointer into dashes, not a copy, so the caller's vector has to live as long as
// the GC draws with it. The list alternates drawn and undrawn lengths, and offset is how far into
// it the line begins.
void SetDashes(GcRecord& gc, int style, int cap, std::vector<std::uint8_t>& dashes, int offset) {
    gc.style.lineStyle = static_cast<std::uint32_t>(style);
    SetCap(gc, cap);
    gc.dashList = dashes.data();
    gc.dashCount = static_cast<std::uint32_t>(dashes.size());
    gc.dashOffset = static_cast<std::uint16_t>(offset);
}

// Draws each case on a fresh sheet of one colour and compares the whole pixmap, so a stray pixel
// fails as surely as a missing one. The expected lists are spelled out from the rule, with no help
// from the drawing code.
TEST_F(DrawingTest, ThinLinesLightTheProtocolsPixels) {
    constexpr int W = 40;
    constexpr int H = 30;
    constexpr std::uint32_t Paper = 0x00AABBCC;
    constexpr std::uint32_t Ink = 0x00C35A17;
    constexpr std::uint32_t Back = 0x002B9CE4;
    std::vector<std::uint8_t> fours{4, 4};
    std::vector<std::uint8_t> uneven{3, 1, 2, 5};
    const auto xs = [](int y, std::initializer_list<int> x) {
        std::vector<std::pair<int, int>> pixels;
        for (int v : x) pixels.push_back({v, y});
        return pixels;
    };
    const std::vector<LineCase> cases = {
        {"vertical segment, butt",
         [](auto& d, auto& gc) {
             Segments(d, gc, {{10, 10, 10, 20}});
         },
         Straight(10, 10, 10, 20)},
        {"vertical segment, not last",
         [](auto& d, auto& gc) {
             SetCap(gc, CapNotLast), Segments(d, gc, {{10, 10, 10, 20}});
         },
         Straight(10, 10, 10, 19)},
        {"upwards, not last",
         [](auto& d, auto& gc) {
             // Not-last drops the end given second, wherever it lies: here that is the upper one.
             SetCap(gc, CapNotLast), Segments(d, gc, {{10, 20, 10, 10}});
         },
         Straight(10, 20, 10, 11)},
        {"horizontal and diagonal segments",
         [](auto& d, auto& gc) {
             Segments(d, gc, {{2, 5, 8, 5}, {20, 2, 25, 7}, {30, 9, 26, 5}});
         },
         Join(Straight(2, 5, 8, 5), Straight(20, 2, 25, 7), Straight(30, 9, 26, 5))},
        {"a shallow segment: half steps round up",
         [](auto& d, auto& gc) {
             Segments(d, gc, {{0, 20, 4, 22}});
         },
         {{0, 20}, {1, 21}, {2, 21}, {3, 22}, {4, 22}}},
        {"diagonal, not last",
         [](auto& d, auto& gc) {
             SetCap(gc, CapNotLast), Segments(d, gc, {{20, 2, 25, 7}});
         },
         Straight(20, 2, 24, 6)},
        {"a segment of no length",
         [](auto& d, auto& gc) {
             Segments(d, gc, {{7, 7, 7, 7}});
         },
         {{7, 7}}},
        {"one point and two equal points",
         [](auto& d, auto& gc) {
             // A polyline of a single point lights nothing, but two equal points make a line of no
             // length, which lights its one pixel.
             Polyline(d, gc, {{3, 3}}), Polyline(d, gc, {{5, 6}, {5, 6}});
         },
         {{5, 6}}},
        {"relative points",
         [](auto& d, auto& gc) {
             const std::vector<xPoint> points{{1, 1}, {2, 0}, {0, 3}};
             gc.ops->PolyPoint(d, gc, CoordModePrevious, 3, points.data());
         },
         {{1, 1}, {3, 1}, {3, 4}}},
        {"closed figure with xor: its first point once",
         [](auto& d, auto& gc) {
             // Under xor a pixel drawn twice would vanish, so the corners show whether joints are
             // drawn once. The line back to (2, 2) stops at (3, 3), since the start is already
             // there.
             gc.function = GXxor;
             Polyline(d, gc, {{2, 2}, {12, 2}, {12, 12}, {2, 2}});
         },
         Join(Straight(2, 2, 11, 2), Straight(12, 2, 12, 11), Straight(12, 12, 3, 3))},
        {"polyline with relative points and a last point",
         [](auto& d, auto& gc) {
             Polyline(d, gc, {{30, 20}, {5, 0}, {0, 5}}, CoordModePrevious);
         },
         Join(Straight(30, 20, 34, 20), Straight(35, 20, 35, 25))},
        {"on-off dashes across two segments",
         [&](auto& d, auto& gc) {
             // The dashes run on through the joint at x = 4: distances 0 to 3 are drawn, 4 to 7
             // not, 8 to 11 drawn, and the last point at 12 falls in a gap.
             SetDashes(gc, LineOnOffDash, CapRound, fours, 0);
             Polyline(d, gc, {{0, 0}, {4, 0}, {12, 0}});
         },
         xs(0, {0, 1, 2, 3, 8, 9, 10, 11})},
        {"double dashes: the gaps and the last point in the background",
         [&](auto& d, auto& gc) {
             SetDashes(gc, LineDoubleDash, CapRound, fours, 0);
             Polyline(d, gc, {{0, 0}, {4, 0}, {12, 0}});
         },
         xs(0, {0, 1, 2, 3, 8, 9, 10, 11}), xs(0, {4, 5, 6, 7, 12})},
        {"dash offset and an uneven list on a segment",
         [&](auto& d, auto& gc) {
             SetDashes(gc, LineOnOffDash, CapButt, uneven, 2);
             Segments(d, gc, {{0, 3, 13, 3}});
         },
         // From 2 into the first dash: 1 on, 1 off, 2 on, 5 off, 3 on, 1 off, 1 on.
         xs(3, {0, 2, 3, 9, 10, 11, 13})},
        {"dashes on a diagonal and on a point",
         [&](auto& d, auto& gc) {
             // Dashes count steps along the longer axis, so a diagonal has 4 pixels to a dash just
             // as a horizontal line has. Each segment starts the list afresh, and the single point
             // at (35, 5) is in a first dash.
             SetDashes(gc, LineDoubleDash, CapRound, fours, 0);
             Segments(d, gc, {{20, 10, 29, 19}, {35, 5, 35, 5}});
         },
         Join(Straight(20, 10, 23, 13), Straight(28, 18, 29, 19),
              std::vector<std::pair<int, int>>{{35, 5}}),
         Straight(24, 14, 27, 17)},
    };
    PixmapRecord* pixmap = MakePixmap(W, H, 24);
    for (const LineCase& c : cases) {
        WritePixels(*pixmap, W, H, Pixels(W * H, Paper));
        GcRecord& gc = MakeGc(24);
        gc.foreground = Ink;
        gc.background = Back;
        Validate(gc, *pixmap);
        // This first drawing is for its side effect of setting the GC's style; the sheet is wiped
        // before the drawing that counts.
        c.draw(*pixmap, gc);
        // Dashes are chosen at validation: the case's style is in place now.
        Validate(gc, *pixmap);
        WritePixels(*pixmap, W, H, Pixels(W * H, Paper));
        c.draw(*pixmap, gc);
        Pixels expected(W * H, Paper);
        const std::uint32_t ink = gc.function == GXxor ? (Ink ^ Paper) : Ink;
        for (auto [x, y] : c.foreground) expected[y * W + x] = ink;
        for (auto [x, y] : c.background) expected[y * W + x] = Back;
        EXPECT_EQ(ReadPixels(*pixmap, W, H), expected) << c.name;
    }
    GdiFreePixmap(pixmap);
}

TEST_F(DrawingTest, ThinLinesUnderClipsPlaneMasksAndManyPens) {
    constexpr int W = 40;
    constexpr int H = 30;
    constexpr std::uint32_t Paper = 0x00AABBCC;
    constexpr std::uint32_t Ink = 0x00C35A17;
    PixmapRecord* pixmap = MakePixmap(W, H, 24);
    // Draws on a clean sheet with a new GC and returns the picture. The clip is copied because the
    // GC takes over the region it is given, while the test uses its own again. The GCs live until
    // TearDown, so a callback that lends one a local dash list has to take it back.
    const auto draw = [&](std::uint32_t planeMask, const Region* clip, auto lines) {
        WritePixels(*pixmap, W, H, Pixels(W * H, Paper));
        GcRecord& gc = MakeGc(24);
        gc.foreground = Ink;
        gc.planeMask = planeMask;
        if (clip) {
            Region* copy = CreateRegion(nullptr, 1);
            CopyRegion(copy, clip);
            GdiChangeClip(gc, ClipKind::Region, copy, 0);
        }
        Validate(gc, *pixmap);
        lines(gc);
        return ReadPixels(*pixmap, W, H);
    };

    // Crossing lines under a partial plane mask: the crossing is drawn like the rest.
    const std::vector<xSegment> cross{{0, 10, 20, 10}, {10, 0, 10, 20}, {0, 0, 20, 20}};
    const Pixels masked = draw(0x0000FFFF, nullptr, [&](GcRecord& gc) {
        gc.ops->PolySegment(*pixmap, gc, 3, cross.data());
    });
    const Pixels full = draw(
        ~0u, nullptr, [&](GcRecord& gc) { gc.ops->PolySegment(*pixmap, gc, 3, cross.data()); });
    for (int i = 0; i < W * H; ++i) {
        // A pixel that the full-mask picture has in Ink must show one Combine of Ink and Paper,
        // also at (10, 10) where the three lines meet: drawing a copy again over its own result
        // changes nothing.
        const std::uint32_t expected =
            full[i] == Ink ? Combine(GXcopy, Ink, Paper, 0x0000FFFF, 24) : Paper;
        ASSERT_EQ(masked[i], expected) << "pixel " << i % W << "," << i / W;
    }
    EXPECT_EQ(full[10 * W + 10], Ink);

    // Clipped lines keep the pixels of the whole line inside the clip.
    const std::vector<xSegment> slanted{{-5, 3, 45, 21}, {2, 29, 31, -8}, {37, 1, 3, 12}};
    const std::array<xRectangle, 2> rectangles{{{4, 2, 13, 9}, {20, 14, 11, 12}}};
    Region* clip = RegionFromRectangles(rectangles, 0);
    // The same lines without a clip serve as the model. Cutting a line at the clip's edge and
    // starting afresh from there would round differently and move pixels off the whole line's
    // path.
    const Pixels whole = draw(
        ~0u, nullptr, [&](GcRecord& gc) { gc.ops->PolySegment(*pixmap, gc, 3, slanted.data()); });
    const Pixels clipped =
        draw(~0u, clip, [&](GcRecord& gc) { gc.ops->PolySegment(*pixmap, gc, 3, slanted.data()); });
    int lit = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            bool inside = false;
            for (const xRectangle& r : rectangles) {
                inside =
                    inside || (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height);
            }
            EXPECT_EQ(clipped[y * W + x], inside ? whole[y * W + x] : Paper) << x << "," << y;
            lit += clipped[y * W + x] == Ink;
        }
    }
    // Guards against agreement between two empty pictures.
    EXPECT_GT(lit, 20);

    // Double dashes in the foreground's colour light exactly the solid line, clipped too.
    std::vector<std::uint8_t> uneven{3, 1, 2, 5};
    const Pixels dashed = draw(~0u, clip, [&](GcRecord& gc) {
        // With both pens in Ink, dash and gap look alike; a pixel missed or added where one pen
        // hands over to the other would set the picture apart from the solid one.
        gc.background = Ink;
        gc.style.lineStyle = LineDoubleDash;
        gc.dashList = uneven.data();
        gc.dashCount = 4;
        gc.dashOffset = 3;
        Validate(gc, *pixmap);
        gc.ops->PolySegment(*pixmap, gc, 3, slanted.data());
        // The GC outlives this test's vector, so it must not keep the pointer.
        gc.dashList = defaultDashList.data();
    });
    EXPECT_EQ(dashed, clipped);
    DestroyRegion(clip);

    // More lines than one batch holds, from two pens at once (double dashes).
    std::vector<xSegment> many;
    for (int i = 0; i < 1100; ++i) {
        // Segment i is a single pixel, the i-th in row order, so the first 1100 of the 1200 pixels
        // should be lit. A batch dropped or cut short shows as a gap at a known number.
        const auto x = static_cast<std::int16_t>(i % W);
        const auto y = static_cast<std::int16_t>(i / W);
        many.push_back({x, y, x, y});
    }
    const Pixels dots = draw(~0u, nullptr, [&](GcRecord& gc) {
        gc.ops->PolySegment(*pixmap, gc, static_cast<int>(many.size()), many.data());
    });
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(dots[i], i < 1100 ? Ink : Paper) << i;

    // Coordinates at the ends of the range: done in bounded time, and the diagonal through
    // the pixmap is there.
    WritePixels(*pixmap, W, H, Pixels(W * H, Paper));
    GcRecord& gc = MakeGc(24);
    gc.foreground = Ink;
    Validate(gc, *pixmap);
    // The differences are 65535, too large for 16 bits, and the product of two of them overflows a
    // signed 32-bit integer. The first segment passes through (i, i) in the pixmap.
    const std::vector<xSegment> extremes{{-32768, -32768, 32767, 32767},
                                         {32767, -32768, -32768, 32767}};
    gc.ops->PolySegment(*pixmap, gc, 2, extremes.data());
    std::vector<std::uint8_t> dashes{1, 3};
    gc.background = Ink;  // the path's gaps along the diagonal
    gc.style.lineStyle = LineDoubleDash;
    gc.dashList = dashes.data();
    gc.dashCount = 2;
    GdiValidateGc(gc, GcLineStyleBit, *pixmap);
    // The third leg runs back along the same diagonal, its dashes counted from far outside the
    // pixmap; with the background also in Ink a pixel there is lit whichever part of the list it
    // falls in.
    const std::vector<xPoint> path{{-32768, 5}, {32767, 5}, {32767, 32767}, {-32768, -32768}};
    gc.ops->PolyLine(*pixmap, gc, CoordModeOrigin, 4, path.data());
    const Pixels after = ReadPixels(*pixmap, W, H);
    for (int i = 0; i < H; ++i) EXPECT_EQ(after[i * W + i], Ink) << i;
    gc.dashList = defaultDashList.data();

    // The default dashes with butt caps take the dotted pen; with the setting the pen also
    // stands for double dashes, its gaps in the background.
    const std::vector<xSegment> row{{0, 20, 30, 20}};
    const auto dotted = [&](int style) {
        return draw(~0u, nullptr, [&](GcRecord& pen) {
            pen.background = 0x00102030;
            pen.dashList = defaultDashList.data();
            pen.style.lineStyle = static_cast<std::uint32_t>(style);
            Validate(pen, *pixmap);
            pen.ops->PolySegment(*pixmap, pen, 1, row.data());
        });
    };
    const Pixels onOff = dotted(LineOnOffDash);
    // The bounds are loose since the pen's exact pattern is not laid down here: row 20 merely
    // needs both marks and gaps.
    const auto lit20 =
        static_cast<int>(std::count(onOff.begin() + 20 * W, onOff.begin() + 20 * W + 30, Ink));
    EXPECT_GT(lit20, 5);
    EXPECT_LT(lit20, 25);
    // Turned on for a single drawing and reset at once, since the setting is global and would
    // change how later dashes are drawn.
    cfgFastZero = 1;
    const Pixels both = dotted(LineDoubleDash);
    cfgFastZero = 0;
    for (int x = 0; x < 30; ++x) {
        EXPECT_TRUE(both[20 * W + x] == Ink || both[20 * W + x] == 0x00102030) << x;
    }
    EXPECT_NE(std::count(both.begin(), both.end(), 0x00102030), 0);

    // A line of width 3 is no thin line: validation hands it to the wide lines.
    const Pixels wide = draw(~0u, nullptr, [&](GcRecord& thick) {
        thick.lineWidth = 3;
        Validate(thick, *pixmap);
        const std::vector<xSegment> one{{5, 10, 25, 10}};
        thick.ops->PolySegment(*pixmap, thick, 1, one.data());
    });
    for (int y : {9, 10, 11}) EXPECT_EQ(wide[y * W + 15], Ink) << y;
    for (int y : {7, 13}) EXPECT_EQ(wide[y * W + 15], Paper) << y;
    GdiFreePixmap(pixmap);
}

/// A zero-width line's pixels by the rule, from its start to its end, both included: at
/// major distance s the minor distance is the whole number nearest s * minor / major, a half
/// rounded up.
std::vector<std::pair<int, int>> RuleLine(int x1, int y1, int x2, int y2) {
    const int adx = std::abs(x2 - x1);
    const int ady = std::abs(y2 - y1);
    const int sx = (x2 > x1) - (x2 < x1);
    const int sy = (y2 > y1) - (y2 < y1);
    const bool yMajor = ady >= adx;
    const int major = std::max(adx, ady);
    const int minor = std::min(adx, ady);
    std::vector<std::pair<int, int>> pixels;
    for (int s = 0; s <= major; ++s) {
        // Whole part plus one if the remainder is at least half. From (0, 20) to (4, 22), major is
        // 4 and minor 2: steps 1 and 3 give 1/2 and 3/2, which round to 1 and 2. Rounding goes
        // away from the start point, whichever way the line runs. A major of 0 is a single point.
        const int m = major == 0 ? 0 : s * minor / major + (2 * (s * minor % major) >= major);
        pixels.push_back(yMajor ? std::pair{x1 + sx * m, y1 + sy * s}
                                : std::pair{x1 + sx * s, y1 + sy * m});
    }
    return pixels;
}

/// Whether the dash at `distance` from the dash origin, `offset` into the list, is drawn.
bool DashDrawn(const std::vector<std::uint8_t>& dashes, int offset, int distance) {
    int total = 0;
    for (std::uint8_t d : dashes) total += d;
    // Position within one round of the list. For 3, 1, 2, 5 the total is 11; with offset 5,
    // distance 0 is past the 3 and the 1 and in the third entry, so drawn, while distance 1
    // reaches the fourth, a gap.
    int at = (offset + distance) % total;
    std::size_t index = 0;
    while (at >= dashes[index]) at -= dashes[index++];
    // Entries at even places are drawn, which holds from round to round for lists with an even
    // number of entries, as used here.
    return index % 2 == 0;
}

// Many crossing lines in one request against the rule, for every function, each pixel drawn
// as often as the lines light it: the requests with many runs of pixels take the one-bit
// mask, those with few the pens, the other functions always the pens.
TEST_F(DrawingTest, CrossingThinLinesLightTheRulesPixelsAsOftenAsTheyCrossThem) {
    std::mt19937 random(23);
    constexpr int W = 40;
    constexpr int H = 30;
    // Ends beyond every edge of the drawable, and a fan of every octant from one point.
    std::vector<xPoint> points;
    for (int i = 0; i < 24; ++i) {
        // The remainder is made an int before 10 is taken off; in the generator's unsigned type a
        // small one would wrap. x runs from -10 to 51 and y from -10 to 41, around a 40x30
        // drawable.
        points.push_back({static_cast<std::int16_t>(static_cast<int>(random() % 62) - 10),
                          static_cast<std::int16_t>(static_cast<int>(random() % 52) - 10)});
    }
    std::vector<xSegment> segments;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        segments.push_back({points[i].x, points[i].y, points[i + 1].x, points[i + 1].y});
    }
    // Seven values of dx, two of dy and both ways round add 28 lines from (20, 15) to the 12
    // random ones. At dx = 0 they are vertical and horizontal.
    for (int dx = -9; dx <= 9; dx += 3) {
        for (int dy : {-7, 7}) {
            segments.push_back({20, 15, static_cast<std::int16_t>(20 + dx * 2),
                                static_cast<std::int16_t>(15 + dy)});
            segments.push_back({20, 15, static_cast<std::int16_t>(20 + dy),
                                static_cast<std::int16_t>(15 + dx * 2)});
        }
    }
    std::vector<std::uint8_t> dashes{3, 1, 2, 5};
    const std::array<xRectangle, 2> clipRectangles{{{0, 0, 26, 13}, {7, 16, 30, 11}}};
    const Box hole{24, 6, 33, 17};  // a child window that ClipByChildren leaves alone

    struct Target {
        int depth;
        bool window;
    };
    for (const Target target : {Target{24, false}, Target{1, false}, Target{24, true}}) {
        const int depth = target.depth;
        PixmapRecord* pixmap = target.window ? nullptr : MakePixmap(W, H, depth);
        DrawableHeader& drawable = target.window ? static_cast<DrawableHeader&>(root) : *pixmap;
        if (target.window) {
            const Box whole{0, 0, RootSize, RootSize};
            ResetRegionToBox(&root.clipList, &whole);
            Region* child = CreateRegion(&hole, 1);
            SubtractRegions(&root.clipList, &root.clipList, child);
            DestroyRegion(child);
            root.serialNumber = NextSerialNumber();
        }
        for (int function = 0; function < 16; ++function) {
            for (std::uint32_t planeMask : {~std::uint32_t{0}, depth == 1 ? 0u : 0x00F00FF0u}) {
                // The three bits switch dashes, polyline against segments, and one line against
                // many. Clipping and cap style are spread over these combinations instead of
                // multiplying them.
                for (int variant = 0; variant < 8; ++variant) {
                    const bool dashed = variant & 1;
                    const bool polyline = variant & 2;
                    const bool few = variant & 4;  // one line: fewer runs than the mask takes
                    const bool clipped = (function + variant) % 3 == 0;
                    const int cap = function % 2 ? CapNotLast : CapButt;
                    const Pixels before = RandomPixels(random, W * H, depth);
                    WritePixels(drawable, W, H, before);
                    GcRecord& gc = MakeGc(depth);
                    gc.function = static_cast<std::uint8_t>(function);
                    gc.planeMask = planeMask;
                    // At depth 1 the foreground is 1 for functions 4 to 7 and 12 to 15 and 0 for
                    // the others, so both values are drawn.
                    gc.foreground = depth == 1 ? (function / 4) % 2 : 0x00C35A17;
                    SetCap(gc, cap);
                    if (dashed) SetDashes(gc, LineOnOffDash, cap, dashes, 5);
                    if (clipped) {
                        GdiChangeClip(gc, ClipKind::Region, RegionFromRectangles(clipRectangles, 0),
                                      0);
                    }
                    Validate(gc, drawable);

                    std::vector<int> times(W * H, 0);
                    // Adds one to a pixel's count unless the drawable's edge, the child's box or
                    // the GC's clip hides it. The clip rectangles are tested relative to the
                    // drawable, as this test sets no clip origin.
                    const auto light = [&](std::pair<int, int> p) {
                        const auto [x, y] = p;
                        if (x < 0 || x >= W || y < 0 || y >= H) return;
                        if (target.window && x >= hole.x1 && x < hole.x2 && y >= hole.y1 &&
                            y < hole.y2) {
                            return;
                        }
                        bool inside = !clipped;
                        for (const xRectangle& r : clipRectangles) {
                            inside = inside || (x >= r.x && x < r.x + r.width && y >= r.y &&
                                                y < r.y + r.height);
                        }
                        if (inside) ++times[y * W + x];
                    };
                    if (polyline) {
                        const int count = few ? 2 : static_cast<int>(points.size());
                        Polyline(drawable, gc,
                                 std::vector<xPoint>(points.begin(), points.begin() + count));
                        int running = 0;
                        for (int i = 0; i + 1 < count; ++i) {
                            const auto line = RuleLine(points[i].x, points[i].y, points[i + 1].x,
                                                       points[i + 1].y);
                            const int major = static_cast<int>(line.size()) - 1;
                            // Leaves each line's end to the next one, so a joint is counted once.
                            for (int s = 0; s < major; ++s) {
                                if (!dashed || DashDrawn(dashes, 5, running + s)) light(line[s]);
                            }
                            // The dash distance goes on from line to line by the longer side of
                            // each, so a line's first pixel has the distance that the end of the
                            // one before it would have had.
                            running += major;
                        }
                        const xPoint last = points[static_cast<std::size_t>(count - 1)];
                        if (cap != CapNotLast && (!dashed || DashDrawn(dashes, 5, running))) {
                            light({last.x, last.y});
                        }
                    } else {
                        const std::size_t count = few ? 1 : segments.size();
                        Segments(drawable, gc,
                                 std::vector<xSegment>(segments.begin(), segments.begin() + count));
                        for (std::size_t i = 0; i < count; ++i) {
                            const xSegment& s = segments[i];
                            const auto line = RuleLine(s.x1, s.y1, s.x2, s.y2);
                            const int major = static_cast<int>(line.size()) - 1;
                            // Segments are independent: the dash distance starts at 0 for each,
                            // and its end counts unless the cap is CapNotLast.
                            for (int d = 0; d <= major; ++d) {
                                if (d == major && cap == CapNotLast) continue;
                                if (!dashed || DashDrawn(dashes, 5, d)) light(line[d]);
                            }
                        }
                    }
                    const Pixels after = ReadPixels(drawable, W, H);
                    int wrong = 0;
                    for (int i = 0; i < W * H; ++i) {
                        std::uint32_t expected = before[i];
                        for (int t = 0; t < times[i]; ++t) {
                            expected = Combine(function, gc.foreground, expected, planeMask, depth);
                        }
                        wrong += after[i] != expected;
                    }
                    EXPECT_EQ(wrong, 0)
                        << "depth " << depth << (target.window ? " window" : "") << " function "
                        << function << " plane mask " << planeMask << " variant " << variant;
                }
            }
        }
        if (pixmap) GdiFreePixmap(pixmap);
    }
}

TEST_F(DrawingTest, BestSizesAndBitmapRegions) {
    struct SizeCase {
        int sizeClass;
        std::uint16_t width, height, bestWidth, bestHeight;
    };
    // Classes 0, 1 and 2 are cursor, tile and stipple. Cursors are limited to the screen, so a
    // height of 200 becomes 96. Pattern widths go up to a power of two, 5 to 8, while 0 stays 0.
    // For 40000 the next power, 65536, does not fit 16 bits, so the width stays as asked.
    for (const SizeCase& c : std::vector<SizeCase>{{1, 5, 3, 8, 3},
                                                   {2, 16, 9, 16, 9},
                                                   {1, 0, 4, 0, 4},
                                                   {1, 40000, 2, 40000, 2},  // no wrap to 0
                                                   {0, 50, 200, 50, RootSize},
                                                   {3, 7, 7, 7, 7}}) {
        std::uint16_t width = c.width;
        std::uint16_t height = c.height;
        GdiQueryBestSize(c.sizeClass, &width, &height, screen);
        EXPECT_EQ(width, c.bestWidth);
        EXPECT_EQ(height, c.bestHeight);
    }
    PixmapRecord* bitmap = MakePixmap(8, 8, 1);
    Pixels square(64, 0);
    for (int y = 2; y < 6; ++y) {
        for (int x = 2; x < 6; ++x) square[y * 8 + x] = 1;
    }
    WritePixels(*bitmap, 8, 8, square);
    Region* region = GdiRegionFromBitmap(bitmap);
    ASSERT_NE(region, nullptr);
    ASSERT_EQ(region->RectCount(), 1);
    // Set pixels run from 2 to 5 both ways; a box's far edges are exclusive, hence 6.
    EXPECT_EQ(region->Rects()[0], (Box{2, 2, 6, 6}));
    DestroyRegion(region);

    // Pushing pixels through the bitmap fills its set bits with the GC's fill.
    PixmapRecord* target = MakePixmap(8, 8, 24);
    WritePixels(*target, 8, 8, Pixels(64, 0));
    GcRecord& gc = MakeGc(24);
    gc.foreground = 0x00ABCDEF;
    Validate(gc, *target);
    GdiFillThroughBitmap(gc, *bitmap, *target, 8, 8, 0, 0);
    Pixels expected(64, 0);
    for (int i = 0; i < 64; ++i) expected[i] = square[i] ? 0x00ABCDEF : 0;
    EXPECT_EQ(ReadPixels(*target, 8, 8), expected);
    GdiFreePixmap(target);
    GdiFreePixmap(bitmap);

    // A stipple's row in a 24-bit DIB is blue, green, red.
    std::array<std::uint8_t, 6> row{};
    // In 0x00ABCDEF red is the low byte, EF, and blue the high one, AB. The 6 bytes hold two
    // pixels, both in the same order.
    FillPixelRow(0x00ABCDEF, 24, row);
    EXPECT_EQ(row, (std::array<std::uint8_t, 6>{0xAB, 0xCD, 0xEF, 0xAB, 0xCD, 0xEF}));
}

// The pair stands for (destination & andMask) ^ xorMask. For GXcopy of 0x12 under plane mask 0xFF,
// the pair ~0xFF and 0x12 turns 0x3456 into 0x3412: the low byte is replaced and the rest kept.
TEST(RasterOpTest, FunctionsReduceToAnAndXorPair) {
    struct ReduceCase {
        int function;
        std::uint32_t foreground, planeMask;
        int reduced;
        std::uint32_t andMask, xorMask;
    };
    for (const ReduceCase& c : std::vector<ReduceCase>{
             {GXcopy, 0x12, ~0u, GXcopy, 0, 0x12},
             {GXxor, 0x12, ~0u, GXxor, ~0u, 0x12},
             {GXinvert, 0x12, ~0u, GXxor, ~0u, ~0u},
             {GXnoop, 0x12, ~0u, GXxor, ~0u, 0},
             {GXand, 0x0F, ~0u, GXand, 0x0F, 0},
             {GXor, 0x0F, ~0u, GXor, ~0x0Fu, 0x0F},
             // The plane mask's upper bits count: 0xFF is not "all planes".
             {GXcopy, 0x12, 0xFF, GXset, ~0xFFu, 0x12},
         }) {
        std::uint32_t andMask = 1;
        std::uint32_t xorMask = 1;
        EXPECT_EQ(ReduceRasterOp(c.function, c.foreground, c.planeMask, andMask, xorMask),
                  c.reduced)
            << c.function;
        EXPECT_EQ(andMask, c.andMask) << c.function;
        EXPECT_EQ(xorMask, c.xorMask) << c.function;
    }
    // Every function's tables agree with its truth table on the pattern byte.
    for (int function = 0; function < 16; ++function) {
        // Bits 16 to 23 of a Windows raster operation are its truth table. Evaluating the function
        // on the standard bytes, 0xF0 for the pattern, 0xCC for the source and 0xAA for the
        // destination, yields that table: GXcopy with a source gives 0xCC, as in SRCCOPY.
        const auto byteOf = [](DWORD rop) { return (rop >> 16) & 0xFF; };
        EXPECT_EQ(byteOf(SourceRops[function]), ApplyFunction(function, 0xCC, 0xAA) & 0xFF);
        EXPECT_EQ(byteOf(PatternRops[function]), ApplyFunction(function, 0xF0, 0xAA) & 0xFF);
        // Where the source bit is 1 the function works on pattern and destination; where it is 0
        // the destination stays. The table after it swaps the roles of source and pattern.
        EXPECT_EQ(byteOf(SourceMaskedPatternRops[function]),
                  ((0xCC & ApplyFunction(function, 0xF0, 0xAA)) | (~0xCC & 0xAA)) & 0xFF);
        EXPECT_EQ(byteOf(PatternMaskedSourceRops[function]),
                  ((0xF0 & ApplyFunction(function, 0xCC, 0xAA)) | (~0xF0 & 0xAA)) & 0xFF);
    }
    EXPECT_EQ(AluToBinaryRop(GXandInverted), R2_MASKNOTPEN);
}

TEST_F(DrawingTest, TheFontChoosesTheSharedTextTable) {
    GcRecord& gc = MakeGc(24);
    Validate(gc, root);
    EXPECT_FALSE(gc.ops->isPrivateCopy);
    EXPECT_EQ(gc.ops->DrawImageGlyphs, GdiDrawImageGlyphs);

    // A terminal font shares the table whose image glyphs are drawn by the cell.
    FontRecord cells = SmallFont();
    cells.info.terminalFont = 1;
    gc.font = &cells;
    gc.pendingChanges = GcFontBit;
    Validate(gc, root);
    EXPECT_FALSE(gc.ops->isPrivateCopy);
    EXPECT_EQ(gc.ops->DrawImageGlyphs, GdiDrawImageGlyphsTerminal);

    // Ink wider than 32 pixels, or a font that draws backwards, takes a table of its own.
    FontRecord wide = cells;
    wide.info.maxbounds.rightSideBearing = 33;
    FontRecord backwards = cells;
    backwards.info.minbounds.characterWidth = -1;
    for (FontRecord* other : {&wide, &backwards}) {
        gc.font = other;
        gc.pendingChanges = GcFontBit;
        Validate(gc, root);
        EXPECT_TRUE(gc.ops->isPrivateCopy);
        EXPECT_EQ(gc.ops->DrawGlyphs, GdiDrawGlyphs);
        // Both fonts are copies of the terminal font, yet they get the general image glyph
        // procedure, so the bounds take precedence over the terminal flag.
        EXPECT_EQ(gc.ops->DrawImageGlyphs, GdiDrawImageGlyphs);
        // Going back to the ordinary font has to drop the table of the GC's own, or the next font
        // in the loop would start from it.
        gc.font = &font;
        gc.pendingChanges = GcFontBit;
        Validate(gc, root);
        EXPECT_FALSE(gc.ops->isPrivateCopy);
    }
}

TEST_F(DrawingTest, ValidationSharesTablesAndBuildsCompositeClips) {
    GcRecord& gc = MakeGc(24);
    Validate(gc, root);
    GcDrawingProcedures* shared = gc.ops;
    EXPECT_FALSE(shared->isPrivateCopy);
    // Without a client clip the composite clip is the window's own region, shared and not copied,
    // so it must not be freed with the GC.
    EXPECT_EQ(GdiGcPrivateOf(gc).compositeClip, &root.clipList);
    EXPECT_TRUE(GdiGcPrivateOf(gc).oneRect);

    gc.function = GXxor;
    gc.pendingChanges = GcFunctionBit;
    Validate(gc, root);
    // A function other than GXcopy needs procedures of its own, which go into a private copy; the
    // shared table serves other GCs and may not be changed.
    EXPECT_TRUE(gc.ops->isPrivateCopy);
    gc.function = GXcopy;
    gc.pendingChanges = GcFunctionBit;
    Validate(gc, root);
    EXPECT_EQ(gc.ops, shared);

    gc.style.fillStyle = FillTiled;
    gc.pendingChanges = GcFillStyleBit;
    Validate(gc, root);
    GcDrawingProcedures* own = gc.ops;
    EXPECT_EQ(own->FillSpanList, GdiFillSpanListTiled);
    gc.background = 7;  // a change that revises nothing
    gc.pendingChanges = GcBackgroundBit;
    Validate(gc, root);
    EXPECT_EQ(gc.ops, own);

    // IncludeInferiors owns its clip; ClipByChildren points at the window's.
    gc.style.subwindowMode = IncludeInferiors;
    gc.pendingChanges = GcSubwindowModeBit;
    Validate(gc, root);
    EXPECT_NE(GdiGcPrivateOf(gc).compositeClip, &root.clipList);
    // The flag says who frees the clip: set for one made for this GC, clear for one that belongs
    // to the window.
    EXPECT_TRUE(GdiGcPrivateOf(gc).flags & OwnsCompositeClipFlag);
    gc.style.subwindowMode = ClipByChildren;
    gc.pendingChanges = GcSubwindowModeBit;
    Validate(gc, root);
    EXPECT_EQ(GdiGcPrivateOf(gc).compositeClip, &root.clipList);
    EXPECT_FALSE(GdiGcPrivateOf(gc).flags & OwnsCompositeClipFlag);

    // A pixmap: its box and the client clip at the clip origin; an empty clip is no rect.
    PixmapRecord* pixmap = MakePixmap(20, 20, 24);
    const std::array<xRectangle, 1> rect{{{0, 0, 30, 4}}};
    GdiChangeClip(
        gc, ClipKind::Rectangles,
        [&] {
            // The GC takes over this array, so it comes from AllocateMemory and not from the
            // test's stack. The count of rectangles, 1, is passed along.
            auto* copy = static_cast<xRectangle*>(AllocateMemory(sizeof rect));
            std::memcpy(copy, rect.data(), sizeof rect);
            return copy;
        }(),
        1);
    gc.clipOrigin = {5, 5};
    Validate(gc, *pixmap);
    ASSERT_EQ(GdiGcPrivateOf(gc).compositeClip->RectCount(), 1);
    // The rectangle moved by (5, 5) covers x 5 to 34 and y 5 to 8; the pixmap's width cuts x off
    // at 20.
    EXPECT_EQ(GdiGcPrivateOf(gc).compositeClip->extents, (Box{5, 5, 20, 9}));
    gc.clipOrigin = {25, 5};
    gc.pendingChanges = GcClipXOriginBit;
    Validate(gc, *pixmap);
    // At 25 the rectangle starts beyond the pixmap's right edge of 20, so nothing is left. oneRect
    // has to be false then, or code that draws through a single box would work with an empty one.
    EXPECT_TRUE(GdiGcPrivateOf(gc).compositeClip->IsEmpty());
    EXPECT_FALSE(GdiGcPrivateOf(gc).oneRect);

    // A clip that could not be made (a region of a huge mask) shows nothing and is reported,
    // so that the request setting it answers BadAlloc.
    TakeDrawingAllocFailure();
    // The call before this one takes away a failure left from earlier, so that the next check
    // answers for this clip alone.
    GdiChangeClip(gc, ClipKind::Region, nullptr, 0);
    EXPECT_TRUE(TakeDrawingAllocFailure());
    gc.pendingChanges = GcClipMaskBit;
    Validate(gc, *pixmap);
    // A missing region means nothing is drawn; taking it for no clip would let drawing cover the
    // whole pixmap.
    EXPECT_TRUE(GdiGcPrivateOf(gc).compositeClip->IsEmpty());
    GdiFreePixmap(pixmap);
}

}  // namespace

// Draws each shape twice, directly through GDI and by spans, on two pixmaps with the same starting
// pixels, and wants the same picture. The spans are the model here, so the test does no arithmetic
// of its own.
TEST_F(DrawingTest, SolidArcAndPolygonFillsLightWhatTheSpanFillsLight) {
    std::mt19937 random(29);
    constexpr int W = 64;
    constexpr int H = 48;
    PixmapRecord* direct = MakePixmap(W, H, 24);
    PixmapRecord* spans = MakePixmap(W, H, 24);
    const Pixels before = RandomPixels(random, W * H, 24);
    // Angles are in 64ths of a degree, so 23040 is a full circle and 5760 a quarter; a negative
    // extent runs clockwise. The list also has odd and even sizes, an arc 1 pixel wide and extents
    // that pass the 0 angle.
    const std::vector<xArc> arcs{
        {4, 3, 40, 30, 0, 23040},      {4, 3, 41, 31, 0, 5760},  {10, 6, 33, 33, 17280, 8000},
        {2, 2, 50, 40, 1000, -9000},   {20, 10, 1, 2, 0, 23040}, {6, 5, 45, 35, 20000, 15000},
        {30, 3, 30, 30, 11520, 23039},
    };
    struct Polygon {
        std::vector<xPoint> points;
    };
    const std::vector<Polygon> polygons{
        {{{3, 2}, {40, 8}, {30, 40}, {5, 30}}},
        {{{5, 30}, {30, 40}, {40, 8}, {3, 2}}},  // the same, the other way round
        {{{10, 10}, {50, 10}, {30, 10}}},        // all on one row
        {{{2, 2}, {60, 45}, {60, 2}, {2, 45}}},  // wrongly called convex
    };
    for (const int function : {GXcopy, GXxor}) {
        for (const std::uint32_t planeMask : {0xFFFFFFFFu, 0x00FF00F0u}) {
            for (const int mode : {ArcPieSlice, ArcChord}) {
                GcRecord& gc = MakeGc(24);
                gc.function = static_cast<std::uint8_t>(function);
                gc.planeMask = planeMask;
                gc.foreground = 0x3C5AA5;
                gc.style.arcMode = static_cast<std::uint32_t>(mode);
                Validate(gc, *direct);
                WritePixels(*direct, W, H, before);
                WritePixels(*spans, W, H, before);
                GdiPolyFillArcSolid(*direct, gc, static_cast<int>(arcs.size()), arcs.data());
                // The GC goes to another drawable and has to be validated for it first, as its
                // composite clip depends on the drawable.
                Validate(gc, *spans);
                PolyFillArcSpans(*spans, gc, static_cast<int>(arcs.size()), arcs.data());
                const Pixels drawn = ReadPixels(*direct, W, H);
                // Two untouched pixmaps would agree as well, so the picture must also have
                // changed.
                EXPECT_NE(drawn, before);
                EXPECT_EQ(drawn, ReadPixels(*spans, W, H))
                    << function << " " << planeMask << " " << mode;
            }
            GcRecord& gc = MakeGc(24);
            gc.function = static_cast<std::uint8_t>(function);
            gc.planeMask = planeMask;
            gc.foreground = 0x3C5AA5;
            for (const Polygon& polygon : polygons) {
                const int count = static_cast<int>(polygon.points.size());
                Validate(gc, *direct);
                WritePixels(*direct, W, H, before);
                WritePixels(*spans, W, H, before);
                // Convex is claimed for the four shapes alike, also for the one whose sides cross;
                // both ways have to make the same of a wrong claim.
                GdiFillPolySolidOneRect(*direct, gc, Convex, CoordModeOrigin, count,
                                        polygon.points.data());
                Validate(gc, *spans);
                FillPolygonDispatch(*spans, gc, Convex, CoordModeOrigin, count,
                                    polygon.points.data());
                EXPECT_EQ(ReadPixels(*direct, W, H), ReadPixels(*spans, W, H))
                    << function << " " << planeMask << " " << count;
            }
        }
    }
    GdiFreePixmap(direct);
    GdiFreePixmap(spans);
}
