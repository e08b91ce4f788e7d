#pragma once
// What the GDI renderer and the .fon reader share: their fonts are libXfont bitmap fonts
// whose server-private data is a WindowsFontPrivateRecord, built and unloaded here, and the
// owners of the GDI objects that an open makes for a moment.

#include <cstdint>
#include <span>

#include "display/host/fonts.h"
#include "winfonts/xfont_files.h"

#include <X11/Xwindows.h>

/// One character of a bitmap font: its metrics and where its glyph starts in the store
/// (-1 for a character that does not exist).
struct WindowsGlyph {
    xCharInfo metrics{};
    std::int64_t offset = -1;
};

/// Gives the font its bitmap font record: the characters, ink metrics when there are any
/// (as many as characters), the glyph store (which the font's private record then owns),
/// per code from the first the character's index or -1, and the hooks. The font's info
/// must already hold its first and last codes and default character. False when memory
/// runs out; the caller unloads the font.
bool InstallWindowsBitmapFont(FontRec& font, unsigned version, std::span<const WindowsGlyph> glyphs,
                              std::span<const xCharInfo> inkMetrics, std::span<const int> encoding,
                              int tables);

/// The calls through which a .fon font's file is given to Windows; tests replace them.
struct FonPlatform {
    bool (*addFontResource)(const char* path);
    void (*removeFontResource)(const char* path);
};
extern FonPlatform fonPlatform;

/// The unload hook of both renderers: the font handle, the registered file, the glyphs,
/// the bitmap font record, the properties and the font record.
void UnloadWindowsFont(FontPtr font);

/// The same but for the font record itself (DestroyFontRec), which an open that failed
/// gives back.
void ReleaseWindowsFontParts(FontPtr font);

/// A new zeroed font record (libXfont's); none without memory.
FontPtr NewWindowsFontRecord();

/// Owns one GDI object.
class GdiObjectOwner {
public:
    explicit GdiObjectOwner(HGDIOBJ object = nullptr) : object_(object) {}
    ~GdiObjectOwner() {
        if (object_) DeleteObject(object_);
    }
    GdiObjectOwner(const GdiObjectOwner&) = delete;
    GdiObjectOwner& operator=(const GdiObjectOwner&) = delete;
    HGDIOBJ get() const { return object_; }
    void reset(HGDIOBJ object) {
        if (object_) DeleteObject(object_);
        object_ = object;
    }
    HGDIOBJ release() {
        HGDIOBJ object = object_;
        object_ = nullptr;
        return object;
    }

private:
    HGDIOBJ object_;
};

/// The screen's DC for the length of a scope.
class ScreenDC {
public:
    ScreenDC() : dc_(GetDC(nullptr)) {}
    ~ScreenDC() {
        if (dc_) ReleaseDC(nullptr, dc_);
    }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

/// A memory DC compatible with another, deleted at the end of the scope.
class CompatibleDC {
public:
    explicit CompatibleDC(HDC like) : dc_(CreateCompatibleDC(like)) {}
    ~CompatibleDC() {
        if (dc_) DeleteDC(dc_);
    }
    CompatibleDC(const CompatibleDC&) = delete;
    CompatibleDC& operator=(const CompatibleDC&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

/// An object selected into a DC for the length of a scope.
class ScopedSelection {
public:
    ScopedSelection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~ScopedSelection() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }
    ScopedSelection(const ScopedSelection&) = delete;
    ScopedSelection& operator=(const ScopedSelection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};
