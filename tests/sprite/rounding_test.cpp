/*
 * Pins down how four conversions from Extended to a 64-bit integer, and Frac, treat halves,
 * negative numbers and values out of range.
 */
#include "platform/rtl.h"
#include "sprite/rounding.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    Extended x;
    std::int64_t expected;
};

TEST(RoundHalfUp, HalvesGoUpAndOtherValuesGoToTheNearest) {
    // -2.7 gives -2, not the nearer -3: adding 0.5 makes -2.2, which is then cut toward zero.
    const Case cases[] = {{2.5_x, 3},   {4.5_x, 5},  {3.5_x, 4},     {7.5_x, 8},     {2.45_x, 2},
                          {0.49_x, 0},  {0.99_x, 1}, {9.6_x, 10},    {255.0_x, 255}, {0.0_x, 0},
                          {-2.7_x, -2}, {-0.5_x, 0}, {127.5_x, 128}, {42.5_x, 43},   {8.5_x, 9}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundHalfUp(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(RoundUp, IsTheCeiling) {
    const Case cases[] = {{11.5_x, 12}, {12.0_x, 12}, {0.25_x, 1},
                          {0.0_x, 0},   {-1.5_x, -1}, {25.1125_x, 26}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundUp(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(Round, HalvesGoToTheEvenNeighbour) {
    // A half can go down or up: 2.5 gives 2, but 3.5 gives 4.
    const Case cases[] = {{2.5_x, 2},   {4.5_x, 4}, {3.5_x, 4}, {787.5_x, 788}, {-2.5_x, -2},
                          {-3.5_x, -4}, {0.5_x, 0}, {1.5_x, 2}, {2.4999_x, 2},  {-0.6_x, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Round(c.x), c.expected) << static_cast<double>(c.x);
}

TEST(Trunc, CutsTowardZeroAndNeverOverflows) {
    EXPECT_EQ(Trunc(2.9_x), 2);
    EXPECT_EQ(Trunc(-2.9_x), -2);
    // Values beyond the 64-bit range stop at its ends, and NaN becomes 0.
    EXPECT_EQ(Trunc(Extended(1e30)), INT64_MAX);
    EXPECT_EQ(Trunc(Extended(-1e30)), INT64_MIN);
    EXPECT_EQ(Trunc(Extended::DefaultNaN()), 0);
    // Frac keeps the sign, so Trunc and Frac add up to the input: -2 + -0.75 = -2.75.
    EXPECT_EQ(Frac(-2.75_x), -0.75_x);
    EXPECT_EQ(Frac(3.25_x), 0.25_x);
}

} // namespace
