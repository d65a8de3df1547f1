// The four lists of precomputed sprite pixels that the renderer walks.
#include "common/world.h"
#include "platform/rtl.h"
#include "sprite/sprite.h"

bool PassesShadowTest(std::int32_t i, std::int32_t j) {
    // With no shadow margin at all (screens under 54 pixels wide) a shadow pixel would land up
    // and to the left, outside the square that the renderer wipes, and stay there for good.
    if (i + ShadowOffset - 1 < 0 || j + ShadowOffset - 1 < 0) return false;
    // The cell moved M pixels right and down lies farther than N/2 from the sprite's centre;
    // doubled, everything is an integer and the two sides are never equal.
    const std::int64_t n = SpriteSize;
    const std::int64_t x = 2 * static_cast<std::int64_t>(i) - n + 2 * ShadowOffset;
    const std::int64_t y = 2 * static_cast<std::int64_t>(j) - n + 2 * ShadowOffset;
    return x * x + y * y > n * n;
}

std::uint16_t ShadeLevel(std::int32_t i, std::int32_t j) {
    const Extended h = HighlightFactor * SpriteSize;
    const Extended distance = Sqrt((h - j) * (h - j) + (h - i) * (h - i));
    return static_cast<std::uint16_t>(Round(distance * 412 / (SpriteSize * 0.9_x)) + 100);
}

namespace {

TSpritePixel ShadowOf(std::int32_t i, std::int32_t j) {
    return {i + ShadowOffset - 1, j + ShadowOffset - 1, 0, 0, 0};
}

} // namespace

void FillPixelLists(const TCoverageMask& mask) {
    BodyPixels.assign(static_cast<std::size_t>(LastBodyPixel + 1), TSpritePixel{});
    EdgePixels.assign(static_cast<std::size_t>(LastEdgePixel + 1), TSpritePixel{});
    ShadowPixels.assign(static_cast<std::size_t>(LastShadowPixel + 1), TSpritePixel{});
    ShadowEdgePixels.assign(static_cast<std::size_t>(LastShadowEdgePixel + 1), TSpritePixel{});

    std::size_t body = 0, edge = 0, shadow = 0, shadowEdge = 0;
    const std::int32_t n = mask.Size();
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            const auto cover = static_cast<std::int32_t>(mask.At(i, j));
            if (cover == 255) {
                if (PassesShadowTest(i, j)) ShadowPixels[shadow++] = ShadowOf(i, j);
                BodyPixels[body++] = {i, j, ShadeLevel(i, j), 0, 0};
            } else if (cover > 0) {
                const auto c = static_cast<std::uint8_t>(cover);
                const auto inv = static_cast<std::uint8_t>(255 - cover);
                if (PassesShadowTest(i, j)) {
                    TSpritePixel p = ShadowOf(i, j);
                    p.Cover = c;
                    p.InvCover = inv;
                    ShadowEdgePixels[shadowEdge++] = p;
                }
                EdgePixels[edge++] = {i, j, ShadeLevel(i, j), c, inv};
            }
        }
    }
}
