#pragma once
// Selections: a client owns a named selection through one of its windows; another asks the
// owner to convert it into a property of a requestor window.

#include <cstdint>

#include "core/client.h"
#include "core/resources.h"

#include <X11/X.h>

struct WindowRecord;

/// Told of every accepted change of a selection's owner (the clipboard bridge copies the
/// configured selection); none until the bridge starts.
extern void (*selectionOwnerChanged)(Atom selection, ResourceId ownerWindow);

/// Empties the table; when dispatching starts, so that each generation starts with none.
void ClearSelections();
/// A destroyed window or a closed client owns nothing any more; no SelectionClear is sent.
void ForgetWindowSelections(WindowRecord& window);
void ForgetClientSelections(ClientRecord& client);

XError HandleSetSelectionOwner(ClientRecord& client);
XError HandleGetSelectionOwner(ClientRecord& client);
XError HandleConvertSelection(ClientRecord& client);
