// The simulation thread: steps back to back while Running is set; every eleventh step a frame
// and the readout. A paced run takes the same steps at its pace instead, waiting between two
// pictures of the display, and shows at each the last frame due by then.
#include "app/thread.h"
#include "app/app.h"
#include "app/pace.h"
#include "common/world.h"
#include "extended/x87.h"
#include "platform/refresh.h"
#include "render/render.h"
#include "sim/sim.h"

#include <chrono>

namespace {

std::int32_t Counter = 0;

// One pass of the loop: a step, and every eleventh a frame with the readout (`show` false: a
// frame that nobody will see, which is not composed).
inline void Pass(bool show = true) {
    const Extended d = ApplyRod();
    StepsTaken.store(StepsTaken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    ++Counter;
    if (Counter > StepsPerFrame) {
        if (show) {
            RenderFrame();
            DrawReadout(d);
        }
        Counter = 0;
    }
    MoveBall(Balls[0]);
    MoveBall(Balls[1]);
}

std::int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The steps up to step `due`, then one picture. Of the frames due before it only the last is
// composed: the picture shows it alone, and Frame then holds what it would after all of them (the
// felt, and both balls where that frame put them), while a composition costs as much as ten steps.
void TakeStepsForPicture(std::uint64_t due) {
    const std::uint64_t framePasses = StepsPerFrame + 1u;
    for (std::uint64_t taken = StepsTaken.load(std::memory_order_relaxed);
         taken < due && Running.load(); ++taken)
        Pass(taken + 1 + framePasses > due);
    ShowPicture();
}

// How long a wait for the display's next picture may last while nothing can be seen: the thread
// wakes a few times a second to see whether the run goes on.
constexpr DWORD HiddenWaitMilliseconds = 200;

// At each picture of the display, the steps due by then, and one picture of what their frames
// changed. While the picture cannot be seen, no step and no picture, and the time is not counted.
void PacedLoop(std::uint32_t stepsPerSecond) {
    DeferPictures(true);
    TPace pace(stepsPerSecond, Now(), StepsTaken.load(std::memory_order_relaxed));
    while (Running.load()) {
        const bool seen = WaitForRefresh(WindowHandle, HiddenWaitMilliseconds);
        if (!seen) {
            pace.Pause(Now());
            continue;
        }
        pace.Resume(Now());
        TakeStepsForPicture(pace.Due(Now(), StepsTaken.load(std::memory_order_relaxed)));
    }
    DeferPictures(false);
}

} // namespace

DWORD WINAPI SimulationThread(LPVOID) {
    // Windows starts threads at 53-bit precision; every world quantity is extended.
    UseExtendedPrecision();
    Counter = 0;
    if (RunPlan.StepsPerSecond != 0)
        PacedLoop(RunPlan.StepsPerSecond);
    else
        while (Running.load())
            Pass();
    ForgetReadout();
    return 0;
}

void BeginSimulationSlices() {
    UseExtendedPrecision();
    Counter = 0;
    DeferPictures(RunPlan.StepsPerSecond != 0);
}

bool SimulationSlice(std::uint64_t passes) {
    if (RunPlan.StepsPerSecond != 0) {
        // A paced slice takes the steps due before the page's next picture.
        TakeStepsForPicture(StepsTaken.load(std::memory_order_relaxed) + passes);
    } else {
        for (; passes > 0; --passes) {
            if (!Running.load()) break;
            Pass();
        }
    }
    if (Running.load()) return true;
    ForgetReadout();
    return false;
}
