// The pace ladder of the host's slower and faster keys.
#include <gtest/gtest.h>

#include <vector>

#include "platform/present/pace.hpp"

namespace {

using platform::present::next_pace;

// 0 stands for as fast as possible.
const std::vector<double> kLadder = {0.125, 0.25, 0.5, 1,   2,   4,    8, 16,
                                     32,    64,   128, 256, 512, 1024, 0};

TEST(PaceLadder, StepsOverEveryRungBothWays) {
    for (std::size_t i = 0; i + 1 < kLadder.size(); ++i) {
        EXPECT_EQ(next_pace(kLadder[i], true), kLadder[i + 1]) << kLadder[i];
        EXPECT_EQ(next_pace(kLadder[i + 1], false), kLadder[i]) << kLadder[i + 1];
    }
    // The ends: as fast as possible stays so, the slowest step stays.
    EXPECT_EQ(next_pace(0, true), 0);
    EXPECT_EQ(next_pace(0.125, false), 0.125);
}

// From 1x, n steps either way and n back come home, for every reachable n.
TEST(PaceLadder, ReturnsToOneFromEveryStep) {
    for (int n = 0; n <= 11; ++n) {
        double up = 1, down = 1;
        for (int i = 0; i < n; ++i) up = next_pace(up, true);
        for (int i = 0; i < n; ++i) up = next_pace(up, false);
        EXPECT_EQ(up, 1) << n << " faster, then slower";
        if (n > 3) continue;  // below 0.125x the walk down stops
        for (int i = 0; i < n; ++i) down = next_pace(down, false);
        for (int i = 0; i < n; ++i) down = next_pace(down, true);
        EXPECT_EQ(down, 1) << n << " slower, then faster";
    }
    // Ten slower from as fast as possible: 2x, not a fraction of 1000.
    double p = 0;
    for (int i = 0; i < 10; ++i) p = next_pace(p, false);
    EXPECT_EQ(p, 2);
}

// A pace between the steps (from --speed) goes to the next step its way.
TEST(PaceLadder, OffTheLadderGoesToTheNextStep) {
    const struct {
        double pace, slower, faster;
    } cases[] = {
        {0.3, 0.25, 0.5}, {3, 2, 4}, {1.5, 1, 2}, {1000, 512, 1024}, {0.1, 0.1, 0.125},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(next_pace(c.pace, false), c.slower) << c.pace;
        EXPECT_EQ(next_pace(c.pace, true), c.faster) << c.pace;
    }
}

}  // namespace
