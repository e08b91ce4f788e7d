/*
 * Creates, copies, queries and destroys X colormaps and answers the protocol requests that work on
 * them. A request handler checks the request's length, finds its records by id, calls the cell
 * operations or the screen's hooks, and then sends a reply or returns an error. A new map is
 * registered as a resource, so its destruction runs through the delete procedures registered here,
 * which must be in place before a map is freed. TrueColor maps hold no cell tables, DirectColor
 * maps use three and the other classes one. Cells are tracked per client, so one client's share
 * can be released or moved alone.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "core/colormap.h"
#include "core/events.h"
#include "core/gc.h"
#include "core/host/colour_names.h"
#include "core/reply.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_lookup.h"

namespace {

using ItemList = std::vector<xColorItem, HeapAllocator<xColorItem>>;
using IdList = std::vector<std::uint32_t, HeapAllocator<std::uint32_t>>;

// DirectColor is the one class with a table per channel; callers use this to choose between three
// tables and channel 0 alone.
bool IsDirect(const ColormapRecord& colormap) {
    return colormap.visualClass == DirectColor;
}

/// The channel masks, shifts and sizes of a DirectColor visual.
void SetUpDirectChannels(ColormapRecord& colormap, const VisualRecord& visual) {
    const std::uint32_t masks[3] = {visual.redMask, visual.greenMask, visual.blueMask};
    const int shifts[3] = {visual.redOffset, visual.greenOffset, visual.blueOffset};
    for (int c = 0; c < 3; ++c) {
        ColormapChannel& table = colormap.channels[c];
        table.mask = masks[c];
        table.shift = shifts[c];
        // A mask of 0xFF0000 with shift 16 gives 0xFF, so 256 cells. The sum counts index 0 as
        // well as the highest index.
        const std::uint32_t size = (masks[c] >> shifts[c]) + 1;
        // The size is capped at the storage that exists, so an index below size is always a valid
        // entry. The entries must therefore be resized before this function runs; with empty
        // entries every channel would get size 0.
        table.size =
            std::min<std::uint32_t>(size, static_cast<std::uint32_t>(table.entries.size()));
        table.freeCount = static_cast<int>(table.size);
    }
}

/// Every cell private and listed for the client, as AllocAll makes them.
void AllocateAllCells(ColormapChannel& table, int clientIndex) {
    PixelList& list = table.clientPixels[static_cast<std::size_t>(clientIndex)];
    // This resize is the step that can throw, and it comes before any cell changes. NewColormap
    // catches the exception and discards the whole map.
    list.resize(table.size);
    for (std::uint32_t i = 0; i < table.size; ++i) {
        table.entries[i].referenceCount = PrivateCell;
        // Index i stands for cell i in this one table, not for a whole pixel, so the three
        // DirectColor tables each get their own list starting at 0.
        list[i] = i;
    }
    table.freeCount = 0;
}

void DeleteColormapRecord(ColormapRecord* colormap) {
    HeapDelete(colormap);
}

/// Sends ColormapNotify to a window that uses the map.
WalkAnswer NotifyColormapWindow(WindowRecord& window, void* data, bool gone, bool installed) {
    const ColormapId id = *static_cast<const ColormapId*>(data);
    // An input-only window has no colormap to ask for, so it counts as None and is told apart
    // before WindowColormap is called.
    const ColormapId used = window.IsInputOnly() ? ColormapId{None} : WindowColormap(window);
    if (used != id) return WalkAnswer::Descend;
    xEvent event{};
    event.u.u.type = ColormapNotify;
    event.u.colormap.window = window.id;
    event.u.colormap.colormap = gone ? ColormapId{None} : id;
    // c_new tells the client whether the window's colormap attribute changed (true, when the map
    // is gone) or only its installed state did (false).
    event.u.colormap.c_new = gone ? xTrue : xFalse;
    event.u.colormap.state = installed ? ColormapInstalled : ColormapUninstalled;
    DeliverWindowEvents(window, {&event, 1}, nullptr);
    // The window must not keep naming a freed map, so its own colormap setting is reset to None.
    // The optional record is then offered for removal, as it may now hold nothing but defaults.
    if (gone && window.optional) {
        window.optional->colormap = None;
        DropOptionalIfDefault(window);
    }
    return WalkAnswer::Descend;
}

/// The colour of every allocated cell, as StoreColors items.
void CollectAllocatedCells(ColormapRecord& colormap, ItemList& items) {
    if (IsDirect(colormap)) {
        // The loop runs to the largest channel, since the three can differ in size: with 32, 64
        // and 32 cells it makes 64 passes, and a channel that has run out adds the value 0.
        const std::uint32_t count = std::max(
            {colormap.channels[0].size, colormap.channels[1].size, colormap.channels[2].size});
        for (std::uint32_t i = 0; i < count; ++i) {
            bool used = false;
            std::uint16_t values[3] = {};
            for (int c = 0; c < 3; ++c) {
                const ColormapChannel& table = colormap.channels[c];
                if (i >= table.size) continue;
                const ColormapEntry& entry = table.entries[i];
                // One used cell in any channel is enough to emit the item, so the other two
                // components may come from cells that are free.
                used = used || entry.referenceCount != FreeCell;
                const ColorRgb color = entry.Color();
                values[c] = c == 0 ? color.red : c == 1 ? color.green : color.blue;
            }
            if (!used) continue;
            xColorItem item{};
            // The same index is placed in all three channel fields. With shifts 16, 8 and 0, index
            // 5 becomes pixel 0x050505, so one item covers cell 5 of each table.
            item.pixel = (i << colormap.channels[0].shift) | (i << colormap.channels[1].shift) |
                         (i << colormap.channels[2].shift);
            item.red = values[0];
            item.green = values[1];
            item.blue = values[2];
            item.flags = DoRed | DoGreen | DoBlue;
            items.push_back(item);
        }
        return;
    }
    const ColormapChannel& table = colormap.channels[0];
    for (std::uint32_t i = 0; i < table.size; ++i) {
        const ColormapEntry& entry = table.entries[i];
        if (entry.referenceCount == FreeCell) continue;
        const ColorRgb color = entry.Color();
        xColorItem item{};
        item.pixel = i;
        item.red = color.red;
        item.green = color.green;
        item.blue = color.blue;
        item.flags = DoRed | DoGreen | DoBlue;
        items.push_back(item);
    }
}

/// Moves the client's cells of one table from the old map to the new one.
void MoveClientCells(ColormapRecord& source, ColormapRecord& target, ColorChannel channel,
                     int clientIndex) {
    ColormapChannel& from = source.Table(channel);
    ColormapChannel& to = target.Table(channel);
    PixelList& list = from.clientPixels[static_cast<std::size_t>(clientIndex)];
    // A static map's cells are the display's fixed colours, the same in both maps; only
    // the client's list moves.
    int taken = 0;
    // The list has one element per allocation, so a cell the client allocated twice appears twice.
    // For a list of 7, 7 the first pass fills free cell 7 with count 1 and the second raises it to
    // 2, while the old map is released once per pass.
    for (std::size_t i = 0; source.IsDynamic() && i < list.size(); ++i) {
        const std::uint32_t index = list[i];
        // The index must fit both tables before either is touched. An index that does not fit is
        // skipped, without a release in the old map.
        if (index >= from.size || index >= to.size) continue;
        ColormapEntry& old = from.entries[index];
        ColormapEntry& entry = to.entries[index];
        if (entry.referenceCount > 0) {
            // The count stops at MaxCellShares, which keeps the signed 16-bit value from running
            // past its limit.
            if (entry.referenceCount < MaxCellShares) ++entry.referenceCount;
        } else if (entry.referenceCount == FreeCell) {
            // The shared components go with the cell; the old cell no longer holds them.
            entry = old;
            // A shared cell starts again at 1, because other clients' shares stay behind in the
            // old map; this client's further shares are added by later passes. A private cell
            // stays private.
            entry.referenceCount = old.referenceCount > 0 ? std::int16_t{1} : PrivateCell;
            old.isShared = false;
            ++taken;
        }
        // A cell that is private in the new map stays as it is: counting it up would
        // make it free.
        ReleaseCell(source, index, channel);
    }
    // Only cells that went from free to used lower the free count; a further share of the same
    // cell costs nothing.
    to.freeCount -= taken;
    to.clientPixels[static_cast<std::size_t>(clientIndex)] = std::move(list);
    // A moved-from vector has no guaranteed content. Swapping with a fresh one makes sure the old
    // map lists no cells for this client, so they cannot be released there a second time.
    PixelList().swap(list);
}

// Returns null when no colormap has this id; the handlers turn that into a Colormap error that
// carries the id.
ColormapRecord* LookupColormap(ResourceId id) {
    return static_cast<ColormapRecord*>(LookupResourceByType(id, ColormapResourceType));
}

/// What the colormap handlers answer: a pending close first, else the result.
XError Answer(ClientRecord& client, XError result) {
    return client.exceptionCode != XError::NoError ? client.exceptionCode : result;
}

/// The same, for the requests whose offending value the cell operations leave behind.
XError AnswerWithPendingValue(ClientRecord& client, XError result) {
    // The cell operations report the bad value through the shared pendingErrorValue. It must be
    // copied before another operation can overwrite it, and it is copied on success too, where no
    // error uses it.
    client.errorValue = pendingErrorValue;
    return Answer(client, result);
}

template <class Values>
void WriteListTail(ClientRecord& client, const Values& values, SwapTailWriter writer) {
    // An empty list ends here, so a reply without items consists of its header alone.
    if (values.empty()) return;
    WriteReplyList(
        client,
        {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(values[0])},
        writer);
}

}  // namespace

// On success colormap points to the new map; on each failure path it is null. Ownership changes
// hands at AddResource: before that call a failure deletes the record directly, and after it the
// map may only be freed by its resource id.
XError NewColormap(ResourceId id, ScreenRecord& screen, const VisualRecord& visual,
                   ColormapRecord*& colormap, int alloc, int clientIndex) {
    colormap = nullptr;
    const bool allocAll = alloc == AllocAll;
    // The X visual classes alternate: even numbers (StaticGray, StaticColor, TrueColor) have fixed
    // colours, odd ones (GrayScale, PseudoColor, DirectColor) have writable cells.
    const bool staticClass = (visual.visualClass & 1) == 0;
    // A client may not claim every cell of a map whose colours it cannot write. Client index 0,
    // the server itself, is let through.
    if (allocAll && clientIndex != 0 && staticClass) return XError::Match;

    ColormapRecord* map = HeapNew<ColormapRecord>();
    if (!map) return XError::Alloc;
    map->id = id;
    // HandleFreeColormap relies on this flag to leave the default map alone, so it has to be set
    // from the id at creation.
    map->flags = id == screen.defaultColormap ? ColormapIsDefault : 0;
    map->screen = &screen;
    map->visual = &visual;
    map->visualClass = visual.visualClass;
    if (visual.visualClass != TrueColor) {
        // A negative entry count becomes 0 here; converted directly to size_t it would turn into a
        // huge allocation.
        const auto entries = static_cast<std::size_t>(std::max<int>(visual.colormapEntries, 0));
        const int tables = IsDirect(*map) ? 3 : 1;
        try {
            for (int c = 0; c < tables; ++c) map->channels[c].entries.resize(entries);
            if (IsDirect(*map)) {
                SetUpDirectChannels(*map, visual);
            } else {
                map->channels[0].size = static_cast<std::uint32_t>(entries);
                map->channels[0].freeCount = static_cast<int>(entries);
            }
            if (allocAll) {
                // The flag is limited to dynamic maps. It makes HandleFreeColors refuse with
                // Access and lets CopyAndFreeColormap copy the map whole.
                if (map->IsDynamic()) map->flags |= ColormapAllAllocated;
                for (int c = 0; c < tables; ++c) AllocateAllCells(map->channels[c], clientIndex);
            }
        } catch (const std::bad_alloc&) {
            // The map is not yet a resource at this point, so nothing else refers to it and it can
            // be deleted directly.
            DeleteColormapRecord(map);
            return XError::Alloc;
        }
    }
    if (!AddResource(id, ColormapResourceType, map)) return XError::Alloc;
    // Marks the map as unfinished while the screen's InitColormap hook runs, so code reached from
    // the hook can tell. It is cleared once the hook has accepted the map.
    map->flags |= ColormapBeingCreated;
    if (screen.procs.InitColormap && !screen.procs.InitColormap(*map)) {
        // The resource table owns the map now, so it is freed by id, which leads to
        // FreeColormapResource; deleting it directly would leave a dangling entry in the table.
        FreeResourceById(id, NoResourceType);
        return XError::Alloc;
    }
    map->flags &= ~ColormapBeingCreated;
    colormap = map;
    return XError::NoError;
}

// Delete procedure for a colormap. The order matters: the map is uninstalled and windows are told
// first, then the screen's FreeColormap hook runs while the cells are still intact, and only then
// are shared components and the record released.
void FreeColormapResource(void* value, ResourceId id) {
    auto* colormap = static_cast<ColormapRecord*>(value);
    ScreenRecord& screen = *colormap->screen;
    // Maps whose id belongs to client 0, the server, skip the uninstall and the window walk.
    if (ClientIndexOfId(id) != 0) {
        if (screen.procs.UninstallColormap) screen.procs.UninstallColormap(*colormap);
        // The walk callback reads its data as a ColormapId, so the id is put in a variable of
        // exactly that type. It only has to live until the walk returns.
        ColormapId gone = id;
        WalkScreenWindows(screen, NotifyColormapGone, &gone);
    }
    if (screen.procs.FreeColormap) screen.procs.FreeColormap(*colormap);
    // Each shared component is counted by the cells that use it.
    for (ColormapChannel& table : colormap->channels) {
        for (auto entry = table.entries.rbegin(); entry != table.entries.rend(); ++entry) {
            if (!entry->isShared) continue;
            for (SharedColor* shared :
                 {entry->shared.red, entry->shared.green, entry->shared.blue}) {
                // A component used by two cells starts at 2: the first cell lowers it to 1, the
                // second to 0 and frees it. Cells without isShared are skipped above, which is why
                // MoveClientCells clears the flag on a cell it has moved.
                if (shared && --shared->referenceCount <= 0) HeapDelete(shared);
            }
            entry->isShared = false;
        }
    }
    DeleteColormapRecord(colormap);
}

// Delete procedure for the record that ties a client to cells in a map. The record holds the map's
// id, not a pointer, so it can outlive the map: if the lookup finds nothing, there are no cells to
// release and only the record is deleted.
void FreeClientPixelsResource(void* value, ResourceId) {
    auto* record = static_cast<ColormapClientRecord*>(value);
    ColormapRecord* colormap = LookupColormap(record->colormap);
    if (colormap && colormap->visualClass != TrueColor) {
        ReleaseClientCells(*colormap, record->clientIndex);
    }
    HeapDelete(record);
}

// Creates a map under newId and moves this client's cells into it. The source map itself survives,
// with other clients' cells in place; on an error from NewColormap it is unchanged.
XError CopyAndFreeColormap(ResourceId newId, ColormapRecord& source, int clientIndex) {
    // The whole-map copy applies only if the source was made with AllocAll and the caller owns it.
    // Any other client takes the path that moves just its own cells.
    const bool allAllocated =
        (source.flags & ColormapAllAllocated) && ClientIndexOfId(source.id) == clientIndex;
    ColormapRecord* target = nullptr;
    const XError error = NewColormap(newId, *source.screen, *source.visual, target,
                                     allAllocated ? AllocAll : AllocNone, clientIndex);
    if (error != XError::NoError) return error;
    if (allAllocated) {
        for (int c = 0; c < 3; ++c) {
            ColormapChannel& from = source.channels[c];
            ColormapChannel& to = target->channels[c];
            // For a single-table map, channels 1 and 2 have no entries, so the minimum is 0 and
            // the loop does nothing for them.
            const std::size_t count = std::min(from.entries.size(), to.entries.size());
            for (std::size_t i = 0; i < count; ++i) {
                to.entries[i].local = from.entries[i].local;
                to.entries[i].referenceCount = from.entries[i].referenceCount;
            }
        }
        // The source is no longer fully owned by one client, so the mark goes along with that
        // client's cells. The new map received its own mark from NewColormap.
        source.flags &= ~ColormapAllAllocated;
        ReleaseClientCells(source, clientIndex);
        RefreshColormapCells(*target);
        return XError::NoError;
    }
    if (source.visualClass != TrueColor) {
        if (IsDirect(source)) {
            for (const ColorChannel channel : DirectChannels) {
                MoveClientCells(source, *target, channel, clientIndex);
            }
        } else {
            MoveClientCells(source, *target, ColorChannel::Single, clientIndex);
        }
        // The cells were written straight into the tables, so the display has not seen them yet. A
        // static map has fixed colours and needs no store.
        if (target->IsDynamic()) RefreshColormapCells(*target);
    }
    return XError::NoError;
}

// Sends the colours of all allocated cells to the screen in one StoreColors call. It does nothing
// for TrueColor, which has no cells, or when the screen has no such hook.
void RefreshColormapCells(ColormapRecord& colormap) {
    if (colormap.visualClass == TrueColor || !colormap.screen->procs.StoreColors) return;
    try {
        ItemList items;
        items.reserve(colormap.channels[0].entries.size());
        CollectAllocatedCells(colormap, items);
        if (!items.empty()) {
            colormap.screen->procs.StoreColors(colormap, static_cast<int>(items.size()),
                                               items.data());
        }
    } catch (const std::bad_alloc&) {
        // The display keeps its old colours; nothing else depends on them.
    }
}

// Walk callback for a map being destroyed: matching windows are told that their colormap is now
// None, and their own setting is reset.
WalkAnswer NotifyColormapGone(WindowRecord& window, void* data) {
    return NotifyColormapWindow(window, data, true, false);
}

WalkAnswer NotifyColormapUninstalled(WindowRecord& window, void* data) {
    return NotifyColormapWindow(window, data, false, false);
}

WalkAnswer NotifyColormapInstalled(WindowRecord& window, void* data) {
    return NotifyColormapWindow(window, data, false, true);
}

// Running out of memory, or a screen without the listing hook, gives the same answer as a map that
// is not installed.
bool IsColormapInstalled(std::uint32_t colormapId, WindowRecord& window) {
    ScreenRecord& screen = *window.screen;
    if (!screen.procs.ListInstalledColormaps) return false;
    try {
        // At least one slot is reserved, so the hook gets a real buffer even if the screen reports
        // a maximum of 0 or less.
        IdList ids(static_cast<std::size_t>(std::max<int>(screen.maxInstalledColormaps, 1)));
        const int count = screen.procs.ListInstalledColormaps(screen, ids.data());
        // The reported count is clamped to the buffer, so the search end stays within the vector;
        // a negative count searches nothing.
        const auto end = ids.begin() + std::clamp<int>(count, 0, static_cast<int>(ids.size()));
        return std::find(ids.begin(), end, colormapId) != end;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::uint32_t ColormapVisual(const ColormapRecord& colormap) {
    return colormap.visual->id;
}

ScreenRecord* ColormapScreen(const ColormapRecord& colormap) {
    return colormap.screen;
}

// Returns false for a pixel that is out of range or whose cell is free, and rgb is then left
// untouched. For DirectColor, one free channel cell is enough to fail.
bool ColormapPixelRgb(const ColormapRecord& colormap, std::uint32_t pixel, std::uint16_t rgb[3]) {
    const ColormapRecord& map = colormap;
    // TrueColor has no cells that could be free, so this case must come before the table checks,
    // which would find no entries and refuse the pixel.
    if (map.visualClass == TrueColor) {
        ColorRgb color;
        QueryColorCells(map, {&pixel, 1}, {&color, 1});
        rgb[0] = color.red;
        rgb[1] = color.green;
        rgb[2] = color.blue;
        return true;
    }
    if (IsDirect(map)) {
        for (int c = 0; c < 3; ++c) {
            const ColormapChannel& table = map.channels[c];
            // Picks this channel's cell number out of the pixel. With mask 0xFF00 and shift 8,
            // pixel 0x123456 gives 0x34.
            const std::uint32_t index = (pixel & table.mask) >> table.shift;
            if (index >= table.size || table.entries[index].referenceCount == FreeCell)
                return false;
        }
    } else if (pixel >= map.channels[0].size ||
               map.channels[0].entries[pixel].referenceCount == FreeCell) {
        return false;
    }
    ColorRgb color;
    if (QueryColorCells(map, {&pixel, 1}, {&color, 1}) != XError::NoError) return false;
    rgb[0] = color.red;
    rgb[1] = color.green;
    rgb[2] = color.blue;
    return true;
}

// Without this registration, freeing a colormap id or a client's cell record would not reach the
// two procedures that release their memory and cells.
void RegisterColormapResourceTypes() {
    RegisterBuiltInDeleteProcedure(ColormapResourceType, FreeColormapResource);
    RegisterBuiltInDeleteProcedure(ColormapEntryResourceType, FreeClientPixelsResource);
}

// ---------------------------------------------------------------- requests

XError HandleCreateColormap(ClientRecord& client) {
    const auto request = ReadRequest<xCreateColormapReq>(client);
    if (!request.IsExactly()) return XError::Length;
    // AllocNone is 0 and AllocAll is 1, so one comparison rejects every other value.
    if (request->alloc > AllocAll) return client.Reject(XError::Value, request->alloc);
    // Set before the id check, because IDChoice is returned directly and has to report the id the
    // client asked for.
    client.errorValue = request->mid;
    if (!IsLegalNewId(request->mid, client)) return XError::IDChoice;
    WindowRecord* window = LookupWindowForClient(request->window, client);
    if (!window) return XError::Window;
    ScreenRecord& screen = *window->screen;
    const VisualRecord* visual = screen.FindVisual(request->visual);
    if (!visual) return client.Reject(XError::Value, request->visual);
    ColormapRecord* colormap = nullptr;
    return Answer(
        client, NewColormap(request->mid, screen, *visual, colormap, request->alloc, client.index));
}

XError HandleFreeColormap(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->id);
    if (!colormap) return client.Reject(XError::Colormap, request->id);
    // The screen's default colormap stays, silently.
    if (!(colormap->flags & ColormapIsDefault)) FreeResourceById(request->id, NoResourceType);
    return client.exceptionCode;
}

XError HandleCopyColormapAndFree(ClientRecord& client) {
    const auto request = ReadRequest<xCopyColormapAndFreeReq>(client);
    if (!request.IsExactly()) return XError::Length;
    client.errorValue = request->mid;
    if (!IsLegalNewId(request->mid, client)) return XError::IDChoice;
    ColormapRecord* source = LookupColormap(request->srcCmap);
    if (!source) return client.Reject(XError::Colormap, request->srcCmap);
    return Answer(client, CopyAndFreeColormap(request->mid, *source, client.index));
}

XError HandleInstallColormap(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->id);
    if (!colormap) return client.Reject(XError::Colormap, request->id);
    // Without an install hook the request has no effect but still succeeds.
    if (colormap->screen->procs.InstallColormap) colormap->screen->procs.InstallColormap(*colormap);
    return client.exceptionCode;
}

XError HandleUninstallColormap(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->id);
    if (!colormap) return client.Reject(XError::Colormap, request->id);
    ScreenRecord& screen = *colormap->screen;
    // A request to uninstall the default map is ignored without an error.
    if (colormap->id != screen.defaultColormap && screen.procs.UninstallColormap) {
        screen.procs.UninstallColormap(*colormap);
    }
    return client.exceptionCode;
}

XError HandleListInstalledColormaps(ClientRecord& client) {
    const auto request = ReadRequest<xResourceReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->id, client);
    if (!window) return XError::Window;
    ScreenRecord& screen = *window->screen;
    IdList ids;
    try {
        // The buffer has 8 slots beyond the screen's stated maximum, and it is never empty. The
        // list is cut to the reported count below.
        ids.resize(static_cast<std::size_t>(std::max<int>(screen.maxInstalledColormaps, 0)) + 8);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    int count = screen.procs.ListInstalledColormaps
                    ? screen.procs.ListInstalledColormaps(screen, ids.data())
                    : 0;
    count = std::clamp<int>(count, 0, static_cast<int>(ids.size()));
    ids.resize(static_cast<std::size_t>(count));
    xListInstalledColormapsReply reply{};
    reply.nColormaps = static_cast<CARD16>(count);
    // The reply length counts 4-byte units, and each colormap id takes one, so length and count
    // are equal.
    reply.length = static_cast<CARD32>(count);
    SendReply(client, reply);
    WriteListTail(client, ids, SwapList32AndWrite);
    return client.exceptionCode;
}

XError HandleAllocColor(ClientRecord& client) {
    const auto request = ReadRequest<xAllocColorReq>(client);
    if (!request.IsExactly()) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    xAllocColorReply reply{};
    reply.red = request->red;
    reply.green = request->green;
    reply.blue = request->blue;
    std::uint32_t pixel = 0;
    // The reply's colour fields go in as the requested colour and hold the colour of the allocated
    // cell afterwards, so the client learns what it really got.
    const XError error =
        AllocReadOnlyColor(*colormap, reply.red, reply.green, reply.blue, pixel, client.index);
    if (error != XError::NoError) return Answer(client, error);
    reply.pixel = pixel;
    return SendReply(client, reply);
}

namespace {
/// The name of a named-colour request, looked up for the map's screen.
template <class Request>
bool LookupRequestColorName(const RequestView<Request>& request, const ColormapRecord& colormap,
                            std::uint16_t length, ColorRgb& color) {
    // The name is passed with its length and need not end in a zero byte. Callers must first check
    // with TailIs that the request really holds that many bytes.
    return LookupColorName(colormap.screen->index, request.TailText(length).data(), length,
                           &color.red, &color.green, &color.blue);
}
}  // namespace

XError HandleAllocNamedColor(ClientRecord& client) {
    const auto request = ReadRequest<xAllocNamedColorReq>(client);
    if (!request || !request.TailIs(request->nbytes)) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    ColorRgb exact;
    if (!LookupRequestColorName(request, *colormap, request->nbytes, exact)) return XError::Name;
    xAllocNamedColorReply reply{};
    // Both sets start from the named colour. Only the screen set is handed to the allocation, so
    // the exact set keeps the values from the name lookup.
    reply.exactRed = reply.screenRed = exact.red;
    reply.exactGreen = reply.screenGreen = exact.green;
    reply.exactBlue = reply.screenBlue = exact.blue;
    std::uint32_t pixel = 0;
    const XError error = AllocReadOnlyColor(*colormap, reply.screenRed, reply.screenGreen,
                                            reply.screenBlue, pixel, client.index);
    if (error != XError::NoError) return Answer(client, error);
    reply.pixel = pixel;
    return SendReply(client, reply);
}

XError HandleAllocColorCells(ClientRecord& client) {
    const auto request = ReadRequest<xAllocColorCellsReq>(client);
    if (!request.IsExactly()) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    if (request->colors == 0) return client.Reject(XError::Value, 0);
    if (request->contiguous > 1) return client.Reject(XError::Value, request->contiguous);
    IdList words;
    try {
        // One array holds the pixels followed by the plane masks, in the order the reply sends
        // them. Three colours and two planes make 5 words: pixels at 0 to 2, masks at 3 and 4, and
        // a reply length of 5.
        words.resize(std::size_t{request->colors} + request->planes);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    const std::span<std::uint32_t> all(words);
    const XError error = AllocWritableCells(
        client.index, *colormap, request->colors, request->planes, request->contiguous != 0,
        all.first(request->colors), all.subspan(request->colors));
    if (error != XError::NoError) return Answer(client, error);
    xAllocColorCellsReply reply{};
    reply.nPixels = request->colors;
    reply.nMasks = request->planes;
    reply.length = static_cast<CARD32>(words.size());
    SendReply(client, reply);
    WriteListTail(client, words, SwapList32AndWrite);
    return client.exceptionCode;
}

XError HandleAllocColorPlanes(ClientRecord& client) {
    const auto request = ReadRequest<xAllocColorPlanesReq>(client);
    if (!request.IsExactly()) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    if (request->colors == 0) return client.Reject(XError::Value, 0);
    if (request->contiguous > 1) return client.Reject(XError::Value, request->contiguous);
    IdList pixels;
    try {
        pixels.resize(request->colors);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    xAllocColorPlanesReply reply{};
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    const XError error =
        AllocWritablePlanes(client.index, *colormap, request->colors, request->red, request->green,
                            request->blue, request->contiguous != 0, pixels, red, green, blue);
    // On failure the request ends here, before any part of the reply is sent; header and list must
    // go out together.
    if (error != XError::NoError) return Answer(client, error);
    reply.nPixels = request->colors;
    reply.length = request->colors;
    reply.redMask = red;
    reply.greenMask = green;
    reply.blueMask = blue;
    SendReply(client, reply);
    WriteListTail(client, pixels, SwapList32AndWrite);
    return client.exceptionCode;
}

XError HandleFreeColors(ClientRecord& client) {
    const auto request = ReadRequest<xFreeColorsReq>(client);
    if (!request) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    // A map made with AllocAll keeps all its cells allocated until it is freed or copied, so
    // single cells cannot be given back.
    if (colormap->flags & ColormapAllAllocated) return XError::Access;
    IdList pixels;
    try {
        pixels.resize(request.TailWords());
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    // The pixels are read one at a time from the request tail into an owned array, which gives
    // FreeColorCells a plain list of 32-bit values.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = request.TailCard32(i);
    return AnswerWithPendingValue(
        client, FreeColorCells(*colormap, client.index, pixels, request->planeMask));
}

XError HandleStoreColors(ClientRecord& client) {
    const auto request = ReadRequest<xStoreColorsReq>(client);
    // The tail must be a whole number of items. An xColorItem takes 12 bytes, so 36 bytes are
    // three items and 30 bytes are a Length error.
    if (!request || request.Tail().size() % sizeof(xColorItem) != 0) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    ItemList items;
    try {
        items.resize(request.Tail().size() / sizeof(xColorItem));
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    // An empty vector may return a null data pointer, which memcpy does not accept even for zero
    // bytes.
    if (!items.empty()) std::memcpy(items.data(), request.Tail().data(), request.Tail().size());
    return AnswerWithPendingValue(client, StoreColorCells(*colormap, items));
}

XError HandleStoreNamedColor(ClientRecord& client) {
    const auto request = ReadRequest<xStoreNamedColorReq>(client);
    if (!request || !request.TailIs(request->nbytes)) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    ColorRgb color;
    if (!LookupRequestColorName(request, *colormap, request->nbytes, color)) return XError::Name;
    xColorItem item{};
    item.pixel = request->pixel;
    item.red = color.red;
    item.green = color.green;
    item.blue = color.blue;
    // The flags come from the client and select which of red, green and blue are stored; a
    // component without its flag keeps its old value.
    item.flags = request->flags;
    return AnswerWithPendingValue(client, StoreColorCells(*colormap, {&item, 1}));
}

XError HandleQueryColors(ClientRecord& client) {
    const auto request = ReadRequest<xQueryColorsReq>(client);
    if (!request) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    const std::size_t count = request.TailWords();
    IdList pixels;
    std::vector<ColorRgb, HeapAllocator<ColorRgb>> colours;
    std::vector<xrgb, HeapAllocator<xrgb>> replies;
    // All three arrays are allocated before any work, so a lack of memory is reported before a
    // reply has begun. They share one length, since entry i of each belongs to the same pixel.
    try {
        pixels.resize(count);
        colours.resize(count);
        replies.resize(count);
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
    for (std::size_t i = 0; i < count; ++i) pixels[i] = request.TailCard32(i);
    const XError error = QueryColorCells(*colormap, pixels, colours);
    if (error != XError::NoError) return AnswerWithPendingValue(client, error);
    for (std::size_t i = 0; i < count; ++i) {
        replies[i].red = colours[i].red;
        replies[i].green = colours[i].green;
        replies[i].blue = colours[i].blue;
    }
    xQueryColorsReply reply{};
    reply.nColors = static_cast<CARD16>(count);
    // Each xrgb takes 8 bytes, three 16-bit components and padding, so it counts as two 4-byte
    // units: 5 pixels give a length of 10.
    reply.length = static_cast<CARD32>(count * 2);
    SendReply(client, reply);
    WriteListTail(client, replies, SwapRgbListAndWrite);
    return client.exceptionCode;
}

XError HandleLookupColor(ClientRecord& client) {
    const auto request = ReadRequest<xLookupColorReq>(client);
    if (!request || !request.TailIs(request->nbytes)) return XError::Length;
    ColormapRecord* colormap = LookupColormap(request->cmap);
    if (!colormap) return client.Reject(XError::Colormap, request->cmap);
    ColorRgb exact;
    if (!LookupRequestColorName(request, *colormap, request->nbytes, exact)) return XError::Name;
    xLookupColorReply reply{};
    reply.exactRed = reply.screenRed = exact.red;
    reply.exactGreen = reply.screenGreen = exact.green;
    reply.exactBlue = reply.screenBlue = exact.blue;
    // Only the screen colour is rounded to what the visual can show; the exact colour stays as
    // named. No cell is allocated, and without the hook both colours are equal.
    if (colormap->screen->procs.RoundColor) {
        colormap->screen->procs.RoundColor(*colormap->visual, &reply.screenRed, &reply.screenGreen,
                                           &reply.screenBlue);
    }
    return SendReply(client, reply);
}
