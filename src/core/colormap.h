#pragma once
// Colormaps: the record with its cell tables and the clients' lists of the cells they
// hold, the allocation, freeing, storing and querying of cells, and the colormap requests.
// A TrueColor map has no tables: its pixels are computed from the colour.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/heap.h"
#include "core/client.h"
#include "core/resources.h"
#include "core/xerror.h"

#include <X11/X.h>
#include <X11/Xproto.h>

struct ScreenRecord;
struct VisualRecord;
struct WindowRecord;
enum class WalkAnswer : int;

/// One component of cells made by AllocColorPlanes, shared by every cell that has it.
struct SharedColor {
    std::uint16_t color = 0;
    std::int16_t referenceCount = 0;
};

struct ColorRgb {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
};

/// Reference counts of a cell.
constexpr std::int16_t FreeCell = 0;
constexpr std::int16_t PrivateCell = -1;  // writable, held by one client
/// A read-only cell shared this many times takes no further sharer.
constexpr std::int16_t MaxCellShares = INT16_MAX;

struct ColormapEntry {
    ColorRgb local;  // while not shared
    struct {
        SharedColor* red = nullptr;
        SharedColor* green = nullptr;
        SharedColor* blue = nullptr;
    } shared;                                // while `isShared`
    std::int16_t referenceCount = FreeCell;  // > 0: read-only, shared that many times
    bool isShared = false;

    ColorRgb Color() const {
        if (!isShared) return local;
        return {shared.red->color, shared.green->color, shared.blue->color};
    }
};

using PixelList = std::vector<std::uint32_t, HeapAllocator<std::uint32_t>>;

/// One table: the cells, their free count, and per client the table indices it holds (an
/// index once per allocation).
struct ColormapChannel {
    std::vector<ColormapEntry, HeapAllocator<ColormapEntry>> entries;
    std::uint32_t size = 0;  // the entries in use
    std::uint32_t mask = 0;  // where the channel's index stands in a pixel (DirectColor)
    int shift = 0;
    int freeCount = 0;
    std::array<PixelList, MaxClientRecords> clientPixels;
};

/// Which table an operation works on: one of DirectColor's three, or the only one.
enum class ColorChannel : int { Red = 0, Green = 1, Blue = 2, Single = 3 };
/// The three tables of a DirectColor map, in channel order.
inline constexpr ColorChannel DirectChannels[] = {ColorChannel::Red, ColorChannel::Green,
                                                  ColorChannel::Blue};

// Colormap flags.
constexpr std::uint16_t ColormapIsDefault = 0x1;
constexpr std::uint16_t ColormapAllAllocated = 0x2;  // made with AllocAll
constexpr std::uint16_t ColormapBeingCreated = 0x4;  // cells go to the first free one

struct ColormapRecord {
    const VisualRecord* visual = nullptr;
    std::int16_t visualClass = 0;  // StaticGray ... DirectColor; bit 0 set: dynamic
    ResourceId id = 0;
    ScreenRecord* screen = nullptr;
    std::uint16_t flags = 0;
    /// Red (or the only table), green, blue; none has entries on a TrueColor map.
    std::array<ColormapChannel, 3> channels;
    void* deviceData = nullptr;  // the display layer's palette

    bool IsDynamic() const { return (visualClass & 1) != 0; }
    bool BeingCreated() const { return (flags & ColormapBeingCreated) != 0; }
    ColormapChannel& Table(ColorChannel channel) {
        return channels[channel == ColorChannel::Single ? 0 : static_cast<int>(channel)];
    }
    const ColormapChannel& Table(ColorChannel channel) const {
        return channels[channel == ColorChannel::Single ? 0 : static_cast<int>(channel)];
    }
};

/// The resource by which a client's cells in a map that is not its own are freed when
/// the client goes.
struct ColormapClientRecord {
    ResourceId colormap = 0;
    int clientIndex = 0;
};

// ---------------------------------------------------------------- colormaps

XError NewColormap(ResourceId id, ScreenRecord& screen, const VisualRecord& visual,
                   ColormapRecord*& colormap, int alloc, int clientIndex);
/// The delete procedure of ColormapResourceType.
void FreeColormapResource(void* colormap, ResourceId id);
/// The delete procedure of ColormapEntryResourceType: frees a client's cells in a map.
void FreeClientPixelsResource(void* record, ResourceId id);
XError CopyAndFreeColormap(ResourceId newId, ColormapRecord& source, int clientIndex);
/// Hands every allocated cell's colour to the screen's StoreColors.
void RefreshColormapCells(ColormapRecord& colormap);
/// Tree-walk visitors that send ColormapNotify to the windows that use the map whose id
/// `data` points at.
WalkAnswer NotifyColormapGone(WindowRecord& window, void* data);
WalkAnswer NotifyColormapUninstalled(WindowRecord& window, void* data);
WalkAnswer NotifyColormapInstalled(WindowRecord& window, void* data);
bool IsColormapInstalled(std::uint32_t colormapId, WindowRecord& window);
std::uint32_t ColormapVisual(const ColormapRecord& colormap);
ScreenRecord* ColormapScreen(const ColormapRecord& colormap);
/// The RGB of a cell; false when the pixel is not allocated.
bool ColormapPixelRgb(const ColormapRecord& colormap, std::uint32_t pixel, std::uint16_t rgb[3]);
/// Gives the colormap resource types their delete procedures; once at start.
void RegisterColormapResourceTypes();

// ---------------------------------------------------------------- cells

/// On success the colour holds what the cell holds and the pixel is set.
XError AllocReadOnlyColor(ColormapRecord& colormap, std::uint16_t& red, std::uint16_t& green,
                          std::uint16_t& blue, std::uint32_t& pixel, int clientIndex);
/// The entry closest to the colour (all components, or one channel's); the lower pixel
/// wins a tie; 0 without entries.
std::uint32_t FindClosestPixel(std::span<const ColormapEntry> entries, const ColorRgb& color,
                               ColorChannel channel);
using ColorComparison = bool (*)(const ColormapEntry& entry, const ColorRgb& color);
bool ColorEqualRgb(const ColormapEntry& entry, const ColorRgb& color);
bool ColorEqualRed(const ColormapEntry& entry, const ColorRgb& color);
bool ColorEqualGreen(const ColormapEntry& entry, const ColorRgb& color);
bool ColorEqualBlue(const ColormapEntry& entry, const ColorRgb& color);
XError FindOrAllocCell(ColormapRecord& colormap, const ColorRgb& color, std::uint32_t& pixel,
                       ColorChannel channel, int clientIndex, ColorComparison comparison);
/// `pixels` receives `colours` pixels, `masks` `planes` masks.
XError AllocWritableCells(int clientIndex, ColormapRecord& colormap, int colours, int planes,
                          bool contiguous, std::span<std::uint32_t> pixels,
                          std::span<std::uint32_t> masks);
XError AllocWritablePlanes(int clientIndex, ColormapRecord& colormap, int colours, int redPlanes,
                           int greenPlanes, int bluePlanes, bool contiguous,
                           std::span<std::uint32_t> pixels, std::uint32_t& redMask,
                           std::uint32_t& greenMask, std::uint32_t& blueMask);
/// Frees each pixel combined with every combination of the plane mask's bits.
XError FreeColorCells(ColormapRecord& colormap, int clientIndex,
                      std::span<const std::uint32_t> pixels, std::uint32_t planeMask);
void ReleaseClientCells(ColormapRecord& colormap, int clientIndex);
void ReleaseCell(ColormapRecord& colormap, std::uint32_t index, ColorChannel channel);
/// The items are rounded, packed and partly read back in place.
XError StoreColorCells(ColormapRecord& colormap, std::span<xColorItem> items);
XError QueryColorCells(const ColormapRecord& colormap, std::span<const std::uint32_t> pixels,
                       std::span<ColorRgb> colours);

// ---------------------------------------------------------------- requests

XError HandleCreateColormap(ClientRecord& client);
XError HandleFreeColormap(ClientRecord& client);
XError HandleCopyColormapAndFree(ClientRecord& client);
XError HandleInstallColormap(ClientRecord& client);
XError HandleUninstallColormap(ClientRecord& client);
XError HandleListInstalledColormaps(ClientRecord& client);
XError HandleAllocColor(ClientRecord& client);
XError HandleAllocNamedColor(ClientRecord& client);
XError HandleAllocColorCells(ClientRecord& client);
XError HandleAllocColorPlanes(ClientRecord& client);
XError HandleFreeColors(ClientRecord& client);
XError HandleStoreColors(ClientRecord& client);
XError HandleStoreNamedColor(ClientRecord& client);
XError HandleQueryColors(ClientRecord& client);
XError HandleLookupColor(ClientRecord& client);
