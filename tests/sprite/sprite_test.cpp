/*
 * Checks the sprite that BuildSprite makes at many screen widths: its geometry, its pixel lists,
 * the shade levels and the coverage mask. The results live in globals that the next build
 * replaces, so a test sets the width, builds, and reads them before it builds again. One table
 * holds the figures for whole sprites; the other tests look at single cells, at the mask before
 * and after its conversion, and at extreme widths.
 */
#include "common/world.h"
#include "sprite/sprite.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <utility>

namespace {

// The sprite at each width: its geometry, the lengths of the four pixel lists and the range of
// the shade levels of the ball's pixels.
struct SpriteCase {
    int width;
    // In each row halfSprite is spriteSize / 2 rounded down, and rowSpanBytes is three bytes for
    // each column of sprite plus shadow margin: (25 + 6) * 3 = 93 at 640.
    int shadowOffset, spriteSize, halfSprite, rowSpanBytes;
    // Each listed radius is width * 9 / 16 rounded to an integer: 1400 gives 787.5, listed as 788.
    std::int64_t radius;
    int body, edge, shadow, shadowEdge;
    int minLevel, maxLevel;
};

constexpr SpriteCase kSprites[] = {
    {640, 6, 25, 12, 93, 360, 413, 84, 149, 50, 106, 449},
    {720, 7, 27, 13, 102, 405, 521, 92, 218, 57, 104, 464},
    {800, 8, 31, 15, 117, 450, 657, 112, 269, 69, 100, 456},
    {1024, 10, 39, 19, 147, 576, 1085, 152, 453, 93, 105, 460},
    {1280, 12, 49, 24, 183, 720, 1725, 176, 691, 105, 103, 456},
    {1366, 13, 53, 26, 198, 768, 1969, 192, 785, 117, 105, 456},
    {1400, 13, 53, 26, 198, 788, 2077, 188, 850, 116, 105, 462},
    {1920, 18, 73, 36, 273, 1080, 3933, 272, 1628, 167, 102, 460},
};

// Compares the current globals with one row of the table; the sprite for that width must have been
// built before the call. A wrong list size ends only this helper, so a caller that goes on to use
// the lists has to check for a fatal failure itself.
void ExpectSprite(const SpriteCase& c) {
    EXPECT_EQ(ShadowOffset, c.shadowOffset);
    EXPECT_EQ(SpriteSize, c.spriteSize);
    EXPECT_EQ(HalfSprite, c.halfSprite);
    EXPECT_EQ(RowSpanBytes, c.rowSpanBytes);
    EXPECT_EQ(SubsampleRadius(), c.radius);
    ASSERT_EQ(BodyPixels.size(), static_cast<std::size_t>(c.body));
    ASSERT_EQ(EdgePixels.size(), static_cast<std::size_t>(c.edge));
    ASSERT_EQ(ShadowPixels.size(), static_cast<std::size_t>(c.shadow));
    ASSERT_EQ(ShadowEdgePixels.size(), static_cast<std::size_t>(c.shadowEdge));
    // The Last values are indices, not counts, so an empty list has -1.
    EXPECT_EQ(LastBodyPixel, c.body - 1);
    EXPECT_EQ(LastEdgePixel, c.edge - 1);
    EXPECT_EQ(LastShadowPixel, c.shadow - 1);
    EXPECT_EQ(LastShadowEdgePixel, c.shadowEdge - 1);
}

TEST(Sprite, MatchesTheKnownTableAtEveryWidth) {
    for (const SpriteCase& c : kSprites) {
        SCOPED_TRACE(c.width);
        BuildSpriteFor(c.width);
        ASSERT_NO_FATAL_FAILURE(ExpectSprite(c));
        // Both start outside the levels to be found, so the first pixel replaces them.
        int lo = 1000, hi = 0;
        for (const auto* list : {&BodyPixels, &EdgePixels})
            for (const TSpritePixel& p : *list) {
                lo = std::min<int>(lo, p.Level);
                hi = std::max<int>(hi, p.Level);
            }
        EXPECT_EQ(lo, c.minLevel);
        EXPECT_EQ(hi, c.maxLevel);

        // Ordered by column, then row; shadow entries within the square the renderer wipes.
        for (const auto* list : {&BodyPixels, &EdgePixels, &ShadowPixels, &ShadowEdgePixels}) {
            // Columns are compared first and rows only within a column; two equal neighbours would
            // still pass.
            EXPECT_TRUE(
                std::is_sorted(list->begin(), list->end(), [](const auto& a, const auto& b) {
                    return std::pair(a.OffsetX, a.OffsetY) < std::pair(b.OffsetX, b.OffsetY);
                }));
            for (const TSpritePixel& p : *list) {
                EXPECT_GE(p.OffsetX, 0);
                EXPECT_LT(p.OffsetX, SpriteSize + ShadowOffset);
                EXPECT_GE(p.OffsetY, 0);
                EXPECT_LT(p.OffsetY, SpriteSize + ShadowOffset);
            }
        }

        // Every cell the shadow test drops lies under the ball itself: no gap beside the ball.
        std::set<std::pair<int, int>> ball, shadow;
        // Body and edge pixels together make up the ball, and the two shadow lists together its
        // shadow, so the check below doesn't depend on which list a cell is in.
        for (const auto* list : {&BodyPixels, &EdgePixels})
            for (const TSpritePixel& p : *list)
                ball.emplace(p.OffsetX, p.OffsetY);
        for (const auto* list : {&ShadowPixels, &ShadowEdgePixels})
            for (const TSpritePixel& p : *list)
                shadow.emplace(p.OffsetX, p.OffsetY);
        for (const auto& [i, j] : ball) {
            // A ball cell throws its shadow ShadowOffset - 1 cells right and down. At 640 that is
            // 5: cell (4, 19) passes the test and lands on (9, 24), the first entry of
            // ShadowPixels.
            const std::pair<int, int> cast{i + ShadowOffset - 1, j + ShadowOffset - 1};
            if (!PassesShadowTest(i, j))
                EXPECT_TRUE(ball.count(cast)) << cast.first << ',' << cast.second;
            else
                EXPECT_TRUE(shadow.count(cast));
        }
    }
}

TEST(SpritePixelLists, NamedEntriesAt640) {
    BuildSpriteFor(640);
    // Cover and InvCover add up to 255, here 33 + 222. The 33 is also the converted mask value at
    // column 0, row 9.
    const TSpritePixel& firstEdge = EdgePixels.front();
    EXPECT_EQ(std::tuple(firstEdge.OffsetX, firstEdge.OffsetY, firstEdge.Level, firstEdge.Cover,
                         firstEdge.InvCover),
              std::tuple(0, 9, 237, 33, 222));
    const TSpritePixel& lastEdge = EdgePixels.back();
    EXPECT_EQ(std::tuple(lastEdge.OffsetX, lastEdge.OffsetY, lastEdge.Level, lastEdge.Cover),
              std::tuple(24, 15, 438, 33));
    EXPECT_EQ(std::tuple(BodyPixels.front().OffsetX, BodyPixels.front().OffsetY,
                         BodyPixels.front().Level),
              std::tuple(1, 9, 219));
    EXPECT_EQ(
        std::tuple(BodyPixels.back().OffsetX, BodyPixels.back().OffsetY, BodyPixels.back().Level),
        std::tuple(23, 15, 421));
    EXPECT_EQ(std::tuple(ShadowPixels.front().OffsetX, ShadowPixels.front().OffsetY),
              std::tuple(9, 24));
    const TSpritePixel& firstShadowEdge = ShadowEdgePixels.front();
    EXPECT_EQ(std::tuple(firstShadowEdge.OffsetX, firstShadowEdge.OffsetY, firstShadowEdge.Cover,
                         firstShadowEdge.InvCover, firstShadowEdge.Level),
              std::tuple(6, 23, 8, 247, 0));
    // Body and shadow entries carry only what the renderer reads of them.
    EXPECT_EQ(BodyPixels.front().Cover, 0);
    EXPECT_EQ(ShadowPixels.front().Level, 0);

    // The levels (7, 7) and (18, 23) are the lightest and the darkest of the 640 row, 106 and 449;
    // a lower level is lighter.
    const std::pair<std::pair<int, int>, int> levels[] = {{{7, 7}, 106},   {{12, 12}, 223},
                                                          {{0, 12}, 259},  {{12, 0}, 259},
                                                          {{24, 12}, 419}, {{18, 23}, 449}};
    for (const auto& [cell, level] : levels)
        EXPECT_EQ(ShadeLevel(cell.first, cell.second), level) << cell.first << ',' << cell.second;

    // Only the coordinates matter to this test: (24, 24) passes although the ball doesn't reach
    // that corner.
    EXPECT_FALSE(PassesShadowTest(0, 12));
    EXPECT_TRUE(PassesShadowTest(4, 19));
    EXPECT_FALSE(PassesShadowTest(12, 12));
    EXPECT_TRUE(PassesShadowTest(24, 24));
}

TEST(CoverageMask, HitsAt640AddUpAndMirror) {
    SetUpWorld(640, 480);
    BuildSprite();
    // The mask takes its side from SpriteSize, so the world and the sprite have to be set up for
    // 640 first.
    TCoverageMask mask(SpriteSize);
    AccumulateHits(mask);
    double sum = 0;
    for (int i = 0; i < SpriteSize; ++i)
        for (int j = 0; j < SpriteSize; ++j) {
            sum += mask.At(i, j);
            EXPECT_EQ(mask.At(i, j), mask.At(SpriteSize - 1 - i, j));
            EXPECT_EQ(mask.At(i, j), mask.At(i, SpriteSize - 1 - j));
            EXPECT_LE(mask.At(i, j), 900.0f);
        }
    // The sum is close to the area of a circle with the subsample radius 360: pi * 360 * 360 is
    // about 407150.
    EXPECT_EQ(sum, 407836.0);
    EXPECT_EQ(mask.At(12, 12), 900.0f);
    EXPECT_EQ(mask.At(0, 12), 450.0f);
    EXPECT_EQ(mask.At(12, 0), 450.0f);
    EXPECT_EQ(mask.At(24, 12), 450.0f);
    EXPECT_EQ(mask.At(12, 24), 450.0f);
    EXPECT_EQ(mask.At(0, 0), 0.0f);

    // Rewrites the hit counts in place as coverage from 0 to 255, so the counts had to be checked
    // before. Half a cell, 450 of 900, becomes 127.5 and is rounded to 128.
    ConvertToCoverage(mask);
    // Rows 9 to 15 mirror about the middle row 12. The column and the row need separate figures
    // because the mask isn't symmetric across its diagonal: 33 against 31.
    const float column0[] = {33, 88, 120, 128, 120, 88, 33};
    const float row0[] = {31, 85, 116, 128, 116, 85, 31};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(mask.At(0, 9 + k), column0[k]) << "row " << 9 + k;
        EXPECT_EQ(mask.At(9 + k, 0), row0[k]) << "column " << 9 + k;
    }
    EXPECT_EQ(mask.At(0, 8), 0.0f);
    EXPECT_EQ(mask.At(12, 12), 255.0f);
}

TEST(BuildSprite, DegenerateAndHugeScreensGiveValidSprites) {
    struct Case {
        int width;
        int spriteSize;
    };
    // Scale 1/24 or less: d <= 1 and a single cell.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{15, 1}, Case{24, 1}, Case{7680, 289}}) {
        SCOPED_TRACE(c.width);
        BuildSpriteFor(c.width);
        EXPECT_EQ(SpriteSize, c.spriteSize);
        EXPECT_EQ(HalfSprite, SpriteSize / 2);
        EXPECT_EQ(LastBodyPixel, static_cast<int>(BodyPixels.size()) - 1);
        EXPECT_EQ(LastEdgePixel, static_cast<int>(EdgePixels.size()) - 1);
        EXPECT_EQ(LastShadowPixel, static_cast<int>(ShadowPixels.size()) - 1);
        EXPECT_EQ(LastShadowEdgePixel, static_cast<int>(ShadowEdgePixels.size()) - 1);
    }
    // Without a shadow margin no shadow pixel may fall outside the sprite's square.
    for (const int width : {24, 40, 53}) {
        BuildSpriteFor(width);
        // At offset 0 the shadow moves by -1, up and left, so a ball cell in column 0 would land
        // on column -1; the bounds below rule that out.
        ASSERT_EQ(ShadowOffset, 0);
        for (const auto* list : {&ShadowPixels, &ShadowEdgePixels})
            for (const TSpritePixel& p : *list) {
                EXPECT_GE(p.OffsetX, 0);
                EXPECT_GE(p.OffsetY, 0);
            }
    }
    BuildSpriteFor(0);
    EXPECT_EQ(LastBodyPixel, -1);
    EXPECT_EQ(LastEdgePixel, -1);
    EXPECT_EQ(ShadowOffset, 0);
}

TEST(BuildSprite, LeavesNothingOfAnEarlierCallBehind) {
    const SpriteCase& small = kSprites[0];
    // The largest sprite goes first, so leftovers would show in the sizes: body pixels added to
    // the old list would number 3933 + 413 instead of 413.
    BuildSpriteFor(kSprites[std::size(kSprites) - 1].width);
    BuildSpriteFor(small.width);
    ExpectSprite(small);
}

TEST(BuildSprite, LevelsStayBelowBlackUpTo2400Wide) {
    int worst = 0, worstWidth = 0;
    for (int width = 24; width <= 2400; width += 8) {
        BuildSpriteFor(width);
        for (const auto* list : {&BodyPixels, &EdgePixels})
            for (const TSpritePixel& p : *list)
                if (p.Level > worst) {
                    worst = p.Level;
                    worstWidth = width;
                }
    }
    // Black is level 512 in ShadeRamp, so 464 leaves a margin of 48; it is also the highest level
    // in the table's row for 720.
    EXPECT_LE(worst, 464);
    EXPECT_EQ(worstWidth, 720);
}

} // namespace
