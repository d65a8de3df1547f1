// The ball simulation: the physics step and the start state. Arithmetic only.
#pragma once

#include "extended/extended.h"

struct TBall;

// Restores the rod's length between the two balls and exchanges their velocity components along
// it; returns the length measured before the correction.
Extended ApplyRod();
// Reflects the ball at the walls and moves it by its velocity.
void MoveBall(TBall& ball);
// The start state: the balls at their start places and speeds.
void ResetScene();
