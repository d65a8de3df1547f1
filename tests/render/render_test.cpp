#include "common/world.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/rtl.h"
#include "render/render.h"
#include "sprite/sprite.h"
#include "support/world_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

struct Pixel {
    int blue, green, red;
    bool operator==(const Pixel&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "(b" << p.blue << " g" << p.green << " r" << p.red << ')';
}

Pixel At(const std::vector<std::uint8_t*>& rows, int x, int y) {
    const std::uint8_t* p = rows[static_cast<std::size_t>(y)] + 3 * x;
    return {p[0], p[1], p[2]};
}

const Pixel Felt{57, 151, 2};
const Pixel FullShadow{47, 125, 2};

// The program's state up to the scene reset, for a screen of the given size.
void StartScene(int width, int height, std::uint64_t seed = 1) {
    headless::Reset();
    headless::SetScreenSize(width, height);
    SetUpWorld(width, height);
    Balls[0] = TBall{};
    Balls[1] = TBall{};
    RegisterAndCreateWindow();
    BuildSprite();
    CreateFrameBuffers();
    ShowWindow(WindowHandle, SW_SHOWMAXIMIZED);
    SetRandomizeSeed(seed);
    RestoreFelt();
    ResetScene();
}

int Side() {
    return SpriteSize + ShadowOffset;
}

bool InSquare(const TBall& b, int x, int y) {
    return x >= b.Left && x < b.Left + Side() && y >= b.Top && y < b.Top + Side();
}

// Frame equals Background outside the two current squares, and the window equals Frame inside
// the screen.
void ExpectInvariants() {
    const int width = BufferWidth(), height = BufferHeight();
    int outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!InSquare(Balls[0], x, y) && !InSquare(Balls[1], x, y) &&
                !(At(FrameRows, x, y) == At(BackgroundRows, x, y)))
                ++outside;
    EXPECT_EQ(outside, 0) << "pixels differ from the felt outside the current squares";

    const auto window = headless::WindowPixels();
    int stale = 0;
    for (int y = 0; y < ScreenHeight && y < height; ++y)
        if (std::memcmp(window.data() + static_cast<std::size_t>(y) * ScreenWidth * 3,
                        FrameRows[static_cast<std::size_t>(y)],
                        3 * static_cast<std::size_t>(std::min(ScreenWidth, width))) != 0)
            ++stale;
    EXPECT_EQ(stale, 0) << "window rows that differ from the frame";
}

void Steps(int count) {
    for (int i = 0; i < count; ++i) {
        ApplyRod();
        MoveBall(Balls[0]);
        MoveBall(Balls[1]);
    }
}

TEST(FrameBuffers, SizesRowTablesAndFelt) {
    struct Case {
        int width, height, bufferWidth, bufferHeight;
    };
    for (const Case c : {Case{640, 480, 652, 492}, Case{1024, 768, 1044, 788},
                         Case{1366, 768, 1392, 794}, Case{1920, 1080, 1956, 1116}}) {
        SCOPED_TRACE(c.width);
        StartScene(c.width, c.height);
        EXPECT_EQ(Background->Width(), c.bufferWidth);
        EXPECT_EQ(Background->Height(), c.bufferHeight);
        EXPECT_EQ(Frame->Width(), c.bufferWidth);
        EXPECT_EQ(Frame->Height(), c.bufferHeight);
        ASSERT_EQ(BackgroundRows.size(), static_cast<std::size_t>(c.bufferHeight));
        ASSERT_EQ(FrameRows.size(), static_cast<std::size_t>(c.bufferHeight));
        EXPECT_EQ(Frame->Stride() % 4, 0);
        int notFelt = 0;
        for (int y = 0; y < c.bufferHeight; ++y) {
            EXPECT_EQ(BackgroundRows[static_cast<std::size_t>(y)], Background->ScanLine(y));
            for (int x = 0; x < c.bufferWidth; ++x)
                notFelt += !(At(BackgroundRows, x, y) == Felt);
            // After the scene reset Frame is the felt too, every byte of every row.
            EXPECT_EQ(std::memcmp(FrameRows[static_cast<std::size_t>(y)],
                                  BackgroundRows[static_cast<std::size_t>(y)],
                                  3 * static_cast<std::size_t>(c.bufferWidth)),
                      0);
        }
        EXPECT_EQ(notFelt, 0);
        for (const TBall& b : Balls) {
            EXPECT_EQ(b.Color.Red, 255);
            EXPECT_EQ(b.Color.Green, 0);
            EXPECT_EQ(b.Color.Blue, 0);
        }
    }
}

TEST(RenderFrame, FirstFrameAt640PlacesAndPresents) {
    StartScene(640, 480);
    headless::ClearRecentBlits();
    RedrawAll();
    EXPECT_EQ(Balls[0].Left, 88);
    EXPECT_EQ(Balls[0].Top, 188);
    EXPECT_EQ(Balls[1].Left, 188);
    EXPECT_EQ(Balls[1].Top, 188);
    EXPECT_EQ(Balls[0].PrevLeft, 88);
    EXPECT_EQ(Balls[1].PrevTop, 188);

    const auto blits = headless::RecentBlits();
    ASSERT_EQ(blits.size(), 3u);
    // Each ball's rectangle reaches from the old square at (0, 0) to the new one.
    EXPECT_EQ(std::tuple(blits[0].X, blits[0].Y, blits[0].Width, blits[0].Height),
              std::tuple(0, 0, 119, 219));
    EXPECT_EQ(std::tuple(blits[1].X, blits[1].Y, blits[1].Width, blits[1].Height),
              std::tuple(0, 0, 219, 219));
    // Then all of Frame, margins included.
    EXPECT_EQ(std::tuple(blits[2].X, blits[2].Y, blits[2].Width, blits[2].Height),
              std::tuple(0, 0, 652, 492));
    for (const auto& b : blits)
        EXPECT_TRUE(b.ToWindow && !b.FromWindow);
    EXPECT_EQ(headless::OutstandingWindowDCs(), 0);
    ExpectInvariants();

    // The ball's centre cell and a far shadow cell, byte for byte.
    const Pixel centre{ShadeRamp[0][223], ShadeRamp[0][223], ShadeRamp[255][223]};
    EXPECT_EQ(At(FrameRows, 88 + 12, 188 + 12), centre);
    EXPECT_EQ(At(FrameRows, 88 + 7, 188 + 7), (Pixel{149, 149, 255}));
    const TSpritePixel far = ShadowPixels.back();
    EXPECT_EQ(At(FrameRows, 188 + far.OffsetX, 188 + far.OffsetY), FullShadow);
    EXPECT_EQ(At(FrameRows, 88 + 24, 188 + 24), FullShadow);
    // A rim pixel is the felt and the ball colour blended.
    const TSpritePixel& rim = EdgePixels.front();
    const Pixel blended{MulTable[rim.InvCover][57] + MulTable[rim.Cover][ShadeRamp[0][rim.Level]],
                        MulTable[rim.InvCover][151] + MulTable[rim.Cover][ShadeRamp[0][rim.Level]],
                        MulTable[rim.InvCover][2] + MulTable[rim.Cover][ShadeRamp[255][rim.Level]]};
    EXPECT_EQ(At(FrameRows, 88 + rim.OffsetX, 188 + rim.OffsetY), blended);
}

TEST(RenderFrame, TruncatesCentresToPixels) {
    StartScene(640, 480);
    struct Case {
        Extended x;
        int left;
    };
    for (const Case c : {Case{100.99_x, 88}, Case{99.999_x, 87}, Case{100.0_x, 88}}) {
        Balls[0].X = c.x;
        RenderFrame();
        EXPECT_EQ(Balls[0].Left, c.left) << static_cast<double>(c.x);
    }
}

TEST(RenderFrame, OverlapRules) {
    StartScene(640, 480);
    RedrawAll();
    // Ball 2 a few pixels right of and below ball 1: both squares and shadows overlap.
    Balls[1].X = Balls[0].X + 9;
    Balls[1].Y = Balls[0].Y + 5;
    RenderFrame();
    const TBall& b1 = Balls[0];
    const TBall& b2 = Balls[1];
    std::set<std::pair<int, int>> ballPixels;
    for (const TBall* b : {&b1, &b2})
        for (const auto* list : {&BodyPixels, &EdgePixels})
            for (const TSpritePixel& p : *list)
                ballPixels.emplace(b->Left + p.OffsetX, b->Top + p.OffsetY);

    // Ball 2's body shows as it would on the felt.
    for (const TSpritePixel& p : BodyPixels)
        ASSERT_EQ(At(FrameRows, b2.Left + p.OffsetX, b2.Top + p.OffsetY),
                  (Pixel{ShadeRamp[0][p.Level], ShadeRamp[0][p.Level], ShadeRamp[255][p.Level]}));
    // Ball 2's rim blends over what lies under it; where that is ball 1's body, over ball 1.
    int overBall1 = 0;
    for (const TSpritePixel& p : EdgePixels) {
        const int x = b2.Left + p.OffsetX, y = b2.Top + p.OffsetY;
        for (const TSpritePixel& q : BodyPixels)
            if (b1.Left + q.OffsetX == x && b1.Top + q.OffsetY == y) {
                const Pixel under{ShadeRamp[0][q.Level], ShadeRamp[0][q.Level],
                                  ShadeRamp[255][q.Level]};
                const Pixel expected{
                    MulTable[p.InvCover][under.blue] + MulTable[p.Cover][ShadeRamp[0][p.Level]],
                    MulTable[p.InvCover][under.green] + MulTable[p.Cover][ShadeRamp[0][p.Level]],
                    MulTable[p.InvCover][under.red] + MulTable[p.Cover][ShadeRamp[255][p.Level]]};
                EXPECT_EQ(At(FrameRows, x, y), expected);
                ++overBall1;
            }
    }
    EXPECT_GT(overBall1, 0);
    // Where shadows overlap nothing is darkened twice and no shadow is on a ball. A rim of a
    // shadow may sit one below the full shadow: each half of its blend is rounded down.
    for (int y = b1.Top; y < b2.Top + Side(); ++y)
        for (int x = b1.Left; x < b2.Left + Side(); ++x) {
            if (ballPixels.count({x, y})) continue;
            const Pixel p = At(FrameRows, x, y);
            EXPECT_GE(p.blue, FullShadow.blue - 1);
            EXPECT_GE(p.green, FullShadow.green - 1);
            EXPECT_GE(p.red, FullShadow.red - 1);
        }
    ExpectInvariants();
}

TEST(Presenting, RectangleHoldsTheOldAndTheNewSquare) {
    StartScene(640, 480);
    RedrawAll();
    const int left = Balls[1].Left, top = Balls[1].Top;
    headless::ClearRecentBlits();
    // Ball 1 stays; ball 2 moves 3 pixels left and 2 down.
    Balls[1].X -= 3;
    Balls[1].Y += 2;
    RenderFrame();
    const auto blits = headless::RecentBlits();
    ASSERT_EQ(blits.size(), 2u);
    EXPECT_EQ(std::tuple(blits[0].X, blits[0].Y, blits[0].Width, blits[0].Height),
              std::tuple(Balls[0].Left, Balls[0].Top, Side(), Side()));
    EXPECT_EQ(std::tuple(blits[1].X, blits[1].Y, blits[1].Width, blits[1].Height),
              std::tuple(left - 3, top, 3 + Side(), 2 + Side()));
    EXPECT_EQ(Balls[1].PrevLeft, left - 3);
    EXPECT_EQ(Balls[1].PrevTop, top + 2);
    ExpectInvariants();
}

TEST(Presenting, RedrawAllCopiesAllOfFrame) {
    StartScene(1024, 768);
    headless::PaintWindow(0, 0, 0);
    headless::ClearRecentBlits();
    RedrawAll();
    const auto blits = headless::RecentBlits();
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(std::tuple(blits.back().X, blits.back().Y, blits.back().Width, blits.back().Height),
              std::tuple(0, 0, 1044, 788));
    ExpectInvariants(); // the whole window, black before, now shows the frame
}

TEST(Presenting, AnUncoveredPartOfTheWindowShowsTheFrameAgainWithTheNextFrame) {
    StartScene(1024, 768);
    RedrawAll();
    headless::ExposeWindow(100, 50, 600, 400); // another window over it went away
    RenderFrame();
    ExpectInvariants();
}

TEST(RenderFrame, LongRunKeepsFrameWindowAndFeltInStep) {
    StartScene(640, 480, 5);
    RedrawAll();
    // A faster drift than the start state, so the balls reach the walls within the run.
    Balls[1].VX = 0.35_x;
    Balls[1].VY = 0.6_x;
    for (int frame = 0; frame < 400; ++frame) {
        Steps(11);
        RenderFrame();
        if (frame % 20 == 0) ExpectInvariants();
        if (HasFailure()) return;
    }
    ExpectInvariants();
}

// Balls at and beyond every wall; under AddressSanitizer nothing outside the buffers is touched.
TEST(RenderFrame, EdgesAreClippedToTheBuffers) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{1152, 864}, Case{1366, 768}, Case{1536, 864}, Case{1920, 300},
                         Case{640, 200}, Case{24, 24}, Case{1, 1}, Case{7, 3000}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        StartScene(c.width, c.height);
        RedrawAll(); // on flat screens the start positions lie below the bottom wall
        ExpectInvariants();
        const Extended worldHeight = static_cast<Extended>(c.height) / Scale;
        const Extended xs[] = {-3, 0, MinX - 1, MinX, 320, MaxX, MaxX + 1, 643};
        const Extended ys[] = {-3,   0,        MinY - 1,       MinY, worldHeight / 2,
                               MaxY, MaxY + 1, worldHeight + 3};
        for (const Extended x : xs)
            for (const Extended y : ys) {
                Balls[0].X = x;
                Balls[0].Y = y;
                Balls[1].X = 640 - x;
                Balls[1].Y = worldHeight - y;
                RenderFrame();
            }
        ExpectInvariants();
        EXPECT_EQ(headless::OutstandingWindowDCs(), 0);
    }
}

TEST(RenderFrame, AtTheTopLeftWallsTheSquareStartsAboveTheBuffers) {
    // At 1366 wide HalfSprite (26) exceeds 12 * Scale (25.6): a ball on the walls gets -1.
    StartScene(1366, 768);
    RedrawAll();
    Balls[0].X = MinX;
    Balls[0].Y = MinY;
    RenderFrame();
    EXPECT_EQ(Balls[0].Left, -1);
    EXPECT_EQ(Balls[0].Top, -1);
    // The ball's visible part is drawn: its centre pixel is there.
    const int level = ShadeLevel(HalfSprite, HalfSprite);
    EXPECT_EQ(At(FrameRows, 25, 25),
              (Pixel{ShadeRamp[0][level], ShadeRamp[0][level], ShadeRamp[255][level]}));
    Balls[0].X = 300;
    Balls[0].Y = 200;
    RenderFrame();
    ExpectInvariants();
}

} // namespace
