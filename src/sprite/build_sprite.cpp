// BuildSprite: the sprite metrics and the coverage mask; the pixel lists and colour tables are
// filled by their own files.
#include "common/world.h"
#include "platform/rtl.h"
#include "sprite/rounding.h"
#include "sprite/sprite.h"

// The radius in subsample steps, so that AccumulateHits can walk the disc in whole numbers.
std::int64_t SubsampleRadius() {
    return Round(Subsamples * BallRadius * Scale);
}

// Walks one quarter of the disc and mirrors each hit into the other three.
void AccumulateHits(TCoverageMask& mask) {
    const std::int64_t n = mask.Size();
    const std::int64_t r = SubsampleRadius();
    // This is the mask's middle only at 30 subsamples per pixel side; the 900 in ConvertToCoverage
    // is 30 * 30.
    const std::int64_t centre = 15 * n; // first subsample right of (below) the disc's centre
    for (std::int64_t i = 0; i <= r; ++i) {
        const auto run = Round(Sqrt(Extended(r * r - i * i)));
        const auto f = static_cast<std::int32_t>((centre + i) / Subsamples);
        for (std::int64_t j = 0; j < run; ++j) {
            const auto g = static_cast<std::int32_t>((centre + j) / Subsamples);
            // With n odd, the middle row and column mirror onto themselves: the centre pixel can
            // reach 4 * 15 * 15 = 900 hits.
            const auto mf = static_cast<std::int32_t>(n - 1 - f);
            const auto mg = static_cast<std::int32_t>(n - 1 - g);
            mask.At(f, g) += 1.0f;
            mask.At(mf, g) += 1.0f;
            mask.At(f, mg) += 1.0f;
            mask.At(mf, mg) += 1.0f;
        }
    }
}

// Overwrites hits with coverage in place, so it must run just once per mask.
void ConvertToCoverage(TCoverageMask& mask) {
    const std::int32_t n = mask.Size();
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            const Extended hits(mask.At(i, j));
            const std::int32_t cover = RoundHalfUp(hits / 900 * 255);
            mask.At(i, j) = static_cast<float>(cover);
            // 899 hits give 254.7, rounded to 255; a single hit gives 0.28, rounded to 0, and is
            // counted nowhere.
            if (cover == 255) {
                ++LastBodyPixel;
                if (PassesShadowTest(i, j)) ++LastShadowPixel;
            } else if (cover > 0) {
                ++LastEdgePixel;
                if (PassesShadowTest(i, j)) ++LastShadowEdgePixel;
            }
        }
    }
}

void BuildSprite() {
    // The counts of the four lists are kept as their last indices: count - 1.
    LastBodyPixel = -1;
    LastEdgePixel = -1;
    LastShadowPixel = -1;
    LastShadowEdgePixel = -1;

    ShadowOffset = RoundHalfUp(Scale * 6);
    const Extended d = BallDiameter * Scale;
    SpriteSize = d < 1 ? 1 : 2 * RoundUp((d - 1) / 2) + 1;
    // Wipe copies this many bytes per row, so it must stay 3 * SquareSize().
    RowSpanBytes = 3 * SpriteSize + 3 * ShadowOffset;

    {
        TCoverageMask mask(SpriteSize);
        AccumulateHits(mask);
        ConvertToCoverage(mask);
        FillPixelLists(mask);
    }

    FillMulTable();
    FillShadeRamp();
    // SpriteSize is odd, so this is the centre pixel's index: 25 / 2 = 12.
    HalfSprite = SpriteSize / 2;
}
