// Presenting: after each frame, copy for each ball the smallest rectangle that holds its old and
// new squares from Frame to the window; once at start-up, copy all of Frame. A paced run gathers
// the rectangles of its frames and copies them as one picture at the display's pace.
#include "common/world.h"
#include "platform/graphics.h"
#include "render/render.h"

#include <algorithm>
#include <cstdlib>

HWND WindowHandle = nullptr;
HDC WindowDC = nullptr;

namespace {

bool Deferred = false;
// Each ball's rectangle to copy at the next picture; empty when none was gathered since.
TClippedRect Pending[2];

// The smallest rectangle that holds the ball's old and new squares, inside Frame: only that is
// read, and the window clips the rest.
TClippedRect ChangedPart(const TBall& ball) {
    const std::int64_t dx = static_cast<std::int64_t>(ball.Left) - ball.PrevLeft;
    const std::int64_t dy = static_cast<std::int64_t>(ball.Top) - ball.PrevTop;
    const std::int64_t x = dx > 0 ? ball.PrevLeft : ball.Left;
    const std::int64_t y = dy > 0 ? ball.PrevTop : ball.Top;
    const std::int64_t w = std::llabs(dx) + ShadowOffset + SpriteSize;
    const std::int64_t h = std::llabs(dy) + ShadowOffset + SpriteSize;
    return ClipToBuffers(x, y, w, h);
}

void Gather(TClippedRect& into, const TClippedRect& part) {
    if (part.Empty()) return;
    if (into.Empty()) {
        into = part;
        return;
    }
    const std::int32_t right = std::max(into.X + into.Width, part.X + part.Width);
    const std::int32_t bottom = std::max(into.Y + into.Height, part.Y + part.Height);
    into.X = std::min(into.X, part.X);
    into.Y = std::min(into.Y, part.Y);
    into.Width = right - into.X;
    into.Height = bottom - into.Y;
}

void CopyToWindow(const TClippedRect& part) {
    if (!part.Empty())
        BitBlt(WindowDC, part.X, part.Y, part.Width, part.Height, Frame->Canvas().Handle(), part.X,
               part.Y, SRCCOPY);
}

} // namespace

void PresentFrame() {
    if (!Deferred) WindowDC = GetDC(WindowHandle);
    for (int b = 0; b < 2; ++b) {
        TBall& ball = Balls[b];
        const TClippedRect part = ChangedPart(ball);
        if (Deferred)
            Gather(Pending[b], part);
        else
            CopyToWindow(part);
        ball.PrevTop = ball.Top;
        ball.PrevLeft = ball.Left;
    }
    if (!Deferred) ReleaseDC(WindowHandle, WindowDC);
}

void RedrawAll() {
    RenderFrame();
    WindowDC = GetDC(WindowHandle);
    if (BufferWidth() > 0 && BufferHeight() > 0)
        BitBlt(WindowDC, 0, 0, Frame->Width(), Frame->Height(), Frame->Canvas().Handle(), 0, 0,
               SRCCOPY);
    ReleaseDC(WindowHandle, WindowDC);
}

void DeferPictures(bool on) {
    Deferred = on;
    Pending[0] = Pending[1] = TClippedRect{};
    ForgetPendingReadout();
}

bool PicturesDeferred() {
    return Deferred;
}

bool ShowPicture() {
    if (!ReadoutPending()) return false;
    WindowDC = GetDC(WindowHandle);
    for (TClippedRect& part : Pending) {
        CopyToWindow(part);
        part = TClippedRect{};
    }
    DrawPendingReadout();
    ReleaseDC(WindowHandle, WindowDC);
    return true;
}
