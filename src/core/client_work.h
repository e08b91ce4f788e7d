#pragma once
// Deferred client work, and clients put to sleep while a slow operation (a font server)
// completes. A restart runs from the work queue, never inside the code that signalled it.

struct ClientRecord;

/// Answers true when the work is finished; false keeps it queued for the next round.
using ClientWorkProcedure = bool (*)(ClientRecord* client, void* closure);

/// False when memory runs out.
bool QueueClientWork(ClientWorkProcedure procedure, ClientRecord* client, void* closure);
/// Runs the queue once, from the head; called by the wait loop before it waits.
void RunClientWork();
/// Whether work is queued: the wait must not block while it is, since work queued during a
/// round (a font server's answer read by a restart) waits for the next one.
bool HaveClientWork();

/// Stops reading the client's requests until it is woken; false when memory runs out.
bool PutClientToSleep(ClientRecord& client, ClientWorkProcedure restart, void* closure);
/// Queues the sleeping client's restart; false when it is not asleep.
bool SignalSleepingClient(ClientRecord& client);
/// Ends the client's sleep: a client that went away meanwhile is closed, others read again.
void WakeSleepingClient(ClientRecord& client);
bool IsClientSleeping(const ClientRecord& client);
