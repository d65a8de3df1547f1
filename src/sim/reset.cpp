// The start state: ball 1 at rest, ball 2 falling slowly with a random sideways drift.
#include "common/world.h"
#include "platform/graphics.h"
#include "platform/rtl.h"
#include "sim/sim.h"

void ResetScene() {
    if (Frame && Background && Frame->Width() > 0 && Frame->Height() > 0)
        BitBlt(Frame->Canvas().Handle(), 0, 0, Frame->Width(), Frame->Height(),
               Background->Canvas().Handle(), 0, 0, SRCCOPY);
    Randomize();
    const long double r = Random();
    Balls[0].X = 100.0L;
    Balls[0].Y = 200.0L;
    Balls[0].VX = 0.0L;
    Balls[0].VY = 0.0L;
    Balls[1].X = 200.0L;
    Balls[1].Y = 200.0L;
    Balls[1].VX = (0.5L - r) / 14.0L;
    Balls[1].VY = 0.03L;
}
