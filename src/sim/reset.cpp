// The start state: ball 1 at rest, ball 2 falling slowly with a random sideways drift.
#include "common/world.h"
#include "platform/rtl.h"
#include "sim/sim.h"

void ResetScene() {
    Randomize();
    const Extended r = Random();
    Balls[0].X = 100;
    Balls[0].Y = 200;
    Balls[0].VX = 0;
    Balls[0].VY = 0;
    Balls[1].X = 200;
    Balls[1].Y = 200;
    Balls[1].VX = (0.5_x - r) / 14;
    Balls[1].VY = 0.03_x;
}
