#include "common/world.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

bool Finite(Extended x) {
    return !IsNan(x) && !IsInf(x);
}

class Step : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUpWorld(1920, 1080);
        Balls[0] = TBall{};
        Balls[1] = TBall{};
    }
    void Start(Extended vx2) {
        Balls[0].X = 100;
        Balls[0].Y = 200;
        Balls[1].X = 200;
        Balls[1].Y = 200;
        Balls[1].VX = vx2;
        Balls[1].VY = 0.03_x;
    }
    static Extended Energy() {
        Extended e = 0;
        for (const TBall& b : Balls)
            e += b.VX * b.VX + b.VY * b.VY;
        return e;
    }
};

TEST_F(Step, FirstStepFromTheStartState) {
    const Extended vx = (0.5_x - 0.25_x) / 14.0_x;
    Start(vx);
    EXPECT_EQ(ApplyRod(), 100.0_x);
    // Ball 1 takes ball 2's horizontal velocity; nothing moves.
    EXPECT_EQ(Balls[0].VX, vx);
    EXPECT_EQ(Balls[0].VY, 0.0_x);
    EXPECT_EQ(Balls[1].VX, 0.0_x);
    EXPECT_EQ(Balls[1].VY, 0.03_x);
    EXPECT_EQ(Balls[0].X, 100.0_x);
    EXPECT_EQ(Balls[1].X, 200.0_x);
    MoveBall(Balls[0]);
    MoveBall(Balls[1]);
    EXPECT_EQ(Balls[0].X, 100.0_x + vx);
    EXPECT_EQ(Balls[0].Y, 200.0_x);
    EXPECT_EQ(Balls[1].X, 200.0_x);
    EXPECT_EQ(Balls[1].Y, 200.0_x + 0.03_x);
}

TEST_F(Step, VelocitiesAcrossTheRodAreLeftAlone) {
    Start(0);
    Balls[0].VY = 0.02_x;
    Balls[1].VY = -0.01_x; // both across the horizontal rod
    ApplyRod();
    EXPECT_EQ(Balls[0].VY, 0.02_x);
    EXPECT_EQ(Balls[1].VY, -0.01_x);
    EXPECT_EQ(Balls[0].VX, 0.0_x);
}

TEST_F(Step, ExchangeAlongADiagonalRodAndTheLengthCorrection) {
    Balls[0].X = 100;
    Balls[0].Y = 100;
    Balls[1].X = 160;
    Balls[1].Y = 180; // 100 apart along (0.6, 0.8), stretched below to 110
    Balls[1].X += 6;
    Balls[1].Y += 8;
    Balls[0].VX = 0.03_x;
    Balls[0].VY = 0.04_x;
    const Extended before = Energy();
    EXPECT_NEAR(static_cast<double>(ApplyRod()), 110.0, 1e-12);
    // Ball 1's velocity lay along the rod: it goes over to ball 2.
    EXPECT_NEAR(static_cast<double>(Balls[0].VX), 0.0, 1e-18);
    EXPECT_NEAR(static_cast<double>(Balls[1].VX), 0.03, 1e-18);
    EXPECT_NEAR(static_cast<double>(Balls[1].VY), 0.04, 1e-18);
    EXPECT_NEAR(static_cast<double>(Energy()), static_cast<double>(before), 1e-18);
    const Extended dx = Balls[0].X - Balls[1].X, dy = Balls[0].Y - Balls[1].Y;
    EXPECT_NEAR(static_cast<double>(Sqrt(dx * dx + dy * dy)), 100.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(Balls[0].X), 103.0, 1e-12);
}

TEST_F(Step, WallsReflectStrictlyAndInOrder) {
    struct Case {
        Extended x, y, vx, vy;
        Extended ex, ey, evx, evy;
    };
    const Extended maxY = MaxY; // 348 at 1920 x 1080
    ASSERT_EQ(maxY, 348.0_x);
    const Case cases[] = {
        // Beyond the top wall: mirrored, then moved.
        {300, MinY - 1, 0, -0.5_x, 300, MinY + 1 + 0.5_x, 0, 0.5_x},
        // Exactly on the wall is not beyond it.
        {300, MinY, 0, -0.5_x, 300, MinY - 0.5_x, 0, -0.5_x},
        {MaxX, 300, 0.25_x, 0, MaxX + 0.25_x, 300, 0.25_x, 0},
        // Beyond both the left and the top wall: reflected at both in one call.
        {MinX - 2, MinY - 1, -0.25_x, -0.5_x, MinX + 2 + 0.25_x, MinY + 1 + 0.5_x, 0.25_x, 0.5_x},
        {MaxX + 1, maxY + 2, 0.5_x, 0.25_x, MaxX - 1 - 0.5_x, maxY - 2 - 0.25_x, -0.5_x, -0.25_x},
    };
    for (const Case& c : cases) {
        TBall b{};
        b.X = c.x;
        b.Y = c.y;
        b.VX = c.vx;
        b.VY = c.vy;
        MoveBall(b);
        EXPECT_EQ(b.X, c.ex);
        EXPECT_EQ(b.Y, c.ey);
        EXPECT_EQ(b.VX, c.evx);
        EXPECT_EQ(b.VY, c.evy);
    }
}

TEST_F(Step, AFlatScreenKeepsTheBallsFiniteAndOnTheScreen) {
    SetUpWorld(1920, 60); // 20 world units high: MaxY = 8 < MinY = 12
    ASSERT_LT(MaxY, MinY);
    Start(1.0_x / 28.0_x);
    for (int i = 0; i < 100000; ++i) {
        ApplyRod();
        MoveBall(Balls[0]);
        MoveBall(Balls[1]);
    }
    for (const TBall& b : Balls) {
        ASSERT_TRUE(Finite(b.X) && Finite(b.Y));
        EXPECT_EQ(b.Y, 10.0_x); // the middle of the screen
        EXPECT_GE(b.X, MinX - 1);
        EXPECT_LE(b.X, MaxX + 1);
    }
}

// Ten million steps by default; QV_SOAK_STEPS asks for more (make soak runs 10^9).
TEST_F(Step, LongRunConservesEnergyAndKeepsTheRodAndTheWalls) {
    long long steps = 10000000;
    if (const char* env = std::getenv("QV_SOAK_STEPS")) steps = std::atoll(env);
    Start((0.5_x - 0.123456789_x) / 14.0_x);
    const Extended e0 = Energy();
    Extended dMin = 1000, dMax = 0, worstDrift = 0;
    // How far a centre may lie beyond a wall: one step's travel plus one correction of the rod.
    Extended worstExcess = 0, worstAllowance = 0;
    for (long long i = 0; i < steps; ++i) {
        const Extended d = ApplyRod();
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
        const Extended correction = Abs(RodLength - d) / 2;
        for (TBall& b : Balls) {
            const Extended excess =
                std::max({MinX - b.X, b.X - MaxX, MinY - b.Y, b.Y - MaxY, 0.0_x});
            const Extended allowance = Sqrt(b.VX * b.VX + b.VY * b.VY) + correction + 1e-12_x;
            if (excess > allowance) {
                worstExcess = std::max(worstExcess, excess);
                worstAllowance = allowance;
            }
            MoveBall(b);
        }
        if (i % 4096 == 0) {
            worstDrift = std::max(worstDrift, Abs(Energy() - e0) / e0);
            for (const TBall& b : Balls)
                ASSERT_TRUE(Finite(b.X) && Finite(b.Y) && Finite(b.VX) && Finite(b.VY))
                    << "step " << i;
        }
    }
    worstDrift = std::max(worstDrift, Abs(Energy() - e0) / e0);
    std::printf("%lld steps: energy drift %.3e, rod %.6f .. %.6f\n", steps, worstDrift.ToDouble(),
                dMin.ToDouble(), dMax.ToDouble());
    EXPECT_EQ(worstExcess, 0.0_x) << "beyond a wall by " << static_cast<double>(worstExcess)
                                  << " where " << static_cast<double>(worstAllowance)
                                  << " is allowed";
    EXPECT_LT(worstDrift, 1e-12_x);
    // The swing is widest just after a wall reflection turns one ball's velocity.
    EXPECT_GT(dMin, 99.8_x);
    EXPECT_LT(dMax, 100.2_x);
}

} // namespace
