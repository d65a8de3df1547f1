/*
 * Checks the text renderer from opening a font to the pixels of a rendered run. One test hands it
 * a font configuration that lists no directory and expects a null result with a reason, then
 * captures what the readout's font opener prints. The other two use the machine's own fonts and
 * skip themselves when none can be opened; they compare run widths, line heights and black pixels
 * instead of exact glyph shapes, which differ from font to font.
 */
#include "platform/posix/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A fontconfig configuration that knows no font directory at all.
std::string EmptyFontConfig() {
    const std::string path = testing::TempDir() + "qv-no-fonts.conf";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    return path;
}

TEST(TextRenderer, WithoutAFontThereIsNoRendererAndAReason) {
    std::string failure;
    const std::string config = EmptyFontConfig();
    EXPECT_EQ(posix::TextRenderer::Open(1.0, failure, config.c_str()), nullptr);
    EXPECT_NE(failure.find("no font"), std::string::npos) << failure;

    // A driver's drawing asks once per thread; the user hears of it once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(posix::OpenReadoutFont(1.0, config.c_str()), nullptr);
    EXPECT_EQ(posix::OpenReadoutFont(2.0, config.c_str()), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "quorvelantix: no font for the readout (fontconfig finds no font); the readout is "
              "left out\n");
}

int InkPixels(const posix::Surface& box, bool& onlyBlackAndWhite) {
    int ink = 0;
    onlyBlackAndWhite = true;
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < 3 * box.width; ++x) {
            const std::uint8_t v = box.bits[static_cast<std::size_t>(y) * box.stride + x];
            onlyBlackAndWhite = onlyBlackAndWhite && (v == 0 || v == 0xFF);
            // Only the first of a pixel's three bytes is counted, so a black pixel adds one.
            // Padding between 3 * width and the stride is not examined.
            ink += x % 3 == 0 && v == 0;
        }
    return ink;
}

TEST(TextRenderer, DarkTextOnAWhiteBoxOneLineHighAtEveryScale) {
    struct Case {
        double scale;
        int lineHeight;
    };
    // Filled in by the 1.0 case, which must stay first because the later widths are compared with
    // it. The tolerance is 5 pixels times the scale: at 2.0 the run may be 10 pixels off.
    int widthAtOne = 0;
    for (const Case c : {Case{1.0, 16}, Case{1.5, 24}, Case{2.0, 32}, Case{3.0, 48}}) {
        SCOPED_TRACE(c.scale);
        std::string failure;
        auto renderer = posix::TextRenderer::Open(c.scale, failure);
        if (!renderer) GTEST_SKIP() << "no system font: " << failure;
        EXPECT_EQ(renderer->LineHeight(), c.lineHeight);

        const posix::Surface shortRun = renderer->Render("99.98", 5);
        const int shortWidth = shortRun.width;
        ASSERT_NE(shortRun.bits, nullptr);
        EXPECT_EQ(shortRun.height, c.lineHeight);
        EXPECT_GE(shortRun.stride, 3 * static_cast<std::size_t>(shortRun.width));
        bool blackAndWhite = false;
        const int ink = InkPixels(shortRun, blackAndWhite);
        EXPECT_TRUE(blackAndWhite);
        // Characters, and mostly paper around them.
        EXPECT_GT(ink, 5 * c.lineHeight / 2);
        EXPECT_LT(ink, shortRun.width * shortRun.height / 2);

        const posix::Surface longRun = renderer->Render("0.050014", 8);
        EXPECT_GT(longRun.width, shortWidth);
        EXPECT_EQ(renderer->Render("", 0).bits, nullptr);

        if (c.scale == 1.0) widthAtOne = shortWidth;
        // The font grows with the display: the run widens in step, give or take rounding.
        EXPECT_NEAR(shortWidth, widthAtOne * c.scale, 5 * c.scale);
    }
}

// Windows-1252 bytes above 0x7F are characters, not holes in the run.
TEST(TextRenderer, UpperHalfOfWindows1252Renders) {
    std::string failure;
    auto renderer = posix::TextRenderer::Open(1.0, failure);
    if (!renderer) GTEST_SKIP() << "no system font: " << failure;
    // The baseline: a byte that drew nothing and took no room would leave the two-byte runs no
    // wider than this.
    const int digit = renderer->Render("0", 1).width;
    EXPECT_GT(renderer->Render("0\x80", 2).width, digit); // the euro sign
    EXPECT_GT(renderer->Render("0\xE9", 2).width, digit); // e acute
}

} // namespace
