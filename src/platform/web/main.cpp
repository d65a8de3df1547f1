// Process entry in the browser's Worker: the page's screen and the run's options come as the
// command line; the program runs on the web driver, its simulation thread in slices that the
// worker's script asks for between its tasks.
//
//   quorvelantix WIDTH HEIGHT SCALE SEPARATOR [SEED|-] [FRAMES|0] [STEPS_PER_SECOND|0]
//
// SEED fixes Randomize's seed (as the snapshot tool's --seed); FRAMES ends the run with a left
// click after exactly that many frames (its --frames). STEPS_PER_SECOND paces the run (0: as fast
// as it goes): a slice then takes only the steps due by the pace's clock, and the worker's script
// sleeps until the page's next picture.
//
// Platform: WebAssembly in a Worker.
// Relies on: the web driver, kernel and the subset; worker.js calls the qv_* functions below.
// Does not: return to the page while the program starts (start-up is one task).
#include "app/app.h"
#include "app/pace.h"
#include "app/thread.h"
#include "common/world.h"
#include "platform/posix/platform.h"
#include "platform/rtl.h"
#include "platform/web/web.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <emscripten.h>

extern "C" {
// worker.js: the program has ended with this exit code (and this reason, when it was cut short).
void qv_ended(int exitCode, const char* reason);
}

namespace {

// 0: no limit.
std::uint64_t framesToRun = 0;
bool clicked = false;
// Set once the program has started, in a paced run.
std::optional<TPace> pace;
std::uint32_t stepsPerSecond = 0;
double startedAt = 0; // milliseconds of emscripten_get_now()

// The pace's clock: the Worker's monotonic clock, in nanoseconds.
std::int64_t Now() {
    return static_cast<std::int64_t>(emscripten_get_now() * 1e6);
}

} // namespace

extern "C" {

// Runs the simulation for about `milliseconds`: returns 0 once it has ended or waits for its last
// click to be read; in a paced run 2 once it has taken the steps due (the next are due later), and
// 1 while it goes on (steps are still due, or the run is not paced).
EMSCRIPTEN_KEEPALIVE int qv_run_slice(double milliseconds) {
    if (clicked) return 0;
    const double deadline = emscripten_get_now() + milliseconds;
    const std::uint64_t passesPerFrame = StepsPerFrame + 1u;
    // Whole frames at a time, so that a frame limit falls on the end of a turn.
    const std::uint64_t chunk = 16 * passesPerFrame;
    do {
        std::uint64_t passes = chunk;
        const std::uint64_t taken = StepsTaken.load(std::memory_order_relaxed);
        if (framesToRun != 0) {
            const std::uint64_t last = framesToRun * passesPerFrame;
            passes = std::min(passes, last > taken ? last - taken : 0);
            if (passes == 0) {
                // End exactly here, as the snapshot tool does: the click is read before the
                // simulation takes another turn.
                clicked = true;
                posix::Sink::Post(WM_LBUTTONDOWN, 0, 0);
                web::WakeOwner();
                return 0;
            }
        }
        if (pace) {
            passes = std::min(passes, pace->Due(Now(), taken) - taken);
            if (passes == 0) return 2;
        }
        if (!web::RunThreads(passes)) return 0;
    } while (emscripten_get_now() < deadline);
    return 1;
}

// The page is seen (1) or hidden (0): a paced run takes no step while it is hidden, and goes on
// from where it was when it is seen again.
EMSCRIPTEN_KEEPALIVE void qv_visible(int visible) {
    if (!pace) return;
    if (visible)
        pace->Resume(Now());
    else
        pace->Pause(Now());
}

// Seconds since the program started, for the page's counters.
EMSCRIPTEN_KEEPALIVE double qv_seconds() {
    return startedAt != 0 ? (emscripten_get_now() - startedAt) / 1000.0 : 0.0;
}

// Input from the page for the window: a message with its parameters.
EMSCRIPTEN_KEEPALIVE void qv_input(unsigned message, unsigned wParam, int lParam) {
    posix::Sink::Post(message, wParam, lParam);
    web::WakeOwner();
}

// The balls' positions and velocities to 21 significant digits (every bit of an extended real), as
// the snapshot tool's state dump writes them: "X Y VX VY" a ball, a line each.
EMSCRIPTEN_KEEPALIVE const char* qv_balls() {
    static std::string text;
    text.clear();
    for (const TBall& ball : Balls)
        text += ExactText(ball.X, 21) + ' ' + ExactText(ball.Y, 21) + ' ' + ExactText(ball.VX, 21) +
                ' ' + ExactText(ball.VY, 21) + '\n';
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE double qv_steps() {
    return static_cast<double>(StepsTaken.load());
}

} // extern "C"

int main(int argc, char** argv) {
    if (argc < 5) {
        qv_ended(2, "the page gave no screen");
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    const double scale = std::atof(argv[3]);
    SetDecimalSeparator(argv[4][0] != '\0' ? argv[4][0] : '.');
    std::optional<std::uint64_t> seed;
    if (argc > 5 && argv[5][0] != '-') seed = std::strtoull(argv[5], nullptr, 10);
    SetRandomizeSeed(seed);
    if (argc > 6) framesToRun = std::strtoull(argv[6], nullptr, 10);
    if (argc > 7) stepsPerSecond = static_cast<std::uint32_t>(std::strtoul(argv[7], nullptr, 10));
    if (width < 1 || height < 1) {
        qv_ended(1, "the window has no pixels to draw on");
        return 1;
    }
    web::SetScreen(width, height, scale > 0 ? scale : 1.0);
    web::RegisterSlicedThread(SimulationThread, BeginSimulationSlices, SimulationSlice);

    std::string failure;
    if (!posix::Start(web::Driver, failure)) {
        qv_ended(1, failure.c_str());
        return 1;
    }
    startedAt = emscripten_get_now();
    if (stepsPerSecond != 0)
        pace.emplace(stepsPerSecond, Now(), StepsTaken.load(std::memory_order_relaxed));
    TRunPlan plan;
    plan.StepsPerSecond = stepsPerSecond;
    int exitCode = ProgramMain(plan);
    const std::string cutShort = posix::RunFailure();
    if (!cutShort.empty()) exitCode = 1;
    qv_ended(exitCode, cutShort.c_str());
    return exitCode;
}
