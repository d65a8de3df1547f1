// ComposeFrame against a plain reading of the passes: every list entry in list order, each pixel
// assembled on its own, clipped to the buffers. Frame must match it byte for byte after every
// frame, while the pair tumbles, at random places beyond every edge, with other colours, another
// ShadowLevel, a background that is not all felt, and hand-made lists changed between frames.
#include "common/world.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Keeps Reference as a second picture beside Frame. Start makes both equal to Background,
// CheckFrame draws the same frame into each and compares them, and Run and Scatter supply the ball
// positions, by physics or at random. Neither picture is cleared between frames, so a wrong wipe
// stays visible in later comparisons.
class ComposeEquivalence : public ::testing::Test {
  protected:
    // Start fixes the seed for the whole program, so it is released here for tests that run
    // afterwards.
    void TearDown() override { SetRandomizeSeed(std::nullopt); }

    // May be called again within a test: the buffers and Reference are then made anew for the
    // other size.
    void Start(int width, int height) {
        SetUpWorld(width, height);
        BuildSprite();
        CreateFrameBuffers();
        SetRandomizeSeed(7);
        RestoreFelt();
        ResetScene();
        // The first frame therefore wipes the square at (0, 0), which does no harm as both
        // pictures still equal Background there.
        for (TBall& ball : Balls)
            ball.Left = ball.Top = ball.PrevLeft = ball.PrevTop = 0;
        // The buffers are larger than the screen: 640 by 480 gives 652 by 492, and Reference
        // covers these margins too.
        Width = BufferWidth();
        Height = BufferHeight();
        Reference.assign(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 3, 0);
        for (int y = 0; y < Height; ++y)
            std::memcpy(Row(y), BackgroundRows[static_cast<std::size_t>(y)], RowBytes());
    }

    // Paints a rectangle of Background, and of both pictures, another colour.
    void PaintBackground(int x0, int y0, int w, int h, std::uint8_t blue, std::uint8_t green,
                         std::uint8_t red) {
        // Clips only on the right and at the bottom, so x0 and y0 must not be negative. The
        // pictures are painted along with Background because a wipe restores only the balls' old
        // squares; the rest would keep its former colour.
        for (int y = y0; y < y0 + h && y < Height; ++y)
            for (int x = x0; x < x0 + w && x < Width; ++x)
                for (std::uint8_t* p :
                     {BackgroundRows[static_cast<std::size_t>(y)] + 3 * x,
                      FrameRows[static_cast<std::size_t>(y)] + 3 * x, Row(y) + 3 * x}) {
                    p[0] = blue;
                    p[1] = green;
                    p[2] = red;
                }
    }

    std::size_t RowBytes() const { return 3 * static_cast<std::size_t>(Width); }
    std::uint8_t* Row(int y) { return Reference.data() + static_cast<std::size_t>(y) * RowBytes(); }
    // Must hold before Row or BackgroundRows is indexed with the coordinates; every drawing loop
    // below skips a pixel that fails it.
    bool Inside(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < Width && y < Height;
    }

    void Put(std::int64_t x, std::int64_t y) {
        std::memcpy(Row(static_cast<int>(y)) + 3 * x, ReferenceScratch, 3);
    }

    // Wipes both old squares first, then draws both shadows, then both balls with the second on
    // top. The new positions go to left and top and not into Balls, so that CheckFrame can compare
    // them with what ComposeFrame stores.
    void ReferenceFrame(std::int32_t left[2], std::int32_t top[2]) {
        const std::int32_t side = SpriteSize + ShadowOffset;
        for (const TBall& ball : Balls)
            for (std::int64_t y = ball.PrevTop; y < ball.PrevTop + side; ++y)
                for (std::int64_t x = ball.PrevLeft; x < ball.PrevLeft + side; ++x)
                    if (Inside(x, y))
                        std::memcpy(Row(static_cast<int>(y)) + 3 * x,
                                    BackgroundRows[static_cast<std::size_t>(y)] + 3 * x, 3);
        for (int b = 0; b < 2; ++b) {
            // The centre is cut to a whole pixel before HalfSprite is subtracted. At 640 wide,
            // where HalfSprite is 12, X = 99.999 gives 99 - 12 = 87, and X = 100 gives 88.
            top[b] = static_cast<std::int32_t>(Trunc(Balls[b].Y * Scale) - HalfSprite);
            left[b] = static_cast<std::int32_t>(Trunc(Balls[b].X * Scale) - HalfSprite);
            for (std::int32_t i = 0; i <= LastShadowPixel; ++i) {
                const TSpritePixel& p = ShadowPixels[static_cast<std::size_t>(i)];
                const std::int64_t x = left[b] + p.OffsetX, y = top[b] + p.OffsetY;
                if (!Inside(x, y)) continue;
                // The shadow is computed from Background, not from the picture, so overlapping
                // shadows do not darken twice: a felt byte of 151 becomes 125 however many shadows
                // cover it.
                const std::uint8_t* g = BackgroundRows[static_cast<std::size_t>(y)] + 3 * x;
                for (int k = 0; k < 3; ++k)
                    ReferenceScratch[k] = ShadeRamp[g[k]][ShadowLevel];
                Put(x, y);
            }
            // Edge pixels also start from Background and overwrite what is there. Where the second
            // ball's shadow edge crosses the first one's full shadow, the lighter blend replaces
            // it.
            for (std::int32_t i = 0; i <= LastShadowEdgePixel; ++i) {
                const TSpritePixel& p = ShadowEdgePixels[static_cast<std::size_t>(i)];
                const std::int64_t x = left[b] + p.OffsetX, y = top[b] + p.OffsetY;
                if (!Inside(x, y)) continue;
                const std::uint8_t* g = BackgroundRows[static_cast<std::size_t>(y)] + 3 * x;
                for (int k = 0; k < 3; ++k)
                    ReferenceScratch[k] =
                        static_cast<std::uint8_t>(MulTable[p.InvCover][g[k]] +
                                                  MulTable[p.Cover][ShadeRamp[g[k]][ShadowLevel]]);
                Put(x, y);
            }
        }
        // A loop of its own, because the second ball's shadow would otherwise be drawn over the
        // first ball.
        for (int b = 0; b < 2; ++b) {
            // Blue comes first, in the byte order of the rows.
            const std::uint8_t c[3] = {Balls[b].Color.Blue, Balls[b].Color.Green,
                                       Balls[b].Color.Red};
            for (std::int32_t i = 0; i <= LastBodyPixel; ++i) {
                const TSpritePixel& p = BodyPixels[static_cast<std::size_t>(i)];
                const std::int64_t x = left[b] + p.OffsetX, y = top[b] + p.OffsetY;
                if (!Inside(x, y)) continue;
                for (int k = 0; k < 3; ++k)
                    ReferenceScratch[k] = ShadeRamp[c[k]][p.Level];
                Put(x, y);
            }
            for (std::int32_t i = 0; i <= LastEdgePixel; ++i) {
                const TSpritePixel& p = EdgePixels[static_cast<std::size_t>(i)];
                const std::int64_t x = left[b] + p.OffsetX, y = top[b] + p.OffsetY;
                if (!Inside(x, y)) continue;
                // Unlike the shadows, the rim blends with the picture as it stands, so the second
                // ball's rim mixes with the first ball beneath it and a repeated entry blends a
                // second time.
                const std::uint8_t* u = Row(static_cast<int>(y)) + 3 * x;
                for (int k = 0; k < 3; ++k)
                    ReferenceScratch[k] = static_cast<std::uint8_t>(
                        MulTable[p.InvCover][u[k]] + MulTable[p.Cover][ShadeRamp[c[k]][p.Level]]);
                Put(x, y);
            }
        }
    }

    // One frame both ways; then what presenting leaves for the next wipe.
    void CheckFrame(const std::string& what) {
        std::int32_t left[2], top[2];
        ReferenceFrame(left, top);
        ComposeFrame();
        for (int b = 0; b < 2; ++b) {
            // A failed ASSERT leaves only this function, which is why callers wrap it in
            // ASSERT_NO_FATAL_FAILURE to stop as well.
            ASSERT_EQ(Balls[b].Left, left[b]) << what;
            ASSERT_EQ(Balls[b].Top, top[b]) << what;
        }
        for (int y = 0; y < Height; ++y)
            ASSERT_EQ(std::memcmp(FrameRows[static_cast<std::size_t>(y)], Row(y), RowBytes()), 0)
                << what << ": row " << y << ", balls at " << left[0] << "," << top[0] << " and "
                << left[1] << "," << top[1];
        for (TBall& ball : Balls) {
            ball.PrevLeft = ball.Left;
            ball.PrevTop = ball.Top;
        }
    }

    // Each round advances the pair by StepsPerFrame + 1 steps. The frame is checked in the middle
    // of the first one, after the rod has been applied and before the balls move.
    void Run(int frames, const std::string& what) {
        for (int f = 0; f < frames; ++f) {
            ApplyRod();
            ASSERT_NO_FATAL_FAILURE(CheckFrame(what + ", frame " + std::to_string(f)));
            MoveBall(Balls[0]);
            MoveBall(Balls[1]);
            for (int s = 0; s < StepsPerFrame; ++s) {
                ApplyRod();
                MoveBall(Balls[0]);
                MoveBall(Balls[1]);
            }
        }
    }

    // Places the balls anywhere from wholly beyond the left and top edges to wholly beyond the
    // right and bottom ones.
    void Scatter(int frames, std::uint64_t seed, const std::string& what) {
        std::mt19937_64 random(seed);
        // Two square sides, turned from pixels into world units. At 640 wide the side is 31 and
        // Scale is 1, so X runs from -62 to 652 + 62 = 714.
        const Extended reach = 2.0_x * (SpriteSize + ShadowOffset) / Scale;
        std::uniform_real_distribution<double> xs(static_cast<double>(-reach),
                                                  static_cast<double>(Width / Scale + reach));
        std::uniform_real_distribution<double> ys(static_cast<double>(-reach),
                                                  static_cast<double>(Height / Scale + reach));
        for (int f = 0; f < frames; ++f) {
            for (TBall& ball : Balls) {
                ball.X = Extended(xs(random));
                ball.Y = Extended(ys(random));
            }
            // Every other frame the second ball lands near the first, so that they overlap.
            if (f % 2 == 1) {
                // The difference of two draws, divided by 40, stays small: at 640 wide it is under
                // 776 / 40 = 19.4 units, less than the square's side of 31.
                Balls[1].X = Balls[0].X + Extended((xs(random) - xs(random)) / 40.0);
                Balls[1].Y = Balls[0].Y + Extended((ys(random) - ys(random)) / 40.0);
            }
            ASSERT_NO_FATAL_FAILURE(CheckFrame(what + ", scattered frame " + std::to_string(f)));
        }
    }

    int Width = 0;
    int Height = 0;
    // Three bytes per pixel with no padding between rows, so comparisons with Frame cover RowBytes
    // and leave out any padding there.
    std::vector<std::uint8_t> Reference;
    // Holds a pixel until all three bytes are computed; Put then copies it.
    std::uint8_t ReferenceScratch[3] = {};
};

TEST_F(ComposeEquivalence, WhileThePairTumbles) {
    for (int width : {640, 1152, 1366, 1920}) {
        Start(width, width * 9 / 16);
        ASSERT_NO_FATAL_FAILURE(Run(width == 1920 ? 150 : 300, std::to_string(width)));
    }
}

TEST_F(ComposeEquivalence, AtTheVeryLargeSprite) {
    Start(3840, 2160);
    ASSERT_NO_FATAL_FAILURE(Run(30, "3840"));
    Scatter(30, 5, "3840");
}

TEST_F(ComposeEquivalence, SquaresBeyondEveryEdge) {
    for (int width : {640, 1152, 1536}) {
        Start(width, width * 3 / 4);
        ASSERT_NO_FATAL_FAILURE(
            Scatter(400, static_cast<std::uint64_t>(width), std::to_string(width)));
    }
}

TEST_F(ComposeEquivalence, FlatAndTinyScreens) {
    Start(1280, 40);
    ASSERT_NO_FATAL_FAILURE(Run(60, "1280x40"));
    ASSERT_NO_FATAL_FAILURE(Scatter(60, 3, "1280x40"));
    Start(40, 30);
    Scatter(200, 4, "40x30");
}

TEST_F(ComposeEquivalence, OtherColoursAndShadowLevels) {
    Start(1024, 768);
    // Colours and ShadowLevel change here without a call to InvalidateFramePlans, so ComposeFrame
    // has to follow them unaided.
    Balls[1].Color = TRGB{10, 200, 30};
    ASSERT_NO_FATAL_FAILURE(Run(40, "ball 2 green"));
    Balls[0].Color = TRGB{10, 200, 30};
    ASSERT_NO_FATAL_FAILURE(Run(40, "both green"));
    Balls[0].Color = TRGB{255, 255, 255};
    Balls[1].Color = TRGB{0, 0, 0};
    ShadowLevel = 420;
    ASSERT_NO_FATAL_FAILURE(Scatter(100, 11, "white and black, ShadowLevel 420"));
    ShadowLevel = 256;
    Scatter(100, 12, "ShadowLevel 256");
}

TEST_F(ComposeEquivalence, ShadowsOnSomethingOtherThanFelt) {
    Start(640, 480);
    // These are the felt's own bytes, over the whole buffer. The single row painted at 300 differs
    // from them by 1 in red alone, so pixels that are almost felt are tested too.
    PaintBackground(0, 0, 652, 492, 57, 151, 2);
    PaintBackground(100, 100, 300, 200, 200, 10, 90);
    PaintBackground(0, 300, 652, 1, 57, 151, 3);
    // With a white column every 7 pixels, a square of 31 that lies inside the buffer crosses at
    // least four.
    for (int x = 0; x < 652; x += 7)
        PaintBackground(x, 0, 1, 492, 255, 255, 255);
    ASSERT_NO_FATAL_FAILURE(Scatter(400, 21, "painted background"));
    Run(200, "painted background");
}

TEST_F(ComposeEquivalence, HandMadeListsChangedBetweenFrames) {
    Start(640, 480);
    // Repeated pixels, a pixel in both lists of a pass, rows out of order, offsets outside the
    // square.
    BodyPixels = {{3, 3, 100, 0, 0}, {4, 3, 200, 0, 0},  {3, 3, 300, 0, 0},
                  {0, 9, 256, 0, 0}, {-2, 1, 400, 0, 0}, {5, 3, 120, 0, 0}};
    // An index, not a count: 4 draws five of the six entries, and -1, used further down, draws
    // none. Of the two entries at (3, 3) the later one, level 300, wins.
    LastBodyPixel = 4; // the last entry is not drawn
    // Each pair of cover values adds up to 255, as in 100 + 155. The entry at (40, 40) lies
    // outside its ball's 31-pixel square, so wiping that square does not remove it and both
    // pictures must keep the same remains.
    EdgePixels = {
        {3, 3, 256, 100, 155}, {6, 3, 150, 40, 215}, {3, 3, 200, 200, 55}, {40, 40, 256, 9, 246}};
    LastEdgePixel = 3;
    ShadowPixels = {{8, 8, 0, 0, 0}, {9, 8, 0, 0, 0}, {8, 8, 0, 0, 0}, {1, 0, 0, 0, 0}};
    LastShadowPixel = 3;
    ShadowEdgePixels = {
        {9, 8, 0, 30, 225}, {10, 8, 0, 60, 195}, {9, 8, 0, 90, 165}, {-3, -3, 0, 128, 127}};
    LastShadowEdgePixel = 3;
    // Comes after the last edit and before the next ComposeFrame, since BuildSprite did not make
    // these lists.
    InvalidateFramePlans();
    ASSERT_NO_FATAL_FAILURE(Scatter(100, 31, "hand-made lists"));

    // The same lists, changed where they lie.
    BodyPixels[1].Level = 512;
    // Neither the length nor the address of a list changes here, so those alone cannot reveal the
    // edit.
    EdgePixels[0].Cover = 1;
    EdgePixels[0].InvCover = 254;
    ShadowEdgePixels[1].OffsetX = 11;
    ShadowPixels[3].OffsetY = 2;
    InvalidateFramePlans();
    ASSERT_NO_FATAL_FAILURE(Scatter(100, 32, "hand-made lists changed in place"));

    // Only the last indices change, with no InvalidateFramePlans this time. Index 5 brings in the
    // sixth body entry.
    LastBodyPixel = 5;
    LastEdgePixel = -1;
    LastShadowPixel = -1;
    ASSERT_NO_FATAL_FAILURE(Scatter(50, 33, "shorter lists"));

    // All four lists are now empty, which leaves only the wipe.
    LastBodyPixel = -1;
    LastShadowEdgePixel = -1;
    Scatter(20, 34, "empty lists");
}

TEST_F(ComposeEquivalence, SpriteRebuiltBetweenFrames) {
    Start(1920, 1080);
    ASSERT_NO_FATAL_FAILURE(Run(20, "1920"));
    // Another scale with the same buffers: the lists are refilled where they lie.
    for (int width : {1921, 1900, 1920}) {
        // Start is not called, so the buffers, Reference and the old squares carry over. The next
        // wipe uses the new sprite's side on squares drawn with the former one, and both pictures
        // must agree on anything left behind.
        SetUpWorld(width, 1080);
        BuildSprite();
        ASSERT_NO_FATAL_FAILURE(Run(20, "sprite for " + std::to_string(width)));
    }
    // From 1093 to 1094 pixels the body list keeps its length and changes its content.
    Start(1093, 615);
    ASSERT_NO_FATAL_FAILURE(Run(20, "1093"));
    SetUpWorld(1094, 615);
    BuildSprite();
    Run(20, "sprite for 1094");
}

} // namespace
