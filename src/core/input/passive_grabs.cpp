/*
 * Keeps the passive grabs of each window and activates the one that a key or button press matches.
 * A grab is built by MakePassiveGrab, then linked to its window and registered as a resource by
 * AddPassiveGrab; from then on freeing the resource unlinks and frees it. Grabs are compared as
 * sets of detail and modifier combinations, and one overlap test serves conflicts between clients,
 * removal and activation. Removal can narrow a grab through its masks or split it in two. For
 * activation, CheckPassiveGrabsFor walks the focus trace and the pointer trace downwards and tries
 * the grabs of each window.
 */
#include <cstring>
#include <new>
#include <vector>

#include "base/heap.h"
#include "base/settings.h"
#include "core/client.h"
#include "core/cursor.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/window.h"
#include "core/window_lookup.h"

#include <X11/X.h>
#include <X11/Xproto.h>

namespace {

constexpr int ExceptionWords = 8;
// Passive grabs whose confine-to window is set; a destroyed window is looked for only
// while there are some.
int confiningGrabs = 0;

bool IsAny(const GrabDetail& detail, std::uint16_t anyValue) {
    return detail.exact == anyValue;
}

// A set bit means that the value is still in the set. Value 38 is bit 6 of word 1, as 38 >> 5 is 1
// and 38 & 31 is 6. Values from 256 up have no bit and count as absent.
bool InExceptions(const std::uint32_t* mask, unsigned value) {
    return value < 256 && (mask[value >> 5] >> (value & 31)) & 1;
}

// Tells whether first, as an any-value, covers second. Without a mask it covers everything,
// another any-value included; with a mask it covers just the exact values whose bit is set.
bool InMask(const GrabDetail& first, const GrabDetail& second, std::uint16_t anyValue) {
    if (!IsAny(first, anyValue)) return false;
    if (!first.exceptions) return true;
    return !IsAny(second, anyValue) && InExceptions(first.exceptions, second.exact);
}

// Any-values are shut out on both sides because their number stands for a set, which InMask
// judges.
bool IdenticalExact(const GrabDetail& first, const GrabDetail& second, std::uint16_t anyValue) {
    return !IsAny(first, anyValue) && !IsAny(second, anyValue) && first.exact == second.exact;
}

/// A copy of the mask (all ones when there is none) without `value`; none on a shortage.
std::uint32_t* MaskWithout(const std::uint32_t* mask, unsigned value) {
    // The source mask stays untouched, so RemovePassiveGrabs can prepare new masks and still back
    // out. The caller owns the copy.
    auto* copy =
        static_cast<std::uint32_t*>(AllocateMemory(ExceptionWords * sizeof(std::uint32_t)));
    if (!copy) return nullptr;
    for (int i = 0; i < ExceptionWords; ++i) copy[i] = mask ? mask[i] : 0xFFFFFFFF;
    if (value < 256) copy[value >> 5] &= ~(1u << (value & 31));
    return copy;
}

// A window that is unrealized, or whose border region is empty, has nowhere to hold the pointer;
// TryPassiveGrabsOnWindow passes over grabs confined to such a window.
bool Viewable(const WindowRecord* window) {
    return window->state.realized && RegionHasRects(&window->borderSize);
}

// Needs window.optional to exist already. The grab goes to the head of the list, so newer grabs
// are tried before older ones. The increment is paired with the decrement in
// FreePassiveGrabResource.
void Link(GrabRecord* grab) {
    WindowRecord& window = *grab->window;
    grab->next = window.optional->passiveGrabs;
    window.optional->passiveGrabs = grab;
    if (grab->confineTo) ++confiningGrabs;
}

}  // namespace

// The mask of second is not looked at: a full any-value covers a narrowed one, but a narrowed
// any-value does not cover another any-value, even one with an equal mask.
bool DetailSupersedes(const GrabDetail& first, const GrabDetail& second, std::uint16_t anyValue) {
    return InMask(first, second, anyValue) || IdenticalExact(first, second, anyValue);
}

// Both parts must be covered. Any key with modifiers 4 supersedes key 38 with modifiers 4, but not
// key 38 with any modifiers.
bool GrabSupersedes(const GrabRecord& first, const GrabRecord& second) {
    return DetailSupersedes(first.modifiers, second.modifiers, AnyModifierValue) &&
           DetailSupersedes(first.detail, second.detail, AnyDetailValue);
}

// Tests for overlap rather than equality: two grabs match when some combination of detail and
// modifiers would trigger both. The order of the arguments does not matter.
bool GrabMatches(const GrabRecord& first, const GrabRecord& second) {
    if (first.device != second.device || first.modifierDevice != second.modifierDevice ||
        first.eventType != second.eventType) {
        return false;
    }
    if (GrabSupersedes(first, second) || GrabSupersedes(second, first)) return true;
    // Neither grab covers the other, yet they can cross. Key 38 with any modifiers and any key
    // with modifiers 4 both take key 38 with modifiers 4. This test and its mirror below find such
    // pairs.
    if (DetailSupersedes(second.detail, first.detail, AnyDetailValue) &&
        DetailSupersedes(first.modifiers, second.modifiers, AnyModifierValue)) {
        return true;
    }
    return DetailSupersedes(first.detail, second.detail, AnyDetailValue) &&
           DetailSupersedes(second.modifiers, first.modifiers, AnyModifierValue);
}

GrabRecord* MakePassiveGrab(int clientIndex, InputDeviceRecord* device, WindowRecord& window,
                            std::uint32_t eventMask, bool ownerEvents, GrabMode keyboardMode,
                            GrabMode pointerMode, InputDeviceRecord* modifierDevice,
                            std::uint16_t modifiers, std::uint8_t type, std::uint16_t detail,
                            WindowRecord* confineTo, CursorRecord* cursor) {
    GrabRecord* grab = HeapNew<GrabRecord>();
    if (!grab) return nullptr;
    // The id carries the client's index, by which AddPassiveGrab and RemovePassiveGrabs later tell
    // whose grab it is.
    grab->resource = NewServerId(clientIndex);
    grab->device = device;
    grab->window = &window;
    grab->eventMask = eventMask;
    grab->ownerEvents = ownerEvents;
    grab->keyboardMode = keyboardMode;
    grab->pointerMode = pointerMode;
    grab->coreGrab = device == inputDevices.keyboard || device == inputDevices.pointer;
    grab->coreModifiers = modifierDevice == inputDevices.keyboard;
    grab->modifierDevice = modifierDevice;
    grab->modifiers.exact = modifiers;
    grab->eventType = type;
    grab->detail.exact = detail;
    grab->confineTo = confineTo;
    grab->cursor = cursor;
    // The grab holds its own reference to the cursor, which FreeGrab gives back.
    if (cursor) HoldCursor(cursor);
    return grab;
}

// Frees the masks and the cursor reference together with the record, but does not unlink it or
// lower confiningGrabs. A grab that is on a window's list has to go through its resource instead.
void FreeGrab(GrabRecord* grab) {
    if (!grab) return;
    FreeMemory(grab->modifiers.exceptions);
    FreeMemory(grab->detail.exceptions);
    if (grab->cursor) ReleaseCursor(grab->cursor, 0);
    HeapDelete(grab);
}

// Takes over the grab: on each error path it has been freed, so the caller must not touch it after
// a failure.
XError AddPassiveGrab(GrabRecord* grab) {
    WindowRecord& window = *grab->window;
    if (window.optional) {
        for (GrabRecord* g = window.optional->passiveGrabs; g; g = g->next) {
            // Only an overlap with another client's grab is refused. A client may overlap its own
            // grabs, and the newer one is then found first.
            if (GrabMatches(*grab, *g) &&
                ClientIndexOfId(grab->resource) != ClientIndexOfId(g->resource)) {
                FreeGrab(grab);
                return XError::Access;
            }
        }
    }
    if (!EnsureWindowOptional(window)) {
        FreeGrab(grab);
        return XError::Alloc;
    }
    // Linking comes before registering. If AddResource fails, the type's delete procedure takes
    // the grab off the list again and frees it.
    Link(grab);
    if (!AddResource(grab->resource, PassiveGrabResourceType, grab)) return XError::Alloc;
    return XError::NoError;
}

// Takes the pattern's combinations out of the client's grabs on this window, all or nothing. The
// walk over the list only collects deletions, new masks and split-off grabs; the listed grabs
// change after all allocations have succeeded. False means that memory ran short and the grabs are
// as they were.
bool RemovePassiveGrabs(GrabRecord& pattern) {
    WindowRecord& window = *pattern.window;
    if (!window.optional || !window.optional->passiveGrabs) return true;  // nothing to remove
    struct MaskChange {
        std::uint32_t** slot;
        std::uint32_t* mask;
    };
    std::vector<GrabRecord*, HeapAllocator<GrabRecord*>> deleted;
    std::vector<GrabRecord*, HeapAllocator<GrabRecord*>> added;
    std::vector<MaskChange, HeapAllocator<MaskChange>> changes;
    bool ok = true;
    try {
        // Room for the worst case is reserved first, so no push_back in the walk has to allocate.
        // A grab adds at most one entry to each vector.
        std::size_t count = 0;
        for (GrabRecord* g = window.optional->passiveGrabs; g; g = g->next) ++count;
        deleted.reserve(count);
        added.reserve(count);
        changes.reserve(2 * count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Remembers where the new mask belongs but leaves the old one in place, so that a later
    // shortage can still be undone.
    const auto change = [&](std::uint32_t*& slot, unsigned value) {
        std::uint32_t* mask = MaskWithout(slot, value);
        if (!mask) {
            ok = false;
            return;
        }
        changes.push_back({&slot, mask});
    };
    const int clientIndex = ClientIndexOfId(pattern.resource);
    for (GrabRecord* g = window.optional->passiveGrabs; g && ok; g = g->next) {
        if (ClientIndexOfId(g->resource) != clientIndex || !GrabMatches(*g, pattern)) continue;
        const bool anyDetail = IsAny(g->detail, AnyDetailValue);
        const bool anyModifiers = IsAny(g->modifiers, AnyModifierValue);
        // The pattern covers the whole grab, so nothing of it would remain.
        if (GrabSupersedes(pattern, *g)) {
            deleted.push_back(g);
        } else if (anyDetail && !anyModifiers) {
            // Any key with modifiers 4, less key 38 with modifiers 4, stays an any-key grab whose
            // mask has lost bit 38.
            change(g->detail.exceptions, pattern.detail.exact);
        } else if (anyModifiers && !anyDetail) {
            // The mirror case: key 38 with any modifiers, less modifiers 4, keeps its key and
            // loses bit 4 of the modifier mask.
            change(g->modifiers.exceptions, pattern.modifiers.exact);
        } else if (!IsAny(pattern.detail, AnyDetailValue) &&
                   !IsAny(pattern.modifiers, AnyModifierValue)) {
            // Both parts of the grab are any-values and the pattern names one combination, which
            // one pair of masks cannot leave out. Removing key 38 with modifiers 4 leaves this
            // grab with the keys other than 38 and needs a second grab for key 38 with any
            // modifiers but 4.
            change(g->detail.exceptions, pattern.detail.exact);
            if (!ok) break;
            GrabRecord* split = MakePassiveGrab(clientIndex, g->device, window, g->eventMask,
                                                g->ownerEvents, g->keyboardMode, g->pointerMode,
                                                g->modifierDevice, AnyModifierValue, g->eventType,
                                                pattern.detail.exact, g->confineTo, g->cursor);
            if (!split) {
                ok = false;
                break;
            }
            // The copy starts from the grab's own modifier mask, so modifiers removed by an
            // earlier ungrab stay removed in the split.
            split->modifiers.exceptions =
                MaskWithout(g->modifiers.exceptions, pattern.modifiers.exact);
            if (!split->modifiers.exceptions ||
                !AddResource(split->resource, PassiveGrabResourceType, split)) {
                // A failed AddResource has freed the grab already through its type.
                if (!split->modifiers.exceptions) FreeGrab(split);
                ok = false;
                break;
            }
            added.push_back(split);
        } else if (IsAny(pattern.detail, AnyDetailValue)) {
            // The pattern's modifiers are exact here: a pattern of any detail with any modifiers
            // would have superseded the grab above.
            change(g->modifiers.exceptions, pattern.modifiers.exact);
        } else {
            change(g->detail.exceptions, pattern.detail.exact);
        }
    }
    if (!ok) {
        // The splits are registered but not yet linked, so freeing them touches neither the
        // window's list nor confiningGrabs.
        for (GrabRecord* split : added) FreeResourceById(split->resource, NoResourceType);
        for (const MaskChange& c : changes) FreeMemory(c.mask);
        return false;
    }
    for (const MaskChange& c : changes) {
        FreeMemory(*c.slot);
        *c.slot = c.mask;
    }
    // Freeing the resource also unlinks the grab. Splits can be linked afterwards because the grab
    // each came from was narrowed, not deleted: the list is not empty, so window.optional has not
    // been dropped.
    for (GrabRecord* g : deleted) FreeResourceById(g->resource, NoResourceType);
    for (GrabRecord* split : added) Link(split);
    return true;
}

// The delete procedure of the resource type. It also accepts a grab that is not on its window's
// list, such as a split that RemovePassiveGrabs gives up; that one is just freed.
void FreePassiveGrabResource(void* value, ResourceId) {
    auto* grab = static_cast<GrabRecord*>(value);
    WindowRecord* window = grab->window;
    if (window && window->optional) {
        GrabRecord** link = &window->optional->passiveGrabs;
        while (*link && *link != grab) link = &(*link)->next;
        if (*link) {
            *link = grab->next;
            // ForgetConfineToIn clears confineTo without lowering the count, so the flag has to
            // stand in for the pointer here. Without it confiningGrabs would never return to zero.
            if (grab->confineTo || grab->confineToGone) --confiningGrabs;
            // With its last passive grab gone, the window may no longer need its optional block.
            if (!window->optional->passiveGrabs) DropOptionalIfDefault(*window);
        }
    }
    FreeGrab(grab);
}

void RegisterPassiveGrabResourceType() {
    confiningGrabs = 0;
    RegisterBuiltInDeleteProcedure(PassiveGrabResourceType, FreePassiveGrabResource);
}

namespace {
// Walks the whole subtree, as a grab on one window may name a confine-to window anywhere else. The
// grabs stay listed and can still be ungrabbed, but the flag keeps them from activating.
void ForgetConfineToIn(WindowRecord& window, WindowRecord& gone) {
    if (window.optional) {
        for (GrabRecord* g = window.optional->passiveGrabs; g; g = g->next) {
            if (g->confineTo == &gone) {
                g->confineTo = nullptr;
                g->confineToGone = true;
            }
        }
    }
    for (WindowRecord* child = window.firstChild; child; child = child->nextSibling) {
        ForgetConfineToIn(*child, gone);
    }
}
}  // namespace

void ForgetConfineToWindow(WindowRecord& window) {
    // Saves a walk over all window trees each time a window is destroyed while no listed grab was
    // made with a confine-to window.
    if (confiningGrabs == 0) return;
    for (WindowRecord* root : RootWindowTable) {
        if (root) ForgetConfineToIn(*root, window);
    }
}

// ---------------------------------------------------------------- activation

bool TryPassiveGrabsOnWindow(WindowRecord& window, InputDeviceRecord& device, WireEvent* event,
                             int count) {
    // Activates the first grab on the list that matches. The event is turned into a pattern of
    // exact values, so GrabMatches can do the comparison.
    if (!window.optional) return false;
    GrabRecord pattern;
    pattern.window = &window;
    pattern.device = &device;
    pattern.eventType = EventCode(*event);
    pattern.detail.exact = event->u.u.detail;
    for (GrabRecord* grab = window.optional->passiveGrabs; grab; grab = grab->next) {
        InputDeviceRecord* modifierDevice = grab->modifierDevice;
        // Each grab names its own modifier device, so this part of the pattern is set anew for
        // each grab; without a key class the state counts as 0.
        pattern.modifierDevice = modifierDevice;
        const KeyClassRecord* keys = modifierDevice ? modifierDevice->key : nullptr;
        std::uint16_t state = 0;
        if (keys) {
            // A key press on the modifier device itself is matched by prevState, since the pressed
            // key may be a modifier that has already changed state.
            state = EventCode(*event) == KeyPress && modifierDevice == &device ? keys->prevState
                                                                               : keys->state;
        }
        pattern.modifiers.exact = state;
        if (!GrabMatches(*grab, pattern)) continue;
        // A grab that cannot confine the pointer is skipped, and the search goes on with the next
        // one.
        if (grab->confineToGone || (grab->confineTo && !Viewable(grab->confineTo))) continue;
        // Activation comes before delivery, so the grab passed on with the event is the one now in
        // device.grab.
        device.activateGrab(device, grab, currentServerTime, true);
        GrabRecord* active = device.grab;
        FillEventWindowFields(*event, *grab->window, None, true);
        const std::uint32_t filter = eventMaskByType[EventCode(*event)];
        // The filter of the event type fills both mask positions; the grab's own eventMask is not
        // consulted for the press that activates it.
        SendEventsToClient(GrabClient(*grab), {event, std::size_t(count)}, filter, filter, active);
        // A synchronous grab has just frozen the device. The press is kept with it, window fields
        // included, so that it can be replayed later; the copy must not fail, as the event is
        // already delivered.
        if (device.freeze.state == FrozenNoEvent) {
            MustSucceedScope mustSucceed;
            device.freeze.savedEvents.assign(event, event + count);
            device.freeze.state = FrozenWithEvent;
        }
        return true;
    }
    return false;
}

// Returns true once a grab has been activated. A button press counts only while it is the sole
// button down, so further presses start no new grab.
bool CheckPassiveGrabsFor(InputDeviceRecord& device, WireEvent* event, int firstIndex, int count) {
    if (EventCode(*event) == ButtonPress && device.button && device.button->buttonsDown != 1) {
        return false;
    }
    const std::span<WindowRecord* const> pointerTrace = PointerTrace();
    int i = firstIndex;
    // With a focus, the windows down to the focus window are tried first, then those below it that
    // lead to the pointer.
    if (device.focus) {
        const FocusClassRecord& focus = *device.focus;
        const auto& trace = focus.trace;
        WindowRecord* lastTried = nullptr;
        for (; i < static_cast<int>(trace.size()); ++i) {
            WindowRecord* w = trace[static_cast<std::size_t>(i)];
            lastTried = w;
            if (w->optional && TryPassiveGrabsOnWindow(*w, device, event, count)) return true;
        }
        // The pointer trace may be continued only if it runs through the last window tried. With
        // focus trace root, A and pointer trace root, A, B, index 2 goes on with B; with pointer
        // trace root, C, D the search ends, as A is not C.
        if (focus.kind == FocusKind::NoWindow || i >= static_cast<int>(pointerTrace.size()) ||
            (lastTried && lastTried != pointerTrace[static_cast<std::size_t>(i - 1)])) {
            return false;
        }
    }
    for (; i < static_cast<int>(pointerTrace.size()); ++i) {
        WindowRecord* w = pointerTrace[static_cast<std::size_t>(i)];
        if (w->optional && TryPassiveGrabsOnWindow(*w, device, event, count)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- requests

namespace {

// Serves ownerEvents as well as the two modes, as each takes just 0 or 1.
bool IsMode(unsigned value) {
    return value <= 1;
}

// AnyModifier must stand alone: 0x8000 passes and so does 0xFF, but 0x8001 and the button bits
// from 0x100 up do not.
bool ModifiersValid(unsigned modifiers) {
    return modifiers == AnyModifierValue || (modifiers & ~0xFFu) == 0;
}

// AnyKey is 0, below the keycode range, so it needs its own test.
bool KeyValid(unsigned key) {
    std::uint8_t minimum = 0;
    std::uint8_t maximum = 0;
    KeycodeRange(minimum, maximum);
    return key == AnyDetailValue || (key >= minimum && key <= maximum);
}

// RemovePassiveGrabs fails only for want of memory; an ungrab that matches nothing succeeds.
XError Remove(ClientRecord& client, GrabRecord& pattern) {
    return RemovePassiveGrabs(pattern) ? client.exceptionCode : XError::Alloc;
}

}  // namespace

// The first check that fails decides which error the client gets, so their order is visible to
// clients.
XError HandleGrabKey(ClientRecord& client) {
    const auto request = ReadRequest<xGrabKeyReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!IsMode(request->ownerEvents)) return client.Reject(XError::Value, request->ownerEvents);
    if (!IsMode(request->pointerMode)) return client.Reject(XError::Value, request->pointerMode);
    if (!IsMode(request->keyboardMode)) return client.Reject(XError::Value, request->keyboardMode);
    if (!KeyValid(request->key)) return client.Reject(XError::Value, request->key);
    if (!ModifiersValid(request->modifiers))
        return client.Reject(XError::Value, request->modifiers);
    WindowRecord* window = LookupWindowForClient(request->grabWindow, client);
    if (!window) return client.Reject(XError::Window, request->grabWindow);
    InputDeviceRecord* keyboard = inputDevices.keyboard;
    GrabRecord* grab = MakePassiveGrab(
        client.index, keyboard, *window, KeyPressMask | KeyReleaseMask, request->ownerEvents != 0,
        static_cast<GrabMode>(request->keyboardMode), static_cast<GrabMode>(request->pointerMode),
        keyboard, request->modifiers, KeyPress, request->key, nullptr, nullptr);
    if (!grab) return XError::Alloc;
    const XError error = AddPassiveGrab(grab);
    return error == XError::NoError ? client.exceptionCode : error;
}

namespace {

/// The grabs of the client that an UngrabKey or UngrabButton names, as a pattern to remove.
GrabRecord UngrabPattern(const ClientRecord& client, InputDeviceRecord* device,
                         WindowRecord& window, std::uint16_t modifiers, std::uint8_t type,
                         std::uint16_t detail) {
    // Only the client index in idBase is compared, so the base serves as the id. The pattern owns
    // no mask and no cursor, and can live on the caller's stack.
    GrabRecord pattern;
    pattern.resource = client.idBase;
    pattern.device = device;
    pattern.window = &window;
    pattern.modifiers.exact = modifiers;
    pattern.modifierDevice = inputDevices.keyboard;
    pattern.eventType = type;
    pattern.detail.exact = detail;
    return pattern;
}

}  // namespace

XError HandleUngrabKey(ClientRecord& client) {
    const auto request = ReadRequest<xUngrabKeyReq>(client);
    if (!request.IsExactly()) return XError::Length;
    WindowRecord* window = LookupWindowForClient(request->grabWindow, client);
    if (!window) return client.Reject(XError::Window, request->grabWindow);
    // The window is checked before the key here, the reverse of HandleGrabKey, so a request with
    // both wrong reports the window.
    if (!KeyValid(request->key)) return client.Reject(XError::Value, request->key);
    if (!ModifiersValid(request->modifiers))
        return client.Reject(XError::Value, request->modifiers);
    GrabRecord pattern = UngrabPattern(client, inputDevices.keyboard, *window, request->modifiers,
                                       KeyPress, request->key);
    return Remove(client, pattern);
}

XError HandleGrabButton(ClientRecord& client) {
    const auto request = ReadRequest<xGrabButtonReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!IsMode(request->pointerMode)) return client.Reject(XError::Value, request->pointerMode);
    if (!IsMode(request->keyboardMode)) return client.Reject(XError::Value, request->keyboardMode);
    if (!ModifiersValid(request->modifiers))
        return client.Reject(XError::Value, request->modifiers);
    if (!IsMode(request->ownerEvents)) return client.Reject(XError::Value, request->ownerEvents);
    if (request->eventMask & BadGrabEventMask) {
        return client.Reject(XError::Value, request->eventMask);
    }
    PointerGrabTargets targets;
    const XError lookup = LookupPointerGrabTargets(client, request->grabWindow, request->confineTo,
                                                   request->cursor, targets);
    if (lookup != XError::NoError) return lookup;
    // With cfgR3Bugs set, button presses and releases are reported to the grab even when the
    // client did not ask for them.
    std::uint32_t mask = request->eventMask;
    if (cfgR3Bugs) mask |= ButtonPressMask | ButtonReleaseMask;
    GrabRecord* grab = MakePassiveGrab(
        client.index, inputDevices.pointer, *targets.window, mask, request->ownerEvents != 0,
        static_cast<GrabMode>(request->keyboardMode), static_cast<GrabMode>(request->pointerMode),
        inputDevices.keyboard, request->modifiers, ButtonPress, request->button, targets.confineTo,
        targets.cursor);
    if (!grab) return XError::Alloc;
    const XError error = AddPassiveGrab(grab);
    return error == XError::NoError ? client.exceptionCode : error;
}

XError HandleUngrabButton(ClientRecord& client) {
    const auto request = ReadRequest<xUngrabButtonReq>(client);
    if (!request.IsExactly()) return XError::Length;
    if (!ModifiersValid(request->modifiers))
        return client.Reject(XError::Value, request->modifiers);
    WindowRecord* window = LookupWindowForClient(request->grabWindow, client);
    if (!window) return client.Reject(XError::Window, request->grabWindow);
    // The modifier device of the pattern is the keyboard, as in HandleGrabButton; GrabMatches
    // would find nothing if the two differed.
    GrabRecord pattern = UngrabPattern(client, inputDevices.pointer, *window, request->modifiers,
                                       ButtonPress, request->button);
    return Remove(client, pattern);
}
