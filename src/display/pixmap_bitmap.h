#pragma once
// The GDI bitmap behind a pixmap or a temporary of a drawing operation. The pixmap
// bitmap module makes and frees them; the memory DC pool selects them.

#include <cstdint>

#include <X11/Xwindows.h>

struct PixmapRecord;

enum class BitmapKind : int {
    Temporary = 0,  // a drawing operation's, or a pooled DC's initial bitmap
    Pixmap = 1,
    Scratch = 2,  // holds a checked-out copy of a strip slot
};

/// The states of `patternPeriodState`.
constexpr int PatternNotPeriod8 = 1;
constexpr int PatternPeriod8 = 2;
constexpr int PatternNotExamined = 3;

struct PixmapBitmapRecord {
    HBITMAP bitmap = nullptr;
    BitmapKind kind = BitmapKind::Temporary;
    bool notPatternSize = false;  // width or height is not a divisor of 8
    bool inStrip = false;
    int width = 0;
    int height = 0;
    std::int16_t depth = 0;  // planes x bits per pixel
    int stripOffset = 0;     // the slot's top row in its strip
    int scratchIndex = -1;
    int checkOuts = 0;  // nested check-outs of a strip slot: one copy serves them all
    /// Whether the pattern repeats every 8 pixels (tile and stipple fills).
    int patternPeriodState = 3;
    /// What a pooled DC held before this pixmap was selected into it.
    PixmapBitmapRecord* previousRecord = nullptr;
};

// The pixmap bitmap module's entries that the display layer calls.

/// The pixmap's record, or none for the screen's pixmap header.
PixmapBitmapRecord* PixmapBitmapOf(PixmapRecord& pixmap);
/// A record whose bitmap GDI may use on its own: a strip slot is copied out first.
PixmapBitmapRecord* CheckOutStripPixmap(PixmapRecord& pixmap);
void CheckInStripPixmap(PixmapRecord& pixmap);
/// Mode 1 for a pixmap, mode 0 for a temporary.
PixmapBitmapRecord* CreatePixmapBitmap(const BITMAPINFOHEADER& header, int mode);
void DestroyPixmapBitmap(PixmapBitmapRecord* record);
PixmapBitmapRecord* CreateStandaloneBitmap(const BITMAPINFOHEADER& header);
/// Width and height of the pixmap, 1 plane, bits per pixel = the pixmap's depth.
void DescribePixmapBitmap(PixmapRecord& pixmap, BITMAPINFOHEADER& out);
/// For reading and writing a pixmap's bits in place: the bitmap that holds it, that
/// bitmap's height and the pixmap's first scan line counted from the bottom.
HBITMAP PixmapBitmapHandle(PixmapRecord& pixmap);
int PixmapBitmapHeight(PixmapRecord& pixmap);
int PixmapFirstScanLine(PixmapRecord& pixmap);
/// Per generation, from the start and end of the shared GDI resources.
void InitPixmapBitmapCaches();
void ReleaseRecycledBitmaps();
