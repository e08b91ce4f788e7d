#pragma once
// Device contexts of the clipboard's bitmap copies: a window's DC drawn from (0, 0) with the
// screen palette, and a memory DC like it. Each puts back what it changed when it goes.

#include "display/palette_select.h"

#include <X11/Xwindows.h>

/// A window's DC drawn from (0, 0) with the screen palette, all put back when it goes.
class ScreenWindowDc {
public:
    explicit ScreenWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {
        if (!dc_) return;
        SetWindowOrgEx(dc_, 0, 0, &origin_);
        palette_ = SelectDrawablePalette(dc_, nullptr);
    }
    ~ScreenWindowDc() {
        if (!dc_) return;
        if (palette_) SelectPalette(dc_, palette_, FALSE);
        SetWindowOrgEx(dc_, origin_.x, origin_.y, nullptr);
        ReleaseDC(window_, dc_);
    }
    ScreenWindowDc(const ScreenWindowDc&) = delete;
    ScreenWindowDc& operator=(const ScreenWindowDc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
    POINT origin_{};
    HPALETTE palette_ = nullptr;
};

/// A memory DC compatible with another, with the screen palette; deleted when it goes.
class ScreenMemoryDc {
public:
    explicit ScreenMemoryDc(HDC like) : dc_(like ? CreateCompatibleDC(like) : nullptr) {
        if (dc_) SelectScreenPalette(dc_, nullptr);
    }
    ~ScreenMemoryDc() {
        if (dc_) DeleteDC(dc_);
    }
    ScreenMemoryDc(const ScreenMemoryDc&) = delete;
    ScreenMemoryDc& operator=(const ScreenMemoryDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};
