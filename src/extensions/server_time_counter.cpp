#include <algorithm>

#include "base/clock.h"
#include "core/block_wakeup.h"
#include "extensions/sync.h"

SyncCounterRecord* serverTimeCounter = nullptr;

namespace {

constexpr std::string_view ServerTimeName = "SERVERTIME";
/// The clock's step as the counter reports it, in milliseconds.
constexpr SyncValue ServerTimeResolution{0, 4};

/// lo is the last reading of the millisecond clock, hi counts its wraps this generation.
SyncValue serverTimeNow;
/// SERVERTIME's upper bracket: the nearest time a trigger waits for; none when none does.
const SyncValue* serverTimeNextTrigger = nullptr;
bool waitHandlersInstalled = false;

void AdvanceServerTime() {
    const std::uint32_t now = GetMillisecondClock();
    if (now < serverTimeNow.lo) ++serverTimeNow.hi;
    serverTimeNow.lo = now;
}

bool TriggerTimeReached() {
    return serverTimeNextTrigger && serverTimeNow >= *serverTimeNextTrigger;
}

/// Brings the counter to the present. When that reaches a waiting trigger's time the
/// triggers are fired from the value they last saw, so that a transition on the way is
/// not lost however the time was asked for.
void CatchUpServerTime() {
    AdvanceServerTime();
    if (TriggerTimeReached()) {
        ChangeSystemCounterValue(*serverTimeCounter, serverTimeCounter->value, serverTimeNow);
    } else {
        serverTimeCounter->value = serverTimeNow;
    }
}

void QueryServerTime(SyncCounterRecord&, SyncValue& value) {
    CatchUpServerTime();
    value = serverTimeNow;
}

void ServerTimeBeforeWait(void*, WaitTime** waitTime, SocketMask*) {
    if (!serverTimeNextTrigger) return;
    AdvanceServerTime();
    if (TriggerTimeReached()) {
        ShortenWaitTime(*waitTime, 0);
        return;
    }
    const std::int64_t ahead = serverTimeNextTrigger->AsInt64() - serverTimeNow.AsInt64();
    ShortenWaitTime(*waitTime,
                    static_cast<std::uint32_t>(std::min<std::int64_t>(ahead, UINT32_MAX)));
}

void ServerTimeAfterWait(void*, int, SocketMask*) {
    if (serverTimeNextTrigger) CatchUpServerTime();
}

void BracketServerTime(SyncCounterRecord&, const SyncValue*, const SyncValue* upper) {
    // The clock never runs back: the lower bracket tells nothing.
    if (upper && !waitHandlersInstalled) {
        waitHandlersInstalled =
            AddBlockWakeupPair(ServerTimeBeforeWait, ServerTimeAfterWait, nullptr);
    } else if (!upper && waitHandlersInstalled) {
        RemoveBlockWakeupPair(ServerTimeBeforeWait, ServerTimeAfterWait, nullptr);
        waitHandlersInstalled = false;
    }
    serverTimeNextTrigger = upper;
}

}  // namespace

void CreateServerTimeCounter() {
    if (waitHandlersInstalled) {
        RemoveBlockWakeupPair(ServerTimeBeforeWait, ServerTimeAfterWait, nullptr);
        waitHandlersInstalled = false;
    }
    serverTimeNextTrigger = nullptr;
    serverTimeNow = {0, GetMillisecondClock()};
    serverTimeCounter =
        CreateSystemCounter(ServerTimeName, serverTimeNow, ServerTimeResolution,
                            SyncCounterKind::NeverDecreases, QueryServerTime, BracketServerTime);
}
