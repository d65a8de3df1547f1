// The simulation thread: steps back to back while Running is set; every eleventh step a frame
// and the readout.
#include "app/thread.h"
#include "common/world.h"
#include "extended/x87.h"
#include "render/render.h"
#include "sim/sim.h"

namespace {

std::int32_t Counter = 0;

// One pass of the loop: a step, and every eleventh a frame with the readout.
inline void Pass() {
    const Extended d = ApplyRod();
    StepsTaken.store(StepsTaken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    ++Counter;
    if (Counter > StepsPerFrame) {
        RenderFrame();
        DrawReadout(d);
        Counter = 0;
    }
    MoveBall(Balls[0]);
    MoveBall(Balls[1]);
}

} // namespace

DWORD WINAPI SimulationThread(LPVOID) {
    // Windows starts threads at 53-bit precision; every world quantity is extended.
    UseExtendedPrecision();
    Counter = 0;
    while (Running.load())
        Pass();
    ForgetReadout();
    return 0;
}

void BeginSimulationSlices() {
    UseExtendedPrecision();
    Counter = 0;
}

bool SimulationSlice(std::uint64_t passes) {
    for (; passes > 0; --passes) {
        if (!Running.load()) break;
        Pass();
    }
    if (Running.load()) return true;
    ForgetReadout();
    return false;
}
