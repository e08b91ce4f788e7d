#include "base/clock.h"
#include "core/host/input.h"
#include "core/server_time.h"

TimeStamp currentServerTime;

namespace {
TimeStamp ClockNow() {
    TimeStamp candidate{currentServerTime.months, GetMillisecondClock()};
    if (candidate.milliseconds < currentServerTime.milliseconds) ++candidate.months;
    return candidate;
}
}  // namespace

void UpdateServerTime() {
    const TimeStamp candidate = ClockNow();  // read before input can move the time on
    if (InputIsPending()) ProcessQueuedInput();
    if (OrderTimeStamps(candidate, currentServerTime) == 1) currentServerTime = candidate;
}

void UpdateServerTimeIfNoInput() {
    const TimeStamp candidate = ClockNow();
    if (!InputIsPending() && OrderTimeStamps(candidate, currentServerTime) == 1) {
        currentServerTime = candidate;
    }
}

int OrderTimeStamps(TimeStamp a, TimeStamp b) {
    if (a.months != b.months) return a.months < b.months ? -1 : 1;
    if (a.milliseconds != b.milliseconds) return a.milliseconds < b.milliseconds ? -1 : 1;
    return 0;
}

TimeStamp ClientTimeToTimeStamp(std::uint32_t time) {
    if (time == 0) return currentServerTime;
    TimeStamp stamp{currentServerTime.months, time};
    const std::uint32_t now = currentServerTime.milliseconds;
    if (time > now && time - now > 0x80000000u) --stamp.months;
    if (time < now && now - time > 0x80000000u) ++stamp.months;
    return stamp;
}
