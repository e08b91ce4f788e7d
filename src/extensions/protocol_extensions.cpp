#include "extensions/big_requests.h"
#include "extensions/protocol_extensions.h"

void InitProtocolExtensions() {
    InitBigRequestsExtension();
}
