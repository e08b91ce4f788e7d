#include <array>
#include <cstring>

#include "core/client_events.h"
#include "core/host/output.h"
#include "core/swap_event.h"

void WriteClientEvents(ClientRecord& client, int count, const void* events) {
    if (count <= 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(events);
    const std::size_t size = static_cast<std::size_t>(count) * EventSize;
    TraceReply(client, size, bytes);
    replyAlreadyTraced = true;
    if (client.swapped) {
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* event = bytes + static_cast<std::size_t>(i) * EventSize;
            const EventSwapper swapper = FindEventSwapper(event[0]);
            if (!swapper) continue;
            std::array<std::uint8_t, EventSize> copy{};
            swapper(event, copy.data());
            QueueClientOutput(client, copy.size(), copy.data());
        }
    } else {
        QueueClientOutput(client, size, bytes);
    }
    replyAlreadyTraced = false;
}
