// Process entry in the browser's Worker: the page's screen and the run's options come as the
// command line; the program runs on the web driver, its simulation thread in slices that the
// worker's script asks for between its tasks.
//
//   quorvelantix WIDTH HEIGHT SCALE SEPARATOR [SEED|-] [FRAMES]
//
// SEED fixes Randomize's seed (as the snapshot tool's --seed); FRAMES ends the run with a left
// click after exactly that many frames (its --frames).
//
// Platform: WebAssembly in a Worker.
// Relies on: the web driver, kernel and the subset; worker.js calls the qv_* functions below.
// Does not: return to the page while the program starts (start-up is one task).
#include "app/app.h"
#include "app/thread.h"
#include "common/world.h"
#include "platform/posix/platform.h"
#include "platform/rtl.h"
#include "platform/web/web.h"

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

} // namespace

extern "C" {

// Runs the simulation for about `milliseconds`: returns 1 while it goes on, 0 once it has ended or
// waits for its last click to be read.
EMSCRIPTEN_KEEPALIVE int qv_run_slice(double milliseconds) {
    if (clicked) return 0;
    const double deadline = emscripten_get_now() + milliseconds;
    const std::uint64_t passesPerFrame = StepsPerFrame + 1u;
    // Whole frames at a time, so that a frame limit falls on the end of a turn.
    const std::uint64_t chunk = 16 * passesPerFrame;
    do {
        std::uint64_t passes = chunk;
        if (framesToRun != 0) {
            const std::uint64_t last = framesToRun * passesPerFrame;
            const std::uint64_t taken = StepsTaken.load(std::memory_order_relaxed);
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
        if (!web::RunThreads(passes)) return 0;
    } while (emscripten_get_now() < deadline);
    return 1;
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
    int exitCode = ProgramMain();
    const std::string cutShort = posix::RunFailure();
    if (!cutShort.empty()) exitCode = 1;
    qv_ended(exitCode, cutShort.c_str());
    return exitCode;
}
