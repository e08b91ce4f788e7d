#include "core/atoms.h"
#include "core/client_lifecycle.h"
#include "core/dispatch.h"
#include "core/extension_registry.h"
#include "core/request_table.h"

#include <X11/Xproto.h>

namespace {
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
};
}  // namespace

std::span<const CoreRequestEntry> CoreRequestEntries() {
    return entries;
}
