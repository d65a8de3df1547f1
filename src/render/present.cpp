// Presenting: after each frame, copy for each ball the smallest rectangle that holds its old and
// new squares from Frame to the window; once at start-up, copy all of Frame.
#include "common/world.h"
#include "platform/graphics.h"
#include "render/render.h"

#include <cstdlib>

HWND WindowHandle = nullptr;
HDC WindowDC = nullptr;

void PresentFrame() {
    WindowDC = GetDC(WindowHandle);
    for (TBall& ball : Balls) {
        const std::int64_t dx = static_cast<std::int64_t>(ball.Left) - ball.PrevLeft;
        const std::int64_t dy = static_cast<std::int64_t>(ball.Top) - ball.PrevTop;
        const std::int64_t x = dx > 0 ? ball.PrevLeft : ball.Left;
        const std::int64_t y = dy > 0 ? ball.PrevTop : ball.Top;
        const std::int64_t w = std::llabs(dx) + ShadowOffset + SpriteSize;
        const std::int64_t h = std::llabs(dy) + ShadowOffset + SpriteSize;
        // Only what lies inside Frame is read; the window clips the rest.
        const TClippedRect part = ClipToBuffers(x, y, w, h);
        if (!part.Empty())
            BitBlt(WindowDC, part.X, part.Y, part.Width, part.Height, Frame->Canvas().Handle(),
                   part.X, part.Y, SRCCOPY);
        ball.PrevTop = ball.Top;
        ball.PrevLeft = ball.Left;
    }
    ReleaseDC(WindowHandle, WindowDC);
}

void RedrawAll() {
    RenderFrame();
    WindowDC = GetDC(WindowHandle);
    if (BufferWidth() > 0 && BufferHeight() > 0)
        BitBlt(WindowDC, 0, 0, Frame->Width(), Frame->Height(), Frame->Canvas().Handle(), 0, 0,
               SRCCOPY);
    ReleaseDC(WindowHandle, WindowDC);
}
