// The two byte tables that let the renderer shade and blend by look-up alone.
#include "common/world.h"
#include "platform/rtl.h"
#include "sprite/rounding.h"
#include "sprite/sprite.h"

void FillMulTable() {
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            MulTable[a][b] = static_cast<std::uint8_t>(Trunc(Extended(a * b) / 255));
}

void FillShadeRamp() {
    for (int v = 0; v < 256; ++v) {
        ShadeRamp[v][256] = static_cast<std::uint8_t>(v);
        for (int c = 0; c < 256; ++c)
            ShadeRamp[v][c] =
                static_cast<std::uint8_t>(RoundHalfUp(255 - Extended(255 - v) / 256 * c));
        for (int c = 257; c < 513; ++c)
            ShadeRamp[v][c] = static_cast<std::uint8_t>(RoundHalfUp(Extended(v) / 256 * (512 - c)));
    }
}
