// Puts the world in the state start-up leaves it in for a screen of the given size, as far as a
// test needs: screen, scale, ball size, walls, the sprite.
#pragma once

#include "common/world.h"

inline void SetUpWorld(int width, int height) {
    ScreenWidth = width;
    ScreenHeight = height;
    Scale = static_cast<long double>(ScreenWidth) / WorldWidth;
    BallDiameter = 24.0L;
    BallRadius = BallDiameter / 2.0L;
    MinX = BallRadius;
    MaxX = WorldWidth - BallRadius;
    MinY = BallRadius;
    MaxY = (static_cast<long double>(ScreenHeight) / Scale) - BallRadius;
    ShadowLevel = 300;
    StepsPerFrame = 10;
}

inline void BuildSpriteFor(int width) {
    SetUpWorld(width, width * 3 / 4);
    BuildSprite();
}
