// Mapping and unmapping, realizing subtrees, save sets and VisibilityNotify.
#include "base/settings.h"
#include "core/client.h"
#include "core/events.h"
#include "core/screen.h"
#include "core/validation.h"
#include "core/window.h"
#include "core/window_config.h"
#include "core/window_map.h"
#include "core/window_peers.h"

#include <X11/X.h>

// Takes windows from merely mapped to realized and viewable, and back again. A map request may
// first be handed to a window manager; otherwise clients are notified, the subtree's flags are
// changed, and the screen's procedures repair the display. Those run in a fixed order: mark the
// affected siblings, validate the tree, deliver exposures, then settle save-unders and call the
// after-validation hook. The variants for all children change every child first and validate once
// for the lot. The realize and unrealize walks also adjust pendingSaveUnderChange.
int saveUnderWindowCount = 0;
int pendingSaveUnderChange = 0;

namespace {

// One common bit is enough, so a mask of several events asks whether at least one of them is
// selected.
bool Selects(const WindowRecord& window, std::uint32_t mask) {
    return (WindowAllEventMasks(window) & mask) != 0;
}

bool SaveUndersEmulated(const ScreenRecord& screen) {
    return screen.saveUnderSupport == EmulatedSaveUnders;
}

// Does no selection test of its own: callers check StructureNotify on the window and
// SubstructureNotify on the parent first, which saves building an event nobody wants.
void SendMapNotify(WindowRecord& window) {
    WireEvent event{};
    event.u.u.type = MapNotify;
    event.u.mapNotify.window = window.id;
    event.u.mapNotify.override = window.state.overrideRedirect;
    DeliverWindowEvents(window, {&event, 1}, nullptr);
}

void SendUnmapNotify(WindowRecord& window, bool fromConfigure) {
    WireEvent event{};
    event.u.u.type = UnmapNotify;
    event.u.unmapNotify.window = window.id;
    event.u.unmapNotify.fromConfigure = fromConfigure;
    DeliverWindowEvents(window, {&event, 1}, nullptr);
}

/// A MapRequest goes to the window manager; true when the map is its business now.
bool RedirectMap(WindowRecord& window, ClientRecord& client) {
    // The parent is used without a check, so a root must not get here. MapWindowOrRedirect tests
    // for a parent, and MapAllSubwindows passes only children.
    WindowRecord& parent = *window.parent;
    const bool managed = IsManagedTopLevel(window);
    // The override-redirect flag and the parent's redirect selection count only for windows that
    // are not managed; a managed top-level goes to ProcessWmEvent whatever they say.
    if (!managed && (window.state.overrideRedirect || !Selects(parent, SubstructureRedirectMask)))
        return false;
    WireEvent event{};
    event.u.u.type = MapRequest;
    event.u.mapRequest.parent = parent.id;
    event.u.mapRequest.window = window.id;
    if (managed) {
        ProcessWmEvent(event);
        return true;
    }
    // Any result other than Redirected returns false, and the caller then maps the window itself.
    return DeliverToFirstSelector(parent, {&event, 1}, SubstructureRedirectMask, &client) ==
           static_cast<int>(RedirectResult::Redirected);
}

void FinishValidation(WindowRecord& layer, WindowRecord* first, ValidationKind kind, bool any,
                      bool saveUnderChanged) {
    ScreenRecord& screen = *layer.screen;
    // Save-under changes are committed even when nothing was marked, while the hook below runs
    // only after a real validation.
    if (saveUnderChanged) screen.procs.CommitSaveUnderChanges(layer, first);
    if (any && screen.procs.AfterTreeValidation) {
        screen.procs.AfterTreeValidation(*layer.parent, first, kind);
    }
}

}  // namespace

// Walks the subtree in pre-order, parents before children. Setting the flags says nothing about
// clip lists; the caller has to mark and validate afterwards.
void RealizeSubtree(WindowRecord& top) {
    for (WindowRecord* w = &top; w;) {
        if (!w->state.mapped) {
            // Children of an unmapped window stay unrealized even if they are mapped themselves,
            // so the whole branch is skipped. They are picked up when that window is mapped and
            // this walk runs from it.
            w = NextInSubtree(*w, top, false);
            continue;
        }
        w->state.realized = true;
        if (w->state.saveUnder) ++pendingSaveUnderChange;
        // An input-only window becomes realized but not viewable. It has nothing to show, so the
        // callers leave out marking and validation for it.
        w->state.viewable = w->windowClass == static_cast<std::uint8_t>(WindowClass::InOut);
        if (w->screen->procs.WindowRealized) w->screen->procs.WindowRealized(*w);
        w = NextInSubtree(*w, top, true);
    }
}

// The counterpart of RealizeSubtree. With fromConfigure the flag is only passed on to
// ClearUnrealizedClips; the walk itself is the same.
void UnrealizeSubtree(WindowRecord& top, bool fromConfigure) {
    for (WindowRecord* w = &top; w;) {
        // Tests realized, not mapped: callers have already cleared the top window's mapped flag,
        // and a test on that would end the walk at once.
        if (!w->state.realized) {
            w = NextInSubtree(*w, top, false);
            continue;
        }
        ScreenRecord& screen = *w->screen;
        w->state.realized = false;
        w->state.visibility = Visibility::NotViewable;
        if (screen.procs.WindowUnrealized) screen.procs.WindowUnrealized(*w);
        ForgetWindowInEvents(*w, false);
        if (w->state.viewable) {
            if (w->state.saveUnder) --pendingSaveUnderChange;
            w->state.viewable = false;
            // The clip list is handed over here because ClearUnrealizedClips comes next; after it
            // the list can no longer be relied on to tell what was visible.
            if (w->backingStorePrivate && screen.procs.SaveObscuredAreas) {
                screen.procs.SaveObscuredAreas(*w, &w->clipList, 0, 0);
            }
            screen.procs.ClearUnrealizedClips(*w, top, fromConfigure);
            // A GC validated against the old serial number no longer matches the window and is
            // validated again before it draws there.
            w->serialNumber = NextSerialNumber();
        }
        w = NextInSubtree(*w, top, true);
    }
}

// An already mapped window produces neither an event nor a MapRequest. A root has no parent to
// redirect through and is mapped directly.
XError MapWindowOrRedirect(WindowRecord& window, ClientRecord& client) {
    if (window.state.mapped) return client.exceptionCode;
    if (window.parent && RedirectMap(window, client)) return client.exceptionCode;
    MapWindowUnredirected(window, client);
    return client.exceptionCode;
}

// Maps without asking a window manager. For a root there are no siblings to mark and no parent to
// validate from, so its flags are set and its whole clip list is exposed directly. Other windows
// take the full path of notify, realize, mark, validate and expose.
void MapWindowUnredirected(WindowRecord& window, ClientRecord&) {
    ScreenRecord& screen = *window.screen;
    if (!window.parent) {
        window.state.mapped = true;
        window.state.realized = true;
        window.state.viewable = window.windowClass == static_cast<std::uint8_t>(WindowClass::InOut);
        if (screen.procs.WindowRealized) screen.procs.WindowRealized(window);
        if (screen.procs.ClipChanged) screen.procs.ClipChanged(window, 0, 0);
        if (screen.procs.AfterTreeValidation) {
            screen.procs.AfterTreeValidation(window, nullptr, ValidationKind::Map);
        }
        if (screen.procs.ExposeWindow) {
            // ExposeWindow gets a copy, so that whatever it does to the region cannot alter the
            // window's own clip list. The copy is still owned here and is destroyed afterwards.
            Region* exposed = CreateRegion(nullptr, 1);
            CopyRegion(exposed, &window.clipList);
            screen.procs.ExposeWindow(window, exposed, nullptr);
            DestroyRegion(exposed);
        }
        return;
    }
    WindowRecord& parent = *window.parent;
    window.state.mapped = true;
    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) {
        SendMapNotify(window);
    }
    // Under an unrealized parent only the flag and the event are due. The window appears later,
    // when RealizeSubtree walks down from a mapped ancestor.
    if (!parent.state.realized) return;
    RealizeSubtree(window);
    if (window.state.viewable) {
        WindowRecord* layer = &window;
        // layer starts as the window itself and may be replaced through the pointer, so all later
        // steps use layer and its parent rather than the window's.
        const bool any = screen.procs.MarkOverlappedSiblings(window, &window, &layer);
        bool saveUnderChanged = false;
        if (SaveUndersEmulated(screen)) {
            saveUnderChanged = screen.procs.RecheckSaveUnders(*layer, window.nextSibling);
        }
        if (any) {
            screen.procs.ValidateWindowTree(*layer->parent, layer, ValidationKind::Map);
            screen.procs.DeliverValidationExposures(*layer->parent);
        }
        FinishValidation(*layer, window.nextSibling, ValidationKind::Map, any, saveUnderChanged);
    }
    // Runs for input-only windows too: they show nothing but can still lie under the pointer and
    // take its events.
    PointerWindowMayHaveChanged();
}

// Maps each child that is not yet mapped and not redirected. Realizing and marking happen per
// child, but validation and exposure happen once at the end, so the children do not cause a round
// of exposures each.
void MapAllSubwindows(WindowRecord& parent, ClientRecord& client) {
    ScreenRecord& screen = *parent.screen;
    const bool wasRealized = parent.state.realized;
    WindowRecord* firstMapped = nullptr;
    bool any = false;
    for (WindowRecord* child = parent.firstChild; child; child = child->nextSibling) {
        if (child->state.mapped || RedirectMap(*child, client)) continue;
        child->state.mapped = true;
        if (Selects(parent, SubstructureNotifyMask) || Selects(*child, StructureNotifyMask)) {
            SendMapNotify(*child);
        }
        // Children are walked from the top down, so this is the topmost newly mapped one. Siblings
        // above it are unaffected, and validation can begin here.
        if (!firstMapped) firstMapped = child;
        if (wasRealized) {
            RealizeSubtree(*child);
            if (child->state.viewable) {
                any |= screen.procs.MarkOverlappedSiblings(*child, child, nullptr);
            }
        }
    }
    // Either no child changed, or the parent is not on screen and the flags alone are enough.
    if (!firstMapped || !wasRealized) return;
    WindowRecord* layer = screen.procs.LayerWindowOf(parent);
    // When the layer window is not one of this parent's children, the area to repair belongs to
    // another level of the tree, so that window is marked and validation starts from it.
    if (layer->parent != &parent) {
        any |= screen.procs.MarkOverlappedSiblings(*layer, layer, nullptr);
        firstMapped = layer;
    }
    if (any) {
        bool saveUnderChanged = false;
        if (SaveUndersEmulated(screen)) {
            if (layer->parent != &parent) {
                saveUnderChanged = screen.procs.RecheckSaveUnders(*layer, layer->nextSibling);
            } else {
                for (WindowRecord* c = parent.firstChild; c; c = c->nextSibling) {
                    if (c->state.saveUnder && c->state.viewable) {
                        saveUnderChanged |= screen.procs.RecheckSaveUnders(*c, c->nextSibling);
                    }
                }
            }
        }
        screen.procs.ValidateWindowTree(*layer->parent, firstMapped, ValidationKind::Map);
        screen.procs.DeliverValidationExposures(*layer->parent);
        FinishValidation(*layer, firstMapped, ValidationKind::Map, any, saveUnderChanged);
    }
    PointerWindowMayHaveChanged();
}

// Order matters: clients are told and siblings marked while the window still has its flags and
// clips, and only then is it unrealized. With fromConfigure set, marking, validation, exposures
// and the pointer update are all skipped.
void UnmapXWindow(WindowRecord& window, bool fromConfigure) {
    if (!window.state.mapped || window.IsRoot()) return;
    ScreenRecord& screen = *window.screen;
    WindowRecord& parent = *window.parent;
    if (Selects(window, StructureNotifyMask) || Selects(parent, SubstructureNotifyMask)) {
        SendUnmapNotify(window, fromConfigure);
    }
    // Both flags are read now because UnrealizeSubtree clears them, and the steps after it depend
    // on the old values.
    const bool wasViewable = window.state.viewable;
    const bool wasRealized = window.state.realized;
    WindowRecord* layer = &window;
    if (wasViewable && !fromConfigure) {
        window.beingUnmapped = true;
        // Marking starts at the next sibling down, since it is the windows below that gain the
        // freed area.
        screen.procs.MarkOverlappedSiblings(window, window.nextSibling, &layer);
        screen.procs.MarkWindowForValidation(*layer->parent);
    }
    window.state.mapped = false;
    if (wasRealized) UnrealizeSubtree(window, fromConfigure);
    if (wasViewable) {
        if (!fromConfigure) {
            screen.procs.ValidateWindowTree(*layer->parent, &window, ValidationKind::Unmap);
            // Put back as it was: the manager's own unmap runs with it set already.
            const bool saved = suppressWmRedirect;
            if (cfgLocalWindowManager && parent.IsRoot()) suppressWmRedirect = true;
            screen.procs.DeliverValidationExposures(*layer->parent);
            suppressWmRedirect = saved;
        }
        if (SaveUndersEmulated(screen) &&
            screen.procs.RecheckSaveUnders(*layer, window.nextSibling)) {
            screen.procs.CommitSaveUnderChanges(*layer, window.nextSibling);
        }
        window.state.serverSaveUnder = false;
        if (!fromConfigure && screen.procs.AfterTreeValidation) {
            screen.procs.AfterTreeValidation(*layer->parent, &window, ValidationKind::Unmap);
        }
    }
    if (!fromConfigure && wasRealized) PointerWindowMayHaveChanged();
}

// Unmaps the children from the bottom up and stops at the screen saver's window, which therefore
// stays mapped. As when mapping all, the tree is validated once after the loop.
void UnmapAllSubwindows(WindowRecord& window) {
    if (!window.firstChild) return;
    ScreenRecord& screen = *window.screen;
    const bool wasRealized = window.state.realized;
    const bool wasViewable = window.state.viewable;
    WindowRecord* layer = wasViewable ? screen.procs.LayerWindowOf(window) : nullptr;
    const WindowRecord* saver = SaverWindowAtTop(window);
    bool any = false;
    for (WindowRecord* child = window.lastChild; child && child != saver;
         child = child->prevSibling) {
        if (!child->state.mapped) continue;
        if (Selects(window, SubstructureNotifyMask) || Selects(*child, StructureNotifyMask)) {
            SendUnmapNotify(*child, false);
        }
        if (child->state.viewable) {
            child->beingUnmapped = true;
            // Only a viewable child frees any area. If all the unmapped ones were input-only,
            // validation is skipped.
            any = true;
        }
        child->state.mapped = false;
        if (child->state.realized) UnrealizeSubtree(*child, false);
        if (wasViewable) {
            child->state.serverSaveUnder = false;
            if (child->backingStorePrivate && screen.procs.SaveObscuredAreas) {
                screen.procs.SaveObscuredAreas(*child, &child->clipList, 0, 0);
            }
        }
    }
    if (wasViewable && any && layer) {
        if (layer->parent == &window) {
            screen.procs.MarkWindowForValidation(window);
        } else {
            screen.procs.MarkOverlappedSiblings(window, layer, nullptr);
            screen.procs.MarkWindowForValidation(*layer->parent);
            // Validation starts from the layer's parent, so each window from this one up to that
            // level is marked, letting the pass reach down to where the children were.
            for (WindowRecord* w = &window; w && w != layer->parent; w = w->parent) {
                screen.procs.MarkWindowForValidation(*w);
            }
        }
        screen.procs.ValidateWindowTree(*layer->parent, nullptr, ValidationKind::Unmap);
        screen.procs.DeliverValidationExposures(*layer->parent);
        bool saveUnderChanged = false;
        if (SaveUndersEmulated(screen)) {
            saveUnderChanged = screen.procs.RecheckSaveUnders(*layer, layer);
        }
        FinishValidation(*layer, layer, ValidationKind::Unmap, true, saveUnderChanged);
    }
    if (wasRealized) PointerWindowMayHaveChanged();
}

void RestoreSaveSet(ClientRecord& client) {
    // Reparenting and mapping do not touch this client's save set, so it may be walked.
    for (std::size_t i = 0; i < client.saveSet.size(); ++i) {
        // The saved windows belong to other clients but may sit inside windows of this one, which
        // are about to go. Each is moved out to its nearest ancestor that this client does not
        // own, then mapped.
        WindowRecord& window = *client.saveSet[i];
        WindowRecord* ancestor = window.parent;
        while (ancestor && ClientIndexOfId(ancestor->id) == client.index) {
            ancestor = ancestor->parent;
        }
        if (!ancestor) continue;
        if (ancestor != window.parent) {
            // Turns the absolute inner position into the outer corner relative to the new parent,
            // so the window stays put on screen. With x 150, border 2 and an ancestor at 100, the
            // result is 48.
            const int x = window.x - window.borderWidth - ancestor->x;
            const int y = window.y - window.borderWidth - ancestor->y;
            ReparentXWindow(window, *ancestor, x, y, client);
            // Mapped but unrealized would make MapWindowOrRedirect return at its first test,
            // leaving the window unseen. Clearing the flag lets it be mapped anew.
            if (window.state.mapped && !window.state.realized) window.state.mapped = false;
        }
        MapWindowOrRedirect(window, client);
    }
    client.saveSet.clear();
    // clear() alone keeps the capacity; this asks for the storage to be given back as well.
    client.saveSet.shrink_to_fit();
}

void DeliverVisibilityNotify(WindowRecord& window) {
    WireEvent event{};
    event.u.u.type = VisibilityNotify;
    event.u.visibility.window = window.id;
    // The enumerator goes onto the wire as it is, so the values of Visibility must match the
    // protocol's state codes.
    event.u.visibility.state = static_cast<CARD8>(window.state.visibility);
    DeliverWindowEvents(window, {&event, 1}, nullptr);
}
