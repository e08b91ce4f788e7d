#pragma once
// Stepping along a GC's dash list. A place in the pattern is a dash index (even dashes are
// drawn, odd ones are the gaps) and how many pixels of that dash are already used; every
// dashed line and arc walks its pixels by moving that place forward.

#include <cstdint>
#include <span>

struct GcRecord;

/// A place in a dash list; `offset` is always below the length of dash `index`.
struct DashPosition {
    int index = 0;
    int offset = 0;

    /// Even dashes are drawn in the foreground, odd ones only by a double-dashed line.
    bool IsGap() const { return (index & 1) != 0; }
};

/// Moves the place `distance` pixels along the pattern, wrapping around its end. A
/// negative or zero distance, or an empty list, leaves it where it is.
void AdvanceDash(std::int64_t distance, int& dashIndex, std::span<const std::uint8_t> dashes,
                 int& dashOffset);
void AdvanceDash(std::int64_t distance, DashPosition& position,
                 std::span<const std::uint8_t> dashes);

/// Where every disconnected line of the GC starts: its dash offset from the first dash.
DashPosition InitialDashPosition(const GcRecord& gc);
