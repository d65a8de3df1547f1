// RenderFrame: wipe the last frame's squares, then draw both shadows and both balls from the
// precomputed pixel lists. Per pixel there is only table look-up and one byte addition.
//
// A square that reaches beyond the buffers (a ball at the left or top wall where HalfSprite
// exceeds 12 * Scale, a ball a little beyond a wall, a flat screen at start-up) is clipped to
// them; squares wholly inside take the unchecked path.
#include "common/world.h"
#include "platform/graphics.h"
#include "platform/rtl.h"
#include "render/render.h"

#include <algorithm>
#include <cstring>

std::int32_t BufferWidth() { return Frame ? Frame->Width() : 0; }
std::int32_t BufferHeight() { return static_cast<std::int32_t>(FrameRows.size()); }

TClippedRect ClipToBuffers(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + width, BufferWidth());
    const std::int64_t bottom = std::min<std::int64_t>(y + height, BufferHeight());
    if (right <= left || bottom <= top) return {};
    return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
            static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
}

namespace {

std::int32_t SquareSize() { return SpriteSize + ShadowOffset; }

void Wipe(const TBall& ball) {
    const std::int32_t side = SquareSize();
    const std::int32_t width = BufferWidth();
    const std::int32_t height = BufferHeight();
    if (ball.PrevLeft >= 0 && ball.PrevTop >= 0 && ball.PrevLeft + side <= width &&
        ball.PrevTop + side <= height) {
        const std::size_t offset = 3 * static_cast<std::size_t>(ball.PrevLeft);
        for (std::int32_t r = 0; r < side; ++r) {
            const auto row = static_cast<std::size_t>(ball.PrevTop + r);
            std::memcpy(FrameRows[row] + offset, BackgroundRows[row] + offset,
                        static_cast<std::size_t>(RowSpanBytes));
        }
        return;
    }
    const TClippedRect part = ClipToBuffers(ball.PrevLeft, ball.PrevTop, side, side);
    if (part.Empty()) return;
    const std::size_t offset = 3 * static_cast<std::size_t>(part.X);
    for (std::int32_t r = 0; r < part.Height; ++r) {
        const auto row = static_cast<std::size_t>(part.Y + r);
        std::memcpy(FrameRows[row] + offset, BackgroundRows[row] + offset,
                    3 * static_cast<std::size_t>(part.Width));
    }
}

void PlaceBall(TBall& ball) {
    ball.Top = static_cast<std::int32_t>(Trunc(ball.Y * Scale) - HalfSprite);
    ball.Left = static_cast<std::int32_t>(Trunc(ball.X * Scale) - HalfSprite);
}

inline void Store(std::uint8_t* pixel) {
    pixel[0] = ScratchPixel[0];
    pixel[1] = ScratchPixel[1];
    pixel[2] = ScratchPixel[2];
}

// Visits every entry of a list at the ball's square; Checked drops entries outside the buffers.
template <bool Checked, typename Draw>
void ForEachPixel(const std::vector<TSpritePixel>& list, std::int32_t last, const TBall& ball,
                  Draw draw) {
    const std::int32_t width = BufferWidth();
    const std::int32_t height = BufferHeight();
    for (std::int32_t index = 0; index <= last; ++index) {
        const TSpritePixel& p = list[static_cast<std::size_t>(index)];
        const std::int32_t x = ball.Left + p.OffsetX;
        const std::int32_t y = ball.Top + p.OffsetY;
        if constexpr (Checked) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
        }
        const std::size_t offset = 3 * static_cast<std::size_t>(x);
        draw(p, FrameRows[static_cast<std::size_t>(y)] + offset,
             BackgroundRows[static_cast<std::size_t>(y)] + offset);
    }
}

template <bool Checked> void DrawShadow(const TBall& ball) {
    const std::uint16_t level = ShadowLevel;
    ForEachPixel<Checked>(ShadowPixels, LastShadowPixel, ball,
                          [level](const TSpritePixel&, std::uint8_t* frame, const std::uint8_t* bg) {
                              for (int k = 0; k < 3; ++k) ScratchPixel[k] = ShadeRamp[bg[k]][level];
                              Store(frame);
                          });
    ForEachPixel<Checked>(ShadowEdgePixels, LastShadowEdgePixel, ball,
                          [level](const TSpritePixel& p, std::uint8_t* frame, const std::uint8_t* bg) {
                              for (int k = 0; k < 3; ++k) {
                                  const std::uint8_t g = bg[k];
                                  ScratchPixel[k] = static_cast<std::uint8_t>(
                                      MulTable[p.InvCover][g] + MulTable[p.Cover][ShadeRamp[g][level]]);
                              }
                              Store(frame);
                          });
}

template <bool Checked> void DrawBall(const TBall& ball) {
    // Channels in the buffers' order: blue, green, red.
    const std::uint8_t channel[3] = {ball.Color.Blue, ball.Color.Green, ball.Color.Red};
    ForEachPixel<Checked>(BodyPixels, LastBodyPixel, ball,
                          [&channel](const TSpritePixel& p, std::uint8_t* frame, const std::uint8_t*) {
                              for (int k = 0; k < 3; ++k) ScratchPixel[k] = ShadeRamp[channel[k]][p.Level];
                              Store(frame);
                          });
    ForEachPixel<Checked>(EdgePixels, LastEdgePixel, ball,
                          [&channel](const TSpritePixel& p, std::uint8_t* frame, const std::uint8_t*) {
                              for (int k = 0; k < 3; ++k) {
                                  ScratchPixel[k] = static_cast<std::uint8_t>(
                                      MulTable[p.InvCover][frame[k]] +
                                      MulTable[p.Cover][ShadeRamp[channel[k]][p.Level]]);
                              }
                              Store(frame);
                          });
}

bool SquareInside(const TBall& ball) {
    const std::int32_t side = SquareSize();
    return ball.Left >= 0 && ball.Top >= 0 && ball.Left + side <= BufferWidth() &&
           ball.Top + side <= BufferHeight();
}

} // namespace

void ComposeFrame() {
    for (const TBall& ball : Balls) Wipe(ball);
    for (TBall& ball : Balls) {
        PlaceBall(ball);
        if (SquareInside(ball))
            DrawShadow<false>(ball);
        else
            DrawShadow<true>(ball);
    }
    for (const TBall& ball : Balls) {
        if (SquareInside(ball))
            DrawBall<false>(ball);
        else
            DrawBall<true>(ball);
    }
}

void RenderFrame() {
    ComposeFrame();
    PresentFrame();
}
