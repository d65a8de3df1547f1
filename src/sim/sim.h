// The ball simulation: the physics step, the readout and the start state.
#pragma once

#include "platform/extended.h"

struct TBall;

// Restores the rod's length between the two balls and exchanges their velocity components along
// it; returns the length measured before the correction.
Extended ApplyRod();
// Reflects the ball at the walls and moves it by its velocity.
void MoveBall(TBall& ball);
// Prints the measured rod length and the sum of the two speeds in the top left corner.
void DrawReadout(Extended d);
// The start state: Frame back to the felt, the balls at their start places and speeds.
void ResetScene();
