/*
 * Sends a batch of events to one client: the batch is traced whole, then queued as one block, or,
 * for a client of the other byte order, turned around and queued event by event.
 */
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
    // Covers both branches below, so queueing does not trace the same bytes again.
    replyAlreadyTraced = true;
    if (client.swapped) {
        for (int i = 0; i < count; ++i) {
            WireEvent event;
            std::memcpy(&event, bytes + static_cast<std::size_t>(i) * EventSize, EventSize);
            const EventSwapper swapper = FindEventSwapper(event.u.u.type);
            if (!swapper) continue;
            // The swapper writes into a copy, which leaves the caller's events untouched.
            WireEvent copy{};
            swapper(event, copy);
            QueueClientOutput(client, EventSize, &copy);
        }
    } else {
        QueueClientOutput(client, size, bytes);
    }
    replyAlreadyTraced = false;
}
