// The web build's step and frame composition, timed under node: the same work as BM_Step and
// BM_RenderFrame/1920 of bench/, for scripts/bench.py to set beside the native figures.
//
// Platform: WebAssembly under node (no Google Benchmark there): plain timing loops, the median
// of five runs, printed as "step_ns N" and "render_us N"; and BuildSprite at 1920 once, "sprite_ms
// N".
#include "app/app.h"
#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sprite/sprite.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
volatile double sink = 0;

void Step() {
    sink = static_cast<double>(ApplyRod());
    MoveBall(Balls[0]);
    MoveBall(Balls[1]);
}

template <typename F> double MedianNanoseconds(int iterations, F body) {
    std::array<double, 5> runs{};
    for (double& run : runs) {
        const auto t0 = Clock::now();
        for (int i = 0; i < iterations; ++i)
            body();
        run = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / iterations;
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

struct TFramePosition {
    Extended X[2];
    Extended Y[2];
};

} // namespace

int main() {
    // BM_Step's start state.
    SetUpWorld(1920, 1080);
    Balls[0] = TBall{};
    Balls[1] = TBall{};
    Balls[0].X = 100.0_x;
    Balls[0].Y = 200.0_x;
    Balls[1].X = 200.0_x;
    Balls[1].Y = 200.0_x;
    Balls[1].VX = (0.5_x - 0.3_x) / 14.0_x;
    Balls[1].VY = 0.03_x;
    for (int i = 0; i < 100000; ++i)
        Step();
    const double step = MedianNanoseconds(200000, Step);

    // BM_RenderFrame/1920: frames of recorded positions composed into the frame buffer.
    SetUpWorld(1920, 1080);
    const auto sprite0 = Clock::now();
    BuildSprite();
    const double sprite = std::chrono::duration<double, std::milli>(Clock::now() - sprite0).count();
    CreateFrameBuffers();
    SetRandomizeSeed(1);
    ResetScene();
    for (TBall& ball : Balls)
        ball.Left = ball.Top = ball.PrevLeft = ball.PrevTop = 0;
    for (int i = 0; i < 100000; ++i)
        Step();
    std::vector<TFramePosition> frames(4096);
    for (TFramePosition& f : frames) {
        for (int b = 0; b < 2; ++b) {
            f.X[b] = Balls[b].X;
            f.Y[b] = Balls[b].Y;
        }
        for (int i = 0; i <= StepsPerFrame; ++i)
            Step();
    }
    std::size_t next = 0;
    auto compose = [&] {
        const TFramePosition& f = frames[next];
        next = next + 1 == frames.size() ? 0 : next + 1;
        for (int b = 0; b < 2; ++b) {
            Balls[b].X = f.X[b];
            Balls[b].Y = f.Y[b];
        }
        ComposeFrame();
        for (TBall& ball : Balls) {
            ball.PrevLeft = ball.Left;
            ball.PrevTop = ball.Top;
        }
    };
    compose();
    const double render = MedianNanoseconds(20000, compose);
    std::printf("step_ns %.2f\nrender_us %.3f\nsprite_ms %.1f\n", step, render / 1000.0, sprite);
    return 0;
}
