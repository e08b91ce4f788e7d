// The core's output that input and cursors reach, as far as these tests need it.

#include "core/host/output.h"

// The clients' output buffers: nothing in these tests reads what is queued.
std::int64_t QueueClientOutput(ClientRecord&, std::size_t size, const void*) {
    return static_cast<std::int64_t>(size);
}
