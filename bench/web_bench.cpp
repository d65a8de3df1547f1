// The web build's step and frame composition, timed under node: the same work as BM_Step and
// BM_RenderFrame/1920 of bench/, for bench/bench.py to set beside the native figures.
//
// Platform: WebAssembly under node (no Google Benchmark there): plain timing loops, the median
// of five runs, printed as "step_ns N" and "render_us N"; and BuildSprite at 1920 once, "sprite_ms
// N".
#include "scene.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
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

} // namespace

int main() {
    bench_scene::StartTumblingPair();
    const double step = MedianNanoseconds(200000, bench_scene::Step);

    SetUpWorld(1920, 1080);
    const auto sprite0 = Clock::now();
    BuildSprite();
    const double sprite = std::chrono::duration<double, std::milli>(Clock::now() - sprite0).count();
    const std::vector<bench_scene::TFramePosition> frames = bench_scene::RecordFrames();
    std::size_t next = 0;
    auto compose = [&] {
        bench_scene::ComposeAt(frames[next]);
        next = next + 1 == frames.size() ? 0 : next + 1;
    };
    bench_scene::ComposeAt(frames.back());
    const double render = MedianNanoseconds(20000, compose);
    std::printf("step_ns %.2f\nrender_us %.3f\nsprite_ms %.1f\n", step, render / 1000.0, sprite);
    return 0;
}
