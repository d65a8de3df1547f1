// One simulation step, from a pair that has been tumbling for a while: the program's extended
// precision step, the same formulas in double, and Box2D doing the same job with a rigid joint.
#include "common/world.h"
#include "scene.h"

#include <benchmark/benchmark.h>

#include <cmath>

#ifdef QV_HAVE_BOX2D
#include <box2d/box2d.h>
#endif

namespace {

// Times one step of two balls joined by a rod, in three implementations that start from the same
// placed pair and run the same number of warm-up steps before timing. BM_Step works on the global
// Balls through bench_scene, BM_StepDouble copies that state into its own DoubleWorld and runs
// ApplyRodDouble and MoveBallDouble, and BM_Box2DStep, built when QV_HAVE_BOX2D is defined, makes
// bodies, walls and a joint from it. Afterwards each reports the rod's length and the sum of
// squared speeds, by which the runs can be compared.
void BM_Step(benchmark::State& state) {
    bench_scene::StartTumblingPair();
    for (auto _ : state) {
        bench_scene::Step();
        benchmark::ClobberMemory();
    }
    state.counters["rod"] =
        static_cast<double>(Sqrt((Balls[0].X - Balls[1].X) * (Balls[0].X - Balls[1].X) +
                                 (Balls[0].Y - Balls[1].Y) * (Balls[0].Y - Balls[1].Y)));
    Extended energy = 0;
    for (const TBall& b : Balls)
        energy += b.VX * b.VX + b.VY * b.VY;
    state.counters["energy"] = static_cast<double>(energy);
}
BENCHMARK(BM_Step);

// ---- The same step in double, for reference only -----------------------------------------------

struct DoubleBall {
    double X, Y, VX, VY;
};

struct DoubleWorld {
    DoubleBall Balls[2];
    double MinX, MaxX, MinY, MaxY;
};

// Swaps the balls' velocity components along the rod and leaves those across it, as an elastic
// impact of equal masses does, then moves both balls to restore the rod's length. Returns the
// distance from before that correction. The balls must not coincide, since d is a divisor.
double ApplyRodDouble(DoubleWorld& w) {
    DoubleBall& b1 = w.Balls[0];
    DoubleBall& b2 = w.Balls[1];
    const double dx = b1.X - b2.X;
    const double dy = b1.Y - b2.Y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // cc, cs and ss are products of the rod's direction cosines, so px and py below are the
    // relative velocity projected onto the rod. For dx = 2, dy = 0, speeds 3 and 1 along x give px
    // = 2, and the balls leave with 1 and 3.
    const double cs = (dx * dy) / (d * d);
    const double cc = (dx / d) * (dx / d);
    const double ss = (dy / d) * (dy / d);
    const double vx1 = b1.VX, vy1 = b1.VY, vx2 = b2.VX, vy2 = b2.VY;
    const double px = ((vy1 * cs + vx1 * cc) - vy2 * cs) - vx2 * cc;
    const double py = ((vx1 * cs + vy1 * ss) - vx2 * cs) - vy2 * ss;
    b1.VX = vx1 - px;
    b1.VY = vy1 - py;
    b2.VX = vx2 + px;
    b2.VY = vy2 + py;
    // Half the length error goes to each ball: with a rod of 100 and d of 98, h is 1 and the balls
    // move apart by 1 each.
    const double h = (static_cast<double>(RodLength) - d) / 2.0;
    const double cx = (dx / d) * h;
    const double cy = (dy / d) * h;
    b1.X += cx;
    b1.Y += cy;
    b2.X -= cx;
    b2.Y -= cy;
    return d;
}

// Reflects a ball that lies past a limit, then moves it, so a position may be outside the limits
// until the next call.
void MoveBallDouble(const DoubleWorld& w, DoubleBall& ball) {
    if (w.MaxY >= w.MinY) {
        if (ball.Y < w.MinY) {
            // Mirrors the overshoot: with MinY 10, a ball at 7 goes to 13.
            ball.Y = (w.MinY - ball.Y) + w.MinY;
            ball.VY = -ball.VY;
        }
        if (ball.Y > w.MaxY) {
            ball.Y = (w.MaxY - ball.Y) + w.MaxY;
            ball.VY = -ball.VY;
        }
    } else {
        // With no room between the vertical limits, both can't hold at once, so the ball is kept
        // midway and its vertical speed cleared.
        ball.Y = (w.MinY + w.MaxY) / 2.0;
        ball.VY = 0.0;
    }
    if (ball.X < w.MinX) {
        ball.X = (w.MinX - ball.X) + w.MinX;
        ball.VX = -ball.VX;
    }
    if (ball.X > w.MaxX) {
        ball.X = (w.MaxX - ball.X) + w.MaxX;
        ball.VX = -ball.VX;
    }
    ball.X = ball.X + ball.VX;
    ball.Y = ball.Y + ball.VY;
}

void BM_StepDouble(benchmark::State& state) {
    // Only placed, not tumbled: the warm-up below runs in double, so the timed state comes from
    // this arithmetic. The call must precede the copies, which read the world it sets up.
    bench_scene::PlacePair();
    DoubleWorld w{};
    for (int b = 0; b < 2; ++b)
        w.Balls[b] = {static_cast<double>(Balls[b].X), static_cast<double>(Balls[b].Y),
                      static_cast<double>(Balls[b].VX), static_cast<double>(Balls[b].VY)};
    w.MinX = static_cast<double>(MinX);
    w.MaxX = static_cast<double>(MaxX);
    w.MinY = static_cast<double>(MinY);
    w.MaxY = static_cast<double>(MaxY);
    auto step = [&w] {
        benchmark::DoNotOptimize(ApplyRodDouble(w));
        MoveBallDouble(w, w.Balls[0]);
        MoveBallDouble(w, w.Balls[1]);
    };
    for (int i = 0; i < bench_scene::WarmUpSteps; ++i)
        step();
    for (auto _ : state) {
        step();
        // w is a local, so it is handed to the library to count as visible memory; ClobberMemory
        // then forces its stores to be made.
        benchmark::DoNotOptimize(w);
        benchmark::ClobberMemory();
    }
    state.counters["rod"] = std::hypot(w.Balls[0].X - w.Balls[1].X, w.Balls[0].Y - w.Balls[1].Y);
    double energy = 0;
    for (const DoubleBall& b : w.Balls)
        energy += b.VX * b.VX + b.VY * b.VY;
    state.counters["energy"] = energy;
}
BENCHMARK(BM_StepDouble);

// ---- Box2D: the engine one would reach for instead ----------------------------------------------

#ifdef QV_HAVE_BOX2D
// World units are taken as metres and one step as one second, so positions and velocities carry
// over unchanged. Sleeping is off and the restitution threshold is 0: at these speeds (hundredths
// of a unit per step) Box2D would otherwise put the balls to sleep and make every bounce inelastic.
// Iterations are Box2D's usual 8 velocity and 3 position iterations.
void BM_Box2DStep(benchmark::State& state) {
    bench_scene::PlacePair();
    const auto worldWidth = static_cast<float>(WorldWidth);
    const auto worldHeight = static_cast<float>(static_cast<Extended>(ScreenHeight) / Scale);
    const auto radius = static_cast<float>(BallRadius);

    b2World world(b2Vec2(0.0f, 0.0f));

    b2BodyDef wallDef;
    b2Body* walls = world.CreateBody(&wallDef);
    const b2Vec2 corners[4] = {
        {0.0f, 0.0f}, {worldWidth, 0.0f}, {worldWidth, worldHeight}, {0.0f, worldHeight}};
    for (int i = 0; i < 4; ++i) {
        b2EdgeShape edge;
        edge.SetTwoSided(corners[i], corners[(i + 1) % 4]);
        b2FixtureDef fixture;
        fixture.shape = &edge;
        fixture.friction = 0.0f;
        fixture.restitution = 1.0f;
        fixture.restitutionThreshold = 0.0f;
        walls->CreateFixture(&fixture);
    }

    b2Body* bodies[2] = {};
    for (int b = 0; b < 2; ++b) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.allowSleep = false;
        def.position.Set(static_cast<float>(Balls[b].X), static_cast<float>(Balls[b].Y));
        def.linearVelocity.Set(static_cast<float>(Balls[b].VX), static_cast<float>(Balls[b].VY));
        bodies[b] = world.CreateBody(&def);
        b2CircleShape circle;
        circle.m_radius = radius;
        b2FixtureDef fixture;
        fixture.shape = &circle;
        // Equal density and radius give equal masses, which the velocity exchange in
        // ApplyRodDouble also assumes.
        fixture.density = 1.0f;
        fixture.friction = 0.0f;
        fixture.restitution = 1.0f;
        fixture.restitutionThreshold = 0.0f;
        bodies[b]->CreateFixture(&fixture);
    }

    b2DistanceJointDef rod;
    rod.Initialize(bodies[0], bodies[1], bodies[0]->GetPosition(), bodies[1]->GetPosition());
    // Initialize took the length from the balls' places, so it is set anew here. Equal minimum and
    // maximum, with no stiffness, make the joint rigid rather than a spring.
    rod.length = static_cast<float>(RodLength);
    rod.minLength = rod.length;
    rod.maxLength = rod.length;
    rod.stiffness = 0.0f;
    rod.damping = 0.0f;
    world.CreateJoint(&rod);

    constexpr float TimeStep = 1.0f;
    constexpr int VelocityIterations = 8;
    constexpr int PositionIterations = 3;
    for (int i = 0; i < bench_scene::WarmUpSteps; ++i)
        world.Step(TimeStep, VelocityIterations, PositionIterations);
    for (auto _ : state) {
        world.Step(TimeStep, VelocityIterations, PositionIterations);
        benchmark::ClobberMemory();
    }
    const b2Vec2 p1 = bodies[0]->GetPosition();
    const b2Vec2 p2 = bodies[1]->GetPosition();
    state.counters["rod"] = static_cast<double>((p1 - p2).Length());
    const b2Vec2 v1 = bodies[0]->GetLinearVelocity();
    const b2Vec2 v2 = bodies[1]->GetLinearVelocity();
    state.counters["energy"] = static_cast<double>(v1.LengthSquared() + v2.LengthSquared());
    // Reports 1 when both centres are still strictly within the walls, a sign that neither ball
    // has tunnelled out.
    state.counters["inside"] = (p1.x > 0 && p1.x < worldWidth && p1.y > 0 && p1.y < worldHeight &&
                                p2.x > 0 && p2.x < worldWidth && p2.y > 0 && p2.y < worldHeight)
                                   ? 1.0
                                   : 0.0;
}
BENCHMARK(BM_Box2DStep);
#endif

} // namespace
