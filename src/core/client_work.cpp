#include <algorithm>
#include <list>

#include "base/heap.h"
#include "core/client.h"
#include "core/client_work.h"
#include "core/host/connection.h"

namespace {

struct WorkItemRecord {
    ClientWorkProcedure procedure;
    ClientRecord* client;
    void* closure;
    bool restartsSleeper;  // queued by SignalSleepingClient
};

struct SleepRecord {
    ClientRecord* client;
    ClientWorkProcedure restart;
    void* closure;
    bool restartQueued;
};

std::list<WorkItemRecord, HeapAllocator<WorkItemRecord>> workQueue;
std::list<SleepRecord, HeapAllocator<SleepRecord>> sleepQueue;  // newest first

auto FindSleeper(const ClientRecord& client) {
    return std::find_if(sleepQueue.begin(), sleepQueue.end(),
                        [&](const SleepRecord& sleeper) { return sleeper.client == &client; });
}

bool QueueWork(const WorkItemRecord& item) {
    try {
        workQueue.push_back(item);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

/// Marks whether the client's restart waits in the work queue.
void NoteRestartQueued(const ClientRecord& client, bool queued) {
    const auto sleeper = FindSleeper(client);
    if (sleeper != sleepQueue.end()) sleeper->restartQueued = queued;
}

}  // namespace

bool QueueClientWork(ClientWorkProcedure procedure, ClientRecord* client, void* closure) {
    return QueueWork({procedure, client, closure, false});
}

void RunClientWork() {
    // Work queued by a running item waits for the next round, as the queue is walked once.
    auto end = workQueue.end();
    const std::size_t count = workQueue.size();
    auto item = workQueue.begin();
    for (std::size_t i = 0; i < count && item != end; ++i) {
        // A restart that finds it must wait again keeps its client asleep: the next signal
        // has to queue a restart anew, even one that comes while this one runs.
        if (item->restartsSleeper) NoteRestartQueued(*item->client, false);
        if (item->procedure(item->client, item->closure)) {
            item = workQueue.erase(item);
        } else {
            if (item->restartsSleeper) NoteRestartQueued(*item->client, true);
            ++item;
        }
    }
}

bool HaveClientWork() {
    return !workQueue.empty();
}

bool PutClientToSleep(ClientRecord& client, ClientWorkProcedure restart, void* closure) {
    try {
        sleepQueue.push_front({&client, restart, closure, false});
    } catch (const std::bad_alloc&) {
        return false;
    }
    IgnoreClientInput(client);
    return true;
}

bool SignalSleepingClient(ClientRecord& client) {
    const auto sleeper = FindSleeper(client);
    if (sleeper == sleepQueue.end()) return false;
    if (sleeper->restartQueued) return true;  // one restart waits, however often signalled
    if (!QueueWork({sleeper->restart, &client, sleeper->closure, true})) return false;
    sleeper->restartQueued = true;
    return true;
}

void WakeSleepingClient(ClientRecord& client) {
    const auto sleeper = FindSleeper(client);
    if (sleeper == sleepQueue.end()) return;
    sleepQueue.erase(sleeper);
    if (client.gone) {
        CloseClient(client);
    } else {
        AttendClientInput(client);
    }
}

bool IsClientSleeping(const ClientRecord& client) {
    return FindSleeper(client) != sleepQueue.end();
}
