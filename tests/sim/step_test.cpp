#include "common/world.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

class Step : public ::testing::Test {
  protected:
    void SetUp() override {
        SetUpWorld(1920, 1080);
        Balls[0] = TBall{};
        Balls[1] = TBall{};
    }
    void Start(long double vx2) {
        Balls[0].X = 100;
        Balls[0].Y = 200;
        Balls[1].X = 200;
        Balls[1].Y = 200;
        Balls[1].VX = vx2;
        Balls[1].VY = 0.03L;
    }
    static long double Energy() {
        long double e = 0;
        for (const TBall& b : Balls)
            e += b.VX * b.VX + b.VY * b.VY;
        return e;
    }
};

TEST_F(Step, FirstStepFromTheStartState) {
    const long double vx = (0.5L - 0.25L) / 14.0L;
    Start(vx);
    EXPECT_EQ(ApplyRod(), 100.0L);
    // Ball 1 takes ball 2's horizontal velocity; nothing moves.
    EXPECT_EQ(Balls[0].VX, vx);
    EXPECT_EQ(Balls[0].VY, 0.0L);
    EXPECT_EQ(Balls[1].VX, 0.0L);
    EXPECT_EQ(Balls[1].VY, 0.03L);
    EXPECT_EQ(Balls[0].X, 100.0L);
    EXPECT_EQ(Balls[1].X, 200.0L);
    MoveBall(Balls[0]);
    MoveBall(Balls[1]);
    EXPECT_EQ(Balls[0].X, 100.0L + vx);
    EXPECT_EQ(Balls[0].Y, 200.0L);
    EXPECT_EQ(Balls[1].X, 200.0L);
    EXPECT_EQ(Balls[1].Y, 200.0L + 0.03L);
}

TEST_F(Step, VelocitiesAcrossTheRodAreLeftAlone) {
    Start(0);
    Balls[0].VY = 0.02L;
    Balls[1].VY = -0.01L; // both across the horizontal rod
    ApplyRod();
    EXPECT_EQ(Balls[0].VY, 0.02L);
    EXPECT_EQ(Balls[1].VY, -0.01L);
    EXPECT_EQ(Balls[0].VX, 0.0L);
}

TEST_F(Step, ExchangeAlongADiagonalRodAndTheLengthCorrection) {
    Balls[0].X = 100;
    Balls[0].Y = 100;
    Balls[1].X = 160;
    Balls[1].Y = 180; // 100 apart along (0.6, 0.8), stretched below to 110
    Balls[1].X += 6;
    Balls[1].Y += 8;
    Balls[0].VX = 0.03L;
    Balls[0].VY = 0.04L;
    const long double before = Energy();
    EXPECT_NEAR(static_cast<double>(ApplyRod()), 110.0, 1e-12);
    // Ball 1's velocity lay along the rod: it goes over to ball 2.
    EXPECT_NEAR(static_cast<double>(Balls[0].VX), 0.0, 1e-18);
    EXPECT_NEAR(static_cast<double>(Balls[1].VX), 0.03, 1e-18);
    EXPECT_NEAR(static_cast<double>(Balls[1].VY), 0.04, 1e-18);
    EXPECT_NEAR(static_cast<double>(Energy()), static_cast<double>(before), 1e-18);
    const long double dx = Balls[0].X - Balls[1].X, dy = Balls[0].Y - Balls[1].Y;
    EXPECT_NEAR(static_cast<double>(std::sqrt(dx * dx + dy * dy)), 100.0, 1e-12);
    EXPECT_NEAR(static_cast<double>(Balls[0].X), 103.0, 1e-12);
}

TEST_F(Step, WallsReflectStrictlyAndInOrder) {
    struct Case {
        long double x, y, vx, vy;
        long double ex, ey, evx, evy;
    };
    const long double maxY = MaxY; // 348 at 1920 x 1080
    ASSERT_EQ(maxY, 348.0L);
    const Case cases[] = {
        // Beyond the top wall: mirrored, then moved.
        {300, MinY - 1, 0, -0.5L, 300, MinY + 1 + 0.5L, 0, 0.5L},
        // Exactly on the wall is not beyond it.
        {300, MinY, 0, -0.5L, 300, MinY - 0.5L, 0, -0.5L},
        {MaxX, 300, 0.25L, 0, MaxX + 0.25L, 300, 0.25L, 0},
        // Beyond both the left and the top wall: reflected at both in one call.
        {MinX - 2, MinY - 1, -0.25L, -0.5L, MinX + 2 + 0.25L, MinY + 1 + 0.5L, 0.25L, 0.5L},
        {MaxX + 1, maxY + 2, 0.5L, 0.25L, MaxX - 1 - 0.5L, maxY - 2 - 0.25L, -0.5L, -0.25L},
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
    Start(1.0L / 28.0L);
    for (int i = 0; i < 100000; ++i) {
        ApplyRod();
        MoveBall(Balls[0]);
        MoveBall(Balls[1]);
    }
    for (const TBall& b : Balls) {
        ASSERT_TRUE(std::isfinite(b.X) && std::isfinite(b.Y));
        EXPECT_EQ(b.Y, 10.0L); // the middle of the screen
        EXPECT_GE(b.X, MinX - 1);
        EXPECT_LE(b.X, MaxX + 1);
    }
}

// Ten million steps by default; QV_SOAK_STEPS asks for more (make soak runs 10^9).
TEST_F(Step, LongRunConservesEnergyAndKeepsTheRodAndTheWalls) {
    long long steps = 10000000;
    if (const char* env = std::getenv("QV_SOAK_STEPS")) steps = std::atoll(env);
    Start((0.5L - 0.123456789L) / 14.0L);
    const long double e0 = Energy();
    long double dMin = 1000, dMax = 0, worstDrift = 0;
    // How far a centre may lie beyond a wall: one step's travel plus one correction of the rod.
    long double worstExcess = 0, worstAllowance = 0;
    for (long long i = 0; i < steps; ++i) {
        const long double d = ApplyRod();
        dMin = std::min(dMin, d);
        dMax = std::max(dMax, d);
        const long double correction = std::fabs(RodLength - d) / 2;
        for (TBall& b : Balls) {
            const long double excess =
                std::max({MinX - b.X, b.X - MaxX, MinY - b.Y, b.Y - MaxY, 0.0L});
            const long double allowance = std::hypot(b.VX, b.VY) + correction + 1e-12L;
            if (excess > allowance) {
                worstExcess = std::max(worstExcess, excess);
                worstAllowance = allowance;
            }
            MoveBall(b);
        }
        if (i % 4096 == 0) {
            worstDrift = std::max(worstDrift, std::fabs(Energy() - e0) / e0);
            for (const TBall& b : Balls)
                ASSERT_TRUE(std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.VX) &&
                            std::isfinite(b.VY))
                    << "step " << i;
        }
    }
    worstDrift = std::max(worstDrift, std::fabs(Energy() - e0) / e0);
    std::printf("%lld steps: energy drift %.3Le, rod %.6Lf .. %.6Lf\n", steps, worstDrift, dMin,
                dMax);
    EXPECT_EQ(worstExcess, 0.0L) << "beyond a wall by " << static_cast<double>(worstExcess)
                                 << " where " << static_cast<double>(worstAllowance)
                                 << " is allowed";
    EXPECT_LT(worstDrift, 1e-12L);
    // The swing is widest just after a wall reflection turns one ball's velocity.
    EXPECT_GT(dMin, 99.8L);
    EXPECT_LT(dMax, 100.2L);
}

} // namespace
