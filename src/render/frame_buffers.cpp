// The two off-screen frame buffers: the bare felt and the composed picture, with row tables.
#include "common/world.h"
#include "platform/graphics.h"
#include "render/render.h"

namespace {

std::unique_ptr<TBitmap> NewBuffer(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TPixelFormat::pf24bit);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    return bitmap;
}

// The pointers lead into the bitmap's own pixels, so a table holds only while that bitmap lives
// and keeps its size; a new buffer needs a new table.
std::vector<std::uint8_t*> RowTable(const TBitmap& bitmap) {
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(bitmap.Height()));
    for (int y = 0; y < bitmap.Height(); ++y)
        rows[static_cast<std::size_t>(y)] = bitmap.ScanLine(y);
    return rows;
}

} // namespace

void CreateFrameBuffers() {
    // The margin is added once per axis, as twice the offset: with an offset of 10, a width of 800
    // gives 820.
    Background = NewBuffer(ScreenWidth + 2 * ShadowOffset, ScreenHeight + 2 * ShadowOffset);
    Background->Canvas().Brush.Color = FeltColor;
    Background->Canvas().FillRect(Background->Canvas().ClipRect());
    BackgroundRows = RowTable(*Background);

    // Same size as Background, because RestoreFelt copies one to one using Frame's size alone.
    // Frame gets no fill here.
    Frame = NewBuffer(Background->Width(), Background->Height());
    FrameRows = RowTable(*Frame);

    for (TBall& ball : Balls)
        ball.Color = TRGB{255, 0, 0};
}

void RestoreFelt() {
    // Does nothing until both buffers exist and Frame has an area.
    if (Frame && Background && Frame->Width() > 0 && Frame->Height() > 0)
        BitBlt(Frame->Canvas().Handle(), 0, 0, Frame->Width(), Frame->Height(),
               Background->Canvas().Handle(), 0, 0, SRCCOPY);
}
