/*
 * Checks the multiplication and shading tables at known entries and at their limits. The suite
 * builds one sprite for width 640 before its first test, and the tests only read the tables.
 */
#include "common/world.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>

namespace {

class ColourTables : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { BuildSpriteFor(640); }
};

TEST_F(ColourTables, MulTableKnownProductsAndNoCarry) {
    // Products are a * b / 255 cut down, not rounded: 254 * 1 / 255 is 0.996 and gives 0.
    const int cases[][3] = {{255, 255, 255}, {128, 255, 128}, {128, 128, 64}, {15, 17, 1},
                            {16, 16, 1},     {254, 1, 0},     {255, 1, 1},    {127, 255, 127}};
    for (const auto& c : cases)
        EXPECT_EQ(MulTable[c[0]][c[1]], c[2]) << c[0] << 'x' << c[1];
    // The two halves of a blend never carry.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_LE(MulTable[a][b] + MulTable[255 - a][255], 255) << a << 'x' << b;
}

TEST_F(ColourTables, ShadeRampEndsAndKnownBytes) {
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(ShadeRamp[v][0], 255);
        EXPECT_EQ(ShadeRamp[v][256], v);
        EXPECT_EQ(ShadeRamp[v][512], 0);
    }
    // Between the fixed ends the ramp is linear and halves go up: value 1 at level 384 is 1 * 128
    // / 256 = 0.5, stored as 1.
    const int cases[][3] = {{0, 100, 155},   {255, 100, 255}, {0, 255, 1},     {255, 257, 254},
                            {255, 511, 1},   {1, 384, 1},     {254, 128, 255}, {2, 300, 2},
                            {151, 300, 125}, {57, 300, 47}};
    for (const auto& c : cases)
        EXPECT_EQ(ShadeRamp[c[0]][c[1]], c[2]) << c[0] << '@' << c[1];
}

TEST_F(ColourTables, RedBallShades) {
    struct Case {
        int level, red, green, blue;
    };
    // Level 106 gives green 255 - 255 * 106 / 256 = 149.4, so 149.
    for (const Case c : {Case{106, 255, 149, 149}, Case{256, 255, 0, 0}, Case{449, 63, 0, 0}}) {
        EXPECT_EQ(ShadeRamp[255][c.level], c.red);
        EXPECT_EQ(ShadeRamp[0][c.level], c.green);
        EXPECT_EQ(ShadeRamp[0][c.level], c.blue);
    }
}

} // namespace
