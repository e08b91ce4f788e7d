#include <gtest/gtest.h>

#include <vector>

#include "core/gc.h"
#include "portable/dash.h"

namespace {

struct DashCase {
    std::vector<std::uint8_t> dashes;
    DashPosition from;
    std::int64_t distance;
    DashPosition to;
};

TEST(AdvanceDashTest, StepsThroughDashesAndWholePatterns) {
    const std::vector<DashCase> cases = {
        {{4, 4}, {0, 0}, 3, {0, 3}},
        {{4, 4}, {0, 0}, 4, {1, 0}},  // a dash used up exactly: the next one begins
        {{4, 4}, {0, 0}, 21, {1, 1}},
        {{4, 4}, {1, 2}, 0, {1, 2}},
        {{4, 4}, {1, 2}, -5, {1, 2}},
        {{4, 4}, {1, 3}, 1, {0, 0}},                   // wraps to the first dash
        {{1, 2, 3, 4}, {2, 1}, 2, {3, 0}},             // 3-1 left in dash 2
        {{1, 2, 3, 4}, {0, 0}, 10 * 1000003, {0, 0}},  // whole patterns by the modulo
        {{1, 2, 3, 4}, {0, 0}, 10 * 1000003 + 9, {3, 3}},
        {{255, 255}, {0, 0}, std::int64_t{1} << 40, {0, (1LL << 40) % 510}},
    };
    for (const DashCase& c : cases) {
        DashPosition position = c.from;
        AdvanceDash(c.distance, position, c.dashes);
        EXPECT_EQ(position.index, c.to.index) << "distance " << c.distance;
        EXPECT_EQ(position.offset, c.to.offset) << "distance " << c.distance;
    }
}

TEST(AdvanceDashTest, InitialPositionIsTheOffsetFromTheFirstDash) {
    GcRecord gc;
    std::array<std::uint8_t, 4> dashes{3, 1, 2, 6};
    gc.dashList = dashes.data();
    gc.dashCount = 4;
    gc.dashOffset = 13;  // one pattern of 12, then 1 into the first dash
    const DashPosition position = InitialDashPosition(gc);
    EXPECT_EQ(position.index, 0);
    EXPECT_EQ(position.offset, 1);
    EXPECT_FALSE(position.IsGap());
}

}  // namespace
