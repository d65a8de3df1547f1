// The simulation thread: steps back to back while Running is set; every eleventh step a frame
// and the readout.
#include "sim/thread.h"
#include "app/app.h"
#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "sim/sim.h"

#include <string>

namespace {

std::string Line1;
std::string Line2;

// A position of the readout, given at 96 dots per inch, at the window's resolution: rounded to
// the nearest pixel, as the system's own scaling rounds.
int AtResolution(int position, int dotsPerInch) {
    return (position * dotsPerInch + 48) / 96;
}

void DrawPrefix(int x, int y, const std::string& text, std::size_t limit) {
    const std::size_t length = text.size() < limit ? text.size() : limit;
    TextOutA(WindowDC, x, y, text.c_str(), static_cast<int>(length));
}

} // namespace

void DrawReadout(Extended d) {
    WindowDC = GetDC(WindowHandle);
    // The device context's font grows with the display's resolution; the lines move apart with it.
    int dpi = GetDeviceCaps(WindowDC, LOGPIXELSY);
    if (dpi <= 0) dpi = 96;
    const int x = AtResolution(10, dpi);
    Line1 = FloatToStr(d);
    DrawPrefix(x, AtResolution(10, dpi), Line1, 5);
    const TBall& b1 = Balls[0];
    const TBall& b2 = Balls[1];
    const Extended s = Sqrt(b1.VX * b1.VX + b1.VY * b1.VY) + Sqrt(b2.VX * b2.VX + b2.VY * b2.VY);
    Line2 = FloatToStr(s);
    DrawPrefix(x, AtResolution(30, dpi), Line2, 8);
    ReleaseDC(WindowHandle, WindowDC);
}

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

void Leave() {
    std::string().swap(Line1);
    std::string().swap(Line2);
}

} // namespace

DWORD WINAPI SimulationThread(LPVOID) {
    // Windows starts threads at 53-bit precision; every world quantity is extended.
    UseExtendedPrecision();
    Counter = 0;
    while (Running.load())
        Pass();
    Leave();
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
    Leave();
    return false;
}
