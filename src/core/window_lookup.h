#pragma once
// Looking windows and clients up for a request, with the client's cache of its last
// drawable, and the save sets that clients keep of other clients' windows.

#include "core/client.h"
#include "core/resources.h"

struct WindowRecord;

/// The window, or none; the client's error value is set to the id either way. A window
/// that can be drawn in becomes the client's cached last drawable.
WindowRecord* LookupWindowForClient(ResourceId id, ClientRecord& client);
/// The client that made the id, or none for ids of the server.
ClientRecord* LookupClientOfResource(ResourceId id);

enum class SaveSetMode : int { Insert = 0, Delete = 1 };
/// Success, or BadAlloc when an insert cannot grow the set.
XError ChangeSaveSet(ClientRecord& client, WindowRecord& window, int mode);
/// A destroyed window leaves every client's save set.
void RemoveWindowFromSaveSets(WindowRecord& window);
