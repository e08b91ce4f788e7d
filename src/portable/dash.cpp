// The dash stepper: the rest of the current dash, then whole patterns by one modulo,
// then dash by dash through what remains of one pattern.
#include <numeric>

#include "core/gc.h"
#include "portable/dash.h"

void AdvanceDash(std::int64_t distance, int& dashIndex, std::span<const std::uint8_t> dashes,
                 int& dashOffset) {
    if (distance <= 0 || dashes.empty()) return;
    const auto count = static_cast<int>(dashes.size());
    const auto next = [count](int index) { return index + 1 < count ? index + 1 : 0; };
    const std::int64_t rest =
        std::int64_t{dashes[static_cast<std::size_t>(dashIndex)]} - dashOffset;
    if (distance < rest) {
        dashOffset += static_cast<int>(distance);
        return;
    }
    distance -= rest;
    int index = next(dashIndex);
    const std::int64_t pattern = std::accumulate(dashes.begin(), dashes.end(), std::int64_t{0});
    if (pattern == 0) return;
    if (distance >= pattern) distance %= pattern;
    // What remains is shorter than the pattern, so this ends within one round.
    while (distance >= dashes[static_cast<std::size_t>(index)]) {
        distance -= dashes[static_cast<std::size_t>(index)];
        index = next(index);
    }
    dashIndex = index;
    dashOffset = static_cast<int>(distance);
}

void AdvanceDash(std::int64_t distance, DashPosition& position,
                 std::span<const std::uint8_t> dashes) {
    AdvanceDash(distance, position.index, dashes, position.offset);
}

DashPosition InitialDashPosition(const GcRecord& gc) {
    DashPosition position;
    AdvanceDash(gc.dashOffset, position, gc.Dashes());
    return position;
}
