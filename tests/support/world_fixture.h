// Puts the world in the state start-up leaves it in for a screen of the given size, as far as a
// test needs: screen, scale, ball size, walls (SetUpWorld, as start-up does), the sprite.
#pragma once

#include "app/app.h"
#include "common/world.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sprite/sprite.h"

inline void BuildSpriteFor(int width) {
    SetUpWorld(width, width * 3 / 4);
    BuildSprite();
}
