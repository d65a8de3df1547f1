// One simulation step: the rod between the two balls, and each ball's walls and move.
#include "common/world.h"
#include "sim/sim.h"

Extended ApplyRod() {
    TBall& b1 = Balls[0];
    TBall& b2 = Balls[1];
    const Extended dx = b1.X - b2.X;
    const Extended dy = b1.Y - b2.Y;
    const Extended d = Sqrt(dx * dx + dy * dy);
    // The rod's direction; each quotient is worked out once (the same bits however often).
    const Extended ux = dx / d;
    const Extended uy = dy / d;
    const Extended cs = (dx * dy) / (d * d);
    const Extended cc = ux * ux;
    const Extended ss = uy * uy;

    // The relative velocity's component along the rod, from the velocities before any change.
    const Extended vx1 = b1.VX, vy1 = b1.VY, vx2 = b2.VX, vy2 = b2.VY;
    const Extended px = ((vy1 * cs + vx1 * cc) - vy2 * cs) - vx2 * cc;
    const Extended py = ((vx1 * cs + vy1 * ss) - vx2 * cs) - vy2 * ss;
    b1.VX = vx1 - px;
    b1.VY = vy1 - py;
    b2.VX = vx2 + px;
    b2.VY = vy2 + py;

    // Each centre takes half the length error along the rod.
    const Extended h = (RodLength - d) / 2;
    const Extended cx = ux * h;
    const Extended cy = uy * h;
    b1.X += cx;
    b1.Y += cy;
    b2.X -= cx;
    b2.Y -= cy;
    return d;
}

void MoveBall(TBall& ball) {
    if (MaxY >= MinY) {
        if (ball.Y < MinY) {
            ball.Y = (MinY - ball.Y) + MinY;
            ball.VY = -ball.VY;
        }
        if (ball.Y > MaxY) {
            ball.Y = (MaxY - ball.Y) + MaxY;
            ball.VY = -ball.VY;
        }
    } else {
        // A screen too flat to hold a ball between the top and bottom walls: reflecting at both
        // would throw the ball ever farther out. It rolls along the middle of the screen instead.
        ball.Y = (MinY + MaxY) / 2;
        ball.VY = 0;
    }
    if (ball.X < MinX) {
        ball.X = (MinX - ball.X) + MinX;
        ball.VX = -ball.VX;
    }
    if (ball.X > MaxX) {
        ball.X = (MaxX - ball.X) + MaxX;
        ball.VX = -ball.VX;
    }
    ball.X = ball.X + ball.VX;
    ball.Y = ball.Y + ball.VY;
}
