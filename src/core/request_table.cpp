/*
 * Pairs core opcodes with the functions that handle them and lends the pairs out as a read-only
 * span.
 */
#include "core/atoms.h"
#include "core/client_lifecycle.h"
#include "core/dispatch.h"
#include "core/extension_registry.h"
#include "core/input/focus.h"
#include "core/input/grabs.h"
#include "core/request_table.h"

#include <X11/Xproto.h>

namespace {
// Rows follow no opcode order (X_QueryExtension, 98, stands before X_UngrabServer, 37), so a
// reader must go by the opcode field and not by position. Being constexpr, the table is ready
// before any dynamic initializer runs.
constexpr CoreRequestEntry entries[] = {
    {X_InternAtom, HandleInternAtom},
    {X_GetAtomName, HandleGetAtomName},
    {X_GrabServer, HandleGrabServer},
    {X_QueryExtension, HandleQueryExtension},
    {X_ListExtensions, HandleListExtensions},
    {X_UngrabServer, HandleUngrabServer},
    {X_SetCloseDownMode, HandleSetCloseDownMode},
    {X_KillClient, HandleKillClient},
    {X_NoOperation, HandleNoOperation},
    {X_GrabPointer, HandleGrabPointer},
    {X_UngrabPointer, HandleUngrabPointer},
    {X_GrabButton, HandleGrabButton},
    {X_UngrabButton, HandleUngrabButton},
    {X_ChangeActivePointerGrab, HandleChangeActivePointerGrab},
    {X_GrabKeyboard, HandleGrabKeyboard},
    {X_UngrabKeyboard, HandleUngrabKeyboard},
    {X_GrabKey, HandleGrabKey},
    {X_UngrabKey, HandleUngrabKey},
    {X_AllowEvents, HandleAllowEvents},
    {X_QueryPointer, HandleQueryPointer},
    {X_WarpPointer, HandleWarpPointer},
    {X_SetInputFocus, HandleSetInputFocus},
    {X_GetInputFocus, HandleGetInputFocus},
};
}  // namespace

// The span views static storage, so it stays valid for the whole run.
std::span<const CoreRequestEntry> CoreRequestEntries() {
    return entries;
}
