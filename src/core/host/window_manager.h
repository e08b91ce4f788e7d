#pragma once
// What the window tree and the event delivery ask of the local window manager: whether a
// window is a managed top-level one, the requests handed to the manager at once instead of
// being redirected, and the frames that follow a top-level window's map, unmap and end.

#include "core/resources.h"

#include <X11/Xproto.h>

struct WindowRecord;

/// Local-window-manager mode, a child of the root, and not the manager's own change.
bool IsManagedTopLevel(const WindowRecord& window);
/// Local-window-manager mode and a child of the root.
bool IsTopLevelWindow(const WindowRecord& window);
/// A MapRequest or ConfigureRequest that the core built for a managed top-level window.
void ProcessWmEvent(const xEvent& event);
void ShowFrame(const xEvent& mapNotify);
void HideFrame(const xEvent& unmapNotify);
/// The window is being destroyed: its frame goes with it.
void RemoveFrame(ResourceId window);
