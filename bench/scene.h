// The scenes the step and frame benchmarks time, natively and under node: one pair that has been
// tumbling for a while, and the balls' places frame by frame as the simulation thread draws them.
#pragma once

#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sprite/sprite.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench_scene {

constexpr int WarmUpSteps = 100000;
constexpr std::size_t RecordedFrames = 4096;

// A fixed stand-in for the random drift of the start state.
constexpr Extended StartRandom = 0.3_x;

// One step as the simulation thread takes it. The rod's length needs no keeping: the balls'
// places depend on it.
inline void Step() {
    ApplyRod();
    MoveBall(Balls[0]);
    MoveBall(Balls[1]);
}

// The pair as start-up places it on a 1920x1080 screen, with the drift fixed.
inline void PlacePair() {
    SetUpWorld(1920, 1080);
    Balls[0] = TBall{};
    Balls[1] = TBall{};
    Balls[0].X = 100.0_x;
    Balls[0].Y = 200.0_x;
    Balls[1].X = 200.0_x;
    Balls[1].Y = 200.0_x;
    Balls[1].VX = (0.5_x - StartRandom) / 14.0_x;
    Balls[1].VY = 0.03_x;
}

// The placed pair, tumbled for WarmUpSteps steps.
inline void StartTumblingPair() {
    PlacePair();
    for (int i = 0; i < WarmUpSteps; ++i)
        Step();
}

struct TFramePosition {
    Extended X[2];
    Extended Y[2];
    std::int32_t Left[2];
    std::int32_t Top[2];
};

// For a world already set up with its sprite built: the frame buffers, a seeded start, a while of
// tumbling, then where the balls are at each frame as the simulation thread would draw them:
// after the rod of every eleventh step, before the walls and the move.
inline std::vector<TFramePosition> RecordFrames() {
    CreateFrameBuffers();
    SetRandomizeSeed(1);
    RestoreFelt();
    ResetScene();
    for (TBall& ball : Balls)
        ball.Left = ball.Top = ball.PrevLeft = ball.PrevTop = 0;
    for (int i = 0; i < WarmUpSteps; ++i)
        Step();

    std::vector<TFramePosition> frames(RecordedFrames);
    for (TFramePosition& f : frames) {
        ApplyRod();
        for (int b = 0; b < 2; ++b) {
            f.X[b] = Balls[b].X;
            f.Y[b] = Balls[b].Y;
            f.Left[b] = static_cast<std::int32_t>(Trunc(Balls[b].X * Scale) - HalfSprite);
            f.Top[b] = static_cast<std::int32_t>(Trunc(Balls[b].Y * Scale) - HalfSprite);
        }
        MoveBall(Balls[0]);
        MoveBall(Balls[1]);
        for (int i = 0; i < StepsPerFrame; ++i)
            Step();
    }
    return frames;
}

// A 16:9 screen of the given width, its sprite, and its recorded frames.
inline std::vector<TFramePosition> PrepareScene(int width) {
    SetUpWorld(width, width * 9 / 16);
    BuildSprite();
    return RecordFrames();
}

// Composes one frame with the balls at f, then keeps their squares as the presenting pass does
// for the next frame's wipe.
inline void ComposeAt(const TFramePosition& f) {
    for (int b = 0; b < 2; ++b) {
        Balls[b].X = f.X[b];
        Balls[b].Y = f.Y[b];
    }
    ComposeFrame();
    for (TBall& ball : Balls) {
        ball.PrevLeft = ball.Left;
        ball.PrevTop = ball.Top;
    }
}

} // namespace bench_scene
