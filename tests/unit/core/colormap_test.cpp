/*
 * Runs the colormap requests against a simulated screen and checks replies, errors and the
 * bookkeeping of cells. The fixture's helpers build a request, run its handler and read the reply
 * at fixed byte offsets. Three records have to agree: a cell's referenceCount (a share count,
 * FreeCell or PrivateCell), the channel's freeCount, and clientPixels, which lists what each
 * client holds. Colours sent to the display gather in graphics::storedColors, which tests clear
 * before they count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/colormap.h"
#include "core/swap_reply.h"
#include "graphics_host.h"
#include "support/host_heap.h"

#include <X11/Xproto.h>

namespace {

using graphics::GraphicsTest;
using graphics::RootId;

template <class T>
std::span<const std::uint8_t> BytesOf(const std::vector<T>& items) {
    // A view of the vector's own memory in native byte order, not a copy, so the vector must
    // outlive the handler's run.
    return {reinterpret_cast<const std::uint8_t*>(items.data()), items.size() * sizeof(T)};
}

class ColormapTest : public GraphicsTest {
protected:
    // The result comes from a lookup of the id, not from the handler, so it is null when nothing
    // was registered; lastError tells why. For an id already in use it would return the older map.
    ColormapRecord* Create(ResourceId id, std::uint32_t visual, int alloc = AllocNone) {
        xCreateColormapReq request{};
        request.reqType = X_CreateColormap;
        request.alloc = static_cast<BYTE>(alloc);
        request.mid = id;
        request.window = RootId;
        request.visual = visual;
        lastError = client.Run(HandleCreateColormap, request);
        return static_cast<ColormapRecord*>(LookupResourceByType(id, ColormapResourceType));
    }

    /// AllocColor; the reply's pixel and colour, or the error.
    XError AllocColor(ResourceId map, ColorRgb color, std::uint32_t* pixel = nullptr,
                      ColorRgb* got = nullptr) {
        xAllocColorReq request{};
        request.reqType = X_AllocColor;
        request.cmap = map;
        request.red = color.red;
        request.green = color.green;
        request.blue = color.blue;
        const XError error = client.Run(HandleAllocColor, request);
        // The output is taken even after an error, so that nothing is left over for the next
        // request. On an error `pixel` and `got` keep their old values.
        const auto output = client.TakeOutput();
        if (error == XError::NoError) {
            EXPECT_EQ(output.size(), 32u);
            if (pixel) *pixel = LoadAt<CARD32>(output, 16);
            if (got)
                *got = {LoadAt<CARD16>(output, 8), LoadAt<CARD16>(output, 10),
                        LoadAt<CARD16>(output, 12)};
        }
        return error;
    }

    // Each pixel is freed together with every combination of the mask's bits: pixel 8 with mask 7
    // covers cells 8 to 15.
    XError FreeColors(ResourceId map, std::uint32_t mask, std::vector<std::uint32_t> pixels) {
        xFreeColorsReq request{};
        request.reqType = X_FreeColors;
        request.cmap = map;
        request.planeMask = mask;
        return client.Run(HandleFreeColors, request, BytesOf(pixels));
    }

    // Each item is 12 bytes: pixel, red, green, blue, the flags that choose which components to
    // store, and padding.
    XError StoreColors(ResourceId map, std::vector<xColorItem> items) {
        xStoreColorsReq request{};
        request.reqType = X_StoreColors;
        request.cmap = map;
        return client.Run(HandleStoreColors, request, BytesOf(items));
    }

    /// QueryColors: the reply's colours, or the error.
    XError Query(ResourceId map, std::vector<std::uint32_t> pixels, std::vector<ColorRgb>* out) {
        xQueryColorsReq request{};
        request.reqType = X_QueryColors;
        request.cmap = map;
        const XError error = client.Run(HandleQueryColors, request, BytesOf(pixels));
        const auto output = client.TakeOutput();
        if (error == XError::NoError && out) {
            EXPECT_EQ(LoadAt<CARD16>(output, 8), pixels.size());
            // Each colour takes 8 bytes, or two 4-byte units, so colour i starts at 32 + 8 * i.
            EXPECT_EQ(LoadAt<CARD32>(output, 4), 2 * pixels.size());
            out->clear();
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const std::size_t at = 32 + 8 * i;
                out->push_back({LoadAt<CARD16>(output, at), LoadAt<CARD16>(output, at + 2),
                                LoadAt<CARD16>(output, at + 4)});
            }
        }
        return error;
    }

    XError lastError = XError::NoError;
};

TEST_F(ColormapTest, ReadOnlyCellsAreSharedAndCounted) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    // The two start values differ, so the comparison below cannot succeed on variables that were
    // left unwritten.
    std::uint32_t first = 99;
    std::uint32_t second = 98;
    ColorRgb got;
    ASSERT_EQ(AllocColor(Id(1), {1, 2, 3}, &first, &got), XError::NoError);
    ASSERT_EQ(AllocColor(Id(1), {1, 2, 3}, &second), XError::NoError);
    EXPECT_EQ(first, second);
    EXPECT_EQ(got.blue, 3);
    EXPECT_EQ(map->channels[0].entries[first].referenceCount, 2);
    ASSERT_EQ(graphics::storedColors.size(), 1u) << "only the new cell goes to the display";
    // The text reads pixel=red,green,blue/flags; 7 stands for all three components.
    EXPECT_EQ(graphics::Describe(graphics::storedColors[0]), "0=0001,0002,0003/7");

    // Each call gives back one share: the count goes from 2 to 1, then the cell becomes free, and
    // a third call finds nothing that the client owns.
    EXPECT_EQ(FreeColors(Id(1), 0, {first}), XError::NoError);
    EXPECT_EQ(map->channels[0].entries[first].referenceCount, 1);
    EXPECT_EQ(FreeColors(Id(1), 0, {first}), XError::NoError);
    EXPECT_EQ(map->channels[0].entries[first].referenceCount, FreeCell);
    EXPECT_EQ(FreeColors(Id(1), 0, {first}), XError::Access) << "no longer the client's";
    EXPECT_EQ(map->channels[0].freeCount, 256);
}

TEST_F(ColormapTest, ASharedCellNeverWrapsItsCount) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    const int index = client.record().index;
    std::uint32_t pixel = 0;
    for (int i = 0; i < MaxCellShares; ++i) {
        // AllocReadOnlyColor takes the components and the pixel by reference, so they are set anew
        // on each pass in case the call changes them.
        std::uint16_t red = 0x4000, green = 0, blue = 0;
        pixel = 0;
        ASSERT_EQ(AllocReadOnlyColor(*map, red, green, blue, pixel, index), XError::NoError);
        ASSERT_EQ(pixel, 0u);
    }
    EXPECT_EQ(map->channels[0].entries[0].referenceCount, MaxCellShares);
    // The next one takes another cell of the same colour instead of wrapping to free.
    ASSERT_EQ(AllocColor(Id(1), {0x4000, 0, 0}, &pixel), XError::NoError);
    EXPECT_EQ(pixel, 1u);
    EXPECT_EQ(map->channels[0].entries[0].referenceCount, MaxCellShares);
    EXPECT_EQ(map->channels[0].entries[1].referenceCount, 1);

    // One entry per share, not per cell: cell 0 has to be named MaxCellShares times, and cell 1
    // once. Only then is the client's list of pixels empty.
    std::vector<std::uint32_t> all(MaxCellShares, 0);
    all.push_back(1);
    EXPECT_EQ(FreeColorCells(*map, index, all, 0), XError::NoError);
    EXPECT_EQ(map->channels[0].freeCount, 256);
    EXPECT_TRUE(map->channels[0].clientPixels[index].empty());
}

TEST_F(ColormapTest, AFullMapAnswersBadAlloc) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    // 256 different greys use up every cell. A further new colour then fails instead of falling
    // back to the nearest one, while a colour already present needs no free cell.
    for (std::uint16_t i = 0; i < 256; ++i) {
        ASSERT_EQ(AllocColor(Id(1), {i, i, i}), XError::NoError);
    }
    EXPECT_EQ(AllocColor(Id(1), {0xFFFF, 0, 0}), XError::Alloc);
    EXPECT_EQ(AllocColor(Id(1), {7, 7, 7}), XError::NoError) << "an existing colour is shared";
}

TEST_F(ColormapTest, TrueAndStaticMaps) {
    // A TrueColor map has no cells that could be reserved, so AllocAll does not match its visual.
    EXPECT_EQ(Create(Id(1), graphics::TrueVisual, AllocAll), nullptr);
    EXPECT_EQ(lastError, XError::Match);
    ColormapRecord* trueMap = Create(Id(1), graphics::TrueVisual);
    ASSERT_NE(trueMap, nullptr);
    EXPECT_TRUE(trueMap->channels[0].entries.empty());
    std::uint32_t pixel = 0;
    ColorRgb got;
    ASSERT_EQ(AllocColor(Id(1), {0xFFFF, 0x8000, 0}, &pixel, &got), XError::NoError);
    EXPECT_EQ(pixel, 0x80FFu);
    EXPECT_EQ(got.red, 0xFFFF);
    EXPECT_EQ(got.green, 0x8000);
    // Freeing succeeds although the map holds no entries to give up; storing into it, by contrast,
    // is refused.
    EXPECT_EQ(FreeColors(Id(1), 0, {pixel}), XError::NoError);
    EXPECT_EQ(StoreColors(Id(1), {{5, 0, 0, 0, DoRed, 0}}), XError::Access);
    std::vector<ColorRgb> colours;
    ASSERT_EQ(Query(Id(1), {0x123456}, &colours), XError::NoError);
    EXPECT_EQ(colours[0].red, 0x1200);
    EXPECT_EQ(colours[0].blue, 0x5600);

    // The two greys lie equally far from mid grey: the lower pixel wins.
    ColormapRecord* fixed = Create(Id(2), graphics::StaticVisual);
    ASSERT_NE(fixed, nullptr);
    ASSERT_EQ(AllocColor(Id(2), {0x8000, 0x8000, 0x8000}, &pixel, &got), XError::NoError);
    // Mid grey 0x8000 is 0x1000 away from both 0x7000 and 0x9000. A static map answers with the
    // nearest colour it has, not with an error.
    EXPECT_EQ(pixel, 1u);
    EXPECT_EQ(got.red, 0x7000);
    EXPECT_EQ(StoreColors(Id(2), {{1, 0, 0, 0, DoRed, 0}}), XError::Access);
    std::uint32_t pixels[1];
    std::uint32_t masks[1];
    // The cells of a static map cannot become private to a client, so even a request for one ends
    // in Alloc.
    EXPECT_EQ(AllocWritableCells(1, *fixed, 1, 0, false, pixels, masks), XError::Alloc);
}

TEST_F(ColormapTest, WritableCellsAndPlanes) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    xAllocColorCellsReq cells{};
    cells.reqType = X_AllocColorCells;
    cells.cmap = Id(1);
    // Two colours with one plane need 2 * 2 = 4 cells. The pixels 0 and 2 with mask 1 name the
    // cells 0 to 3, and the reply carries two pixels and one mask, 12 bytes behind its first 32.
    cells.colors = 2;
    cells.planes = 1;
    ASSERT_EQ(client.Run(HandleAllocColorCells, cells), XError::NoError);
    auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u + 12);
    EXPECT_EQ(LoadAt<CARD16>(output, 8), 2);
    EXPECT_EQ(LoadAt<CARD16>(output, 10), 1);
    EXPECT_EQ(LoadAt<CARD32>(output, 32), 0u);
    EXPECT_EQ(LoadAt<CARD32>(output, 36), 2u);
    EXPECT_EQ(LoadAt<CARD32>(output, 40), 1u);
    for (int pixel = 0; pixel < 4; ++pixel) {
        EXPECT_EQ(map->channels[0].entries[pixel].referenceCount, PrivateCell);
    }
    // No colours at all is a bad value, and so is a `contiguous` other than 0 or 1.
    cells.colors = 0;
    EXPECT_EQ(client.Run(HandleAllocColorCells, cells), XError::Value);
    cells.colors = 1;
    cells.contiguous = 2;
    EXPECT_EQ(client.Run(HandleAllocColorCells, cells), XError::Value);
    cells.contiguous = 0;
    // Each plane doubles the cells per colour, so 32 planes would need 2^32 of them. That count
    // does not fit in 32 bits, so it must be refused before it is computed there.
    cells.planes = 32;
    EXPECT_EQ(client.Run(HandleAllocColorCells, cells), XError::Alloc);

    // Planes: one each of red, green and blue on one base share their components.
    xAllocColorPlanesReq planes{};
    planes.reqType = X_AllocColorPlanes;
    planes.cmap = Id(1);
    planes.colors = 1;
    // One plane per component gives 2^3 = 8 cells for the single colour.
    planes.red = planes.green = planes.blue = 1;
    ASSERT_EQ(client.Run(HandleAllocColorPlanes, planes), XError::NoError);
    output = client.TakeOutput();
    ASSERT_EQ(output.size(), 36u);
    // The masks stand in the reply's fixed part; the pixels follow from byte 32 on.
    const std::uint32_t base = LoadAt<CARD32>(output, 32);
    const std::uint32_t red = LoadAt<CARD32>(output, 12);
    const std::uint32_t green = LoadAt<CARD32>(output, 16);
    const std::uint32_t blue = LoadAt<CARD32>(output, 20);
    EXPECT_EQ(base, 8u) << "cells 0-3 are taken, so the first free group of 8 starts at 8";
    EXPECT_EQ(red | green | blue, 7u);
    EXPECT_EQ(std::popcount(red) + std::popcount(green) + std::popcount(blue), 3);

    // Storing red into the base shows in the three other cells that share that red.
    graphics::storedColors.clear();
    ASSERT_EQ(StoreColors(Id(1), {{base, 0x1111, 0, 0, DoRed, 0}}), XError::NoError);
    std::vector<std::string> stored;
    for (const auto& item : graphics::storedColors) stored.push_back(graphics::Describe(item));
    // Of the eight cells, the four without the red bit share the base's red: the base itself and
    // the base with green, with blue and with both.
    EXPECT_EQ(stored.size(), 4u);
    std::vector<ColorRgb> colours;
    // The first pixel lacks the red bit and so shows the stored red. The second has it and uses
    // the other red component, which is still 0.
    ASSERT_EQ(Query(Id(1), {base | green | blue, base | red}, &colours), XError::NoError);
    EXPECT_EQ(colours[0].red, 0x1111);
    EXPECT_EQ(colours[1].red, 0);

    // Freeing the group frees all eight cells and their shared components.
    EXPECT_EQ(FreeColors(Id(1), red | green | blue, {base}), XError::NoError);
    for (std::uint32_t c = 0; c < 8; ++c) {
        EXPECT_EQ(map->channels[0].entries[base + c].referenceCount, FreeCell);
        EXPECT_FALSE(map->channels[0].entries[base + c].isShared);
    }
}

TEST_F(ColormapTest, PlanesWithGapsWhenNoContiguousMaskFits) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    std::vector<std::uint32_t> all(256);
    // Takes every cell, so that the test alone decides which ones are free. With no planes asked
    // for, there is no mask to return and an empty span will do.
    ASSERT_EQ(AllocWritableCells(1, *map, 256, 0, false, all, {}), XError::NoError);
    // Only 0, 1, 4 and 5 are free: no two contiguous planes fit, planes 1 and 4 do.
    ASSERT_EQ(FreeColors(Id(1), 0, {0, 1, 4, 5}), XError::NoError);
    std::uint32_t pixels[1];
    std::uint32_t masks[2];
    EXPECT_EQ(AllocWritableCells(1, *map, 1, 2, true, pixels, masks), XError::Alloc);
    // Pixel 0 with masks 1 and 4 gives 0, 1, 4 and 5, just the free cells. A contiguous mask such
    // as 3 would need 0 to 3, and 2 and 3 are taken.
    ASSERT_EQ(AllocWritableCells(1, *map, 1, 2, false, pixels, masks), XError::NoError);
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(masks[0], 1u);
    EXPECT_EQ(masks[1], 4u);
    EXPECT_EQ(map->channels[0].freeCount, 0);
}

TEST_F(ColormapTest, FreeingAMaskBeyondTheVisualFreesTheRestAndNamesTheValue) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    std::uint32_t pixels[2];
    std::uint32_t masks[1];
    // Two pixels with one plane occupy four cells.
    ASSERT_EQ(AllocWritableCells(1, *map, 2, 1, true, pixels, masks), XError::NoError);
    // The pixels have eight bits, so 0x100 lies outside them. Combinations with that bit are
    // reported as Value, but those without it are still freed, which brings freeCount back to 256.
    EXPECT_EQ(FreeColors(Id(1), masks[0] | 0x100, {pixels[0], pixels[1]}), XError::Value);
    EXPECT_EQ(client.record().errorValue, pixels[0] | masks[0] | 0x100);
    EXPECT_EQ(map->channels[0].freeCount, 256);
    // 300 is beyond the map and gives Value; 5 is a free cell that the client does not hold and
    // gives Access. Each pixel is tried, so the order of the list decides which error is returned.
    EXPECT_EQ(FreeColors(Id(1), 0, {300, 5}), XError::Access) << "the last error wins";
    EXPECT_EQ(FreeColors(Id(1), 0, {5, 300}), XError::Value);
    EXPECT_EQ(client.record().errorValue, 300u);
}

TEST_F(ColormapTest, StoreAndQueryKeepGoingPastBadItems) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    std::uint32_t readOnly = 0;
    ASSERT_EQ(AllocColor(Id(1), {9, 9, 9}, &readOnly), XError::NoError);
    std::uint32_t writable[1];
    ASSERT_EQ(AllocWritableCells(1, *map, 1, 0, false, writable, {}), XError::NoError);
    graphics::storedColors.clear();
    // The first item fails because its cell is read-only, yet the second is still stored. Its
    // flags are red and blue, 1 + 4 = 5, so the green 0xBBBB is left out and the cell keeps 0.
    EXPECT_EQ(StoreColors(Id(1), {{readOnly, 1, 1, 1, DoRed, 0},
                                  {writable[0], 0xAAAA, 0xBBBB, 0xCCCC, DoRed | DoBlue, 0}}),
              XError::Access);
    EXPECT_EQ(client.record().errorValue, readOnly);
    ASSERT_EQ(graphics::storedColors.size(), 1u);
    // The green was not asked for: what the cell holds is read back.
    EXPECT_EQ(graphics::Describe(graphics::storedColors[0]), "1=aaaa,0000,cccc/5");

    xStoreColorsReq request{};
    request.reqType = X_StoreColors;
    request.cmap = Id(1);
    // 13 bytes are no whole number of 12-byte items, so the request is refused by its length. An
    // empty list, by contrast, is valid.
    EXPECT_EQ(client.Run(HandleStoreColors, request, std::vector<std::uint8_t>(13)),
              XError::Length);
    EXPECT_EQ(StoreColors(Id(1), {}), XError::NoError);

    std::vector<ColorRgb> colours;
    // A single pixel beyond the map makes the whole query fail, even though the first one is good.
    EXPECT_EQ(Query(Id(1), {writable[0], 256}, &colours), XError::Value);
    EXPECT_EQ(client.record().errorValue, 256u);
    ASSERT_EQ(Query(Id(1), {}, &colours), XError::NoError);
    EXPECT_TRUE(colours.empty());
    ASSERT_EQ(Query(Id(1), {writable[0]}, &colours), XError::NoError);
    EXPECT_EQ(colours[0].blue, 0xCCCC);
}

TEST_F(ColormapTest, NamedColours) {
    ASSERT_NE(Create(Id(1), graphics::PseudoVisual), nullptr);
    xAllocNamedColorReq request{};
    request.reqType = X_AllocNamedColor;
    request.cmap = Id(1);
    request.nbytes = 4;
    // Names are matched without regard to case. The colours come out as 8-bit values in the high
    // byte: 0x80 becomes 0x8000 here, and red below is 0xFF00 rather than 0xFFFF.
    ASSERT_EQ(client.Run(HandleAllocNamedColor, request, TextBytes("NaVy")), XError::NoError);
    auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(LoadAt<CARD16>(output, 16), 0x8000);  // exact blue
    EXPECT_EQ(LoadAt<CARD16>(output, 22), 0x8000);  // visual blue
    request.nbytes = 5;
    // Cleared first, so that the check below can show that an unknown name leaves the error value
    // alone.
    client.record().errorValue = 0;
    EXPECT_EQ(client.Run(HandleAllocNamedColor, request, TextBytes("beige")), XError::Name);
    EXPECT_EQ(client.record().errorValue, 0u);
    // nbytes is still 5, but the request carries only the four bytes of "navy".
    EXPECT_EQ(client.Run(HandleAllocNamedColor, request, TextBytes("navy")), XError::Length);

    xLookupColorReq lookup{};
    lookup.reqType = X_LookupColor;
    lookup.cmap = Id(1);
    lookup.nbytes = 3;
    ASSERT_EQ(client.Run(HandleLookupColor, lookup, TextBytes("red")), XError::NoError);
    output = client.TakeOutput();
    EXPECT_EQ(LoadAt<CARD16>(output, 8), 0xFF00);

    std::uint32_t writable[1];
    ASSERT_EQ(
        AllocWritableCells(
            1, *static_cast<ColormapRecord*>(LookupResourceByType(Id(1), ColormapResourceType)), 1,
            0, false, writable, {}),
        XError::NoError);
    xStoreNamedColorReq store{};
    store.reqType = X_StoreNamedColor;
    // Only green is asked for, so the cell's red must remain 0 although gray50 has a red component
    // too.
    store.flags = DoGreen;
    store.cmap = Id(1);
    store.pixel = writable[0];
    store.nbytes = 6;
    ASSERT_EQ(client.Run(HandleStoreNamedColor, store, TextBytes("gray50")), XError::NoError);
    std::vector<ColorRgb> colours;
    ASSERT_EQ(Query(Id(1), {writable[0]}, &colours), XError::NoError);
    EXPECT_EQ(colours[0].green, 0x7F00);
    EXPECT_EQ(colours[0].red, 0);
}

TEST_F(ColormapTest, CellsInAnotherClientsMapGoWithTheClient) {
    ColormapRecord* map = nullptr;
    // The map is not created for the test client, so it outlives that client's resources and can
    // still be examined after the release.
    ASSERT_EQ(NewColormap(0x200, screen(), screen().visuals[0], map, AllocNone, 0),
              XError::NoError);
    std::uint32_t pixel = 0;
    ASSERT_EQ(AllocColor(0x200, {5, 5, 5}, &pixel), XError::NoError);
    ASSERT_EQ(AllocColor(0x200, {6, 6, 6}), XError::NoError);
    EXPECT_EQ(map->channels[0].freeCount, 254);
    // The client owns two cells but not the map. Letting its resources go has to free those cells
    // and empty its pixel list; otherwise they would stay taken for as long as the map exists.
    ReleaseClientResources(&client.record());
    EXPECT_EQ(map->channels[0].freeCount, 256);
    EXPECT_TRUE(map->channels[0].clientPixels[1].empty());
}

TEST_F(ColormapTest, FreeingAMapTellsTheWindowsThatUseIt) {
    ASSERT_NE(Create(Id(1), graphics::PseudoVisual), nullptr);
    // A child of the root that uses the map and selects ColormapNotify.
    auto* child = HeapNew<WindowRecord>();
    child->windowClass = static_cast<std::uint8_t>(WindowClass::InOut);
    child->depth = 8;
    child->id = Id(30);
    child->screen = &screen();
    child->parent = &root();
    child->eventMask = ColormapChangeMask;
    child->optional = HeapNew<WindowOptionalRecord>();
    child->optional->visual = graphics::PseudoVisual;
    child->optional->colormap = Id(1);
    // Linked in as the root's only child, so that a walk through the window tree can reach it.
    root().firstChild = root().lastChild = child;
    ASSERT_TRUE(AddResource(Id(30), WindowResourceType, static_cast<DrawableHeader*>(child)));

    xResourceReq request{};
    request.reqType = X_FreeColormap;
    request.id = Id(1);
    ASSERT_EQ(client.Run(HandleFreeColormap, request), XError::NoError);
    // Either outcome means that the window no longer refers to the freed map: the optional record
    // is gone, or its colormap is None.
    EXPECT_TRUE(!child->optional || child->optional->colormap == None);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"UninstallColormap " + std::to_string(Id(1))});
    // One event: the window at byte 4 and the colormap, now None, at byte 8. The client receives
    // it because the window selects ColormapChangeMask.
    const auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 32u);
    EXPECT_EQ(output[0], ColormapNotify);
    EXPECT_EQ(LoadAt<CARD32>(output, 4), Id(30));
    EXPECT_EQ(LoadAt<CARD32>(output, 8), CARD32{None});
    EXPECT_EQ(output[12], xTrue);  // new
    EXPECT_EQ(output[13], ColormapUninstalled);
    // Undoes the hand-made link to the child before the test goes on.
    root().firstChild = root().lastChild = nullptr;
    // The same request now fails with the id as its error value, which shows that the first one
    // removed the resource.
    EXPECT_EQ(client.Run(HandleFreeColormap, request), XError::Colormap);
    EXPECT_EQ(client.record().errorValue, Id(1));

    // The screen's default colormap is kept, silently.
    ColormapRecord* map = nullptr;
    screen().defaultColormap = 0x300;
    ASSERT_EQ(NewColormap(0x300, screen(), screen().visuals[0], map, AllocNone, 0),
              XError::NoError);
    request.id = 0x300;
    EXPECT_EQ(client.Run(HandleFreeColormap, request), XError::NoError);
    EXPECT_NE(LookupResourceByType(0x300, ColormapResourceType), nullptr);
}

TEST_F(ColormapTest, AllocAllMapsRefuseFreeingAndCopyOverWhole) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual, AllocAll);
    ASSERT_NE(map, nullptr);
    // AllocAll reserves all 256 cells for the creator, who may store into them but cannot free
    // them one by one.
    EXPECT_EQ(map->channels[0].freeCount, 0);
    EXPECT_EQ(FreeColors(Id(1), 0, {3}), XError::Access);
    ASSERT_EQ(StoreColors(Id(1), {{3, 0x3333, 0, 0, DoRed, 0}}), XError::NoError);

    xCopyColormapAndFreeReq copy{};
    copy.reqType = X_CopyColormapAndFree;
    copy.mid = Id(2);
    copy.srcCmap = Id(1);
    graphics::storedColors.clear();
    ASSERT_EQ(client.Run(HandleCopyColormapAndFree, copy), XError::NoError);
    auto* copied = static_cast<ColormapRecord*>(LookupResourceByType(Id(2), ColormapResourceType));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->channels[0].entries[3].local.red, 0x3333);
    // The copy's whole table is sent to the display, not just the cell that was changed.
    EXPECT_EQ(graphics::storedColors.size(), 256u);
    EXPECT_EQ(map->channels[0].freeCount, 256) << "the old map's cells are given up";
    // The new id exists by now, so running the same request again is refused as a bad choice of
    // id.
    EXPECT_EQ(client.Run(HandleCopyColormapAndFree, copy), XError::IDChoice);
}

TEST_F(ColormapTest, CopyMovesTheClientsCells) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    std::uint32_t pixel = 0;
    ASSERT_EQ(AllocColor(Id(1), {1, 1, 1}, &pixel), XError::NoError);
    ASSERT_EQ(AllocColor(Id(1), {1, 1, 1}), XError::NoError);
    std::uint32_t writable[1];
    ASSERT_EQ(AllocWritableCells(1, *map, 1, 0, false, writable, {}), XError::NoError);
    ColormapRecord* copied = nullptr;
    ASSERT_EQ(CopyAndFreeColormap(Id(2), *map, 1), XError::NoError);
    copied = static_cast<ColormapRecord*>(LookupResourceByType(Id(2), ColormapResourceType));
    ASSERT_NE(copied, nullptr);
    // Both shares move with the cell. The copy thus has two cells in use, which leaves 254 free,
    // but three entries in the client's list: two for the shared pixel and one for the private
    // one.
    EXPECT_EQ(copied->channels[0].entries[pixel].referenceCount, 2);
    EXPECT_EQ(copied->channels[0].entries[writable[0]].referenceCount, PrivateCell);
    EXPECT_EQ(copied->channels[0].freeCount, 254);
    EXPECT_EQ(map->channels[0].freeCount, 256);
    EXPECT_EQ(copied->channels[0].clientPixels[1].size(), 3u);
}

TEST_F(ColormapTest, DirectColorChannels) {
    ColormapRecord* map = Create(Id(1), graphics::DirectVisual);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->channels[1].size, 8u);
    std::uint32_t pixel = 0;
    ASSERT_EQ(AllocColor(Id(1), {1, 2, 3}, &pixel), XError::NoError);
    // Each component has its own table of cells, and the first free entry is 0 in all three, so
    // the combined pixel is 0. The second colour needs a new green only, entry 1, which sits at
    // bit 3.
    EXPECT_EQ(pixel, 0u);
    ASSERT_EQ(AllocColor(Id(1), {1, 5, 3}, &pixel), XError::NoError);
    EXPECT_EQ(pixel, 1u << 3) << "red and blue shared, a new green";

    std::uint32_t pixels[1];
    std::uint32_t masks[2];
    // One pixel with two planes takes 2^2 = 4 entries of each channel. Every mask has one bit per
    // channel, so a single plane selects red, green and blue at the same time.
    ASSERT_EQ(AllocWritableCells(1, *map, 1, 2, true, pixels, masks), XError::NoError);
    EXPECT_EQ(std::popcount(masks[0]), 3) << "one bit of each channel";
    EXPECT_EQ(masks[0] & masks[1], 0u);
    EXPECT_EQ(StoreColors(Id(1), {{pixels[0] | masks[1], 0x1000, 0x2000, 0x3000, 7, 0}}),
              XError::NoError);
    std::vector<ColorRgb> colours;
    ASSERT_EQ(Query(Id(1), {pixels[0] | masks[1]}, &colours), XError::NoError);
    EXPECT_EQ(colours[0].green, 0x2000);
    EXPECT_EQ(Query(Id(1), {0x200}, &colours), XError::Value) << "a bit outside the masks";
    EXPECT_EQ(FreeColors(Id(1), masks[0] | masks[1], {pixels[0]}), XError::NoError);
    // The four writable reds are free again. Of the eight entries only the read-only red remains,
    // the one shared by the first two colours.
    EXPECT_EQ(map->channels[0].freeCount, 7);  // one red stays read-only
}

TEST_F(ColormapTest, AClientOfTheOtherByteOrderGetsItsListsTurnedAround) {
    ColormapRecord* map = Create(Id(1), graphics::PseudoVisual);
    ASSERT_NE(map, nullptr);
    std::uint32_t writable[1];
    ASSERT_EQ(AllocWritableCells(1, *map, 1, 0, false, writable, {}), XError::NoError);
    ASSERT_EQ(StoreColors(Id(1), {{writable[0], 0x1234, 0x5678, 0x9ABC, 7, 0}}), XError::NoError);
    // Needed before a swapped client gets a reply. The map is prepared while the client still uses
    // native order, so that only the query is affected.
    InitReplySwapVector();
    client.record().swapped = true;
    xQueryColorsReq request{};
    request.reqType = X_QueryColors;
    request.cmap = Id(1);
    const std::vector<std::uint32_t> pixels = {writable[0]};
    ASSERT_EQ(client.Run(HandleQueryColors, request, BytesOf(pixels)), XError::NoError);
    // Switching back here does not alter the reply: its bytes were already turned around when the
    // handler queued them.
    client.record().swapped = false;
    const auto output = client.TakeOutput();
    ASSERT_EQ(output.size(), 40u);
    // One colour takes two 4-byte units. The header fields and the list behind it are both
    // swapped, the components as separate 16-bit values.
    EXPECT_EQ(LoadAt<CARD32>(output, 4), Swap32(2));
    EXPECT_EQ(LoadAt<CARD16>(output, 8), Swap16(1));
    EXPECT_EQ(LoadAt<CARD16>(output, 32), Swap16(0x1234));
    EXPECT_EQ(LoadAt<CARD16>(output, 36), Swap16(0x9ABC));
}

TEST_F(ColormapTest, RequestErrors) {
    // The screen has no visual 0x99, and the error names that value. The next call uses 2 for
    // `alloc`, which is neither AllocNone nor AllocAll.
    EXPECT_EQ(Create(Id(1), 0x99), nullptr);
    EXPECT_EQ(lastError, XError::Value);
    EXPECT_EQ(client.record().errorValue, 0x99u);
    EXPECT_EQ(Create(Id(1), graphics::PseudoVisual, 2), nullptr);
    EXPECT_EQ(lastError, XError::Value);
    // 5 is not among the ids that this client may give to its resources.
    EXPECT_EQ(Create(5, graphics::PseudoVisual), nullptr);
    EXPECT_EQ(lastError, XError::IDChoice);
    EXPECT_EQ(AllocColor(Id(7), {0, 0, 0}), XError::Colormap);
    EXPECT_EQ(client.record().errorValue, Id(7));
    {
        // When memory runs out, the lookup inside Create finds nothing, so no half-made map stays
        // registered. The same id can be used right after the block.
        HeapFailureScope failing(0);
        EXPECT_EQ(Create(Id(1), graphics::PseudoVisual), nullptr);
        EXPECT_EQ(lastError, XError::Alloc);
    }

    ASSERT_NE(Create(Id(1), graphics::PseudoVisual), nullptr);
    xResourceReq install{};
    install.reqType = X_InstallColormap;
    install.id = Id(1);
    ASSERT_EQ(client.Run(HandleInstallColormap, install), XError::NoError);
    xResourceReq list{};
    list.reqType = X_ListInstalledColormaps;
    // This request names a window, not a colormap, which is why Id(3), where no window exists,
    // ends in a Window error below.
    list.id = RootId;
    ASSERT_EQ(client.Run(HandleListInstalledColormaps, list), XError::NoError);
    const auto output = client.TakeOutput();
    // 32 bytes plus one 4-byte id: installing the map leaves it as the only one in the list.
    ASSERT_EQ(output.size(), 36u);
    EXPECT_EQ(LoadAt<CARD16>(output, 8), 1);
    EXPECT_EQ(LoadAt<CARD32>(output, 32), Id(1));
    EXPECT_TRUE(IsColormapInstalled(Id(1), root()));
    list.id = Id(3);
    EXPECT_EQ(client.Run(HandleListInstalledColormaps, list), XError::Window);
}

}  // namespace
