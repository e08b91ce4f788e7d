#pragma once
// The device-independent set-up of a screen, and the four scratch buffers that the span,
// text, wide-line and polygon code borrow by fixed slot.

#include <cstddef>
#include <cstdint>
#include <span>

struct BackingStoreProcedures;
struct DepthRecord;
struct PixmapRecord;
struct ScreenRecord;
struct VisualRecord;

/// What `GenericScreenInit` keeps in the screen's device-private word until
/// `CreateScreenPixmap` replaces it.
struct ScreenInitParameters {
    void* frameBuffer = nullptr;
    int rowWidth = 0;  // pixels
};

constexpr std::size_t ScratchBufferSize = 4096;
constexpr int ScratchBufferCount = 4;

/// The static buffer of the slot for up to 4096 bytes, else heap memory (none on failure).
void* AllocScratchBuffer(std::size_t size, int slot);
void FreeScratchBuffer(void* buffer);

struct ScreenGeometry {
    int width = 0;
    int height = 0;
    int dpiX = 75;
    int dpiY = 75;
    int rowWidth = 0;
};

/// False only when the parameter record cannot be had.
bool GenericScreenInit(ScreenRecord& screen, void* frameBuffer, const ScreenGeometry& geometry,
                       int rootDepth, std::span<const DepthRecord> depths, std::uint32_t rootVisual,
                       std::span<const VisualRecord> visuals,
                       const BackingStoreProcedures* backingStore);
bool CreateScreenPixmap(ScreenRecord& screen);
bool UpdatePixmapHeader(PixmapRecord* pixmap, int width, int height, int depth, int bitsPerPixel,
                        int stride, void* data);
bool DestroyScreenPixmap(int index, ScreenRecord& screen);

/// Backing store's entry, which starts it on a screen.
void InitBackingStore(ScreenRecord& screen, const BackingStoreProcedures& procedures);
