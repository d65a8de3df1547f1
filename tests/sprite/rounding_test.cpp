#include "platform/rtl.h"
#include "sprite/rounding.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    long double x;
    std::int64_t expected;
};

TEST(RoundHalfUp, HalvesGoUpAndOtherValuesGoToTheNearest) {
    const Case cases[] = {{2.5L, 3},   {4.5L, 5},  {3.5L, 4},     {7.5L, 8},     {2.45L, 2},
                          {0.49L, 0},  {0.99L, 1}, {9.6L, 10},    {255.0L, 255}, {0.0L, 0},
                          {-2.7L, -2}, {-0.5L, 0}, {127.5L, 128}, {42.5L, 43},   {8.5L, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfUp(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(RoundUp, IsTheCeiling) {
    const Case cases[] = {{11.5L, 12}, {12.0L, 12}, {0.25L, 1},
                          {0.0L, 0},   {-1.5L, -1}, {25.1125L, 26}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundUp(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
    const Case cases[] = {{2.5L, 2},   {4.5L, 4}, {3.5L, 4}, {787.5L, 788}, {-2.5L, -2},
                          {-3.5L, -4}, {0.5L, 0}, {1.5L, 2}, {2.4999L, 2},  {-0.6L, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(Trunc, CutsTowardZeroAndNeverOverflows) {
    EXPECT_EQ(Trunc(2.9L), 2);
    EXPECT_EQ(Trunc(-2.9L), -2);
    EXPECT_EQ(Trunc(1e30L), INT64_MAX);
    EXPECT_EQ(Trunc(-1e30L), INT64_MIN);
    EXPECT_EQ(Trunc(std::numeric_limits<long double>::quiet_NaN()), 0);
    EXPECT_EQ(Frac(-2.75L), -0.75L);
    EXPECT_EQ(Frac(3.25L), 0.25L);
}

} // namespace
