// Start-up's costly part: the whole sprite, from coverage mask to colour tables.
#include "common/world.h"
#include "support/world_fixture.h"

#include <benchmark/benchmark.h>

static void BM_BuildSprite(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    SetUpWorld(width, width * 9 / 16);
    for (auto _ : state) {
        BuildSprite();
        benchmark::DoNotOptimize(BodyPixels.data());
    }
    state.counters["SpriteSize"] = SpriteSize;
}
BENCHMARK(BM_BuildSprite)->Arg(640)->Arg(1920)->Arg(3840)->Arg(7680)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
