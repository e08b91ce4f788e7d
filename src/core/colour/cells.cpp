/*
 * Hands out, frees, writes and reads the cells of colormaps, with one table for most classes and
 * one per channel for DirectColor. Three pieces of state must move together: each entry's
 * reference count, the table's free count, and the per-client list that holds one slot per
 * reference a client owns. Allocation finds cells, marks them and then appends to the list;
 * freeing looks the index up in that list before it releases the cell. TrueColor has no cells to
 * manage, so its pixels are computed. Colour changes go to the screen through its optional
 * StoreColors hook.
 */
#include <algorithm>
#include <bit>
#include <new>

#include "core/colormap.h"
#include "core/gc.h"
#include "core/screen.h"

namespace {

constexpr std::uint32_t NoPixel = 0xFFFFFFFF;  // marks a list slot to drop

bool IsDirect(const ColormapRecord& colormap) {
    return colormap.visualClass == DirectColor;
}

bool IsTrue(const ColormapRecord& colormap) {
    return colormap.visualClass == TrueColor;
}

/// The class by which cells are allocated: a map that is being created counts as dynamic.
int AllocationClass(const ColormapRecord& colormap) {
    // Setting the low bit turns a static class into its writable partner: StaticGray (0) becomes
    // GrayScale (1) and StaticColor (2) becomes PseudoColor (3). A static map can therefore be
    // filled through the cell search while it is being created.
    return colormap.visualClass | (colormap.BeingCreated() ? 1 : 0);
}

/// The channel's component of a colour; writable when the colour is.
template <class Rgb>
auto& Component(Rgb& color, ColorChannel channel) {
    switch (channel) {
    case ColorChannel::Green:
        return color.green;
    case ColorChannel::Blue:
        return color.blue;
    default:
        return color.red;
    }
}

// A DirectColor pixel with a bit outside this union is rejected with a Value error by the free,
// store and query paths.
std::uint32_t DirectMasks(const ColormapRecord& colormap) {
    return colormap.channels[0].mask | colormap.channels[1].mask | colormap.channels[2].mask;
}

/// The bits a pixel of the table may have.
int TableBits(const ColormapRecord& colormap, ColorChannel channel) {
    if (channel != ColorChannel::Single) return std::popcount(colormap.Table(channel).mask);
    // The width of the highest index, not of the size: 256 entries give bit_width(255) = 8, and
    // 200 entries also give 8. The max keeps a size of 0 from wrapping round; sizes 0 and 1 both
    // give 0 bits.
    return std::bit_width(std::max<std::uint32_t>(colormap.Table(channel).size, 1) - 1);
}

// Rounds the colour in place through the screen's hook. Without a hook the colour stays as it was
// asked for.
void RoundColor(const ColormapRecord& colormap, ColorRgb& color) {
    const auto& round = colormap.screen->procs.RoundColor;
    if (round) round(*colormap.visual, &color.red, &color.green, &color.blue);
}

// The hook is called only with at least one item, so callers may pass the empty list left when
// every item was rejected.
void StoreColors(ColormapRecord& colormap, std::span<xColorItem> items) {
    const auto& store = colormap.screen->procs.StoreColors;
    if (store && !items.empty()) store(colormap, static_cast<int>(items.size()), items.data());
}

// Takes the pointer by reference so that the entry's own slot is cleared as well. With four cells
// on one shared red, the first three drops only count down and the fourth deletes it.
void DropSharedColor(SharedColor*& shared) {
    if (shared && --shared->referenceCount <= 0) HeapDelete(shared);
    shared = nullptr;
}

void DropSharedColors(ColormapEntry& entry) {
    DropSharedColor(entry.shared.red);
    DropSharedColor(entry.shared.green);
    DropSharedColor(entry.shared.blue);
    entry.isShared = false;
}

/// Appends without throwing; false when the list cannot grow.
bool AppendPixel(PixelList& list, std::uint32_t pixel) {
    // The failure becomes a plain result so that callers can undo the cell they have just taken.
    try {
        list.push_back(pixel);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/// Calls `visit` with every combination of the mask's bits, from 0 up to the whole mask.
template <class Visit>
void ForEachCombination(std::uint32_t mask, Visit&& visit) {
    // Subtracting the mask carries through the bits outside it, which steps to the next subset.
    // For mask 101 the visits are 000, 001, 100, 101, and then the value wraps to 0 and ends the
    // loop. A zero mask still gets one visit, with 0, so code without planes handles just the base
    // cell.
    std::uint32_t combination = 0;
    do {
        visit(combination);
        combination = (combination - mask) & mask;
    } while (combination != 0);
}

/// The i-th lowest set bit of the mask, or 0.
std::uint32_t NthLowestBit(std::uint32_t mask, int n) {
    // Each round clears the lowest set bit, so n is counted from 0. For mask 10110 and n = 1, one
    // round leaves 10100 and the result is 00100. When n reaches the number of set bits, the mask
    // is 0 and so is the result.
    for (int i = 0; i < n && mask; ++i) mask &= mask - 1;
    return mask & (~mask + 1);
}

/// The lowest `count` set bits of `mask`, taken out of it.
std::uint32_t TakeLowestBits(std::uint32_t& mask, int count) {
    // The mask shrinks as bits are taken, so successive calls return disjoint groups. From 1111,
    // taking 2 returns 0011 and leaves 1100 for the next call. If fewer bits remain than asked
    // for, those are all that is returned.
    std::uint32_t taken = 0;
    for (int i = 0; i < count && mask; ++i) {
        const std::uint32_t bit = mask & (~mask + 1);
        taken |= bit;
        mask &= ~bit;
    }
    return taken;
}

// ---------------------------------------------------------------- finding writable cells

/// Whether every cell `base` + a combination of the mask's bits is free.
bool CellsAreFree(std::span<const ColormapEntry> entries, std::uint32_t base, std::uint32_t mask) {
    bool free = true;
    // The visit cannot stop the walk, so after the first taken cell the test on `free` merely
    // skips the remaining lookups. The caller must make sure that base | mask is a valid index.
    ForEachCombination(mask, [&](std::uint32_t c) {
        if (free && entries[base | c].referenceCount != FreeCell) free = false;
    });
    return free;
}

/// Marks the bases' cells private and lists the bases first, then for each base (the last
/// first) its further cells.
void TakeCells(std::span<ColormapEntry> entries, std::span<const std::uint32_t> bases,
               std::uint32_t mask, std::span<std::uint32_t> pixels) {
    // With bases {0, 1} and mask 100 the list becomes 0, 1, 5, 4. Callers depend on the bases
    // coming first, since they copy the leading entries out as the base pixels. `pixels` needs
    // room for the number of bases times the number of combinations.
    std::size_t next = 0;
    for (const std::uint32_t base : bases) pixels[next++] = base;
    for (std::size_t i = bases.size(); i-- > 0;) {
        ForEachCombination(mask, [&](std::uint32_t c) {
            ColormapEntry& entry = entries[bases[i] | c];
            entry.referenceCount = PrivateCell;
            entry.isShared = false;
            // Combination 0 is the base itself, which is already in the list; it is marked private
            // here but must not be listed twice.
            if (c != 0) pixels[next++] = bases[i] | c;
        });
    }
}

/// Tries one plane mask: `count` bases below `entries - mask` without its bits whose
/// cells are all free.
bool TryMask(std::span<ColormapEntry> entries, std::uint32_t count, std::uint32_t mask,
             std::span<std::uint32_t> pixels,
             std::vector<std::uint32_t, HeapAllocator<std::uint32_t>>& bases) {
    bases.clear();
    // Keeps the subtraction below from wrapping round. A mask as large as the table would point
    // past its end even from base 0.
    if (mask >= entries.size()) return false;
    // A base has none of the mask's bits, so its highest cell is base + mask, and this limit keeps
    // that inside the table. With 8 entries and mask 010 the limit is 6 and the candidates are 0,
    // 1, 4 and 5.
    const std::uint32_t limit = static_cast<std::uint32_t>(entries.size()) - mask;
    for (std::uint32_t base = 0; base < limit && bases.size() < count; ++base) {
        if ((base & mask) == 0 && CellsAreFree(entries, base, mask)) bases.push_back(base);
    }
    // Up to here the entries have only been read, so a mask that fails leaves the table as it was
    // and the next one can be tried.
    if (bases.size() < count) return false;
    TakeCells(entries, bases, mask, pixels);
    return true;
}

/// Finds `count` groups of private cells, each a base and every combination of `planes`
/// plane bits; the pixel list receives count << planes pixels. False when there are none.
bool FindCellsAndPlanes(std::span<ColormapEntry> entries, int bits, bool contiguous,
                        std::uint32_t count, int planes, std::span<std::uint32_t> pixels,
                        std::uint32_t& maskOut) {
    maskOut = 0;
    // Without planes the cells need no relation to each other, so the first free ones will do.
    // They are marked only once enough have been found; until then `pixels` is just scratch space.
    if (planes == 0) {
        std::uint32_t found = 0;
        for (std::uint32_t i = 0; i < entries.size() && found < count; ++i) {
            if (entries[i].referenceCount == FreeCell) pixels[found++] = i;
        }
        if (found < count) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            entries[pixels[i]].referenceCount = PrivateCell;
            entries[pixels[i]].isShared = false;
        }
        return true;
    }
    // More planes than index bits can never fit, and a width of 32 would make the shifts below
    // undefined.
    if (planes > bits || bits > 31) return false;
    std::vector<std::uint32_t, HeapAllocator<std::uint32_t>> bases;
    // No mask collects more than `count` bases, so this one reservation serves every call of
    // TryMask without the list growing again.
    bases.reserve(count);
    const std::uint32_t fits = (std::uint32_t{1} << bits) - 1;
    // Runs of adjacent bits come first, moved up one place at a time: 2 planes in 4 bits try 0011,
    // 0110 and 1100. The loop ends when the run leaves the index width.
    for (std::uint32_t mask = (std::uint32_t{1} << planes) - 1; (mask & ~fits) == 0; mask <<= 1) {
        if (TryMask(entries, count, mask, pixels, bases)) {
            maskOut = mask;
            return true;
        }
    }
    // A mask with a gap needs at least two planes and one spare bit between them, hence three bits
    // or more. One plane, or as many planes as bits, has been covered fully by the runs above.
    if (contiguous || planes <= 1 || bits < 3 || planes >= bits) return false;
    // Every mask of `planes` bits, in increasing order, from the lowest one with a gap to
    // the highest one with a gap.
    const std::uint32_t first = (std::uint32_t{3} << (planes - 1)) - 1;
    // For 2 planes in 4 bits, `first` is 0101 and `last` is 1010. The loop then tries 0101, 0110,
    // 1001 and 1010; the run 0110 lies between them and is tried once more.
    const std::uint32_t last = ((((std::uint32_t{1} << (planes - 1)) - 1) << (bits - planes + 1)) +
                                (std::uint32_t{1} << (bits - planes - 1)));
    for (std::uint32_t mask = first; mask <= last && mask != 0;) {
        if (TryMask(entries, count, mask, pixels, bases)) {
            maskOut = mask;
            return true;
        }
        // The next larger number with as many bits set.
        const std::uint32_t low = mask & (~mask + 1);
        // Adding the lowest bit carries through the lowest run of ones; the ones lost in the carry
        // are put back at the bottom. From 0110: low is 0010, ripple is 1000, the xor 1110 shifted
        // right by 2 is 0011, divided by low it is 0001, and the next mask is 1001.
        const std::uint32_t ripple = mask + low;
        if (ripple == 0) break;
        mask = ripple | (((mask ^ ripple) >> 2) / low);
    }
    return false;
}

// Leaves the free count alone, because the allocators lower it only after everything else has
// succeeded. Use it just for cells marked by a search that has not been committed.
void FreeFoundCells(std::span<ColormapEntry> entries, std::span<const std::uint32_t> pixels) {
    for (const std::uint32_t pixel : pixels) entries[pixel].referenceCount = FreeCell;
}

// Tells whether the client already owns something in this map, which decides if a record has to be
// made for it. For classes other than DirectColor only channel 0 is in use.
bool HoldsCells(const ColormapRecord& colormap, int clientIndex) {
    const auto held = [&](int channel) {
        return !colormap.channels[channel].clientPixels[clientIndex].empty();
    };
    return held(0) || (IsDirect(colormap) && (held(1) || held(2)));
}

// The client whose index is part of the map's id needs no record of its own, and neither does
// anyone while the map is still being created.
bool NeedsClientRecord(const ColormapRecord& colormap, int clientIndex) {
    return ClientIndexOfId(colormap.id) != clientIndex && !colormap.BeingCreated();
}

// Registers the record under a new server-side id of the client that owns the cells, which ties
// the record to that client rather than to the owner of the map.
XError AddClientCellsResource(ColormapClientRecord* record) {
    if (!AddResource(NewServerId(record->clientIndex), ColormapEntryResourceType, record)) {
        return XError::Alloc;
    }
    return XError::NoError;
}

// ---------------------------------------------------------------- writable allocation

XError AllocPseudoCells(int clientIndex, ColormapRecord& colormap, std::uint32_t colours,
                        int planes, bool contiguous, std::span<std::uint32_t> basePixels,
                        std::uint32_t& mask) {
    ColormapChannel& table = colormap.channels[0];
    if (planes >= 32) return XError::Alloc;
    // A group is one cell per combination of plane bits, so 4 colours with 2 planes take 16 cells.
    // The 32-bit colour count shifted by at most 31 fits in 64 bits, so the comparison with the
    // free count sees the true number.
    const std::uint64_t count = std::uint64_t{colours} << planes;
    if (count > static_cast<std::uint64_t>(table.freeCount) || count < colours) {
        return XError::Alloc;
    }
    if (count == 0) return XError::NoError;
    PixelList& list = colormap.channels[0].clientPixels[clientIndex];
    try {
        PixelList found(count);
        if (!FindCellsAndPlanes(table.entries, TableBits(colormap, ColorChannel::Single),
                                contiguous, colours, planes, found, mask)) {
            return XError::Alloc;
        }
        try {
            // By now the cells are marked private. Growing the list first means the insert below
            // cannot fail, and if growing fails the marks are taken back here.
            list.reserve(list.size() + count);
        } catch (const std::bad_alloc&) {
            FreeFoundCells(table.entries, found);
            return XError::Alloc;
        }
        list.insert(list.end(), found.begin(), found.end());
        // The search lists the bases first, so the first `colours` entries are what the client
        // gets as pixels; the others it reaches by adding plane bits.
        std::copy_n(found.begin(), colours, basePixels.begin());
        table.freeCount -= static_cast<int>(count);
        return XError::NoError;
    } catch (const std::bad_alloc&) {
        // Reached when the scratch lists cannot be allocated. That happens before any cell is
        // marked, so there is nothing to undo.
        return XError::Alloc;
    }
}

XError AllocDirectCells(int clientIndex, ColormapRecord& colormap, std::uint32_t colours,
                        const std::array<int, 3>& planes, bool contiguous,
                        std::span<std::uint32_t> basePixels, std::array<std::uint32_t, 3>& masks) {
    std::array<std::uint64_t, 3> counts{};
    for (int c = 0; c < 3; ++c) {
        if (planes[c] >= 32) return XError::Alloc;
        // Each channel has its own need: 4 colours with planes {1, 2, 0} take 8 red, 16 green and
        // 4 blue cells. All three tables must have room before any of them is searched.
        counts[c] = std::uint64_t{colours} << planes[c];
        if (counts[c] > static_cast<std::uint64_t>(colormap.channels[c].freeCount) ||
            counts[c] < colours) {
            return XError::Alloc;
        }
    }
    // The channel parts are combined into these values with |= further down, so they must start at
    // 0.
    std::fill(basePixels.begin(), basePixels.end(), 0);
    if (colours == 0) return XError::NoError;
    try {
        std::array<PixelList, 3> found{PixelList(counts[0]), PixelList(counts[1]),
                                       PixelList(counts[2])};
        std::array<bool, 3> ok{};
        bool all = true;
        for (int c = 0; c < 3; ++c) {
            ColormapChannel& table = colormap.channels[c];
            std::span<ColormapEntry> used(table.entries.data(), table.size);
            ok[c] = FindCellsAndPlanes(used, TableBits(colormap, DirectChannels[c]), contiguous,
                                       colours, planes[c], found[c], masks[c]);
            all = all && ok[c];
        }
        if (all) {
            try {
                for (int c = 0; c < 3; ++c) {
                    PixelList& list = colormap.channels[c].clientPixels[clientIndex];
                    // The lists of all three channels grow before any of them is extended, so the
                    // commit loop below has no step that can run out of memory halfway.
                    list.reserve(list.size() + counts[c]);
                }
            } catch (const std::bad_alloc&) {
                all = false;
            }
        }
        if (!all) {
            for (int c = 0; c < 3; ++c) {
                // Only a channel whose search succeeded has marked cells. The list of a failed one
                // may hold indices of cells that belong to others, and must not be freed.
                if (ok[c]) FreeFoundCells(colormap.channels[c].entries, found[c]);
            }
            return XError::Alloc;
        }
        for (int c = 0; c < 3; ++c) {
            ColormapChannel& table = colormap.channels[c];
            // The search works on table indices, while clients see whole pixels, so masks and
            // bases move to the channel's position. The client lists keep the plain index. With
            // shifts 0, 8 and 16, index 3 in each table gives the base pixel 0x030303.
            masks[c] <<= table.shift;
            PixelList& list = table.clientPixels[clientIndex];
            list.insert(list.end(), found[c].begin(), found[c].end());
            for (std::uint32_t i = 0; i < colours; ++i) basePixels[i] |= found[c][i] << table.shift;
            table.freeCount -= static_cast<int>(counts[c]);
        }
        return XError::NoError;
    } catch (const std::bad_alloc&) {
        return XError::Alloc;
    }
}

/// Gives the cells of a plane allocation in one table shared components: each red
/// value serves every cell that differs from it only in the green and blue planes, and
/// so on.
bool ShareComponentColors(ColormapRecord& colormap, std::span<const std::uint32_t> bases,
                          std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) {
    auto& entries = colormap.channels[0].entries;
    const std::uint32_t masks[3] = {redMask, greenMask, blueMask};
    std::vector<SharedColor*, HeapAllocator<SharedColor*>> made;
    try {
        std::size_t total = 0;
        // Each base needs one shared value per combination of a channel's own planes. For one base
        // with 2 red, 1 green and 1 blue plane that is 4 + 2 + 2 = 8 values serving 16 cells.
        for (const std::uint32_t mask : masks) total += bases.size() << std::popcount(mask);
        made.reserve(total);
        for (std::size_t i = 0; i < total; ++i) {
            SharedColor* shared = HeapNew<SharedColor>();
            // Goes through the same cleanup as a list that cannot grow. Everything is allocated
            // before the first entry is touched, so a failure leaves the cells unshared.
            if (!shared) throw std::bad_alloc();
            made.push_back(shared);
        }
    } catch (const std::bad_alloc&) {
        for (SharedColor* shared : made) HeapDelete(shared);
        return false;
    }
    std::size_t next = 0;
    for (const std::uint32_t base : bases) {
        for (int c = 0; c < 3; ++c) {
            // The planes of the two other channels. A component does not depend on them, so all
            // cells that differ just there point to the same value: with 1 green and 1 blue plane,
            // each red value serves 4 cells.
            const std::uint32_t others = (redMask | greenMask | blueMask) & ~masks[c];
            const auto channel = DirectChannels[c];
            ForEachCombination(masks[c], [&](std::uint32_t own) {
                SharedColor* shared = made[next++];
                // The shared value starts from the colour stored in the cell where the other
                // channels' plane bits are 0.
                shared->color = Component(entries[base | own].local, channel);
                ForEachCombination(others, [&](std::uint32_t rest) {
                    ColormapEntry& entry = entries[base | own | rest];
                    // The red pass meets the cell first and clears its old pointers. The green and
                    // blue passes find isShared set and keep what the earlier passes filled in.
                    if (!entry.isShared) entry.shared = {};
                    entry.isShared = true;
                    SharedColor*& slot = c == 0   ? entry.shared.red
                                         : c == 1 ? entry.shared.green
                                                  : entry.shared.blue;
                    slot = shared;
                    // One count per cell that points here, matching the one that DropSharedColor
                    // takes off when such a cell is released.
                    ++shared->referenceCount;
                });
            });
        }
    }
    return true;
}

// Wraps both kinds of writable allocation. `allocate` must either succeed or leave the map as it
// found it, since on an error only the record is cleaned up here.
template <class Allocate>
XError AllocWritable(int clientIndex, ColormapRecord& colormap, Allocate&& allocate) {
    if (!colormap.IsDynamic() || IsTrue(colormap)) return XError::Alloc;
    ColormapClientRecord* record = nullptr;
    // This must be decided before `allocate` runs, because afterwards the client's lists are no
    // longer empty. Making the record first also means that running out of memory here leaves no
    // cells to give back.
    if (!HoldsCells(colormap, clientIndex) && NeedsClientRecord(colormap, clientIndex)) {
        record = HeapNew<ColormapClientRecord>(ColormapClientRecord{colormap.id, clientIndex});
        if (!record) return XError::Alloc;
    }
    const XError error = allocate();
    if (error != XError::NoError) {
        HeapDelete(record);
        return error;
    }
    return record ? AddClientCellsResource(record) : XError::NoError;
}

// ---------------------------------------------------------------- freeing

XError FreeChannelCells(ColormapRecord& colormap, ColorChannel channel, int clientIndex,
                        std::span<const std::uint32_t> pixels, std::uint32_t mask) {
    // The client's list is the proof of ownership: an index that is not in it gives an Access
    // error and the cell is left alone. A bad pixel does not stop the rest from being freed, and
    // the last error is the one returned.
    ColormapChannel& table = colormap.Table(channel);
    PixelList& list = table.clientPixels[clientIndex];
    const bool direct = channel != ColorChannel::Single;
    const std::uint32_t allMasks = direct ? DirectMasks(colormap) : 0;
    XError error = XError::NoError;
    bool marked = false;
    // Each free takes the first unmarked slot of its index; a run of frees of one index
    // goes on searching where the last one stopped.
    std::uint32_t lastIndex = NoPixel;
    auto lastSlot = list.begin();
    ForEachCombination(mask, [&](std::uint32_t combination) {
        for (const std::uint32_t pixel : pixels) {
            const std::uint32_t value = pixel | combination;
            // In a direct map the pixel carries all three parts and only this channel's part is
            // used. Otherwise the whole pixel is the index.
            const std::uint32_t index = direct ? (value & table.mask) >> table.shift : value;
            if (index >= table.size || (direct && (value & ~allMasks))) {
                pendingErrorValue = value;
                error = XError::Value;
                continue;
            }
            // With the list 7, 7, 4 and two frees of 7, the first takes slot 0 and the second
            // starts at slot 1. All earlier slots with this index are already marked, so skipping
            // them loses nothing.
            const auto from = index == lastIndex ? lastSlot : list.begin();
            const auto slot = std::find(from, list.end(), index);
            if (slot == list.end()) {
                error = XError::Access;
                continue;
            }
            lastIndex = index;
            lastSlot = slot + 1;
            // Entries of a static map are not reference counted when a client gets a colour, so
            // there only the list slot goes away.
            if (colormap.IsDynamic()) ReleaseCell(colormap, index, channel);
            *slot = NoPixel;
            marked = true;
        }
    });
    if (marked) {
        // Marked slots are removed in one pass at the end; erasing inside the loop would move the
        // slots that `lastSlot` relies on.
        list.erase(std::remove(list.begin(), list.end(), NoPixel), list.end());
        // Swapping with a new list gives the storage back, which erasing alone does not do.
        if (list.empty()) PixelList().swap(list);
    }
    return error;
}

}  // namespace

// This and the three single-channel comparisons below are the ones passed to FindOrAllocCell: the
// full one for single tables, the others for the matching channel of a direct map.
bool ColorEqualRgb(const ColormapEntry& entry, const ColorRgb& color) {
    const ColorRgb held = entry.Color();
    return held.red == color.red && held.green == color.green && held.blue == color.blue;
}

bool ColorEqualRed(const ColormapEntry& entry, const ColorRgb& color) {
    return entry.Color().red == color.red;
}

bool ColorEqualGreen(const ColormapEntry& entry, const ColorRgb& color) {
    return entry.Color().green == color.green;
}

bool ColorEqualBlue(const ColormapEntry& entry, const ColorRgb& color) {
    return entry.Color().blue == color.blue;
}

std::uint32_t FindClosestPixel(std::span<const ColormapEntry> entries, const ColorRgb& color,
                               ColorChannel channel) {
    // Finds the smallest sum of squared differences, over one component or all three. On a tie the
    // lowest pixel wins, because only a strictly smaller distance replaces the best. An empty
    // table gives 0.
    std::uint32_t best = 0;
    std::uint64_t bestDistance = UINT64_MAX;
    for (std::uint32_t pixel = 0; pixel < entries.size(); ++pixel) {
        const ColorRgb& held = entries[pixel].local;
        const auto square = [](int a, int b) {
            // Components have 16 bits, so a difference can reach 65535 and its square about 4.29
            // billion, too much for a 32-bit int. The sum of three such squares fits easily in 64
            // bits.
            const std::int64_t d = a - b;
            return static_cast<std::uint64_t>(d * d);
        };
        std::uint64_t distance = 0;
        if (channel == ColorChannel::Single || channel == ColorChannel::Red) {
            distance += square(held.red, color.red);
        }
        if (channel == ColorChannel::Single || channel == ColorChannel::Green) {
            distance += square(held.green, color.green);
        }
        if (channel == ColorChannel::Single || channel == ColorChannel::Blue) {
            distance += square(held.blue, color.blue);
        }
        if (distance < bestDistance) {
            bestDistance = distance;
            best = pixel;
        }
    }
    return best;
}

XError FindOrAllocCell(ColormapRecord& colormap, const ColorRgb& color, std::uint32_t& pixel,
                       ColorChannel channel, int clientIndex, ColorComparison comparison) {
    // `pixel` works both ways: on entry it is the table index where the search starts, on success
    // it is the allocated pixel, already shifted into place for a direct channel. A cell that
    // matches is preferred; otherwise the first free one met is used.
    ColormapChannel& table = colormap.Table(channel);
    const std::uint32_t count = table.size;
    const bool creating = colormap.BeingCreated();
    const std::uint32_t shift = channel == ColorChannel::Single ? 0 : table.shift;
    std::uint32_t index = count;  // none yet
    std::uint32_t freeIndex = count;
    const std::uint32_t start = pixel < count ? pixel : 0;
    for (std::uint32_t step = 0; step < count; ++step) {
        // The search wraps round: with 4 cells and a start of 2 it visits 2, 3, 0, 1. A good hint
        // finds its cell on the first step.
        const std::uint32_t i = (start + step) % count;
        const ColormapEntry& entry = table.entries[i];
        // A cell shared as often as its count can tell takes no more sharers; another
        // cell of the same colour may.
        if (entry.referenceCount > 0 && entry.referenceCount < MaxCellShares &&
            comparison(entry, color)) {
            index = i;
            break;
        }
        if (entry.referenceCount == FreeCell && freeIndex == count) {
            freeIndex = i;
            // During creation the first free cell ends the search, so a matching cell beyond it is
            // not looked for. Otherwise the whole table is searched before a new cell is used up.
            if (creating) break;
        }
    }
    bool newCell = false;
    if (index < count) {
        ++table.entries[index].referenceCount;
        pixel = index << shift;
    } else {
        if (freeIndex == count) return XError::Alloc;
        index = freeIndex;
        newCell = true;
        ColormapEntry& entry = table.entries[index];
        entry.isShared = false;
        entry.shared = {};
        entry.referenceCount = 1;
        if (channel == ColorChannel::Single) {
            entry.local = color;
        } else {
            // A direct table uses just its own component of the entry; the other two are left as
            // they are.
            Component(entry.local, channel) = Component(color, channel);
        }
        --table.freeCount;
        xColorItem item{};
        if (channel == ColorChannel::Single) {
            item.pixel = index;
            item.red = color.red;
            item.green = color.green;
            item.blue = color.blue;
            item.flags = DoRed | DoGreen | DoBlue;
        } else {
            item.pixel = index << shift;
            // Only the component named by the flags is being set. The other two are filled from
            // the first cell of their tables so that the item holds defined values.
            item.red = colormap.channels[0].entries[0].local.red;
            item.green = colormap.channels[1].entries[0].local.green;
            item.blue = colormap.channels[2].entries[0].local.blue;
            const std::uint16_t value = Component(color, channel);
            // The channel's number is also the bit number of its flag, so green, as 1, gives
            // DoGreen (2).
            item.flags = static_cast<CARD8>(1 << static_cast<int>(channel));
            if (channel == ColorChannel::Red) item.red = value;
            if (channel == ColorChannel::Green) item.green = value;
            if (channel == ColorChannel::Blue) item.blue = value;
        }
        StoreColors(colormap, {&item, 1});
        pixel = item.pixel;
    }
    // While the map is being created, cells are counted in the table but listed for no client.
    if (creating) return XError::NoError;
    if (!AppendPixel(table.clientPixels[clientIndex], index)) {
        ColormapEntry& entry = table.entries[index];
        // Undoes the reference that could not be recorded. A new cell goes from 1 back to free,
        // and the free count is restored with it; a cell that was already in use had at least one
        // other reference and stays.
        if (--entry.referenceCount == FreeCell && newCell) ++table.freeCount;
        return XError::Alloc;
    }
    return XError::NoError;
}

XError AllocReadOnlyColor(ColormapRecord& colormap, std::uint16_t& red, std::uint16_t& green,
                          std::uint16_t& blue, std::uint32_t& pixel, int clientIndex) {
    // Packs the high byte of each component, with red lowest: red 0xFFFF, green 0x8000 and blue
    // 0x1234 give 0x1280FF. No cell is taken and nothing is listed for the client.
    if (IsTrue(colormap)) {
        // The byte layout of a Windows colour value.
        pixel = std::uint32_t(blue >> 8) << 16 | std::uint32_t(green >> 8) << 8 |
                std::uint32_t(red >> 8);
        return XError::NoError;
    }
    ColorRgb color{red, green, blue};
    RoundColor(colormap, color);
    XError error = XError::NoError;
    switch (AllocationClass(colormap)) {
    case StaticGray:
    case StaticColor: {
        ColormapChannel& table = colormap.channels[0];
        // A static map always has an answer: the nearest colour it holds. The caller gets that
        // colour back through red, green and blue, not the one it asked for.
        pixel = FindClosestPixel({table.entries.data(), table.size}, color, ColorChannel::Single);
        color = table.entries[pixel].local;
        // One slot is added per allocation even for the same pixel, so the client can free it as
        // often as it allocated it.
        if (!AppendPixel(table.clientPixels[clientIndex], pixel)) return XError::Alloc;
        break;
    }
    case GrayScale:
    case PseudoColor:
        error = FindOrAllocCell(colormap, color, pixel, ColorChannel::Single, clientIndex,
                                ColorEqualRgb);
        if (error != XError::NoError) return error;
        // Reads the colour back from the cell, so the caller learns the rounded value that is
        // really in use.
        color = colormap.channels[0].entries[pixel].Color();
        break;
    case DirectColor: {
        std::uint32_t parts[3] = {};
        constexpr ColorComparison comparisons[] = {ColorEqualRed, ColorEqualGreen, ColorEqualBlue};
        for (int c = 0; c < 3; ++c) {
            const ColormapChannel& table = colormap.channels[c];
            // Each channel starts its search at its own part of the pixel passed in. After the
            // call, parts[c] is no longer an index but the part in its pixel position.
            parts[c] = (pixel & table.mask) >> table.shift;
            error = FindOrAllocCell(colormap, color, parts[c], DirectChannels[c], clientIndex,
                                    comparisons[c]);
            if (error != XError::NoError) {
                // Give back the channels already taken.
                for (int back = c - 1; back >= 0; --back) {
                    // FreeChannelCells expects pixel values, which the parts of finished channels
                    // already are. If blue fails, green and then red are given back, leaving
                    // counts and lists as before.
                    FreeChannelCells(colormap, DirectChannels[back], clientIndex, {&parts[back], 1},
                                     0);
                }
                return XError::Alloc;
            }
        }
        // The parts lie in separate bit fields, so OR joins them without overlap. To read the
        // colours back, each part has to be shifted down to an index again.
        pixel = parts[0] | parts[1] | parts[2];
        color.red = colormap.channels[0].entries[parts[0] >> colormap.channels[0].shift].local.red;
        color.green =
            colormap.channels[1].entries[parts[1] >> colormap.channels[1].shift].local.green;
        color.blue =
            colormap.channels[2].entries[parts[2] >> colormap.channels[2].shift].local.blue;
        break;
    }
    default:
        return XError::Alloc;
    }
    red = color.red;
    green = color.green;
    blue = color.blue;

    // A size of exactly 1 means that this call gave the client its first cell, the one moment when
    // a record is needed. Later allocations find a longer list and skip this.
    if (colormap.channels[0].clientPixels[clientIndex].size() == 1 &&
        NeedsClientRecord(colormap, clientIndex)) {
        auto* record =
            HeapNew<ColormapClientRecord>(ColormapClientRecord{colormap.id, clientIndex});
        if (!record) {
            const std::uint32_t one = pixel;
            // Without a record the cell must not stay with the client, so the allocation just made
            // is given back.
            FreeColorCells(colormap, clientIndex, {&one, 1}, 0);
            return XError::Alloc;
        }
        return AddClientCellsResource(record);
    }
    return XError::NoError;
}

XError AllocWritableCells(int clientIndex, ColormapRecord& colormap, int colours, int planes,
                          bool contiguous, std::span<std::uint32_t> pixels,
                          std::span<std::uint32_t> masks) {
    return AllocWritable(clientIndex, colormap, [&] {
        // On success `pixels` holds the base pixels and `masks` one entry per plane, so `masks`
        // must have room for `planes` values. Any base combined with any of the masks names a cell
        // the client owns.
        const auto count = static_cast<std::uint32_t>(colours);
        if (IsDirect(colormap)) {
            std::array<std::uint32_t, 3> channelMasks{};
            const XError error =
                AllocDirectCells(clientIndex, colormap, count, {planes, planes, planes}, contiguous,
                                 pixels, channelMasks);
            if (error != XError::NoError) return error;
            for (int i = 0; i < planes; ++i) {
                // In a direct map one plane takes a bit from each channel. Channel masks 0x000003,
                // 0x000300 and 0x030000 give the plane masks 0x010101 and 0x020202.
                masks[i] = NthLowestBit(channelMasks[0], i) | NthLowestBit(channelMasks[1], i) |
                           NthLowestBit(channelMasks[2], i);
            }
            return XError::NoError;
        }
        std::uint32_t mask = 0;
        const XError error =
            AllocPseudoCells(clientIndex, colormap, count, planes, contiguous, pixels, mask);
        if (error != XError::NoError) return error;
        for (int i = 0; i < planes; ++i) masks[i] = NthLowestBit(mask, i);
        return XError::NoError;
    });
}

XError AllocWritablePlanes(int clientIndex, ColormapRecord& colormap, int colours, int redPlanes,
                           int greenPlanes, int bluePlanes, bool contiguous,
                           std::span<std::uint32_t> pixels, std::uint32_t& redMask,
                           std::uint32_t& greenMask, std::uint32_t& blueMask) {
    return AllocWritable(clientIndex, colormap, [&] {
        const auto count = static_cast<std::uint32_t>(colours);
        // Each channel has its own table here, so red, green and blue are independent already and
        // no shared components are needed.
        if (IsDirect(colormap)) {
            std::array<std::uint32_t, 3> masks{};
            const XError error =
                AllocDirectCells(clientIndex, colormap, count, {redPlanes, greenPlanes, bluePlanes},
                                 contiguous, pixels, masks);
            if (error != XError::NoError) return error;
            redMask = masks[0];
            greenMask = masks[1];
            blueMask = masks[2];
            return XError::NoError;
        }
        const int planes = redPlanes + greenPlanes + bluePlanes;
        std::uint32_t mask = 0;
        const XError error =
            AllocPseudoCells(clientIndex, colormap, count, planes, contiguous, pixels, mask);
        if (error != XError::NoError) return error;
        // The single mask is divided from the bottom up, and each call removes the bits it takes.
        // With 1111 and 2, 1 and 1 planes, red gets 0011, green 0100 and blue 1000.
        redMask = TakeLowestBits(mask, redPlanes);
        greenMask = TakeLowestBits(mask, greenPlanes);
        blueMask = TakeLowestBits(mask, bluePlanes);
        if (!ShareComponentColors(colormap, pixels.first(count), redMask, greenMask, blueMask)) {
            // The three masks together are the whole plane mask again, so freeing the bases with
            // it reaches every cell of the allocation, not just the bases.
            FreeColorCells(colormap, clientIndex, pixels.first(count),
                           redMask | greenMask | blueMask);
            return XError::Alloc;
        }
        return XError::NoError;
    });
}

XError FreeColorCells(ColormapRecord& colormap, int clientIndex,
                      std::span<const std::uint32_t> pixels, std::uint32_t planeMask) {
    // TrueColor pixels are computed and own no cell, so freeing them succeeds without doing
    // anything.
    if (IsTrue(colormap)) return XError::NoError;
    if (colormap.flags & ColormapAllAllocated) return XError::Access;
    if (IsDirect(colormap)) {
        XError error = XError::NoError;
        for (int c = 0; c < 3; ++c) {
            const XError channelError =
                FreeChannelCells(colormap, DirectChannels[c], clientIndex, pixels,
                                 planeMask & colormap.channels[c].mask);
            if (channelError != XError::NoError) error = channelError;
        }
        return error;
    }
    const int bits = TableBits(colormap, ColorChannel::Single);
    // The width is tested first because shifting a 32-bit value by 32 is undefined.
    const std::uint32_t usable = bits >= 32 ? 0xFFFFFFFF : (std::uint32_t{1} << bits) - 1;
    const std::uint32_t cut = planeMask & usable;
    XError error = FreeChannelCells(colormap, ColorChannel::Single, clientIndex, pixels, cut);
    // The cells reachable with the valid plane bits have been freed by now; the error is reported
    // on top. With 256 entries and a plane mask of 0x300, `cut` is 0, so the pixels themselves are
    // freed and the call still returns Value.
    if (cut != planeMask && !pixels.empty()) {
        pendingErrorValue = pixels[0] | planeMask;
        error = XError::Value;
    }
    return error;
}

// Works on the table alone: the caller has to remove the matching slot from the client's list. A
// cell with several references only loses one, while a private cell or the last reference frees
// it.
void ReleaseCell(ColormapRecord& colormap, std::uint32_t index, ColorChannel channel) {
    ColormapChannel& table = colormap.Table(channel);
    ColormapEntry& entry = table.entries[index];
    if (entry.referenceCount > 1) {
        --entry.referenceCount;
        return;
    }
    if (entry.referenceCount == FreeCell) return;
    // The shared components must be let go before the cell is free, or their counts would never
    // reach zero.
    if (entry.isShared) DropSharedColors(entry);
    entry.referenceCount = FreeCell;
    ++table.freeCount;
}

void ReleaseClientCells(ColormapRecord& colormap, int clientIndex) {
    const int channels = IsDirect(colormap) ? 3 : 1;
    for (int c = 0; c < channels; ++c) {
        const ColorChannel channel = IsDirect(colormap) ? DirectChannels[c] : ColorChannel::Single;
        PixelList& list = colormap.channels[c].clientPixels[clientIndex];
        if (colormap.IsDynamic()) {
            // An index listed three times is released three times, which takes off exactly the
            // references this client added.
            for (const std::uint32_t index : list) ReleaseCell(colormap, index, channel);
        }
        PixelList().swap(list);
    }
}

XError StoreColorCells(ColormapRecord& colormap, std::span<xColorItem> items) {
    // TrueColor has nothing to store: during creation the request is accepted and ignored, later
    // it is an Access error.
    if (IsTrue(colormap)) return colormap.BeingCreated() ? XError::NoError : XError::Access;
    if (!colormap.IsDynamic() && !colormap.BeingCreated()) return XError::Access;
    XError error = XError::NoError;
    // Accepted items are packed to the front of the caller's array, which is therefore
    // overwritten. The loops work on a copy of each item and `kept` never passes the one being
    // read, so no unread item is lost.
    std::size_t kept = 0;
    // A rejected item does not stop the others. When several fail, the last one decides both the
    // returned error and the reported pixel.
    const auto reject = [&](const xColorItem& item, XError why) {
        pendingErrorValue = item.pixel;
        error = why;
    };

    if (IsDirect(colormap)) {
        const std::uint32_t allMasks = DirectMasks(colormap);
        for (xColorItem item : items) {
            ColorRgb color{item.red, item.green, item.blue};
            RoundColor(colormap, color);
            if (item.pixel & ~allMasks) {
                reject(item, XError::Value);
                continue;
            }
            // Every channel is checked before any is written, so a dropped item changes
            // nothing.
            std::uint32_t indices[3];
            XError itemError = XError::NoError;
            for (int c = 0; c < 3; ++c) {
                const ColormapChannel& table = colormap.channels[c];
                indices[c] = (item.pixel & table.mask) >> table.shift;
                if (indices[c] >= table.size) {
                    itemError = XError::Value;
                } else if (table.entries[indices[c]].referenceCount != PrivateCell) {
                    itemError = XError::Access;
                }
            }
            if (itemError != XError::NoError) {
                reject(item, itemError);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                std::uint16_t& held =
                    Component(colormap.channels[c].entries[indices[c]].local, DirectChannels[c]);
                std::uint16_t& wanted = c == 0 ? item.red : c == 1 ? item.green : item.blue;
                if (item.flags & (1 << c)) {
                    held = Component(color, DirectChannels[c]);
                    wanted = held;
                } else {
                    // A component that is not flagged is replaced by what the cell holds, so the
                    // screen hook receives a complete colour. With DoGreen alone, red and blue
                    // come from the table.
                    wanted = held;
                }
            }
            items[kept++] = item;
        }
        StoreColors(colormap, items.first(kept));
        return error;
    }

    ColormapChannel& table = colormap.channels[0];
    for (xColorItem item : items) {
        if (item.pixel >= table.size) {
            reject(item, XError::Value);
            continue;
        }
        if (table.entries[item.pixel].referenceCount != PrivateCell) {
            reject(item, XError::Access);
            continue;
        }
        ColorRgb color{item.red, item.green, item.blue};
        RoundColor(colormap, color);
        ColormapEntry& entry = table.entries[item.pixel];
        std::uint16_t* wanted[3] = {&item.red, &item.green, &item.blue};
        // Read before the loop so that the peers below can be matched by pointer. The pointers are
        // followed only when the entry is shared, where all three have been set.
        SharedColor* sharedOf[3] = {entry.shared.red, entry.shared.green, entry.shared.blue};
        std::uint8_t changed = 0;
        for (int c = 0; c < 3; ++c) {
            // A reference to where the component really lives. Writing through it to a shared
            // value changes the colour of all cells pointing there, with no change to their
            // entries.
            std::uint16_t& held =
                entry.isShared ? sharedOf[c]->color : Component(entry.local, DirectChannels[c]);
            if (item.flags & (1 << c)) {
                held = Component(color, DirectChannels[c]);
                changed |= static_cast<std::uint8_t>(1 << c);
            }
            *wanted[c] = held;
        }
        if (entry.isShared && changed) {
            // Every other cell that shares a changed component shows it at once.
            for (std::uint32_t other = 0; other < table.size; ++other) {
                const ColormapEntry& peer = table.entries[other];
                if (other == item.pixel || !peer.isShared) continue;
                std::uint8_t flags = 0;
                // Peers are recognised by pointing to the same object, not by equal colours. If a
                // red value serves 4 cells, storing red through one of them sends updates for the
                // other 3, flagged DoRed only.
                if ((changed & DoRed) && peer.shared.red == sharedOf[0]) flags |= DoRed;
                if ((changed & DoGreen) && peer.shared.green == sharedOf[1]) flags |= DoGreen;
                if ((changed & DoBlue) && peer.shared.blue == sharedOf[2]) flags |= DoBlue;
                if (!flags) continue;
                // Must be read after the shared values were written above, so that the update
                // carries the new component along with the peer's others.
                const ColorRgb now = peer.Color();
                xColorItem update{};
                update.pixel = other;
                update.red = now.red;
                update.green = now.green;
                update.blue = now.blue;
                update.flags = flags;
                StoreColors(colormap, {&update, 1});
            }
        }
        items[kept++] = item;
    }
    StoreColors(colormap, items.first(kept));
    return error;
}

XError QueryColorCells(const ColormapRecord& colormap, std::span<const std::uint32_t> pixels,
                       std::span<ColorRgb> colours) {
    // `colours` needs at least as many elements as `pixels`. A bad pixel leaves its element
    // unchanged and the loop goes on, so good pixels are answered even when an error is returned.
    XError error = XError::NoError;
    const VisualRecord& visual = *colormap.visual;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const std::uint32_t pixel = pixels[i];
        ColorRgb& out = colours[i];
        if (IsTrue(colormap)) {
            const auto part = [&](std::uint32_t mask, int shift) {
                // The field becomes the high byte of a 16-bit component: an 8-bit value of 0x80
                // reads as 0x8000, with the low byte 0.
                return static_cast<std::uint16_t>(((pixel & mask) >> shift) << 8);
            };
            out = {part(visual.redMask, visual.redOffset),
                   part(visual.greenMask, visual.greenOffset),
                   part(visual.blueMask, visual.blueOffset)};
            continue;
        }
        if (IsDirect(colormap)) {
            if (pixel & ~DirectMasks(colormap)) {
                pendingErrorValue = pixel;
                error = XError::Value;
                continue;
            }
            std::uint32_t indices[3];
            bool inside = true;
            for (int c = 0; c < 3; ++c) {
                const ColormapChannel& table = colormap.channels[c];
                indices[c] = (pixel & table.mask) >> table.shift;
                // All three indices are checked before any table is read, so the colour is filled
                // in completely or not at all.
                inside = inside && indices[c] < table.size;
            }
            if (!inside) {
                pendingErrorValue = pixel;
                error = XError::Value;
                continue;
            }
            out.red = colormap.channels[0].entries[indices[0]].Color().red;
            out.green = colormap.channels[1].entries[indices[1]].Color().green;
            out.blue = colormap.channels[2].entries[indices[2]].Color().blue;
            continue;
        }
        if (pixel >= colormap.channels[0].size) {
            pendingErrorValue = pixel;
            error = XError::Value;
            continue;
        }
        out = colormap.channels[0].entries[pixel].Color();
    }
    return error;
}
