#pragma once
// What the display layer's tests stand in for: the shell's windows and origins and the
// colormaps the pixel conversion asks about.

#include <cstdint>

#include "core/window.h"
#include "display/pixel_values.h"

struct PixmapBitmapRecord;

/// Makes the main window (a hidden pop-up of 256x256) and starts the GDI resources;
/// the destructor gives everything back.
class DisplayTestWindow {
public:
    explicit DisplayTestWindow(bool localWindowManager = false);
    ~DisplayTestWindow();
    DisplayTestWindow(const DisplayTestWindow&) = delete;
    DisplayTestWindow& operator=(const DisplayTestWindow&) = delete;
};

/// The area of the main window's last paint, emptied once read.
RECT TakeLastPaintRect();

/// A bitmap record of that size and depth, made as the pixmap module makes temporaries.
PixmapBitmapRecord* MakeTestBitmap(int width, int height, int bitsPerPixel);
void FreeTestBitmap(PixmapBitmapRecord* record);

/// The colormaps that `DescribeColormap` knows; id 0 ends nothing.
void SetTestColormap(ColormapId id, const ColormapView& view);
void ForgetTestColormaps();
