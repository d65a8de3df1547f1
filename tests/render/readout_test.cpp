/*
 * Checks where DrawReadout puts its two lines of text as the display scale changes. Each case
 * prepares a headless window at one scale, draws the readout once, and reads back the recorded
 * texts and positions.
 */
#include "app/app.h"
#include "common/world.h"
#include "platform/headless/headless.h"
#include "render/render.h"

#include <gtest/gtest.h>

namespace {

// The readout's two positions at the display's resolution; at 96 dots per inch nothing moves.
TEST(Readout, PositionsFollowTheDisplayResolution) {
    struct Case {
        double scale;
        int dotsPerInch, x, line1, line2;
    };
    // Positions are 10 and 30 times the scale, with halves rounded up: at 1.25, 12.5 becomes 13
    // and 37.5 becomes 38.
    for (const Case c :
         {Case{1.0, 96, 10, 10, 30}, Case{1.25, 120, 13, 13, 38}, Case{1.5, 144, 15, 15, 45},
          Case{1.75, 168, 18, 18, 53}, Case{2.0, 192, 20, 20, 60}, Case{3.0, 288, 30, 30, 90}}) {
        SCOPED_TRACE(c.scale);
        headless::SetScreenScale(c.scale);
        headless::Reset();
        headless::SetScreenSize(640, 480);
        SetUpWorld(640, 480);
        RegisterAndCreateWindow();
        Balls[0] = TBall{};
        Balls[1] = TBall{};
        // The velocity (0.03, 0.04) has length 0.05, the four characters expected in the second
        // line.
        Balls[1].VX = 0.03_x;
        Balls[1].VY = 0.04_x;

        HDC dc = GetDC(WindowHandle);
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dotsPerInch);
        ReleaseDC(WindowHandle, dc);

        DrawReadout(99.9812345678901_x);
        const auto texts = headless::RecentTexts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(std::tuple(texts[0].X, texts[0].Y), std::tuple(c.x, c.line1));
        EXPECT_EQ(std::tuple(texts[1].X, texts[1].Y), std::tuple(c.x, c.line2));
        EXPECT_EQ(texts[0].Text.size(), 5u);
        EXPECT_EQ(texts[1].Text.size(), 4u); // 0.05
        // The second line starts below the first one's box (16 pixels at 96 dots per inch).
        EXPECT_GE(texts[1].Y - texts[0].Y, (16 * c.dotsPerInch + 95) / 96);
        EXPECT_EQ(headless::OutstandingWindowDCs(), 0);
    }
    // The scale outlives a test, so it is put back for those that follow.
    headless::SetScreenScale(1.0);
    headless::Reset();
}

} // namespace
