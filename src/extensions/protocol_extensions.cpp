#include "extensions/big_requests.h"
#include "extensions/protocol_extensions.h"
#include "extensions/shape.h"
#include "extensions/sync.h"

void InitProtocolExtensions() {
    InitShapeExtension();  // absent in local-window-manager mode: the others move down
    InitBigRequestsExtension();
    InitSyncExtension();
}
